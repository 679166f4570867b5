#include "decks/deck_import.h"

#include "bank/bank_limits.h"
#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"
#include "decks/language_guess.h"
#include "platform/bounded_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace parlova::decks {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString &file, const QString &cause)
{
    throw ImportError { file, cause };
}

bool isTextTable(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("csv") || suffix == QLatin1String("tsv") || suffix == QLatin1String("txt");
}

bool isPackage(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("apkg") || suffix == QLatin1String("colpkg");
}

// Splits delimited text into records of fields: fields may be quoted with
// '"' (a doubled quote inside stands for one) and then hold the delimiter
// and line breaks. Returns false with the line of an unclosed quote.
bool splitRecords(const QString &text, QChar delimiter, std::vector<QStringList> &records, int &badLine)
{
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    int line = 1;
    int quoteLine = 0;
    const qsizetype n = text.size();
    const auto endField = [&] {
        record << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        if (!(record.size() == 1 && record.front().isEmpty()))
            records.push_back(record);
        record.clear();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                if (!(c == u'\r' && i + 1 < n && text[i + 1] == u'\n'))
                    field += c;
            }
        } else if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == delimiter) {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRecord();
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        badLine = quoteLine;
        return false;
    }
    if (fieldStarted || !field.isEmpty() || !record.isEmpty())
        endRecord();
    return true;
}

// The index of a column given by header name or 1-based number, or -1.
int columnIndex(const QString &wanted, const QStringList &header)
{
    bool number = false;
    const int n = wanted.toInt(&number);
    if (number)
        return n >= 1 ? n - 1 : -1;
    for (int i = 0; i < header.size(); ++i)
        if (header[i].trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString ImportError::message() const
{
    return QStringLiteral("%1: %2").arg(native(file), cause);
}

bool LanguageChoice::add(const QString &value)
{
    const qsizetype eq = value.lastIndexOf(u'=');
    const QString tag = eq < 0 ? value : value.mid(eq + 1);
    if (!isLanguageTag(tag))
        return false;
    if (eq < 0)
        all = tag;
    else
        perSection.emplace_back(value.left(eq), tag);
    return true;
}

QString LanguageChoice::choose(const QString &table, const QString &title, const QString &fallback,
    const std::vector<BankQuestion> &questions) const
{
    for (const auto &[section, tag] : perSection)
        if (section.compare(title, Qt::CaseInsensitive) == 0 || section.compare(table, Qt::CaseInsensitive) == 0)
            return tag;
    if (!all.isEmpty())
        return all;
    if (!fallback.isEmpty())
        return fallback;
    QStringList texts;
    for (const BankQuestion &q : questions)
        texts << q.question;
    return guessLanguage(texts);
}

QStringList ImportReport::lines() const
{
    QStringList out;
    out << QStringLiteral("%1 section%2, %3 question%4")
               .arg(sections.size())
               .arg(sections.size() == 1 ? "" : "s")
               .arg(questions)
               .arg(questions == 1 ? "" : "s");
    for (const ImportedSection &s : sections)
        out << QStringLiteral("  %1 %2 %3 %4 (from %5)")
                   .arg(s.section.table)
                   .arg(s.section.questions.size())
                   .arg(s.section.language, s.section.title, QFileInfo(s.source).fileName());
    qint64 skippedTotal = 0;
    for (const qint64 n : skipped)
        skippedTotal += n;
    if (skippedTotal == 0) {
        out << QStringLiteral("No notes or rows skipped.");
    } else {
        out << QStringLiteral("Skipped %1 note%2 or row%2:").arg(skippedTotal).arg(skippedTotal == 1 ? "" : "s");
        for (auto it = skipped.constBegin(); it != skipped.constEnd(); ++it)
            out << QStringLiteral("  %1 with %2").arg(it.value()).arg(it.key());
    }
    out << QStringLiteral("Media dropped: %1 sound and picture reference%2 in the text").arg(mediaDropped).arg(mediaDropped == 1 ? "" : "s")
            + (mediaFiles > 0 ? QStringLiteral("; %1 media file%2 in the packages not imported.").arg(mediaFiles).arg(mediaFiles == 1 ? "" : "s")
                              : QStringLiteral("."));
    return out;
}

void addQuestion(RawSection &section, const QString &question, const QString &answer, ImportReport &report)
{
    // A bank refuses to read a longer field (bank_limits.h), so none is written.
    if (question.size() > limits::kMaxFieldChars || answer.size() > limits::kMaxFieldChars
        || question.toUtf8().size() > bank_limits::kFieldBytes || answer.toUtf8().size() > bank_limits::kFieldBytes) {
        ++report.skipped[skip::LongField];
        return;
    }
    if (question.trimmed().isEmpty()) {
        ++report.skipped[skip::EmptyQuestion];
        return;
    }
    if (answer.trimmed().isEmpty()) {
        ++report.skipped[skip::NoAnswer];
        return;
    }
    section.questions.push_back({ qint64(section.questions.size()) + 1, question, answer });
}

void readTextTable(
    const QString &file, const ImportOptions &options, ImportReport &report, std::vector<RawSection> &out)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail(file, QStringLiteral("cannot be read (%1)").arg(f.errorString()));
    if (f.size() > limits::kMaxTextFileBytes)
        fail(file, QStringLiteral("it is larger than the %1 MB a question file may have").arg(limits::kMaxTextFileBytes >> 20));
    QByteArray bytes;
    const ReadOutcome read = readAtMost(f, limits::kMaxTextFileBytes, bytes);
    if (read == ReadOutcome::Failed)
        fail(file, QStringLiteral("cannot be read (%1)").arg(f.errorString()));
    if (read == ReadOutcome::TooLarge)
        fail(file, QStringLiteral("it is larger than the %1 MB a question file may have").arg(limits::kMaxTextFileBytes >> 20));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        fail(file, QStringLiteral("it is not UTF-8 text"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    const QFileInfo info(file);
    QChar delimiter = info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? u',' : u'\t';
    // Anki's text exports open with "#key:value" lines: the separator,
    // whether fields are HTML, and the column names, if any.
    bool html = false;
    bool ankiHeader = false;
    QStringList ankiColumns;
    while (text.startsWith(u'#')) {
        const qsizetype eol = text.indexOf(u'\n');
        const QString line = text.left(eol < 0 ? text.size() : eol).trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            break;
        ankiHeader = true;
        const QString key = line.mid(1, colon - 1).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("separator")) {
            const QString v = value.toLower();
            delimiter = v == QLatin1String("tab") ? u'\t'
                : v == QLatin1String("comma") ? u','
                : v == QLatin1String("semicolon") ? u';'
                : v == QLatin1String("pipe") ? u'|'
                : v == QLatin1String("space") ? u' '
                : value.size() == 1 ? value[0] : delimiter;
        } else if (key == QLatin1String("html")) {
            html = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("columns")) {
            ankiColumns = value.split(delimiter);
        }
        text.remove(0, eol < 0 ? text.size() : eol + 1);
    }

    std::vector<QStringList> records;
    int badLine = 0;
    if (!splitRecords(text, delimiter, records, badLine))
        fail(file, QStringLiteral("line %1: a quoted field is not closed").arg(badLine));

    QStringList header;
    std::size_t first = 0;
    if (ankiHeader) {
        header = ankiColumns;
    } else if (!records.empty()) {
        header = records.front();
        first = 1;
    }
    const bool defaults = options.questionColumn.isEmpty() && options.answerColumn.isEmpty();
    const QString qWanted = options.questionColumn.isEmpty()
        ? (ankiHeader && ankiColumns.isEmpty() ? QStringLiteral("1") : QStringLiteral("Question"))
        : options.questionColumn;
    const QString aWanted = options.answerColumn.isEmpty()
        ? (ankiHeader && ankiColumns.isEmpty() ? QStringLiteral("2") : QStringLiteral("Answer"))
        : options.answerColumn;
    const int qCol = columnIndex(qWanted, header);
    const int aCol = columnIndex(aWanted, header);
    if (qCol < 0 || aCol < 0) {
        if (defaults && !ankiHeader)
            fail(file,
                QStringLiteral("its first row has no Question and Answer columns (a header ID,Question,Answer, "
                               "or choose columns with --question COL --answer COL)"));
        fail(file, QStringLiteral("it has no column %1").arg(qCol < 0 ? qWanted : aWanted));
    }

    RawSection section { info.completeBaseName(), file, {} };
    for (std::size_t r = first; r < records.size(); ++r) {
        const QStringList &rec = records[r];
        if (qCol >= rec.size() || aCol >= rec.size()) {
            ++report.skipped[skip::MissingColumn];
            continue;
        }
        QString question = rec[qCol];
        QString answer = rec[aCol];
        if (html) {
            const FieldText q = htmlToPlainText(question);
            const FieldText a = htmlToPlainText(answer);
            report.mediaDropped += q.mediaDropped + a.mediaDropped;
            question = q.text;
            answer = a.text;
        }
        addQuestion(section, question, answer, report);
    }
    out.push_back(std::move(section));
}

ImportReport readSources(const QStringList &sources, const ImportOptions &options)
{
    ImportReport report;
    std::vector<RawSection> raw;
    if (sources.isEmpty())
        fail(QString(), QStringLiteral("nothing to import"));
    const auto readFile = [&](const QString &file, bool fromFolder) {
        const QFileInfo info(file);
        if (isPackage(info)) {
            readAnkiPackage(file, report, raw);
        } else if (isTextTable(info)) {
            readTextTable(file, options, report, raw);
        } else if (!fromFolder) {
            // A package under another name still starts as a zip.
            QFile f(file);
            if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4))
                readAnkiPackage(file, report, raw);
            else
                fail(file, QStringLiteral("not a kind of file that can be imported (CSV, TSV, .apkg or .colpkg)"));
        }
        qint64 total = 0;
        for (const RawSection &s : raw)
            total += qint64(s.questions.size());
        if (total > limits::kMaxQuestions)
            fail(file, QStringLiteral("more than %1 questions in all").arg(limits::kMaxQuestions));
    };
    for (const QString &source : sources) {
        const QFileInfo info(source);
        if (!info.exists())
            fail(source, QStringLiteral("file not found"));
        if (info.isDir()) {
            const QFileInfoList files = QDir(source).entryInfoList(
                { QStringLiteral("*.csv"), QStringLiteral("*.tsv"), QStringLiteral("*.txt"),
                    QStringLiteral("*.apkg"), QStringLiteral("*.colpkg") },
                QDir::Files | QDir::Readable, QDir::Name);
            if (files.size() > limits::kMaxFolderFiles)
                fail(source, QStringLiteral("more than %1 files to import").arg(limits::kMaxFolderFiles));
            if (files.isEmpty())
                fail(source, QStringLiteral("the folder holds no CSV, TSV or Anki files"));
            for (const QFileInfo &f : files)
                readFile(f.filePath(), true);
        } else {
            readFile(source, false);
        }
    }

    for (RawSection &s : raw) {
        if (s.questions.empty()) {
            ++report.skipped[QStringLiteral("no questions at all (a deck or file left out)")];
            continue;
        }
        qint64 bytes = 0;
        for (const BankQuestion &q : s.questions)
            bytes += q.question.toUtf8().size() + q.answer.toUtf8().size();
        if (qsizetype(s.questions.size()) > bank_limits::kSectionRows || bytes > bank_limits::kSectionBytes)
            fail(s.source, QStringLiteral("\"%1\" has more questions than a section may hold (%2, or %3 MB)")
                               .arg(s.title)
                               .arg(bank_limits::kSectionRows)
                               .arg(bank_limits::kSectionBytes >> 20));
        if (int(report.sections.size()) == bank_limits::kMaxSections)
            fail(s.source, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
        ImportedSection out;
        out.source = s.source;
        out.section.table = QStringLiteral("Section%1").arg(report.sections.size() + 1);
        out.section.title = s.title.left(bank_limits::kMaxTitle);
        out.section.language = options.languages.choose(out.section.table, out.section.title, {}, s.questions);
        out.section.questions = std::move(s.questions);
        report.questions += qint64(out.section.questions.size());
        report.sections.push_back(std::move(out));
    }
    if (report.sections.empty())
        fail(sources.join(QStringLiteral(", ")), QStringLiteral("no questions found to import"));
    return report;
}

ImportReport importToBank(
    const QString &bank, const QString &password, const QStringList &sources, const ImportOptions &options)
{
    ImportReport report = readSources(sources, options);
    std::vector<BankSection> sections;
    sections.reserve(report.sections.size());
    for (const ImportedSection &s : report.sections)
        sections.push_back(s.section);
    writeBank(bank, password, sections);
    return report;
}

QString importFilter()
{
    return QStringLiteral("Questions (*.csv *.tsv *.txt *.apkg *.colpkg)");
}

} // namespace parlova::decks
