// A review as the quiz window drives it: which question comes next, Again
// coming back before the end, the intervals the grade buttons show, and what
// the character says when nothing more is due.

#include "bank/question_identity.h"
#include "learning/learner_days.h"
#include "learning/progress_store.h"
#include "learning/review_session.h"
#include "learning/statistics.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <numeric>
#include <sys/resource.h>

using namespace parlova;
using namespace parlova::learning;

namespace {

constexpr qint64 kDay = fsrs::kMsPerDay;

// The identity a bank that lists none gives question id of a section with this text hash.
QString identityOf(const QString &section, int id, qint64 textHash)
{
    return derivedQuestionIdentity(QStringLiteral("uuid:0a6c1e52-7a8b-4c1d-9e2f-3b4a5c6d7e8f"), section, id, textHash);
}

ReviewQuestion question(const QString &section, int id)
{
    const QString q = QStringLiteral("%1 question %2").arg(section).arg(id);
    const QString a = QStringLiteral("answer %1").arg(id);
    return { { section, identityOf(section, id, questionTextHash(q, a)) }, id - 1, q, a };
}

// "A3": the section's letter and the question's ID (its place + 1).
QString label(const ReviewQuestion &q)
{
    return q.key.section.right(1) + QString::number(q.position + 1);
}

std::vector<ReviewQuestion> bank(int perSection)
{
    std::vector<ReviewQuestion> out;
    for (const char *section : { "ParlovaA", "ParlovaB" })
        for (int id = 1; id <= perSection; ++id)
            out.push_back(question(QString::fromLatin1(section), id));
    return out;
}

QString order(ReviewSession &session, qint64 now, fsrs::Rating rating = fsrs::Rating::Good)
{
    QStringList seen;
    while (const ReviewQuestion *q = session.current()) {
        seen << label(*q);
        session.grade(*q, rating, now);
        if (seen.size() > 100)
            break;
    }
    return seen.join(QLatin1Char(' '));
}

qint64 at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 1).addDays(day), QTime(hour, minute)).toMSecsSinceEpoch();
}

} // namespace

class TestReview : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<ProgressStore> store_;
    qint64 bank_ { 0 };
    int fileNumber_ { 0 };

private slots:
    void init()
    {
        store_ = ProgressStore::open(dir_.filePath(QStringLiteral("p%1.sqlite").arg(++fileNumber_)));
        bank_ = store_->bankNumber(QStringLiteral("bank"));
    }

    // Due questions by section and then by due time, then new ones in ID
    // order up to the day's allowance, less those already started today.
    void dueFirstThenNewUpToTheDaysAllowance()
    {
        const fsrs::Scheduler scheduler;
        // Day 0: B2 first (Good, due day 2), A3 (Easy, due day 8), A2 (Good), B1 (Again, due day 1).
        store_->grade(bank_, question("ParlovaB", 2).key, fsrs::Rating::Good, at(0, 9), scheduler);
        store_->grade(bank_, question("ParlovaA", 3).key, fsrs::Rating::Easy, at(0, 9), scheduler);
        store_->grade(bank_, question("ParlovaA", 2).key, fsrs::Rating::Good, at(0, 10), scheduler);
        store_->grade(bank_, question("ParlovaB", 1).key, fsrs::Rating::Again, at(0, 10), scheduler);
        // Day 2 at noon, one new question already started today.
        store_->grade(bank_, question("ParlovaA", 5).key, fsrs::Rating::Good, at(2, 8), scheduler);
        ReviewSession session(*store_, bank_, scheduler, { .newPerDay = 3, .againGap = 3, .fuzz = false });
        session.start(bank(5), at(2, 12), at(2, 0));
        // Due: A2 (day 2), B1 (day 1), B2 (day 2); then two new: A1, A4.
        QCOMPARE(order(session, at(2, 12)), QStringLiteral("A2 B1 B2 A1 A4"));
        QCOMPARE(session.reviewed(), 5);
    }

    // The first question comes from the due index before the rest of the
    // queue is built; it must be the one the whole queue starts with.
    void firstFromDueIndexIsTheQueuesFirst_data()
    {
        QTest::addColumn<QString>("grades"); // graded Good on day 0, in turn; "~" with other text
        QTest::addColumn<bool>("sameTime"); // all at once, else an hour apart
        QTest::addColumn<QString>("scope"); // sections in review order
        QTest::addColumn<QString>("first");
        QTest::newRow("equal due times keep ID order") << "B3 B1 B2" << true << "AB" << "B1";
        QTest::newRow("longest overdue first") << "A1 A3 A2" << false << "AB" << "A1";
        QTest::newRow("first section in scope first") << "B1 A3" << true << "AB" << "A3";
        QTest::newRow("scope's own section order") << "B1 A3" << true << "BA" << "B1";
        QTest::newRow("one section") << "A1 B2" << false << "B" << "B2";
        QTest::newRow("reworded question's card skipped") << "~A1 B2" << false << "AB" << "B2";
        QTest::newRow("only reworded cards: new ones") << "~A2" << false << "AB" << "A1";
        QTest::newRow("nothing graded") << "" << false << "AB" << "A1";
        // Many due cards of one time, or many of questions no longer in the
        // scope before the first that is: found through the scope's index.
        QTest::newRow("many due at one time") << "~A1 ~A2 ~A3 ~A5 ~A6 ~A7 ~A8 ~A9 A4 A3 ~B1" << true << "AB" << "A3";
        QTest::newRow("many gone before one present") << "~A1 ~A2 ~A3 ~A5 ~A6 ~A7 A2 B1" << false << "AB" << "A2";
    }

    void firstFromDueIndexIsTheQueuesFirst()
    {
        QFETCH(QString, grades);
        QFETCH(bool, sameTime);
        QFETCH(QString, scope);
        QFETCH(QString, first);
        const fsrs::Scheduler scheduler;
        // The same grades under two banks: each session grades its own.
        const qint64 other = store_->bankNumber(QStringLiteral("other bank"));
        int hour = 9;
        for (QString g : grades.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool reworded = g.startsWith(QLatin1Char('~'));
            if (reworded)
                g.remove(0, 1);
            QuestionKey key = question(QStringLiteral("Parlova") + g.left(1), g.mid(1).toInt()).key;
            if (reworded)
                key.identity = identityOf(key.section, g.mid(1).toInt(),
                    questionTextHash(QStringLiteral("old wording"), QStringLiteral("old answer")));
            const qint64 time = at(0, sameTime ? 9 : hour++);
            store_->grade(bank_, key, fsrs::Rating::Good, time, scheduler);
            store_->grade(other, key, fsrs::Rating::Good, time, scheduler);
        }
        std::vector<ReviewQuestion> questions;
        for (const QChar section : scope)
            for (int id = 1; id <= 4; ++id)
                questions.push_back(question(QStringLiteral("Parlova") + section, id));
        const ReviewSession::Options options { .newPerDay = 2, .againGap = 3, .fuzz = false };
        ReviewSession lazy(*store_, bank_, scheduler, options);
        ReviewSession whole(*store_, other, scheduler, options);
        lazy.start(questions, at(20, 12), at(20, 0));
        whole.start(questions, at(20, 12), at(20, 0));
        whole.complete();
        QVERIFY(lazy.current());
        const QString shown = label(*lazy.current());
        QCOMPARE(shown, first);
        QCOMPARE(lazy.intervals(lazy.current()->key, at(20, 12)), whole.intervals(whole.current()->key, at(20, 12)));
        QCOMPARE(order(lazy, at(20, 12)), order(whole, at(20, 12)));
    }

    // A scope out of ID order, a section coming back later and a question
    // listed twice: due ones by section (as they first come) and due time,
    // both places of the twice-listed one, then new ones as listed.
    void unorderedScopeKeepsItsOrder()
    {
        const fsrs::Scheduler scheduler;
        store_->grade(bank_, question("ParlovaA", 1).key, fsrs::Rating::Good, at(0, 9), scheduler);
        store_->grade(bank_, question("ParlovaB", 1).key, fsrs::Rating::Good, at(0, 10), scheduler);
        store_->grade(bank_, question("ParlovaA", 2).key, fsrs::Rating::Good, at(0, 11), scheduler);
        std::vector<ReviewQuestion> scope;
        for (const char *q : { "A3", "A1", "B2", "A2", "B1", "A1" })
            scope.push_back(question(QStringLiteral("Parlova") + QLatin1Char(q[0]), q[1] - '0'));
        ReviewSession session(*store_, bank_, scheduler, { .newPerDay = 5, .againGap = 3, .fuzz = false });
        session.start(scope, at(20, 12), at(20, 0));
        QCOMPARE(session.remaining(), std::size_t(6));
        QVERIFY(session.stored(question("ParlovaA", 2).key));
        QVERIFY(!session.stored(question("ParlovaA", 3).key));
        QCOMPARE(order(session, at(20, 12)), QStringLiteral("A1 A1 A2 B1 A3 B2"));
        QVERIFY(session.stored(question("ParlovaA", 3).key));
        QVERIFY(!session.stored(question("ParlovaC", 1).key));
    }

    void againComesBackBeforeTheEnd()
    {
        ReviewSession session(*store_, bank_, fsrs::Scheduler(), { .newPerDay = 20, .againGap = 2, .fuzz = false });
        session.start(bank(3), at(0, 9), at(0, 0));
        const ReviewQuestion first = *session.current();
        session.grade(first, fsrs::Rating::Again, at(0, 9));
        QStringList seen;
        while (const ReviewQuestion *q = session.current()) {
            seen << label(*q);
            session.grade(*q, fsrs::Rating::Good, at(0, 9, seen.size()));
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), QStringLiteral("A2 A3 A1 B1 B2 B3"));
        // Its second grade the same day took the same-day formula.
        const fsrs::Scheduler s;
        const fsrs::Card expected = s.review(s.review({}, fsrs::Rating::Again, at(0, 9)), fsrs::Rating::Good, at(0, 9, 3));
        QCOMPARE(store_->card(bank_, first.key).stability, expected.stability);
        QCOMPARE(store_->reviewCount(bank_), qint64(7));
    }

    // With fuzz, the buttons promise what the grade then gives.
    void buttonsShowTheIntervalTheGradeGives()
    {
        const fsrs::Scheduler scheduler;
        for (int id = 1; id <= 4; ++id)
            store_->grade(bank_, question("ParlovaA", id).key, fsrs::Rating::Easy, at(0, 9), scheduler);
        ReviewSession session(*store_, bank_, scheduler);
        session.start(bank(4), at(30, 9), at(30, 0));
        for (int r = 1; r <= 4; ++r) {
            const ReviewQuestion q = *session.current();
            const std::array<int, 4> shown = session.intervals(q.key, at(30, 9));
            QVERIFY(shown[0] <= shown[1] && shown[1] < shown[2] && shown[2] < shown[3]);
            const fsrs::Card after = session.grade(q, static_cast<fsrs::Rating>(r), at(30, 9));
            QCOMPARE(after.intervalDays, shown[std::size_t(r - 1)]);
        }
    }

    // A question graded Again that comes back the same day: the buttons
    // promise 1, 1, 2 and 3 days, as the reference schedules, never the
    // same for Hard, Good and Easy.
    void buttonsAfterAgainTheSameDay()
    {
        ReviewSession session(*store_, bank_, fsrs::Scheduler(), { .newPerDay = 1, .againGap = 3, .fuzz = false });
        session.start(bank(1), at(0, 9), at(0, 0));
        const ReviewQuestion q = *session.current();
        session.grade(q, fsrs::Rating::Good, at(0, 9));
        session.grade(q, fsrs::Rating::Again, at(0, 9, 5));
        QCOMPARE(session.intervals(q.key, at(0, 9, 10)), (std::array<int, 4> { 1, 1, 2, 3 }));
    }

    // A full disk: the grades are kept in memory and the review moves on
    // (no question is shown twice for want of room); once there is room,
    // the next grade writes them first, in order and as they were given,
    // so the stored cards are those a disk with room would hold.
    void fullDiskKeepsGradesUntilThereIsRoom()
    {
        const fsrs::Scheduler scheduler;
        ReviewSession session(*store_, bank_, scheduler, { .newPerDay = 20, .againGap = 2, .fuzz = true });
        session.start(bank(3), at(0, 9), at(0, 0));
        session.grade(*session.current(), fsrs::Rating::Good, at(0, 9));
        QCOMPARE(store_->reviewCount(bank_), qint64(1));

        // No room: every file the process writes stops where it is (a write
        // that passes the limit is cut short, which SQLite reads as a full
        // disk, as it reads ENOSPC).
        const auto withoutRoom = [&](const std::function<void()> &work) {
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old {};
            getrlimit(RLIMIT_FSIZE, &old);
            qint64 largest = 0;
            for (const QFileInfo &f : QDir(dir_.path()).entryInfoList(QDir::Files))
                largest = std::max(largest, f.size());
            rlimit tight = old;
            tight.rlim_cur = rlim_t(largest + 100);
            setrlimit(RLIMIT_FSIZE, &tight);
            work();
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        };
        QStringList graded;
        std::vector<fsrs::Card> inMemory;
        withoutRoom([&] {
            for (int i = 0; i < 3 && session.current(); ++i) {
                const ReviewQuestion q = *session.current();
                graded << label(q);
                inMemory.push_back(session.grade(q, fsrs::Rating::Good, at(0, 10, i)));
            }
        });
        QCOMPARE(graded, (QStringList { "A2", "A3", "B1" }));
        QCOMPARE(session.unsaved(), std::size_t(3));
        QCOMPARE(store_->reviewCount(bank_), qint64(1));

        const ReviewQuestion next = *session.current();
        session.grade(next, fsrs::Rating::Easy, at(0, 11));
        QCOMPARE(session.unsaved(), std::size_t(0));
        QCOMPARE(store_->reviewCount(bank_), qint64(5));
        for (std::size_t i = 0; i < 3; ++i) {
            const fsrs::Card stored = store_->card(bank_, question(QStringLiteral("Parlova") + graded[qsizetype(i)].left(1), graded[qsizetype(i)].mid(1).toInt()).key);
            QCOMPARE(stored.dueMs, inMemory[i].dueMs);
            QCOMPARE(stored.stability, inMemory[i].stability);
        }
    }

    // Grading a question the learner moved to takes it out of the queue.
    void gradingAnotherQuestionTakesItOut()
    {
        ReviewSession session(*store_, bank_, fsrs::Scheduler(), { .newPerDay = 3, .againGap = 3, .fuzz = false });
        session.start(bank(2), at(0, 9), at(0, 0));
        QCOMPARE(session.remaining(), std::size_t(3)); // A1 A2 B1
        session.grade(question("ParlovaA", 2), fsrs::Rating::Good, at(0, 9));
        QCOMPARE(session.remaining(), std::size_t(2));
        QCOMPARE(session.current()->key, question("ParlovaA", 1).key);
        // One outside the queue counts as reviewed and changes nothing else.
        session.grade(question("ParlovaB", 2), fsrs::Rating::Good, at(0, 9));
        QCOMPARE(session.remaining(), std::size_t(2));
        QCOMPARE(session.reviewed(), 2);
    }

    void summarySaysCountAndNextDue()
    {
        ReviewSession session(*store_, bank_, fsrs::Scheduler(), { .newPerDay = 2, .againGap = 3, .fuzz = false });
        session.start(bank(2), at(0, 20), at(0, 0));
        session.grade(*session.current(), fsrs::Rating::Again, at(0, 20)); // A1
        session.grade(*session.current(), fsrs::Rating::Good, at(0, 20)); // A2
        session.grade(*session.current(), fsrs::Rating::Good, at(0, 20, 1)); // A1 again
        QVERIFY(!session.current());
        // A1 and A2 are due two days later (Good after a same-day Again is a
        // day past Hard), but B1 and B2 were held back by the day's
        // allowance, so the next day brings them from midnight.
        QCOMPARE(session.summary(at(0, 20)),
            QStringLiteral("Nothing more is due. You reviewed 3 questions. The next question is due tomorrow at 00:00."));
        ReviewSession later(*store_, bank_, fsrs::Scheduler(), { .newPerDay = 0, .againGap = 3, .fuzz = false });
        later.start(bank(2), at(0, 21), at(0, 0));
        QCOMPARE(later.summary(at(0, 21)),
            QStringLiteral("Nothing more is due. You reviewed 0 questions. The next question is due on Tuesday 3 March "
                           "at 20:00."));
        ReviewSession empty(*store_, bank_, fsrs::Scheduler());
        empty.start(std::vector<ReviewQuestion> {}, at(0, 20), at(0, 0));
        QCOMPARE(empty.summary(at(0, 20)),
            QStringLiteral("Nothing more is due. You reviewed 0 questions. No question is waiting for a review."));
    }

    // Grades per day, due per day, retention by week of learning and known
    // questions, and new, learning and known per section.
    void statisticsFigures()
    {
        // Days from midnight, as the figures below count them.
        const auto days = std::make_shared<const LearnerDays>(0);
        const fsrs::Scheduler scheduler({}, days);
        const auto grade = [&](const char *section, int id, fsrs::Rating r, qint64 t) {
            store_->grade(bank_, question(section, id).key, r, t, scheduler);
        };
        // Sunday 1 March: A1 Easy, A2 Good. Monday 9 March: A1 Good (stability
        // past 21 days: known), A2 Again (learning, forgotten). Sunday 5 April:
        // A3 Good (new). Friday 10 April: A1 Again (known, forgotten).
        grade("ParlovaA", 1, fsrs::Rating::Easy, at(0, 9));
        grade("ParlovaA", 2, fsrs::Rating::Good, at(0, 9));
        grade("ParlovaA", 1, fsrs::Rating::Good, at(8, 9));
        grade("ParlovaA", 2, fsrs::Rating::Again, at(8, 10));
        grade("ParlovaA", 3, fsrs::Rating::Good, at(35, 9));
        grade("ParlovaA", 1, fsrs::Rating::Again, at(40, 9));
        // A question whose text changed since: its old card is not counted.
        store_->grade(bank_, { QStringLiteral("ParlovaB"), identityOf(QStringLiteral("ParlovaB"), 1, 12345) },
            fsrs::Rating::Easy, at(40, 9), scheduler);

        std::vector<SectionQuestions> sections;
        for (const char *table : { "ParlovaA", "ParlovaB" }) {
            SectionQuestions s { QString::fromLatin1(table), QStringLiteral("Section ") + QLatin1Char(table[7]), {} };
            for (int id = 1; id <= 3; ++id)
                s.questions.push_back(question(table, id).key);
            sections.push_back(s);
        }
        const Statistics figures = computeStatistics(*store_, bank_, sections, at(40, 12), *days);
        QCOMPARE(figures.reviewsPerDay.back(), 2); // today: A1 and the old B1
        QCOMPARE(figures.reviewsPerDay[std::size_t(kStatisticsDays - 1 - 5)], 1); // 5 April
        // The last 30 days begin on 12 March.
        QCOMPARE(std::accumulate(figures.reviewsPerDay.begin(), figures.reviewsPerDay.end(), 0), 3);
        // The week of Monday 9 March is four weeks before this one (from 6 April).
        const Statistics::Week &week = figures.weeks[std::size_t(kStatisticsWeeks - 1 - 4)];
        QCOMPARE(week.learningReviews, 2);
        QCOMPARE(week.learningRecalled, 1);
        QCOMPARE(figures.weeks.back().knownReviews, 1);
        QCOMPARE(figures.weeks.back().knownRecalled, 0);
        QCOMPARE(figures.sections.size(), std::size_t(2));
        QCOMPARE(figures.sections[0].title, QStringLiteral("Section A"));
        QCOMPARE(figures.sections[0].fresh + figures.sections[0].learning + figures.sections[0].known, 3);
        QCOMPARE(figures.sections[0].fresh, 0);
        QCOMPARE(figures.sections[1].fresh, 3);
        // A2 and A3 are overdue: today; A1 (Again today) within the month.
        QCOMPARE(figures.duePerDay[0], 2);
        QCOMPARE(std::accumulate(figures.duePerDay.begin(), figures.duePerDay.end(), 0), 3);
    }

    // The per-section counts and the due days against a plain count over
    // each question's stored card: questions out of ID order and twice in
    // a section, cards of the sections graded in turn, reworded questions'
    // old cards and a section out of the figures' scope.
    void statisticsMatchEveryQuestionToItsCard()
    {
        const auto days = std::make_shared<const LearnerDays>();
        const fsrs::Scheduler scheduler({}, days);
        QRandomGenerator random(7);
        std::vector<SectionQuestions> sections;
        for (const char *table : { "ParlovaB", "ParlovaA" }) {
            SectionQuestions s { QString::fromLatin1(table), QString::fromLatin1(table), {} };
            for (int id = 40; id >= 1; --id)
                s.questions.push_back(question(s.section, id).key);
            s.questions.push_back(question(s.section, 7).key);
            sections.push_back(s);
        }
        for (int g = 0; g < 150; ++g) {
            const char *table = g % 3 == 0 ? "ParlovaA" : g % 3 == 1 ? "ParlovaB" : "ParlovaC";
            const int id = int(random.bounded(1, 41));
            QuestionKey key = question(QString::fromLatin1(table), id).key;
            if (g % 7 == 0) // its text was another then
                key.identity = identityOf(key.section, id, questionTextHash(QStringLiteral("other"), QString()));
            store_->grade(bank_, key, static_cast<fsrs::Rating>(random.bounded(1, 5)), at(g / 5, 9), scheduler);
        }
        const qint64 now = at(35, 12);
        const Statistics figures = computeStatistics(*store_, bank_, sections, now, *days);
        std::vector<int> due(kStatisticsDays, 0);
        for (std::size_t s = 0; s < sections.size(); ++s) {
            int stage[3] = { 0, 0, 0 };
            for (const QuestionKey &key : sections[s].questions) {
                const fsrs::Card card = store_->card(bank_, key);
                ++stage[int(stageOf(card))];
                const qint64 day = days->dayOf(card.dueMs) - days->dayOf(now);
                if (card.reviewed && day < kStatisticsDays)
                    ++due[std::size_t(std::max<qint64>(0, day))];
            }
            QCOMPARE(figures.sections[s].fresh, stage[0]);
            QCOMPARE(figures.sections[s].learning, stage[1]);
            QCOMPARE(figures.sections[s].known, stage[2]);
        }
        QCOMPARE(figures.duePerDay, due);
        QVERIFY(figures.sections[0].learning + figures.sections[0].known > 10);
    }

    void intervalText_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "1 day";
        QTest::newRow("30") << 30 << "30 days";
        QTest::newRow("31") << 31 << "1 month";
        QTest::newRow("70") << 70 << "2.3 months";
        QTest::newRow("364") << 364 << "12 months";
        QTest::newRow("365") << 365 << "1 year";
        QTest::newRow("548") << 548 << "1.5 years";
        QTest::newRow("36500") << 36500 << "100 years";
    }

    void intervalText()
    {
        QFETCH(int, days);
        QFETCH(QString, text);
        QCOMPARE(parlova::learning::intervalText(days), text);
    }

    void dueText_data()
    {
        QTest::addColumn<qint64>("due");
        QTest::addColumn<QString>("text");
        QTest::newRow("later today") << at(0, 23, 5) << "today at 23:05";
        QTest::newRow("tomorrow") << at(1, 9, 30) << "tomorrow at 09:30";
        QTest::newRow("this year") << at(14, 8) << "on Sunday 15 March at 08:00";
        QTest::newRow("next year") << at(400, 8) << "on Monday 5 April 2027 at 08:00";
    }

    void dueText()
    {
        QFETCH(qint64, due);
        QFETCH(QString, text);
        QCOMPARE(parlova::learning::dueText(due, at(0, 20)), text);
    }
};

QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
