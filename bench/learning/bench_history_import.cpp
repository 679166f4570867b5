// Keeping an imported review history: all of it in one transaction
// (keepHistory), against the same grades given one by one through
// ProgressStore::grade, each its own transaction, as a review would.
// Five grades a question, a day or more apart, in a fresh progress file.
//   build/bench/bench_history_import

#include "bank/question_bank.h"
#include "learning/history_import.h"
#include "learning/progress_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace parlova;
using namespace parlova::learning;

namespace {

constexpr qint64 kStart = 1'750'000'000'000;
const QString kBank = QStringLiteral("uuid:0b7e8c1a-9f5d-4d8e-a4b2-6c3d2e1f0a99");

struct History {
    BankSection section;
    std::vector<HistoryGrade> grades;
};

// Builds one question per five grades (at least one) and hands them out round by round, so every
// question gets its k-th grade before any gets its (k+1)-th. For 5000 grades there are 1000
// questions, and k = 1234 gives question guid235 in round 1, at kStart plus 3 days plus 234,000
// ms.
History makeHistory(int grades)
{
    History h;
    h.section.table = QStringLiteral("Section1");
    const int questions = std::max(1, grades / 5);
    for (int q = 1; q <= questions; ++q)
        h.section.questions.push_back({ q, QStringLiteral("question %1").arg(q),
            QStringLiteral("answer %1").arg(q), QStringLiteral("guid%1").arg(q) });
    // Grades come out in time order: times rise by 1 s within a round, and each round starts 3
    // days later.
    for (int k = 0; k < grades; ++k) {
        const int q = k % questions;
        const int round = k / questions;
        // A grade is 1 when (7k + round) is a multiple of 11, and 3 otherwise. For k = 1234 that
        // is 8639, which leaves 4, so the grade is 3.
        const auto rating = fsrs::Rating((k * 7 + round) % 11 == 0 ? 1 : 3);
        h.grades.push_back(
            { QStringLiteral("guid%1").arg(q + 1), kStart + round * 3 * fsrs::kMsPerDay + q * 1000, rating });
    }
    return h;
}

void BM_KeepHistory(benchmark::State &state)
{
    const History h = makeHistory(int(state.range(0)));
    const fsrs::Scheduler scheduler;
    // Each iteration gets a fresh store and its own copy of the grades, since keepHistory consumes
    // them. Only that one call is timed.
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("progress.sqlite")));
        std::vector<HistoryGrade> grades = h.grades;
        state.ResumeTiming();
        const HistoryKept kept = keepHistory(*store, kBank, { &h.section }, std::move(grades), scheduler);
        benchmark::DoNotOptimize(kept.grades);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeepHistory)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradeOneByOne(benchmark::State &state)
{
    const History h = makeHistory(int(state.range(0)));
    const fsrs::Scheduler scheduler;
    // Keys follow the questions' order, so question n sits at index n - 1.
    std::vector<QuestionKey> keys;
    for (const BankQuestion &q : h.section.questions)
        keys.push_back(progressKeyOf(h.section.table, q));
    std::vector<HistoryGrade> inOrder = h.grades; // already in time order
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("progress.sqlite")));
        const qint64 bank = store->bankNumber(kBank);
        state.ResumeTiming();
        // Drops the four-letter prefix to recover the number: "guid235" gives 235, which is
        // keys[234].
        for (const HistoryGrade &g : inOrder)
            store->grade(
                bank, keys[std::size_t(g.question.mid(4).toInt() - 1)], g.rating, g.timeMs, scheduler);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GradeOneByOne)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
