// The question store: opening a 10,000-question section, and Move(n) from the
// first record for growing n (the go-to list's jump), which should cost the
// same whatever n is.

#include "bank/question_bank.h"
#include "bank/question_cursor.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

using namespace parlova;

namespace {

constexpr int kRows = 10000;
const QString kPassword = QStringLiteral("$k_650ebf24$$");

// One bank per size for the whole run, with question and answer texts of a
// typical size.
const QString &bank(int rows)
{
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    QString &file = files[rows];
    if (file.isEmpty()) {
        BankSection s { QStringLiteral("ParlovaA"), {} };
        for (int k = 1; k <= rows; ++k)
            s.questions.push_back({ k,
                QStringLiteral("Question %1: which layer of the model moves frames between two "
                               "stations on the same link?")
                    .arg(k),
                QStringLiteral("Answer %1: the data link layer.\nSwitches forward frames by "
                               "their MAC addresses.")
                    .arg(k) });
        file = dir.filePath(QStringLiteral("bank%1.mdb").arg(rows));
        writeBank(file, kPassword, { s });
    }
    return file;
}

void openControl(QuestionCursor &rs, int rows = kRows)
{
    rs.bankFile = bank(rows);
    rs.connectString = connectString(kPassword);
    rs.sectionTable = QStringLiteral("ParlovaA");
    rs.open();
}

// A new control opening the bank: includes SQLCipher's key derivation from
// the password (PBKDF2), which runs once per opened bank.
void BM_OpenCursor(benchmark::State &state)
{
    const int rows = int(state.range(0));
    bank(rows);
    QuestionRecord boxes;
    for (auto _ : state) {
        QuestionCursor rs;
        rs.bind([&](const QuestionRecord &r) { boxes = r; });
        openControl(rs, rows);
        benchmark::DoNotOptimize(rs.count());
    }
}
// 40 rows: nearly all of it is the key derivation.
BENCHMARK(BM_OpenCursor)->Arg(40)->Arg(kRows)->Unit(benchmark::kMillisecond);

// open() on a cursor that is already open on the same bank, as when the
// user picks a section: the key is not derived again.
void BM_ReopenOpenCursor(benchmark::State &state)
{
    QuestionCursor rs;
    QuestionRecord boxes;
    rs.bind([&](const QuestionRecord &r) { boxes = r; });
    openControl(rs);
    for (auto _ : state) {
        rs.open();
        benchmark::DoNotOptimize(rs.count());
    }
}
BENCHMARK(BM_ReopenOpenCursor)->Unit(benchmark::kMillisecond);

// moveFirst() then moveBy(n), with the bound boxes updated as in the quiz window.
void BM_MoveFromFirst(benchmark::State &state)
{
    QuestionCursor rs;
    QuestionRecord boxes;
    rs.bind([&](const QuestionRecord &r) { boxes = r; });
    openControl(rs);
    const int n = int(state.range(0));
    for (auto _ : state) {
        rs.moveFirst();
        rs.moveBy(n);
        benchmark::DoNotOptimize(boxes.id.size());
    }
    if (rs.position() != n)
        state.SkipWithError("Move landed on the wrong record");
}
BENCHMARK(BM_MoveFromFirst)->Arg(10)->Arg(1000)->Arg(9999);

} // namespace

BENCHMARK_MAIN();
