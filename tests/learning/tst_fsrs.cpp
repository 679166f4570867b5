// The review scheduler against values worked out from the FSRS-6 formulas
// with the default parameters, and the replay tool that prints them.

#include "learning/fsrs.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova::fsrs;

namespace {

constexpr std::int64_t kDay = kMsPerDay;
constexpr std::int64_t kT0 = 1'700'000'000'000;

struct Step {
    std::int64_t ms;
    int rating;
};

QString line(const Card &c)
{
    return QString::asprintf("%.4f,%.4f,%d,%lld", c.stability, c.difficulty, c.intervalDays,
        static_cast<long long>(c.dueMs));
}

QString toolPath()
{
    return qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-schedule");
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class TestFsrs : public QObject {
    Q_OBJECT

private slots:
    void history_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<QStringList>("expected");
        // First grades: S = w[G-1], D = w4 - e^(w5 (G-1)) + 1 clamped to 1..10,
        // interval = S rounded at retention 0.9.
        QTest::newRow("first Again") << std::vector<Step> { { kT0, 1 } }
                                     << QStringList { "0.2120,6.4133,1,1700086400000" };
        QTest::newRow("first Hard") << std::vector<Step> { { kT0, 2 } }
                                    << QStringList { "1.2931,5.1122,1,1700086400000" };
        QTest::newRow("first Good") << std::vector<Step> { { kT0, 3 } }
                                    << QStringList { "2.3065,2.1181,2,1700172800000" };
        QTest::newRow("first Easy, D clamped to 1")
            << std::vector<Step> { { kT0, 4 } } << QStringList { "8.2956,1.0000,8,1700691200000" };
        // Good; Again 12 h later (same day: S e^(w17 (G-3+w18)) S^-w19); Good
        // one ms short of two days after that (one whole day elapsed); Good
        // at day 30 (the recall formula with R from 27 whole days).
        QTest::newRow("same day, floored days")
            << std::vector<Step> { { kT0, 3 }, { kT0 + kDay / 2, 1 }, { kT0 + kDay / 2 + 2 * kDay - 1, 3 },
                   { kT0 + 30 * kDay, 3 } }
            << QStringList { "2.3065,2.1181,2,1700172800000", "0.7751,7.3945,1,1700129600000",
                   "2.6495,7.3823,3,1700475199999", "17.4256,7.3702,17,1704060800000" };
        // Easy; Hard after 400 days (hard penalty w15); Again after 800 (the
        // forget formula, below the same-day cap S / e^(w17 w18)).
        QTest::newRow("hard penalty, forgetting")
            << std::vector<Step> { { kT0 + 5, 4 }, { kT0 + 5 + 400 * kDay, 2 }, { kT0 + 5 + 800 * kDay, 1 } }
            << QStringList { "8.2956,1.0000,8,1700691200005", "106.5213,4.0106,107,1743804800005",
                   "4.6748,8.0166,5,1769552000005" };
    }

    void history()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(QStringList, expected);
        const Scheduler scheduler;
        Card card;
        QStringList got;
        for (const Step &step : steps) {
            card = scheduler.review(card, static_cast<Rating>(step.rating), step.ms);
            got << line(card);
        }
        QCOMPARE(got, expected);
    }

    void interval_data()
    {
        QTest::addColumn<double>("stability");
        QTest::addColumn<double>("retention");
        QTest::addColumn<int>("days");
        QTest::newRow("half rounds down to even") << 2.5 << 0.9 << 2;
        QTest::newRow("half rounds up to even") << 3.5 << 0.9 << 4;
        QTest::newRow("at least a day") << 0.001 << 0.9 << 1;
        QTest::newRow("at most 36500") << 1e9 << 0.9 << 36500;
        QTest::newRow("lower retention, longer") << 2.3065 << 0.8 << 8;
        QTest::newRow("higher retention, shorter") << 2.3065 << 0.95 << 1;
    }

    void interval()
    {
        QFETCH(double, stability);
        QFETCH(double, retention);
        QFETCH(int, days);
        Parameters p;
        p.desiredRetention = retention;
        QCOMPARE(Scheduler(p).nextInterval(stability), days);
    }

    void longHistoryStopsAtMaximum()
    {
        const Scheduler scheduler;
        Card card;
        std::int64_t t = 0;
        for (int i = 0; i < 12; ++i) {
            card = scheduler.review(card, Rating::Easy, t);
            t = card.dueMs;
        }
        QCOMPARE(card.intervalDays, kMaximumInterval);
        QCOMPARE(line(card), QStringLiteral("389582.5478,1.0000,36500,21819801600000"));
    }

    void elapsedDays_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("days");
        QTest::newRow("same instant") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("a ms short of a day") << qint64(0) << qint64(kDay - 1) << qint64(0);
        QTest::newRow("a day") << qint64(0) << qint64(kDay) << qint64(1);
        QTest::newRow("backwards floors below") << qint64(kDay) << qint64(kDay - 1) << qint64(-1);
        QTest::newRow("before 1970") << qint64(-kDay - 1) << qint64(0) << qint64(1);
    }

    void elapsedDays()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, days);
        QCOMPARE(qint64(parlova::fsrs::elapsedDays(from, to)), days);
    }

    void fuzzStaysInItsRange_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("below 2.5 days untouched") << 2 << 2 << 2;
        // delta = 1 + 0.15 (7 - 2.5) + 0.1 (10 - 7) = 1.975
        QTest::newRow("10 days") << 10 << 8 << 12;
        // delta = 1 + 0.675 + 1.3 + 0.05 (36500 - 20) = 1826.975
        QTest::newRow("capped at the maximum") << 36500 << 34673 << 36500;
    }

    void fuzzStaysInItsRange()
    {
        QFETCH(int, days);
        QFETCH(int, low);
        QFETCH(int, high);
        const Scheduler scheduler;
        QCOMPARE(scheduler.fuzzedInterval(days, 0.0), low);
        QCOMPARE(scheduler.fuzzedInterval(days, 0.999999), high);
        QVERIFY(scheduler.fuzzedInterval(days, 0.5) >= low && scheduler.fuzzedInterval(days, 0.5) <= high);
    }

    void replayTool()
    {
        QTemporaryDir dir;
        QFile input(dir.filePath(QStringLiteral("reviews.csv")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // Two cards interleaved, a header, a blank line and CRLF endings.
        input.write("card_id,unix_ms,rating\r\n"
                    "a,1700000000000,3\r\n"
                    "b,1700000000005,4\r\n"
                    "\r\n"
                    "a,1700043200000,1\r\n"
                    "b,1734560000005,2\r\n");
        input.close();
        QProcess tool;
        tool.start(toolPath(), { QStringLiteral("replay"), input.fileName() });
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()),
            QStringLiteral("a,2.3065,2.1181,2,1700172800000\n"
                           "b,8.2956,1.0000,8,1700691200005\n"
                           "a,0.7751,7.3945,1,1700129600000\n"
                           "b,106.5213,4.0106,107,1743804800005\n"));
    }

    void replayToolRefusesBadLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("cause");
        QTest::newRow("rating 5") << QByteArray("a,1,3\na,2,5\n") << QStringLiteral("line 2: rating");
        QTest::newRow("time not a number") << QByteArray("a,soon,3\n") << QStringLiteral("line 1: unix_ms");
        QTest::newRow("two fields") << QByteArray("a,1\n") << QStringLiteral("line 1: expected three");
        QTest::newRow("four fields") << QByteArray("a,1,2,3\n") << QStringLiteral("line 1: expected three");
        QTest::newRow("no card") << QByteArray(",1,3\n") << QStringLiteral("line 1: empty card_id");
        QTest::newRow("time past 9999") << QByteArray("a,999999999999999999,3\n")
                                        << QStringLiteral("line 1: unix_ms is outside");
        QTest::newRow("overlong line") << QByteArray(5000, 'x') << QStringLiteral("line 1: longer");
    }

    void replayToolRefusesBadLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, cause);
        QProcess tool;
        tool.start(toolPath(), { QStringLiteral("replay"), QStringLiteral("-") });
        QVERIFY(tool.waitForStarted());
        tool.write(text);
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(tool.readAllStandardError()).contains(cause), qPrintable(cause));
    }
};

QTEST_GUILESS_MAIN(TestFsrs)
#include "tst_fsrs.moc"
