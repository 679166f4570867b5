// Fuzz target for question banks: the bytes are a bank file dropped into the
// program folder. It is opened and every section read as the quiz window
// reads it. Whatever the bytes, the answer is rows within the limits or a
// message naming the file; never a crash, a hang or memory without end.
//
// Encrypted random bytes never get past the first page's check, so the file
// is read as plain SQLite (QuestionBank::openUnencrypted): the same schema
// rules, limits and budgets behind the key.

#include "bank/bank_limits.h"
#include "bank/question_bank.h"
#include "platform/errors.h"

#include <QByteArray>
#include <QFile>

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

const QString &bankPath()
{
    static const QString path = [] {
        const char *tmp = std::getenv("TMPDIR");
        return QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp")
            + QStringLiteral("/fuzz_bank-%1.mdb").arg(::getpid());
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(bankPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString prefix = QStringLiteral("Cannot open the question bank \"");
    try {
        const auto bank = QuestionBank::openUnencrypted(bankPath());
        for (const QString &table : sectionTables()) {
            const bool real = bank->hasTable(table);
            try {
                const auto rows = bank->readSection(table);
                check(real);
                check(qsizetype(rows.size()) <= bank_limits::kSectionRows);
                for (const QuestionRecord &r : rows)
                    check(r.id.size() <= bank_limits::kFieldBytes
                        && r.question.size() <= bank_limits::kFieldBytes
                        && r.answer.size() <= bank_limits::kFieldBytes);
            } catch (const AppError &e) {
                check(e.description().startsWith(prefix));
            }
        }
    } catch (const AppError &e) {
        check(e.description().startsWith(prefix));
    }
    QFile::remove(bankPath());
    return 0;
}
