// The learner's days: a local calendar day that begins at the rollover hour
// (4 AM unless set), in named time zones and on the days their clocks
// change, and the one LearnerDays driving the scheduler's elapsed days and
// due times, "due today", "graded today" and the daily allowance of new
// questions alike.

#include "learning/learner_days.h"
#include "learning/progress_store.h"
#include "learning/review_session.h"
#include "learning/statistics.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

using namespace parlova;
using namespace parlova::learning;

namespace {

// The process's local time zone, for the test's span.
class LocalZone {
public:
    explicit LocalZone(const QByteArray &zone)
        : old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        qputenv("TZ", old_);
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray old_;
};

qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// A local time in the zone set.
qint64 local(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

ReviewQuestion question(int id)
{
    const QString q = QStringLiteral("question %1").arg(id);
    const QString a = QStringLiteral("answer %1").arg(id);
    return { { QStringLiteral("ParlovaA"), QStringLiteral("question-%1").arg(id) }, id - 1, q, a };
}

} // namespace

class TestLearnerDays : public QObject {
    Q_OBJECT

private slots:
    void dayOfATime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("rollover");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QDate>("day");
        const QByteArray berlin = "Europe/Berlin";
        const auto row = [](const char *name, const QByteArray &zone, int rollover, const char *iso,
                             QDate day) { QTest::newRow(name) << zone << rollover << utc(iso) << day; };
        row("01:00 belongs to the day before", berlin, 4, "2026-03-10T00:00:00.000Z", QDate(2026, 3, 9));
        row("a ms before 04:00", berlin, 4, "2026-03-10T02:59:59.999Z", QDate(2026, 3, 9));
        row("04:00 begins the day", berlin, 4, "2026-03-10T03:00:00.000Z", QDate(2026, 3, 10));
        row("a second before midnight", berlin, 4, "2026-03-09T22:59:59.000Z", QDate(2026, 3, 9));
        row("rollover at midnight: 23:59:59.999", berlin, 0, "2026-03-09T22:59:59.999Z", QDate(2026, 3, 9));
        row("rollover at midnight: 00:00", berlin, 0, "2026-03-09T23:00:00.000Z", QDate(2026, 3, 10));
        row("the hour that comes twice, first time", berlin, 2, "2026-10-25T00:30:00.000Z",
            QDate(2026, 10, 25));
        row("the hour that comes twice, second time", berlin, 2, "2026-10-25T01:30:00.000Z",
            QDate(2026, 10, 25));
        row("just before the hour that comes twice", berlin, 2, "2026-10-24T23:59:59.000Z",
            QDate(2026, 10, 24));
        row("east of UTC, before its 04:00", "Asia/Kolkata", 4, "2026-03-09T22:29:59.000Z",
            QDate(2026, 3, 9));
        row("east of UTC, its 04:00", "Asia/Kolkata", 4, "2026-03-09T22:30:00.000Z", QDate(2026, 3, 10));
        row("west of UTC", "America/New_York", 4, "2026-03-10T07:59:00.000Z", QDate(2026, 3, 9));
    }

    void dayOfATime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, rollover);
        QFETCH(qint64, time);
        QFETCH(QDate, day);
        const LocalZone inZone(zone);
        QCOMPARE(QDate::fromJulianDay(LearnerDays(rollover).dayOf(time)), day);
    }

    // When a learner's day begins, on ordinary days and on days whose
    // clocks skip or repeat the rollover hour (worked out with Python's
    // zoneinfo).
    void startOfADay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("rollover");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qint64>("start");
        const auto row = [](const char *name, const char *zone, int rollover, QDate day, const char *iso) {
            QTest::newRow(name) << QByteArray(zone) << rollover << day << utc(iso);
        };
        row("an ordinary day", "Europe/Berlin", 4, QDate(2026, 3, 10), "2026-03-10T03:00:00.000Z");
        row("UTC", "UTC", 4, QDate(2026, 3, 10), "2026-03-10T04:00:00.000Z");
        row("clocks skip 02:00-03:00", "Europe/Berlin", 2, QDate(2026, 3, 29), "2026-03-29T01:00:00.000Z");
        row("the day after clocks skipped", "Europe/Berlin", 2, QDate(2026, 3, 30),
            "2026-03-30T00:00:00.000Z");
        row("02:00 comes twice: the first", "Europe/Berlin", 2, QDate(2026, 10, 25),
            "2026-10-25T00:00:00.000Z");
        row("the day after 02:00 came twice", "Europe/Berlin", 2, QDate(2026, 10, 26),
            "2026-10-26T01:00:00.000Z");
        row("New York skips 02:00", "America/New_York", 2, QDate(2026, 3, 8), "2026-03-08T07:00:00.000Z");
        row("New York repeats 01:00", "America/New_York", 1, QDate(2026, 11, 1), "2026-11-01T05:00:00.000Z");
        row("half an hour skipped", "Australia/Lord_Howe", 2, QDate(2026, 10, 4), "2026-10-03T15:30:00.000Z");
        row("midnight skipped", "America/Santiago", 0, QDate(2026, 9, 6), "2026-09-06T04:00:00.000Z");
        row("midnight never reached", "America/Santiago", 0, QDate(2026, 4, 5), "2026-04-05T04:00:00.000Z");
    }

    void startOfADay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, rollover);
        QFETCH(QDate, day);
        QFETCH(qint64, start);
        const LocalZone inZone(zone);
        const LearnerDays days(rollover);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(days.startOf(day.toJulianDay()), QTimeZone::utc()),
            QDateTime::fromMSecsSinceEpoch(start, QTimeZone::utc()));
        QCOMPARE(days.dayOf(start), day.toJulianDay());
        QCOMPARE(days.dayOf(start - 1), day.toJulianDay() - 1);
    }

    // One day, whatever asks: the scheduler's elapsed days and due times,
    // the review's due questions and new ones, and the statistics' today.
    void theRolloverDrivesEverythingAlike()
    {
        const LocalZone inZone("Europe/Berlin");
        QTemporaryDir dir;
        const std::unique_ptr<ProgressStore> store
            = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 bank = store->bankNumber(QStringLiteral("bank"));
        const auto days = std::make_shared<const LearnerDays>(4);
        const fsrs::Scheduler scheduler({}, days);
        const std::vector<ReviewQuestion> questions { question(1), question(2) };
        const std::vector<SectionQuestions> sections { { QStringLiteral("ParlovaA"),
            QStringLiteral("Section A"), { question(1).key, question(2).key } } };

        // Graded at 01:00 on Tuesday 10 March: Monday's grade, first Good,
        // two days: due when Wednesday's learner day begins, at 04:00.
        const fsrs::Card card
            = store->grade(bank, question(1).key, fsrs::Rating::Good, local(3, 10, 1), scheduler);
        QCOMPARE(card.intervalDays, 2);
        QCOMPARE(card.dueMs, local(3, 11, 4));

        // Graded today: Monday's until 04:00 on Tuesday.
        QCOMPARE(
            computeStatistics(*store, bank, sections, local(3, 10, 3, 59), *days).reviewsPerDay.back(), 1);
        const Statistics tuesday = computeStatistics(*store, bank, sections, local(3, 10, 4), *days);
        QCOMPARE(tuesday.reviewsPerDay.back(), 0);
        QCOMPARE(tuesday.reviewsPerDay[std::size_t(kStatisticsDays - 2)], 1);

        // New questions: one a day, taken by the 01:00 grade until 04:00.
        const auto queue = [&](qint64 now) {
            ReviewSession session(*store, bank, scheduler, { .newPerDay = 1, .againGap = 3, .fuzz = false });
            session.start(questions, now, days->startOfDayAt(now));
            QStringList ids;
            session.complete();
            while (const ReviewQuestion *q = session.current()) {
                ids << QString::number(q->position + 1);
                session.skip();
            }
            return ids.join(QLatin1Char(' '));
        };
        QCOMPARE(queue(local(3, 10, 3, 59)), QString());
        QCOMPARE(queue(local(3, 10, 4)), QStringLiteral("2"));

        // Due today: question 1 from 04:00 on Wednesday, in the queue and in
        // the statistics' first day alike.
        QCOMPARE(queue(local(3, 11, 3, 59)), QStringLiteral("2"));
        QCOMPARE(computeStatistics(*store, bank, sections, local(3, 11, 3, 59), *days).duePerDay[1], 1);
        QCOMPARE(queue(local(3, 11, 4)), QStringLiteral("1 2"));
        QCOMPARE(computeStatistics(*store, bank, sections, local(3, 11, 4), *days).duePerDay[0], 1);

        // Whenever in its due day it is reviewed, two whole days have passed.
        const std::array<fsrs::Card, 4> early = scheduler.preview(card, local(3, 11, 4));
        const std::array<fsrs::Card, 4> late = scheduler.preview(card, local(3, 12, 3, 59));
        QCOMPARE(scheduler.elapsedDays(card, local(3, 11, 4)), std::int64_t(2));
        QCOMPARE(early[2].stability, late[2].stability);
        QCOMPARE(early[2].intervalDays, late[2].intervalDays);
    }
};

QTEST_GUILESS_MAIN(TestLearnerDays)
#include "tst_learner_days.moc"
