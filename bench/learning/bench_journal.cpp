// Progress in a synced folder at a heavy learner's size: 1,000,000 grades of
// 100,000 questions (four sections of 25,000 in one bank), given on three
// machines over three years, each beside a plain SQLite write of the same
// rows.
//
//   BM_MergeMillion_Journals   the three devices' journals (333,334 +
//                              333,333 + 333,333 grades) merged into an empty
//                              progress file: read, checked, each card worked
//                              out through the scheduler, every row written
//   BM_MergeMillion_PlainRows  the same 1,000,000 review rows and 100,000
//                              card rows inserted by hand into an empty file
//                              with the same tables and indexes
//   BM_Merge100_Journals       100 new grades appended to one journal and
//                              merged into that progress file of 1,000,000
//   BM_Merge100_PlainRows      the same 100 review rows inserted by hand
//   BM_JournalOfMillion        one device's journal of 1,000,000 grades
//                              written (counter: its bytes, and bytes a
//                              grade), beside the progress file holding them
//   BM_Grade_WithJournal       one grade as the quiz window gives it with a
//                              folder: the journal line flushed to the disk,
//                              then the progress file's transaction
//   BM_Grade_Alone             the same grade without a folder

#include "learning/journal_format.h"
#include "learning/journal_sync.h"
#include "learning/journal_writer.h"
#include "learning/progress_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <random>

using namespace parlova;
using namespace parlova::learning;

namespace {

// Question q lies in section q % 4 and is numbered q / 4 + 1 within it. For example, q = 6 is the
// second question of section C (see keyOf).
constexpr int kSections = 4;
constexpr int kPerSection = 25'000;
constexpr int kQuestions = kSections * kPerSection;
constexpr int kGrades = 1'000'000;
constexpr int kDevices = 3;
constexpr qint64 kStart = 1'640'995'200'000; // 2022-01-01
// Three 365-day years in milliseconds. gradesOf spreads each device's grades evenly over this
// span, starting at kStart.
constexpr qint64 kSpan = 3LL * 365 * fsrs::kMsPerDay;
const std::string kBank = "uuid:6b1d2f0e-4a8c-4d3b-9f21-0c7e5a9b3d44";
// Folder writes one journal under each of these names. BM_Merge100_Journals later reopens index 1
// to append to that journal.
const char *const kDeviceNames[kDevices] = { "3f9a1c2b7d4e8a60", "a04b19e2c7d35f18", "e6c0d2b4a1f39e77" };

// Question q under the identity its bank (listing none) derives for it.
QuestionKey keyOf(int q)
{
    // Worked through for q = 6: the section letter is 'A' + 2 = 'C' and the number within the
    // section is 6 / 4 + 1 = 2.
    const QString section = QStringLiteral("Parlova%1").arg(QChar('A' + q % kSections));
    return { section,
        bankQuestionIdentity(QString::fromStdString(kBank), section, q / kSections + 1,
            qint64(0x9E3779B97F4A7C15ull * quint64(q + 1))) };
}

// Built once so that gradesOf can index a question's identity by its number, 0 to 99,999.
std::vector<std::string> identities()
{
    std::vector<std::string> out;
    out.reserve(kQuestions);
    for (int q = 0; q < kQuestions; ++q)
        out.push_back(keyOf(q).identity.toStdString());
    return out;
}

// The same section name keyOf builds, but as a std::string for journal::NewGrade.
std::string sectionOf(int q)
{
    return std::string("Parlova") + char('A' + q % kSections);
}

// One device's grades: times rising over three years, questions drawn at
// random, mostly Good, some with their draw of fuzz.
std::vector<journal::NewGrade> gradesOf(int device, int count, const std::vector<std::string> &questions,
    qint64 from = kStart, qint64 span = kSpan)
{
    // The seed mixes the device and the start time, so each device, and each later batch with its
    // own from, gets its own repeatable sequence.
    std::mt19937_64 random(std::uint64_t(device) * 7919 + std::uint64_t(from));
    std::vector<journal::NewGrade> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int q = int(random() % kQuestions);
        const int r = int(random() % 10);
        // r runs 0 to 9. It maps 0 to rating 1, 1 to 2 and 9 to 4, and the other seven values to
        // 3, so about 70% of grades are 3.
        const int rating = r == 0 ? 1 : r == 1 ? 2 : r == 9 ? 4 : 3;
        // Time rises linearly with i, plus under a minute of jitter; i = count / 2 lands near from
        // + span / 2. span * i stays within qint64: about 9.5e10 ms times at most 1e6.
        const qint64 time = from + span * i / count + qint64(random() % 60'000);
        // Fuzz is -1 when r is 0, 3, 6 or 9. Otherwise it is a draw below 1000, and that extra
        // draw shifts the rest of the sequence.
        out.push_back(
            { kBank, questions[std::size_t(q)], sectionOf(q), time, rating, r % 3 == 0 ? -1 : int(random() % 1000), 0 });
    }
    return out;
}

// A temporary directory whose Sync folder holds the three devices' journals. It is built once and
// shared through folder().
struct Folder {
    QTemporaryDir dir;
    QString folder;
    std::vector<std::string> questions;
    Folder()
        : folder(dir.filePath(QStringLiteral("Sync")))
        , questions(identities())
    {
        QDir().mkpath(folder);
        for (int d = 0; d < kDevices; ++d) {
            journal::JournalWriter writer(QFile::encodeName(folder).toStdString(), kDeviceNames[d]);
            // Splits 1,000,000 over three devices: 333,333 each, plus one for d < 1, so device 0
            // gets 333,334.
            const int share = kGrades / kDevices + (d < kGrades % kDevices ? 1 : 0);
            writer.append(gradesOf(d, share, questions));
        }
    }
};

Folder &folder()
{
    // Built on the first call, which every benchmark makes before its timed loop. It lives until
    // exit, when QTemporaryDir deletes it.
    static Folder f;
    return f;
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// Adds the -wal file, because committed rows may still sit there rather than in the main file.
qint64 progressSize(const QString &path)
{
    return fileSize(path) + fileSize(path + QStringLiteral("-wal"));
}

// Deletes the database with its -wal and -shm files, so the next open starts with no earlier
// iteration's rows.
void removeProgress(const QString &path)
{
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
}

void BM_MergeMillion_Journals(benchmark::State &state)
{
    Folder &f = folder();
    const QString path = f.dir.filePath(QStringLiteral("merge.sqlite"));
    MergeReport report;
    for (auto _ : state) {
        // Only deletion is untimed. Opening the store, building the sync and merging are all
        // timed.
        state.PauseTiming();
        removeProgress(path);
        state.ResumeTiming();
        auto store = ProgressStore::open(path);
        JournalSync sync(*store, f.folder, QStringLiteral("0d0d0d0d0d0d0d0d"), fsrs::Scheduler());
        report = sync.merge();
    }
    // Only the last iteration's report is checked. Each iteration starts from an empty file, so
    // each should count all 1,000,000 grades.
    if (report.grades != kGrades)
        state.SkipWithError("not every grade was taken in");
    state.counters["grades"] = double(report.grades);
    state.counters["cards"] = double(report.cards);
    state.counters["progress_bytes"] = double(progressSize(path));
}
BENCHMARK(BM_MergeMillion_Journals)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// On failure it prints SQLite's message and aborts, so a baseline never goes on timing statements
// that failed.
void exec(sqlite3 *db, const char *sql)
{
    char *message { nullptr };
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", message ? message : "?");
        sqlite3_free(message);
        std::abort();
    }
}

// The same rows as the merge writes, by hand: one prepared insert per row.
void insertRows(sqlite3 *db, const std::vector<journal::NewGrade> &grades, qint64 firstCard, bool cards)
{
    // All inserts run in one immediate write transaction, which commits once at the end.
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *review { nullptr };
    sqlite3_prepare_v2(db,
        "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval, device, seq, "
        "fuzz) "
        "VALUES(1, ?, ?, ?, 1, 3.5, 5.5, 4, 1, ?, ?)",
        -1, &review, nullptr);
    std::int64_t seq = 0;
    for (const journal::NewGrade &g : grades) {
        // The card id is the std::hash of the identity modulo 100,000, plus firstCard, so ids fall
        // in firstCard to firstCard + 99,999. The other columns are constants, and seq restarts at
        // 1 on each call.
        sqlite3_bind_int64(
            review, 1, firstCard + std::int64_t(std::hash<std::string>()(g.question) % kQuestions));
        sqlite3_bind_int64(review, 2, g.timeMs);
        sqlite3_bind_int64(review, 3, g.rating);
        sqlite3_bind_int64(review, 4, ++seq);
        sqlite3_bind_int64(review, 5, g.fuzz);
        sqlite3_step(review);
        sqlite3_reset(review);
    }
    sqlite3_finalize(review);
    // Card rows are added only for the million-row baseline. The 100-row baseline adds reviews to
    // a file that already has its cards.
    if (cards) {
        sqlite3_stmt *card { nullptr };
        sqlite3_prepare_v2(db,
            "INSERT INTO card(bank, section, identity, stability, difficulty, last_review, interval, "
            "due, reps, "
            "lapses) VALUES(1, ?, ?, 3.5, 5.5, 0, 4, 0, 10, 1)",
            -1, &card, nullptr);
        for (int q = 0; q < kQuestions; ++q) {
            const QuestionKey k = keyOf(q);
            const QByteArray section = k.section.toUtf8();
            const QByteArray identity = k.identity.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, because the QByteArrays are destroyed
            // on each loop pass.
            sqlite3_bind_text(card, 1, section.constData(), int(section.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(card, 2, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
            sqlite3_step(card);
            sqlite3_reset(card);
        }
        sqlite3_finalize(card);
    }
    exec(db, "COMMIT");
}

void BM_MergeMillion_PlainRows(benchmark::State &state)
{
    Folder &f = folder();
    const QString path = f.dir.filePath(QStringLiteral("plain.sqlite"));
    std::vector<journal::NewGrade> all;
    // Uses the same seeds and the same per-device shares as Folder, so these rows are the
    // journals' grades.
    for (int d = 0; d < kDevices; ++d) {
        const std::vector<journal::NewGrade> g
            = gradesOf(d, kGrades / kDevices + (d < kGrades % kDevices ? 1 : 0), f.questions);
        all.insert(all.end(), g.begin(), g.end());
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed setup: a fresh file, the tables prepareJournalTables creates, and one bank row.
        // The inner scope closes this store before the timed open.
        removeProgress(path);
        {
            auto store = ProgressStore::open(path);
            prepareJournalTables(*store);
            exec(store->handle(), "INSERT INTO bank(identity) VALUES('x')");
        }
        state.ResumeTiming();
        auto store = ProgressStore::open(path);
        // Times a fresh open plus 1,000,000 review rows and 100,000 card rows in one transaction.
        insertRows(store->handle(), all, 1, true);
    }
    state.counters["progress_bytes"] = double(progressSize(path));
}
BENCHMARK(BM_MergeMillion_PlainRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A progress file of the million, made once; the journal to append to.
struct Merged {
    QString path;
    std::unique_ptr<ProgressStore> store;
    std::unique_ptr<JournalSync> sync;
    // Counts the batches appended so far, so each batch of BM_Merge100_Journals lands on a later
    // day.
    qint64 appended { 0 };
};

Merged &merged()
{
    // Built on first use by merging all three journals into million.sqlite. Both Merge100
    // benchmarks then add to this same file.
    static Merged m = [] {
        Merged made;
        Folder &f = folder();
        made.path = f.dir.filePath(QStringLiteral("million.sqlite"));
        made.store = ProgressStore::open(made.path);
        made.sync = std::make_unique<JournalSync>(
            *made.store, f.folder, QStringLiteral("0d0d0d0d0d0d0d0d"), fsrs::Scheduler());
        made.sync->merge();
        return made;
    }();
    return m;
}

void BM_Merge100_Journals(benchmark::State &state)
{
    Folder &f = folder();
    Merged &m = merged();
    // Opens device 1's existing journal, so new grades are appended after its 333,333 lines.
    journal::JournalWriter writer(QFile::encodeName(f.folder).toStdString(), kDeviceNames[1]);
    writer.recorded(); // the writer's own first reading is not the merge's
    MergeReport report;
    for (auto _ : state) {
        state.PauseTiming();
        // The next day's 100 grades arrive from one machine.
        ++m.appended;
        // Each batch falls within one hour (3,600,000 ms), starting appended days after the
        // three-year span. The first starts at kStart + kSpan + one day.
        writer.append(
            gradesOf(1, 100, f.questions, kStart + kSpan + m.appended * fsrs::kMsPerDay, 3'600'000));
        state.ResumeTiming();
        report = m.sync->merge();
        // Checked on every iteration: each merge must take in exactly the 100 grades just
        // appended, not the whole journal.
        if (report.grades != 100)
            state.SkipWithError("not every new grade was taken in");
    }
    state.counters["cards"] = double(report.cards);
}
BENCHMARK(BM_Merge100_Journals)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Merge100_PlainRows(benchmark::State &state)
{
    Folder &f = folder();
    Merged &m = merged();
    // Batches start 1,001 days or more after the span, later than the at most 20 days the journal
    // benchmark reaches. Seed device 2 differs from its device 1.
    qint64 day = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<journal::NewGrade> grades
            = gradesOf(2, 100, f.questions, kStart + kSpan + ++day * fsrs::kMsPerDay, 3'600'000);
        state.ResumeTiming();
        // Writes only review rows, into merged()'s file, so that file grows by 100 rows per
        // iteration.
        insertRows(m.store->handle(), grades, 1, false);
    }
}
BENCHMARK(BM_Merge100_PlainRows)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_JournalOfMillion(benchmark::State &state)
{
    Folder &f = folder();
    // Generated once, outside the loop, so only writing is timed.
    const std::vector<journal::NewGrade> grades = gradesOf(0, kGrades, f.questions);
    QTemporaryDir dir;
    const std::string device = "5c5c5c5c5c5c5c5c";
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the journal so that each writer starts on an empty file instead of appending.
        QFile::remove(dir.filePath(QString::fromStdString(journal::journalName(device))));
        state.ResumeTiming();
        journal::JournalWriter writer(QFile::encodeName(dir.path()).toStdString(), device);
        writer.append(grades);
    }
    const qint64 bytes = fileSize(dir.filePath(QString::fromStdString(journal::journalName(device))));
    state.counters["journal_bytes"] = double(bytes);
    // The journal's bytes divided by 1,000,000 grades.
    state.counters["bytes_per_grade"] = double(bytes) / kGrades;
    // Builds merged() on first use if no earlier benchmark did, then reports its file's size
    // beside the journal's.
    state.counters["progress_bytes_same_grades"] = double(progressSize(merged().path));
}
BENCHMARK(BM_JournalOfMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void gradeOnce(benchmark::State &state, bool withJournal)
{
    // Each run gets its own empty progress file and Sync folder, which are removed when the
    // function returns.
    QTemporaryDir dir;
    const QString syncFolder = dir.filePath(QStringLiteral("Sync"));
    QDir().mkpath(syncFolder);
    auto store = ProgressStore::open(dir.filePath(QStringLiteral("progress.sqlite")));
    std::unique_ptr<JournalSync> sync;
    if (withJournal) {
        sync = std::make_unique<JournalSync>(
            *store, syncFolder, QStringLiteral("7e7e7e7e7e7e7e7e"), fsrs::Scheduler());
        // Only with a folder is the sync set as the store's grade log. That is the only difference
        // between the two grade benchmarks.
        store->setGradeLog(sync.get());
    }
    const fsrs::Scheduler scheduler;
    const qint64 bank = store->bankNumber(QString::fromStdString(kBank));
    qint64 t = kStart;
    int q = 0;
    for (auto _ : state) {
        // Each grade comes a minute after the last. With 300 iterations, q covers questions 0 to
        // 299 once each, so no card is graded twice.
        t += 60'000;
        store->grade(bank, keyOf(q++ % kQuestions), fsrs::Rating::Good, t, scheduler, [] { return 0.5; });
    }
}

void BM_Grade_WithJournal(benchmark::State &state)
{
    gradeOnce(state, true);
}
BENCHMARK(BM_Grade_WithJournal)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_Grade_Alone(benchmark::State &state)
{
    gradeOnce(state, false);
}
BENCHMARK(BM_Grade_Alone)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, and kept for the whole program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
