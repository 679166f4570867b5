/*
 * Writes an exported bank as a folder with one CSV or TSV file per section plus the sections.txt
 * sidecar. writeQuestionFolder makes the folder and builds the sidecar's description from each
 * section's info. It then stages every file in its own QSaveFile and commits them only after all
 * are written and a final cancel check has passed. questionFolderFiles builds the same path list
 * the writer uses: section files in bank order, with the sidecar always last. ExportControl::check
 * is polled between sections and throws ExportCancelled once cancel() has been called.
 */
#include "decks/bank_export.h"

#include "bank/csv.h"
#include "decks/bank_sidecar.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>

namespace parlova::decks {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QString sectionFileName(const ExportedSection &section, ExportFormat format)
{
    // The section's table name plus an extension. For example, table "verbs" with TsvFolder gives
    // "verbs.tsv"; every other format, AnkiPackage included, gives ".csv".
    return section.info.table + (format == ExportFormat::TsvFolder ? QStringLiteral(".tsv") : QStringLiteral(".csv"));
}

QByteArray tsvField(const QString &text)
{
    // Quoting is needed only for a tab, a quote or a line break. For example, He said "hi" becomes
    // "He said ""hi""", and plain text passes through unquoted as UTF-8.
    const bool quote = text.contains(u'\t') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote)
        return text.toUtf8();
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

// Turns each question into a SectionText of id, question and answer in section order, and leaves
// the CSV layout and quoting to writeSection.
QByteArray csvSection(const ExportedSection &section)
{
    std::vector<SectionText> rows;
    rows.reserve(section.questions.size());
    for (const ExportedQuestion &q : section.questions)
        rows.push_back({ q.id.toStdString(), q.question.toStdString(), q.answer.toStdString() });
    return QByteArray::fromStdString(writeSection(rows));
}

} // namespace

void ExportControl::check() const
{
    if (cancelled_)
        throw ExportCancelled {};
}

QString cannotWriteMessage(const QString &file, const QString &cause)
{
    return QStringLiteral("Cannot write \"%1\": %2.").arg(native(file), cause);
}

QByteArray writeTsvSection(const ExportedSection &section)
{
    // The header row is always written, so a section with no questions still yields a file holding
    // just the header.
    QByteArray out = "ID\tQuestion\tAnswer\n";
    for (const ExportedQuestion &q : section.questions)
        out += tsvField(q.id) + '\t' + tsvField(q.question) + '\t' + tsvField(q.answer) + '\n';
    return out;
}

QStringList questionFolderFiles(const ExportedBank &bank, const QString &folder, ExportFormat format)
{
    QStringList files;
    for (const ExportedSection &s : bank.sections)
        files << QDir(folder).filePath(sectionFileName(s, format));
    // writeQuestionFolder relies on this order: paths[k] belongs to bank.sections[k], and
    // paths.back() is the sidecar.
    files << QDir(folder).filePath(QString::fromLatin1(kSidecarName));
    return files;
}

std::vector<WrittenFile> writeQuestionFolder(
    const ExportedBank &bank, const QString &folder, ExportFormat format, ExportControl *control)
{
    // An existing path that is not a folder is refused first; mkpath also succeeds when the folder
    // already exists.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw ExportError { cannotWriteMessage(folder, QStringLiteral("it is a file, not a folder")) };
    if (!QDir().mkpath(folder))
        throw ExportError { cannotWriteMessage(folder, QStringLiteral("the folder cannot be created")) };

    // The sidecar's section list is rebuilt from the exported sections, so it names exactly the
    // files written, in the same order.
    BankInfo described = bank.info;
    described.sections.clear();
    for (const ExportedSection &s : bank.sections)
        described.sections.push_back(s.info);

    // Each file is written whole beside its place first; the renames come
    // last, once every file is written, so a failure leaves none of them.
    std::vector<std::unique_ptr<QSaveFile>> saves;
    std::vector<WrittenFile> written;
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        auto file = std::make_unique<QSaveFile>(path);
        // Flushed here, so a full disk shows before any file is renamed in.
        errno = 0;
        if (!file->open(QIODevice::WriteOnly) || file->write(bytes) != bytes.size() || !file->flush()) {
            // A failed flush leaves Qt without a cause to tell; the system has one.
            const int code = errno;
            // The system's message is used only when errno was set and the file is still open, as
            // after a failed flush; otherwise QSaveFile's own errorString is used.
            const QString cause = code != 0 && file->isOpen() ? QString::fromLocal8Bit(std::strerror(code)) : file->errorString();
            throw ExportError { cannotWriteMessage(path, cause) }; // the QSaveFiles drop what they wrote
        }
        // Kept uncommitted in saves until every file is written; a QSaveFile destroyed without
        // commit discards what it wrote.
        saves.push_back(std::move(file));
    };
    const QStringList paths = questionFolderFiles(bank, folder, format);
    for (std::size_t k = 0; k < bank.sections.size(); ++k) {
        if (control) {
            control->check();
            // Progress is the share of sections done before this one. For example, with 4 sections
            // it is 0, 0.25, 0.5 and 0.75, stored as per mille by setProgress.
            control->setProgress(double(k) / double(bank.sections.size()));
        }
        const ExportedSection &s = bank.sections[k];
        write(paths[qsizetype(k)], format == ExportFormat::TsvFolder ? writeTsvSection(s) : csvSection(s));
        written.push_back({ paths[qsizetype(k)], int(s.questions.size()) });
    }
    // The sidecar is staged after every section file and is the last to be committed.
    write(paths.back(), writeSidecar(described));
    // This is the last point where Cancel takes effect; after it, the commits run regardless.
    if (control)
        control->check();
    // Commits go in write order, replacing each target with its staged file.
    for (const auto &file : saves) {
        if (!file->commit())
            throw ExportError { cannotWriteMessage(file->fileName(), file->errorString()) };
    }
    // The result lists only the section files with their question counts, not the sidecar.
    return written;
}

} // namespace parlova::decks
