// The learning room at the size of a large bank: 100,000 questions (four
// sections of 25,000) with 1,000,000 grades in the progress file, each
// beside a plain SQLite query of the same data.
//
//   BM_FirstDue_*        the first due question and its grade intervals at a
//                        review's start (from the due index), the whole
//                        queue built at once (every card of the bank matched
//                        against the questions), and one indexed query for
//                        the most overdue card
//   BM_ReviewStart_*     the quiz window's review start through the Study
//                        hook: to the first question shown, and until the
//                        review's length is said (the whole queue built)
//   BM_GradeToNextShown  a grade committed, the next due question moved to
//                        in the bank's cursor and shown with its band, through
//                        the same Study hook the quiz window uses
//   BM_Grade_Plain       the same grade's rows written by hand, one transaction
//   BM_Statistics_*      the statistics window filled and shown (with the
//                        bank's questions read already, from cold with the
//                        question keys an earlier run kept, and the very
//                        first time, the bank read and hashed) beside
//                        the same figures by plain SQL over the grades (the
//                        window reads the progress file's per-day totals)
// The progress file's size is reported as a counter (bytes).

#include "bank/question_bank.h"
#include "bank/question_cursor.h"
#include "learning/learner_days.h"
#include "learning/progress_store.h"
#include "learning/review_session.h"
#include "learning/statistics.h"
#include "learning/statistics_window.h"
#include "learning/study.h"
#include "platform/program_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <array>
#include <map>

using namespace parlova;
using namespace parlova::learning;

namespace {

constexpr int kSections = 4;
constexpr int kPerSection = 25'000;
constexpr int kGradesPerQuestion = 10;
const QString kPassword = QStringLiteral("bench-password");

struct Fixture {
    QTemporaryDir dir;
    QString bankFile;
    QString progressFile;
    QString identity;
    qint64 bank { 0 };
    qint64 now { 0 };
    std::vector<ReviewQuestion> questions;
    std::vector<SectionQuestions> sections;
};

QString questionText(int section, int id)
{
    return QStringLiteral("Section %1 question %2: which layer of the model moves frames between two stations "
                          "on the same link?")
        .arg(section)
        .arg(id);
}

QString answerText(int id)
{
    return QStringLiteral("Answer %1: the data link layer.\nSwitches forward frames by their MAC addresses.")
        .arg(id);
}

// The bank, and a year of grades for every question written straight into
// a progress file made by ProgressStore (its own layout), in one transaction.
Fixture &fixture()
{
    static Fixture *f = [] {
        auto *f = new Fixture;
        f->now = QDateTime(QDate(2026, 6, 1), QTime(12, 0)).toMSecsSinceEpoch();
        std::vector<BankSection> bank;
        for (int s = 0; s < kSections; ++s) {
            BankSection section { sectionTables()[s], {} };
            for (int id = 1; id <= kPerSection; ++id)
                section.questions.push_back({ id, questionText(s, id), answerText(id) });
            bank.push_back(std::move(section));
        }
        f->bankFile = f->dir.filePath(QStringLiteral("Zentrademo.mdb"));
        writeBank(f->bankFile, kPassword, bank);
        const BankInfo info = QuestionBank::open(f->bankFile, kPassword)->info();
        f->identity = bankIdentity(f->bankFile, info.described ? info.identity : QString());
        // Each question under the identity the bank (listing none) derives for it.
        for (int s = 0; s < kSections; ++s) {
            const QString table = sectionTables()[s];
            SectionQuestions keys { table, Study::sectionTitle(table), {} };
            for (int id = 1; id <= kPerSection; ++id) {
                const QuestionKey key { table,
                    bankQuestionIdentity(f->identity, table, id, questionTextHash(questionText(s, id), answerText(id))) };
                f->questions.push_back({ key, id - 1, questionText(s, id), answerText(id) });
                keys.questions.push_back(key);
            }
            f->sections.push_back(std::move(keys));
        }

        f->progressFile = f->dir.filePath(QStringLiteral("progress.sqlite"));
        auto store = ProgressStore::open(f->progressFile);
        f->bank = store->bankNumber(f->identity);
        sqlite3 *db = store->handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *card { nullptr };
        sqlite3_stmt *review { nullptr };
        sqlite3_prepare_v2(db,
            "INSERT INTO card(bank, section, identity, stability, difficulty, last_review, interval, due, "
            "reps, lapses) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &card, nullptr);
        sqlite3_prepare_v2(db,
            "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &review, nullptr);
        const fsrs::Scheduler scheduler;
        QRandomGenerator random(42);
        struct Grade {
            qint64 time;
            int rating;
            int prior;
            fsrs::Card after;
        };
        std::vector<Grade> history;
        std::map<qint64, std::array<qint64, 5>> days; // the day table's totals
        for (const ReviewQuestion &q : f->questions) {
            // Ten grades at their due times, then the whole history shifted so
            // its last grade falls in the 30 days before now.
            history.clear();
            fsrs::Card c;
            qint64 t = 0;
            int lapses = 0;
            for (int g = 0; g < kGradesPerQuestion; ++g) {
                const quint32 roll = random.bounded(100);
                const int rating = roll < 10 ? 1 : roll < 25 ? 2 : roll < 90 ? 3 : 4;
                const int prior = int(stageOf(c));
                lapses += rating == 1 && c.reviewed;
                c = scheduler.review(c, static_cast<fsrs::Rating>(rating), t);
                history.push_back({ t, rating, prior, c });
                t = c.dueMs + qint64(random.bounded(3600)) * 1000;
            }
            const qint64 shift = f->now - qint64(random.bounded(30 * 24)) * 3'600'000 - history.back().time;
            const fsrs::Card &last = history.back().after;
            sqlite3_bind_int64(card, 1, f->bank);
            const QByteArray section = q.key.section.toUtf8();
            sqlite3_bind_text(card, 2, section.constData(), int(section.size()), SQLITE_TRANSIENT);
            const QByteArray identity = q.key.identity.toUtf8();
            sqlite3_bind_text(card, 3, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(card, 4, last.stability);
            sqlite3_bind_double(card, 5, last.difficulty);
            sqlite3_bind_int64(card, 6, last.lastReviewMs + shift);
            sqlite3_bind_int64(card, 7, last.intervalDays);
            sqlite3_bind_int64(card, 8, last.dueMs + shift);
            sqlite3_bind_int64(card, 9, kGradesPerQuestion);
            sqlite3_bind_int64(card, 10, lapses);
            sqlite3_step(card);
            sqlite3_reset(card);
            const qint64 cardId = sqlite3_last_insert_rowid(db);
            for (const Grade &g : history) {
                sqlite3_bind_int64(review, 1, f->bank);
                sqlite3_bind_int64(review, 2, cardId);
                sqlite3_bind_int64(review, 3, g.time + shift);
                sqlite3_bind_int64(review, 4, g.rating);
                sqlite3_bind_int64(review, 5, g.prior);
                sqlite3_bind_double(review, 6, g.after.stability);
                sqlite3_bind_double(review, 7, g.after.difficulty);
                sqlite3_bind_int64(review, 8, g.after.intervalDays);
                sqlite3_step(review);
                sqlite3_reset(review);
                std::array<qint64, 5> &day = days[LearnerDays().dayOf(g.time + shift)];
                ++day[0];
                const int at = g.prior == int(Stage::Known) ? 1 : g.prior == int(Stage::Learning) ? 3 : -1;
                if (at > 0) {
                    ++day[std::size_t(at)];
                    day[std::size_t(at + 1)] += g.rating > 1;
                }
            }
        }
        sqlite3_stmt *total { nullptr };
        sqlite3_prepare_v2(db, "INSERT INTO day VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &total, nullptr);
        for (const auto &[day, counts] : days) {
            sqlite3_bind_int64(total, 1, f->bank);
            sqlite3_bind_int64(total, 2, day);
            for (int i = 0; i < 5; ++i)
                sqlite3_bind_int64(total, 3 + i, counts[std::size_t(i)]);
            sqlite3_step(total);
            sqlite3_reset(total);
        }
        sqlite3_finalize(total);
        sqlite3_finalize(card);
        sqlite3_finalize(review);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        return f;
    }();
    return *f;
}

qint64 fileSize(const QString &file)
{
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

qint64 dayStart(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).date().startOfDay().toMSecsSinceEpoch(); }

// A review's start: every stored card matched against the bank's questions,
// the due ones ordered, the first one ready to show.
void BM_FirstDue_ReviewStart(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    for (auto _ : state) {
        ReviewSession session(*store, f.bank, fsrs::Scheduler());
        session.start(f.questions, f.now, dayStart(f.now));
        const ReviewQuestion *first = session.current();
        benchmark::DoNotOptimize(first);
        if (first)
            benchmark::DoNotOptimize(session.intervals(first->key, f.now));
    }
    ReviewSession session(*store, f.bank, fsrs::Scheduler());
    session.start(f.questions, f.now, dayStart(f.now));
    state.counters["due"] = double(session.remaining());
    state.counters["file_bytes"] = double(fileSize(f.progressFile));
}
BENCHMARK(BM_FirstDue_ReviewStart)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole queue built at once (the review's start before the first
// question came from the due index alone).
void BM_FirstDue_FullQueue(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    for (auto _ : state) {
        ReviewSession session(*store, f.bank, fsrs::Scheduler());
        session.start(f.questions, f.now, dayStart(f.now));
        session.complete();
        benchmark::DoNotOptimize(session.current());
    }
}
BENCHMARK(BM_FirstDue_FullQueue)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same first question by one indexed query: the most overdue card.
void BM_FirstDue_PlainQuery(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    sqlite3_stmt *s { nullptr };
    sqlite3_prepare_v2(store->handle(),
        "SELECT section, question, hash FROM card WHERE bank = ? AND due <= ? ORDER BY due LIMIT 1", -1, &s,
        nullptr);
    for (auto _ : state) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, f.bank);
        sqlite3_bind_int64(s, 2, f.now);
        if (sqlite3_step(s) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 1));
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_FirstDue_PlainQuery)->Unit(benchmark::kMillisecond);

// What the quiz window does on a grade: through the Study hook with the
// window's kinds of controls and the bank's own cursor.
struct Window {
    QWidget window;
    QWidget *client { new QWidget(&window) };
    QMenu menu;
    QuestionCursor cursor;
    QLineEdit *sectionBox { new QLineEdit(client) };
    QLineEdit *questionNumber { new QLineEdit(client) };
    QPlainTextEdit *questionText { new QPlainTextEdit(client) };
    QPlainTextEdit *answerText { new QPlainTextEdit(client) };
    QComboBox *goToList { new QComboBox(client) };
    QCheckBox *showAnswersBox { new QCheckBox(client) };
    QPushButton *sectionButton { new QPushButton(client) };
    Study *study { nullptr };
    int spoken { 0 };

    Window()
    {
        goToList->setEditable(true);
        showAnswersBox->setChecked(true); // Show Answers: the band shows with each question
        cursor.bankFile = fixture().bankFile;
        cursor.connectString = connectString(kPassword);
        cursor.bind([this](const QuestionRecord &r) {
            questionNumber->setText(r.id);
            questionText->setPlainText(r.question);
            answerText->setPlainText(r.answer);
        });
        study = new Study(&menu,
            QuizControls { &window, client, &cursor, sectionBox, questionText, answerText, goToList,
                showAnswersBox, { questionNumber, sectionBox, goToList }, { sectionButton },
                [this](const QStringList &texts, const QString &) { spoken += int(texts.size()); } },
            &window);
        window.resize(800, 500);
        window.show();
    }
    // The hook goes first, as in the quiz window: it uses the cursor.
    ~Window() { delete study; }
};

// The quiz window's Study > Review Due Questions > Whole Bank, from the
// menu choice to the first question shown with its band (the bank's
// questions read already, as from the second review of a run on): what the
// learner waits for. The queue is then built and the review's length said.
void BM_ReviewStart_Window(benchmark::State &state)
{
    Fixture &f = fixture();
    Window w;
    w.study->setProgressPath(f.progressFile);
    w.study->setClock([&f] { return f.now; });
    w.study->reviewWholeBank(); // reads the bank
    QCoreApplication::processEvents();
    for (auto _ : state) {
        w.study->reviewWholeBank();
        benchmark::DoNotOptimize(w.study->gradeBand()->isVisible());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (!w.study->reviewing() || !w.study->gradeBand()->isVisible())
        state.SkipWithError("no question shown");
    state.counters["said"] = double(w.spoken);
}
BENCHMARK(BM_ReviewStart_Window)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same until the character has been asked to say the review's length
// and the first question (the whole queue built).
void BM_ReviewStart_WindowSaid(benchmark::State &state)
{
    Fixture &f = fixture();
    Window w;
    w.study->setProgressPath(f.progressFile);
    w.study->setClock([&f] { return f.now; });
    w.study->reviewWholeBank();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const int before = w.spoken;
        w.study->reviewWholeBank();
        while (w.spoken < before + 2)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ReviewStart_WindowSaid)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GradeToNextShown(benchmark::State &state)
{
    Fixture &f = fixture();
    Window w;
    w.study->setProgressPath(f.progressFile);
    qint64 now = f.now;
    w.study->setClock([&now] { return now; });
    w.study->reviewWholeBank();
    QCoreApplication::processEvents(); // the review's length said
    if (!w.study->reviewing() || !w.study->gradeBand()->isVisible()) {
        state.SkipWithError("no review to grade");
        return;
    }
    for (auto _ : state) {
        now += 1000;
        w.study->grade(fsrs::Rating::Good);
    }
    state.counters["left"] = double(w.study->session()->remaining());
}
BENCHMARK(BM_GradeToNextShown)->Unit(benchmark::kMillisecond)->Iterations(300);

// The same grade's rows by hand: read the card, update it, add the review.
void BM_Grade_Plain(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    sqlite3 *db = store->handle();
    sqlite3_stmt *find { nullptr }, *update { nullptr }, *insert { nullptr };
    sqlite3_prepare_v2(db, "SELECT id, stability FROM card WHERE bank = ? AND identity = ?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "UPDATE card SET stability = ?, reps = reps + 1 WHERE id = ?", -1, &update, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval) "
        "VALUES(?, ?, ?, 3, 1, ?, 5, 10)",
        -1, &insert, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        const ReviewQuestion &q = f.questions[(i++ * 7919) % f.questions.size()];
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QByteArray identity = q.key.identity.toUtf8();
        sqlite3_reset(find);
        sqlite3_bind_int64(find, 1, f.bank);
        sqlite3_bind_text(find, 2, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
        sqlite3_step(find);
        const qint64 id = sqlite3_column_int64(find, 0);
        const double s = sqlite3_column_double(find, 1) * 1.5;
        sqlite3_reset(update);
        sqlite3_bind_double(update, 1, s);
        sqlite3_bind_int64(update, 2, id);
        sqlite3_step(update);
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, f.bank);
        sqlite3_bind_int64(insert, 2, id);
        sqlite3_bind_int64(insert, 3, f.now);
        sqlite3_bind_double(insert, 4, s);
        sqlite3_step(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(find);
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
}
BENCHMARK(BM_Grade_Plain)->Unit(benchmark::kMillisecond)->Iterations(300);

// The statistics window filled and shown, the bank's questions already read
// (as after a review, or a second opening).
void BM_Statistics_Window(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    for (auto _ : state) {
        StatisticsWindow window;
        window.showStatistics(computeStatistics(*store, f.bank, f.sections, f.now, LearnerDays()), QStringLiteral("bank"));
        window.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Statistics_Window)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window of a run using the benchmark's progress file and clock.
void useFixture(Window &w, Fixture &f)
{
    w.study->setProgressPath(f.progressFile);
    w.study->setClock([&f] { return f.now; });
}

// "Statistics..." chosen; done once the window has been filled and shown.
void chooseStatistics(Window &w)
{
    w.study->showStatisticsWindow();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(w.study->statisticsWindow());
}

// Drops the question keys kept in the progress file, as for a version of
// the bank file never read.
void forgetKeptKeys(const Fixture &f)
{
    auto store = ProgressStore::open(f.progressFile);
    sqlite3_exec(store->handle(), "DELETE FROM bank_key", nullptr, nullptr, nullptr);
}

// From cold, as the first use of the menu in a run: the progress file
// opened, the bank's question keys as an earlier run kept them there, then
// the window.
void BM_Statistics_WindowCold(benchmark::State &state)
{
    Fixture &f = fixture();
    {
        Window earlier; // the run that kept the keys
        earlier.study->setProgressPath(f.progressFile);
        earlier.study->showStatisticsWindow();
    }
    for (auto _ : state) {
        Window w;
        useFixture(w, f);
        chooseStatistics(w);
    }
}
BENCHMARK(BM_Statistics_WindowCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// The very first time for a version of the bank file: the bank opened, read
// and its questions hashed (and the keys kept for the next run).
void BM_Statistics_WindowFirstEver(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        forgetKeptKeys(f);
        state.ResumeTiming();
        Window w;
        useFixture(w, f);
        chooseStatistics(w);
    }
}
BENCHMARK(BM_Statistics_WindowFirstEver)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same first time as a user meets it: the Study menu opens (which starts
// reading the bank's keys on a worker thread), the pointer reaches
// "Statistics..." a moment later (state.range(0) ms), and the click is timed
// from there to the window filled.
void BM_Statistics_WindowFirstEverFromMenu(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        forgetKeptKeys(f);
        Window w;
        useFixture(w, f);
        emit w.menu.aboutToShow();
        QThread::msleep(static_cast<unsigned long>(state.range(0)));
        state.ResumeTiming();
        chooseStatistics(w);
    }
}
BENCHMARK(BM_Statistics_WindowFirstEverFromMenu)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(5);

// A review's start as the first use of the menu in a run (the keys kept by
// an earlier run, the window on its first section): to the first question
// shown.
void BM_ReviewStart_WindowCold(benchmark::State &state)
{
    Fixture &f = fixture();
    {
        Window earlier;
        earlier.study->setProgressPath(f.progressFile);
        earlier.study->showStatisticsWindow();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        w->study->setProgressPath(f.progressFile);
        w->study->setClock([&f] { return f.now; });
        // The quiz window always stands on a section: the first one.
        w->cursor.sectionTable = sectionTables()[0];
        w->cursor.open();
        state.ResumeTiming();
        w->study->reviewWholeBank();
        benchmark::DoNotOptimize(w->study->gradeBand()->isVisible());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReviewStart_WindowCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same figures by plain SQL: per-day counts of grades and of due cards,
// retention per week, counts per section.
void BM_Statistics_PlainSql(benchmark::State &state)
{
    Fixture &f = fixture();
    auto store = ProgressStore::open(f.progressFile);
    sqlite3 *db = store->handle();
    sqlite3_stmt *perDay { nullptr }, *duePerDay { nullptr }, *perWeek { nullptr }, *perSection { nullptr };
    sqlite3_prepare_v2(db, "SELECT count(*) FROM review WHERE bank = ? AND time >= ? AND time < ?", -1, &perDay, nullptr);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM card WHERE bank = ? AND due >= ? AND due < ?", -1, &duePerDay, nullptr);
    sqlite3_prepare_v2(db,
        "SELECT prior, count(*), sum(rating > 1) FROM review WHERE bank = ? AND time >= ? AND time < ? "
        "AND prior > 0 GROUP BY prior",
        -1, &perWeek, nullptr);
    sqlite3_prepare_v2(db, "SELECT section, count(*), sum(stability >= 21) FROM card WHERE bank = ? GROUP BY section",
        -1, &perSection, nullptr);
    const qint64 today = dayStart(f.now);
    constexpr qint64 kDay = fsrs::kMsPerDay;
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < 30; ++i) {
            for (sqlite3_stmt *s : { perDay, duePerDay }) {
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, f.bank);
                const qint64 from = s == perDay ? today - (29 - i) * kDay : today + i * kDay;
                sqlite3_bind_int64(s, 2, from);
                sqlite3_bind_int64(s, 3, from + kDay);
                if (sqlite3_step(s) == SQLITE_ROW)
                    sum += sqlite3_column_int64(s, 0);
            }
        }
        for (int i = 0; i < 12; ++i) {
            sqlite3_reset(perWeek);
            sqlite3_bind_int64(perWeek, 1, f.bank);
            sqlite3_bind_int64(perWeek, 2, today - (12 - i) * 7 * kDay);
            sqlite3_bind_int64(perWeek, 3, today - (11 - i) * 7 * kDay);
            while (sqlite3_step(perWeek) == SQLITE_ROW)
                sum += sqlite3_column_int64(perWeek, 1);
        }
        sqlite3_reset(perSection);
        sqlite3_bind_int64(perSection, 1, f.bank);
        while (sqlite3_step(perSection) == SQLITE_ROW)
            sum += sqlite3_column_int64(perSection, 1);
        benchmark::DoNotOptimize(sum);
    }
    for (sqlite3_stmt *s : { perDay, duePerDay, perWeek, perSection })
        sqlite3_finalize(s);
}
BENCHMARK(BM_Statistics_PlainSql)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
