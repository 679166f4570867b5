// Fuzz target for the import as a whole: the bytes are a file a user hands
// "Import Questions..." (its first byte says which kind: an Anki package in
// either name, or a CSV, TSV or Anki text file; the rest is the file), read
// into sections as the program reads it. Whatever the bytes, the answer is
// sections within the limits or a message naming the file, never a crash,
// a hang or memory without end; and the private folder is empty after.

#include "bank/bank_limits.h"
#include "bank/bank_sections.h"
#include "decks/deck_import.h"
#include "platform/temporary_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace parlova;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const char *const kSuffixes[] = { "apkg", "colpkg", "csv", "tsv", "txt" };

const QString &folder()
{
    static const QString path = [] {
        const char *tmp = std::getenv("TMPDIR");
        const QString dir = QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp")
            + QStringLiteral("/fuzz_import-%1").arg(::getpid());
        QDir().mkpath(dir);
        // The run's private folder goes there too, away from the user's.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir + QStringLiteral("/cache")));
        return dir;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString file = folder() + QStringLiteral("/deck.") + QLatin1String(kSuffixes[data[0] % std::size(kSuffixes)]);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    decks::ImportOptions options;
    if (data[0] & 0x80) {
        // Chosen columns, as --question 1 --answer 2 gives them.
        options.questionColumn = QStringLiteral("1");
        options.answerColumn = QStringLiteral("2");
    }
    try {
        const decks::ImportReport report = decks::readSources({ file }, options);
        check(!report.sections.empty());
        check(report.sections.size() <= std::size_t(bank_limits::kMaxSections));
        for (const decks::ImportedSection &s : report.sections) {
            check(qsizetype(s.section.questions.size()) <= bank_limits::kSectionRows);
            check(isSectionTableName(s.section.table) && isLanguageTag(s.section.language));
            qint64 bytes = 0;
            for (const BankQuestion &q : s.section.questions) {
                const qint64 question = q.question.toUtf8().size();
                const qint64 answer = q.answer.toUtf8().size();
                check(question <= bank_limits::kFieldBytes && answer <= bank_limits::kFieldBytes);
                check(!q.question.trimmed().isEmpty() && !q.answer.trimmed().isEmpty());
                bytes += question + answer;
            }
            check(bytes <= bank_limits::kSectionBytes);
        }
    } catch (const decks::ImportError &e) {
        check(e.file == file && !e.cause.isEmpty());
    }
    // Nothing of the work is left behind.
    const QString run = temporary::runFolder();
    check(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QFile::remove(file);
    return 0;
}
