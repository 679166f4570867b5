#include "decks/deck_import.h"

#include "bank/bank_limits.h"
#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"
#include "decks/language_guess.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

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

} // namespace

QString ImportError::message() const
{
    return QStringLiteral("%1: %2").arg(native(file), cause);
}

bool LanguageChoice::add(const QString &value)
{
    const qsizetype eq = value.lastIndexOf(u'=');
    SectionLanguages given;
    if (!parseLanguagePair(eq < 0 ? value : value.mid(eq + 1), &given.question, &given.answer))
        return false;
    if (eq < 0)
        all = given;
    else
        perSection.emplace_back(value.left(eq), given);
    return true;
}

SectionLanguages LanguageChoice::choose(const QString &table, const QString &title,
    const SectionLanguages &fallback, const std::vector<BankQuestion> &questions) const
{
    for (const auto &[section, given] : perSection)
        if (section.compare(title, Qt::CaseInsensitive) == 0 || section.compare(table, Qt::CaseInsensitive) == 0)
            return given;
    if (!all.question.isEmpty())
        return all;
    if (!fallback.question.isEmpty())
        return fallback;
    QStringList asked;
    QStringList answered;
    for (const BankQuestion &q : questions) {
        asked << q.question;
        answered << q.answer;
    }
    SectionLanguages guessed;
    guessed.question = guessLanguage(asked);
    guessed.answer = guessLanguage(answered, guessed.question);
    if (guessed.answer == guessed.question)
        guessed.answer.clear();
    return guessed;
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
                   .arg(languagePairText(s.section.language, s.section.answerLanguage), s.section.title,
                       QFileInfo(s.source).fileName());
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
    if (!leftOut.isEmpty())
        out << QStringLiteral("Left out, as no question of %1 was left: %2")
                   .arg(leftOut.size() == 1 ? QStringLiteral("it") : QStringLiteral("theirs"), leftOut.join(u", "));
    out << QStringLiteral("Media dropped: %1 sound and picture reference%2 in the text").arg(mediaDropped).arg(mediaDropped == 1 ? "" : "s")
            + (mediaFiles > 0 ? QStringLiteral("; %1 media file%2 in the packages not imported.").arg(mediaFiles).arg(mediaFiles == 1 ? "" : "s")
                              : QStringLiteral("."));
    return out;
}

qint64 utf8Length(QStringView text)
{
    qint64 n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes: two for each half.
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
    }
    return n;
}

ImportControl::Progress ImportControl::progress() const
{
    std::lock_guard guard(lock_);
    return progress_;
}

void ImportControl::setProgress(const Progress &progress)
{
    std::lock_guard guard(lock_);
    progress_ = progress;
}

ImportRun::ImportRun(const ImportOptions &options, ImportControl *control)
    : options(options)
    , control_(control)
{
}

bool ImportRun::cancelled() const
{
    return control_ && control_->cancelled();
}

void ImportRun::checkCancelled() const
{
    if (cancelled())
        throw ImportCancelled {};
}

void ImportRun::progress(const QString &file, qint64 done, qint64 total)
{
    checkCancelled();
    if (control_)
        control_->setProgress({ file, total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : -1.0, false });
}

void ImportRun::checkRoom(const RawSection &section, qint64 questions, qint64 textBytes, const QString &what) const
{
    // "<what> would make 4545 questions of about 60 KB each (266 MB) in
    // "Deck", more than ..."; without `what`, ""Deck" would hold more than ...".
    const auto cause = [&](const QString &limit, bool bytes) {
        if (what.isEmpty())
            return QStringLiteral("\"%1\" would hold more than %2, the most a section may hold").arg(section.title, limit);
        const QString made = bytes
            ? QStringLiteral("%1 questions of about %2 KB each (%3 MB)")
                  .arg(questions)
                  .arg((textBytes / std::max<qint64>(questions, 1)) >> 10)
                  .arg(textBytes >> 20)
            : QStringLiteral("%1 questions").arg(questions);
        return QStringLiteral("%1 would make %2 in \"%3\", more than the %4 a section may hold")
            .arg(what, made, section.title, limit);
    };
    if (qint64(section.questions.size()) + questions > bank_limits::kSectionRows)
        fail(section.source, cause(QStringLiteral("%1 questions").arg(bank_limits::kSectionRows), false));
    if (section.textBytes + textBytes > bank_limits::kSectionBytes)
        fail(section.source, cause(QStringLiteral("%1 MB of text").arg(bank_limits::kSectionBytes >> 20), true));
    if (questions_ + questions > limits::kMaxQuestions)
        fail(section.source, QStringLiteral("more than %1 questions in all").arg(limits::kMaxQuestions));
    // Two bytes a character as held, at most two per byte of UTF-8.
    if (heldBytes_ + 2 * textBytes + questions * limits::kQuestionBytes > limits::kMaxHeldBytes)
        fail(section.source,
            QStringLiteral("the questions read so far would need more than %1 MB of memory, the most an import may "
                           "hold")
                .arg(limits::kMaxHeldBytes >> 20));
}

void ImportRun::charge(RawSection &section, qint64 textBytes, qint64 chars)
{
    section.textBytes += textBytes;
    ++questions_;
    heldBytes_ += 2 * chars + limits::kQuestionBytes;
}

void ImportRun::skip(const QString &reason)
{
    for (auto &[known, count] : skipped_) {
        if (known == &reason) {
            ++count;
            return;
        }
    }
    skipped_.emplace_back(&reason, 1);
}

void ImportRun::countSkipped()
{
    for (const auto &[reason, count] : skipped_)
        report.skipped[*reason] += count;
    skipped_.clear();
}

namespace {

// Empty or white space alone, as QString::trimmed sees it, without a copy.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

void addQuestion(ImportRun &run, RawSection &section, const QString &question, const QString &answer)
{
    // A bank refuses to read a longer field (bank_limits.h), so none is written.
    if (question.size() > limits::kMaxFieldChars || answer.size() > limits::kMaxFieldChars) {
        run.skip(skip::LongField);
        return;
    }
    if (isBlank(question)) {
        run.skip(skip::EmptyQuestion);
        return;
    }
    if (isBlank(answer)) {
        run.skip(skip::NoAnswer);
        return;
    }
    const qint64 questionBytes = utf8Length(question);
    const qint64 answerBytes = utf8Length(answer);
    if (questionBytes > bank_limits::kFieldBytes || answerBytes > bank_limits::kFieldBytes) {
        run.skip(skip::LongField);
        return;
    }
    run.checkRoom(section, 1, questionBytes + answerBytes);
    run.charge(section, questionBytes + answerBytes, question.size() + answer.size());
    section.questions.push_back({ qint64(section.questions.size()) + 1, question, answer });
}

ImportReport readSources(const QStringList &sources, const ImportOptions &options, ImportControl *control)
{
    ImportRun run(options, control);
    ImportReport &report = run.report;
    std::vector<RawSection> raw;
    if (sources.isEmpty())
        fail(QString(), QStringLiteral("nothing to import"));
    const auto readFile = [&](const QString &file, bool fromFolder) {
        run.progress(file, 0, -1);
        const QFileInfo info(file);
        if (isPackage(info)) {
            readAnkiPackage(file, run, raw);
        } else if (isTextTable(info)) {
            readTextTable(file, run, raw);
        } else if (!fromFolder) {
            // A package under another name still starts as a zip.
            QFile f(file);
            if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4))
                readAnkiPackage(file, run, raw);
            else
                fail(file, QStringLiteral("not a kind of file that can be imported (CSV, TSV, .apkg or .colpkg)"));
        }
        if (qsizetype(raw.size()) > bank_limits::kMaxSections)
            fail(file, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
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

    run.countSkipped();
    for (RawSection &s : raw) {
        run.checkCancelled();
        if (s.questions.empty()) {
            report.leftOut << QStringLiteral("\"%1\" (from %2)").arg(s.title, QFileInfo(s.source).fileName());
            continue;
        }
        if (int(report.sections.size()) == bank_limits::kMaxSections)
            fail(s.source, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
        ImportedSection out;
        out.source = s.source;
        out.section.table = QStringLiteral("Section%1").arg(report.sections.size() + 1);
        out.section.title = s.title.left(bank_limits::kMaxTitle);
        const SectionLanguages languages
            = options.languages.choose(out.section.table, out.section.title, {}, s.questions);
        out.section.language = languages.question;
        out.section.answerLanguage = languages.answer;
        out.section.questions = std::move(s.questions);
        report.questions += qint64(out.section.questions.size());
        report.sections.push_back(std::move(out));
    }
    if (report.sections.empty())
        fail(sources.join(QStringLiteral(", ")), QStringLiteral("no questions found to import"));
    return std::move(report);
}

ImportReport importToBank(const QString &bank, const QString &password, const QStringList &sources,
    const ImportOptions &options, ImportControl *control)
{
    ImportReport report = readSources(sources, options, control);
    if (control)
        control->setProgress({ {}, -1, true });
    // The questions move into the bank's sections for the writing and back
    // into the report after, so they are never held twice.
    std::vector<BankSection> sections;
    sections.reserve(report.sections.size());
    for (ImportedSection &s : report.sections)
        sections.push_back(std::move(s.section));
    {
        const auto giveBack = qScopeGuard([&] {
            for (std::size_t i = 0; i < sections.size(); ++i)
                report.sections[i].section = std::move(sections[i]);
        });
        try {
            writeBank(bank, password, sections, {}, [control] { return control && control->cancelled(); });
        } catch (const AppError &e) {
            if (e.number() == err::Cancelled)
                throw ImportCancelled {};
            throw;
        }
    }
    return report;
}

QString importFilter()
{
    return QStringLiteral("Questions (*.csv *.tsv *.txt *.apkg *.colpkg)");
}

} // namespace parlova::decks
