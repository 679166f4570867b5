// Fitting the scheduler to the learner's own grades in the program: the
// grades read back as histories, every card worked out afresh from its
// grades with new parameters (as if they had been used all along), and the
// window that fits on a worker thread, shows predicted against actual
// recall, and changes nothing unless the learner agrees.

#include "learning/fit_scheduling_window.h"
#include "learning/grade_history.h"
#include "learning/progress_store.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

#include <map>

using namespace parlova;
using namespace parlova::learning;

namespace {

constexpr qint64 kDay = fsrs::kMsPerDay;
const qint64 kStart = QDateTime(QDate(2026, 1, 5), QTime(9, 0)).toMSecsSinceEpoch();

// A learner whose memory lasts longer than the average one's.
constexpr fsrs::Weights kLearner = { 0.4, 1.0, 3.5, 12.0, 6.8, 0.6, 2.2, 0.01, 1.6, 0.15, 0.9, 1.7, 0.08, 0.3,
    1.9, 0.5, 2.2, 0.4, 0.2, 0.1, 0.25 };

QuestionKey key(int id)
{
    return { QStringLiteral("ParlovaA"), QStringLiteral("q%1").arg(id) };
}

// Grades of `questions` questions over a year, scheduled by `scheduler` and
// recalled as the learner's own memory says: reviews when due, give or take
// a day, some late; about a fifth of first grades Again, and an Again seen
// again the same day.
void gradeAsTheLearner(ProgressStore &store, qint64 bank, const fsrs::Scheduler &scheduler, int questions)
{
    QRandomGenerator random(11);
    const fsrs::Scheduler truth(fsrs::Parameters { kLearner, 0.9, fsrs::kMaximumInterval });
    for (int q = 1; q <= questions; ++q) {
        qint64 t = kStart + qint64(random.bounded(60)) * kDay + qint64(random.bounded(600)) * 60'000;
        const double first = random.generateDouble();
        int rating = first < 0.2 ? 1 : first < 0.3 ? 2 : first < 0.85 ? 3 : 4;
        fsrs::Card memory;
        for (int n = 0; n < 16 && t < kStart + 400 * kDay; ++n) {
            if (memory.reviewed) {
                // Recalled as the true memory says; the same day, mostly.
                const double r = truth.elapsedDays(memory, t) >= 1 ? truth.retrievability(memory, t) : 0.95;
                const double p = random.generateDouble();
                rating = random.generateDouble() < r ? (p < 0.15 ? 2 : p < 0.9 ? 3 : 4) : 1;
            }
            memory = truth.review(memory, static_cast<fsrs::Rating>(rating), t);
            const fsrs::Card card
                = store.grade(bank, key(q), static_cast<fsrs::Rating>(rating), t, scheduler);
            if (rating == 1 && random.generateDouble() < 0.5)
                t += qint64(10 + random.bounded(50)) * 60'000;
            else
                t = card.dueMs + qint64(random.bounded(-12, 36)) * 3'600'000
                    + (random.bounded(4) == 0 ? qint64(card.intervalDays) * kDay : 0);
        }
    }
}

struct CardRow {
    double stability, difficulty;
    qint64 lastReview, interval, due, reps, lapses;
    bool operator==(const CardRow &) const = default;
};

std::map<qint64, CardRow> cardRows(const QString &path)
{
    const auto store = ProgressStore::open(path);
    std::map<qint64, CardRow> out;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(store->handle(),
        "SELECT CAST(substr(identity, 2) AS INTEGER), stability, difficulty, last_review, interval, due, reps, "
        "lapses FROM card",
        -1, &s,
        nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out[sqlite3_column_int64(s, 0)] = { sqlite3_column_double(s, 1), sqlite3_column_double(s, 2),
            sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5),
            sqlite3_column_int64(s, 6), sqlite3_column_int64(s, 7) };
    sqlite3_finalize(s);
    return out;
}

// The grades of a progress file given again, in time order, to a fresh one
// with another scheduler.
void regrade(const QString &from, const QString &to, const fsrs::Scheduler &scheduler)
{
    const auto source = ProgressStore::open(from);
    const auto target = ProgressStore::open(to);
    const qint64 bank = target->bankNumber(QStringLiteral("bank"));
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(source->handle(),
        "SELECT c.identity, r.rating, r.time FROM review r JOIN card c ON c.id = r.card ORDER BY r.time, "
        "r.id",
        -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        target->grade(bank,
            { QStringLiteral("ParlovaA"), QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))) },
            static_cast<fsrs::Rating>(sqlite3_column_int(s, 1)), sqlite3_column_int64(s, 2), scheduler);
    sqlite3_finalize(s);
}

} // namespace

class TestFitScheduling : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString graded_; // 150 questions graded by the default scheduler, kept for every test
    std::shared_ptr<const LearnerDays> days_ = std::make_shared<const LearnerDays>();

    QString copyOfGraded(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        QFile::copy(graded_, path);
        return path;
    }

private slots:
    void initTestCase()
    {
        graded_ = dir_.filePath(QStringLiteral("graded.sqlite"));
        const auto store = ProgressStore::open(graded_);
        gradeAsTheLearner(*store, store->bankNumber(QStringLiteral("bank")), fsrs::Scheduler({}, days_), 150);
        QVERIFY2(countGrades(*store, 1'000'000) >= kGradesToFit,
            qPrintable(QString::number(countGrades(*store, 1'000'000))));
        // One file, nothing beside it to copy.
        sqlite3_exec(store->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }

    void gradesReadBackAsHistories()
    {
        const auto store = ProgressStore::open(graded_);
        const std::atomic<bool> cancel { false };
        const fsrs::Histories h = readGradeHistories(graded_, *days_, cancel);
        QCOMPARE(qint64(h.reviews()), countGrades(*store, 1'000'000));
        QCOMPARE(h.cards(), std::size_t(150));
        QVERIFY(h.predicted() > h.reviews() / 2);
    }

    // Every card afresh from its grades, with or without fuzz: the same as
    // if the new parameters had graded them all along, and the same again
    // on a second run.
    void rescheduleAsIfUsedAllAlong()
    {
        const QString path = copyOfGraded(QStringLiteral("rescheduled.sqlite"));
        const fsrs::Scheduler learner(fsrs::Parameters { kLearner, 0.9, fsrs::kMaximumInterval }, days_);
        QVERIFY(rescheduleFromGrades(path, learner, false));
        const QString direct = dir_.filePath(QStringLiteral("direct.sqlite"));
        regrade(graded_, direct, learner);
        const std::map<qint64, CardRow> rows = cardRows(path);
        QCOMPARE(rows.size(), std::size_t(150));
        QVERIFY(rows == cardRows(direct));
        QVERIFY(rows != cardRows(graded_));

        QVERIFY(rescheduleFromGrades(path, learner, true));
        const std::map<qint64, CardRow> fuzzed = cardRows(path);
        QVERIFY(rescheduleFromGrades(path, learner, true));
        QVERIFY(cardRows(path) == fuzzed);
        int spread = 0;
        for (const auto &[question, row] : fuzzed) {
            const CardRow &plain = rows.at(question);
            QCOMPARE(row.stability, plain.stability);
            QVERIFY(
                row.interval >= plain.interval * 0.85 - 1.5 && row.interval <= plain.interval * 1.15 + 1.5);
            spread += row.interval != plain.interval;
        }
        QVERIFY(spread > 10);
    }

    // Stopped part way: nothing changed.
    void rescheduleStoppedChangesNothing()
    {
        const QString path = copyOfGraded(QStringLiteral("stopped.sqlite"));
        const std::map<qint64, CardRow> before = cardRows(path);
        const fsrs::Scheduler learner(fsrs::Parameters { kLearner, 0.9, fsrs::kMaximumInterval }, days_);
        QVERIFY(!rescheduleFromGrades(path, learner, false, [](double share) { return share < 0.5; }));
        QVERIFY(cardRows(path) == before);
    }

    // Fits, shows the comparison, and on "Use Fitted Parameters" works out
    // every card with them and hands them over to be kept.
    void windowFitsAndAppliesOnAgreement()
    {
        const QString path = copyOfGraded(QStringLiteral("window.sqlite"));
        FitSchedulingWindow window(nullptr, path, {}, days_, false);
        QSignalSpy about(&window, &FitSchedulingWindow::aboutToReschedule);
        QSignalSpy done(&window, &FitSchedulingWindow::rescheduled);
        window.show();
        window.start();
        QVERIFY(window.keepButton->isVisible());
        QCOMPARE(window.keepButton->text(), QStringLiteral("Cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(window.outcome().has_value(), 300000);
        const FitSchedulingWindow::Outcome &o = *window.outcome();
        QVERIFY(o.fittedEvaluation.logLoss < o.defaults.logLoss);
        QVERIFY(window.summary->isVisible());
        QVERIFY2(
            window.summary->text().contains(QStringLiteral("Log loss")), qPrintable(window.summary->text()));
        QVERIFY(window.calibrationTable->isVisible());
        QVERIFY(window.calibrationTable->rowCount() >= 3);
        QCOMPARE(
            window.calibrationTable->horizontalHeaderItem(6)->text(), QStringLiteral("Fitted: recalled"));
        QVERIFY(window.useButton->isEnabled());
        QCOMPARE(window.keepButton->text(), QStringLiteral("Keep Current Parameters"));
        const QString question = QStringLiteral("Use the fitted parameters?");
        QVERIFY(window.summary->text().contains(question));
        QVERIFY(cardRows(path) == cardRows(graded_)); // nothing yet

        window.useButton->click();
        QCOMPARE(about.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 300000);
        QCOMPARE(done.at(0).at(0).value<fsrs::Weights>(), o.fitted);
        const QString direct = dir_.filePath(QStringLiteral("direct-fitted.sqlite"));
        regrade(graded_, direct,
            fsrs::Scheduler(fsrs::Parameters { o.fitted, 0.9, fsrs::kMaximumInterval }, days_));
        QVERIFY(cardRows(path) == cardRows(direct));
        QCOMPARE(window.keepButton->text(), QStringLiteral("Close"));
        // The findings stay, without the question they were asked with.
        QVERIFY(window.summary->text().contains(QStringLiteral("Log loss")));
        QVERIFY2(!window.summary->text().contains(question), qPrintable(window.summary->text()));
    }

    // Closed while fitting: stopped, nothing shown, nothing changed.
    void windowClosedWhileFittingChangesNothing()
    {
        const QString path = copyOfGraded(QStringLiteral("cancel.sqlite"));
        FitSchedulingWindow window(nullptr, path, {}, days_, false);
        QSignalSpy done(&window, &FitSchedulingWindow::rescheduled);
        window.show();
        window.start();
        window.keepButton->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QVERIFY(!window.outcome());
        QCOMPARE(done.size(), 0);
        QVERIFY(cardRows(path) == cardRows(graded_));
    }

    // A file that cannot be read: the window says so, naming it.
    void windowNamesAFileItCannotRead()
    {
        const QString path = dir_.filePath(QStringLiteral("not-there/progress.sqlite"));
        FitSchedulingWindow window(nullptr, path, {}, days_, false);
        window.show();
        window.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            window.statusText->text().contains(QStringLiteral("not-there/progress.sqlite")), 60000);
        QCOMPARE(window.keepButton->text(), QStringLiteral("Close"));
        QVERIFY(!window.useButton->isVisible());
    }
};

QTEST_MAIN(TestFitScheduling)
#include "tst_fit_scheduling.moc"
