// The review scheduler against values ts-fsrs 5 gives (FSRS-6, default
// parameters, short-term on, no learning steps, no fuzz; the suite's
// fsrs_replay_matches_ts_fsrs compares whole generated histories), and the
// replay tool: what it prints and what it refuses.

#include "learning/fsrs.h"
#include "learning/fsrs_fit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace parlova::fsrs;

namespace {

constexpr std::int64_t kDay = kMsPerDay;
constexpr std::int64_t kT0 = 1'700'000'000'000; // 2023-11-14 22:13:20 UTC
constexpr std::int64_t kMidnight = 1'700'006'400'000; // 2023-11-15 00:00 UTC

// One grade in a history: the time in milliseconds since 1970 UTC and the rating as an int, 1 for
// Again up to 4 for Easy, cast to Rating when replayed.
struct Step {
    std::int64_t ms;
    int rating;
};

// Prints a card in the form the expected strings use: stability and difficulty to four places, the
// interval in whole days, then the due time in ms. The replay tool prints the same fields after
// the card id. Rounding to four places is what lets the rows compare as exact text.
QString line(const Card &c)
{
    return QString::asprintf(
        "%.4f,%.4f,%d,%lld", c.stability, c.difficulty, c.intervalDays, static_cast<long long>(c.dueMs));
}

// The tool is looked for in the directory named by PARLOVA_TOOLS_DIR. With the variable unset the
// path becomes "/parlova-schedule", and runTool reports that it cannot start it.
QString toolPath()
{
    return qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-schedule");
}

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs the tool once with the given arguments and the whole input on stdin, and returns its exit
// code, stdout and stderr. If the tool does not start, or does not finish within 60 seconds, it
// returns -1 with a message in err instead, so the exit-code checks fail and show why.
ToolRun runTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(toolPath(), arguments);
    if (!tool.waitForStarted())
        return { -1, {}, QStringLiteral("cannot start ") + toolPath() };
    tool.write(input);
    // Closing stdin is what ends the input for "replay -"; without it the tool would wait for more
    // lines until the timeout.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000))
        return { -1, {}, QStringLiteral("did not finish") };
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
        QString::fromUtf8(tool.readAllStandardError()) };
}

} // namespace

// Needed so a vector of steps can be a test column and be fetched with QFETCH.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestFsrs : public QObject {
    Q_OBJECT

private slots:
    // Each row is a sequence of grades on one card, with the line expected after each grade. The
    // due time is the grade time plus the interval in whole days. For example, a first Good at kT0
    // gives 2 days, so it is due at 1,700,000,000,000 + 2 × 86,400,000 = 1,700,172,800,000.
    void history_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first Again") << std::vector<Step> { { kT0, 1 } }
                                     << QStringList { "0.2120,6.4133,1,1700086400000" };
        QTest::newRow("first Hard") << std::vector<Step> { { kT0, 2 } }
                                    << QStringList { "1.2931,5.1122,1,1700086400000" };
        QTest::newRow("first Good") << std::vector<Step> { { kT0, 3 } }
                                    << QStringList { "2.3065,2.1181,2,1700172800000" };
        // Easy's difficulty would fall below 1, so it is shown clamped at 1.0000.
        QTest::newRow("first Easy, D clamped to 1")
            << std::vector<Step> { { kT0, 4 } } << QStringList { "8.2956,1.0000,8,1700691200000" };
        // kT0 is 22:13 UTC. Again 12 h later is on the next UTC date (the
        // forget formula with R after one day); Good two dates on; Good at
        // day 30 (the recall formula with R after 28 calendar days).
        QTest::newRow("calendar days")
            << std::vector<Step> { { kT0, 3 }, { kT0 + kDay / 2, 1 }, { kT0 + kDay / 2 + 2 * kDay - 1, 3 },
                   { kT0 + 30 * kDay, 3 } }
            << QStringList { "2.3065,2.1181,2,1700172800000", "0.5713,7.3945,1,1700129600000",
                   "3.1793,7.3823,3,1700475199999", "19.2745,7.3702,19,1704233600000" };
        // The two grades are two seconds apart but on different UTC dates, so the second counts as
        // one day elapsed. The recall formula applies and stability grows from 2.3065 to 7.3153,
        // due seven days after kMidnight + 1000.
        QTest::newRow("two seconds across midnight are a day")
            << std::vector<Step> { { kMidnight - 1000, 3 }, { kMidnight + 1000, 3 } }
            << QStringList { "2.3065,2.1181,2,1700179199000", "7.3153,2.1112,7,1700611201000" };
        // Difficulty rises to 4.7529 while stability stays at 2.3065. The due time is the Hard
        // grade's time plus two days: kT0 + 3,600,000 + 172,800,000.
        QTest::newRow("same-day Hard never lowers S")
            << std::vector<Step> { { kT0, 3 }, { kT0 + 3'600'000, 2 } }
            << QStringList { "2.3065,2.1181,2,1700172800000", "2.3065,4.7529,2,1700176400000" };
        // Both Goods are at the same instant and stability stays at 2.3065, whose interval at
        // retention 0.9 is 2 in the first row. The second Good is nonetheless given 3 days.
        QTest::newRow("Good a day past Hard") << std::vector<Step> { { kT0, 3 },
            { kT0, 3 } } << QStringList { "2.3065,2.1181,2,1700172800000", "2.3065,2.1112,3,1700259200000" };
        // Good; Again three days on; then Good and Hard the same day after
        // the lapse, by the same-day formula; Good the next day.
        QTest::newRow("same day after a lapse")
            << std::vector<Step> { { kT0, 3 }, { kT0 + 3 * kDay, 1 }, { kT0 + 3 * kDay + 3'600'000, 3 },
                   { kT0 + 3 * kDay + 7'200'000, 2 }, { kT0 + 4 * kDay + 7'200'000, 3 } }
            << QStringList { "2.3065,2.1181,2,1700172800000", "0.6369,7.3945,1,1700345600000",
                   "0.6893,7.3823,2,1700435600000", "1.7978,8.2475,2,1700439200000",
                   "3.3452,8.2345,4,1700698400000" };
        // The 5 ms offset on the first grade carries into every due time, which shows that
        // intervals are added as whole days to the grade's own time.
        QTest::newRow("hard penalty, forgetting")
            << std::vector<Step> { { kT0 + 5, 4 }, { kT0 + 5 + 400 * kDay, 2 }, { kT0 + 5 + 800 * kDay, 1 } }
            << QStringList { "8.2956,1.0000,8,1700691200005", "106.5213,4.0106,107,1743804800005",
                   "4.6748,8.0166,5,1769552000005" };
    }

    // Each step is reviewed with a default scheduler, starting from a default card and building on
    // the card the previous step returned. Comparing the whole list at once shows which step went
    // wrong.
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
        // At retention 0.9 the interval is the stability rounded to the nearest day, halves up.
        // The history rows follow this: 2.3065 gives 2, 8.2956 gives 8 and 106.5213 gives 107.
        QTest::newRow("a half rounds up") << 2.5 << 0.9 << 3;
        QTest::newRow("just under a half rounds down") << 2.49999999 << 0.9 << 2;
        // The interval is clamped below at one day and above at 36500.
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
        // Only the retention changes; every other parameter stays at its default.
        Parameters p;
        p.desiredRetention = retention;
        QCOMPARE(Scheduler(p).nextInterval(stability), days);
    }

    // Stability stops at 36500; at the cap Hard gives 36500 days, and Good
    // and Easy, kept a day apart, 36501 and 36502 (as the reference does).
    void easyStreakStopsAtTheCap()
    {
        const Scheduler scheduler;
        Card card;
        std::int64_t t = 0;
        // Twelve Easy grades from t = 0, each given at the due time of the one before, so every
        // grade is a recall after its full interval.
        for (int i = 0; i < 12; ++i) {
            card = scheduler.review(card, Rating::Easy, t);
            t = card.dueMs;
        }
        QCOMPARE(card.stability, kMaxStability);
        QCOMPARE(line(card), QStringLiteral("36500.0000,1.0000,36502,21820838400000"));
        // The preview holds the cards that Again, Hard, Good and Easy would give at t, in that
        // order, and leaves the card as it is.
        const std::array<Card, 4> next = scheduler.preview(card, t);
        QCOMPARE(next[0].intervalDays, 26);
        QCOMPARE(next[1].intervalDays, 36500);
        QCOMPARE(next[2].intervalDays, 36501);
        QCOMPARE(next[3].intervalDays, 36502);
    }

    // With the program's setting the grades never promise the same interval
    // for Hard, Good and Easy: whatever the parameters, the memory, the
    // days elapsed, the retention or fuzz, on a first grade or a later one.
    void laterGradesKeepTheirIntervalsInOrder()
    {
        // The seed is fixed so a failing case comes out the same on every run.
        std::mt19937_64 random(20231114);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 20000; ++i) {
            Parameters p;
            p.desiredRetention = 0.7 + 0.29 * unit(random);
            p.orderFirstIntervals = true;
            // Each weight is scaled by a factor in [0.5, 1.5).
            for (Weights::value_type &w : p.w)
                w *= 0.5 + unit(random); // fitted parameters, any
            const Scheduler scheduler(p);
            Card card;
            card.reviewed = i % 5 != 0; // a first grade one time in five
            // Stability is drawn evenly on a log scale between kMinStability and kMaxStability.
            card.stability
                = std::exp(std::log(kMinStability) + unit(random) * std::log(kMaxStability / kMinStability));
            card.difficulty = 1 + 9 * unit(random);
            card.lastReviewMs = kT0;
            // The product of two uniform draws puts most elapsed times near zero, including
            // same-day grades, while still reaching up to 400 days.
            const std::int64_t later = kT0 + std::int64_t(unit(random) * unit(random) * 400 * kDay);
            const double draw = unit(random);
            // On odd runs there is no fuzz. On even runs the callback returns the fixed draw, so
            // the fuzzed path is checked with a known value.
            const std::array<Card, 4> next = i % 2 ? scheduler.preview(card, later)
                                                   : scheduler.preview(card, later, [draw] { return draw; });
            // Only Hard, Good and Easy must be strictly increasing; Again's interval is not
            // checked here.
            if (!(next[1].intervalDays < next[2].intervalDays && next[2].intervalDays < next[3].intervalDays))
                QFAIL(qPrintable(QStringLiteral("S %1, D %2, %3 ms later: Hard %4, Good %5, Easy %6")
                                     .arg(card.stability)
                                     .arg(card.difficulty)
                                     .arg(later - kT0)
                                     .arg(next[1].intervalDays)
                                     .arg(next[2].intervalDays)
                                     .arg(next[3].intervalDays)));
        }
    }

    // A question's first grade: the reference leaves the intervals as the
    // formula gives them (at retention 0.95, Hard and Good both one day);
    // the program keeps them apart there too. At retention 0.9 with the
    // default parameters both give 1, 2 and 8 days.
    void firstGradesInOrderWhereTheProgramAsks_data()
    {
        QTest::addColumn<double>("retention");
        QTest::addColumn<bool>("ordered");
        QTest::addColumn<QString>("days");
        QTest::newRow("reference, 0.9") << 0.9 << false << "1 1 2 8";
        QTest::newRow("program, 0.9") << 0.9 << true << "1 1 2 8";
        QTest::newRow("reference, 0.95") << 0.95 << false << "1 1 1 3";
        QTest::newRow("program, 0.95") << 0.95 << true << "1 1 2 3";
        QTest::newRow("program, 0.99") << 0.99 << true << "1 1 2 3";
    }

    void firstGradesInOrderWhereTheProgramAsks()
    {
        QFETCH(double, retention);
        QFETCH(bool, ordered);
        QFETCH(QString, days);
        Parameters p;
        p.desiredRetention = retention;
        p.orderFirstIntervals = ordered;
        const Scheduler scheduler(p);
        // A default card stands for a question that has never been graded.
        const std::array<Card, 4> next = scheduler.preview({}, kT0);
        QCOMPARE(QString::asprintf("%d %d %d %d", next[0].intervalDays, next[1].intervalDays, next[2].intervalDays,
                     next[3].intervalDays),
            days);
        // Grading for real must give the same interval as the preview for each rating; rating g is
        // at index g − 1.
        for (int g = 1; g <= 4; ++g)
            QCOMPARE(scheduler.review({}, static_cast<Rating>(g), kT0).intervalDays, next[std::size_t(g - 1)].intervalDays);
    }

    // The reference's example: a card graded Again and shown again the same
    // day gives 1, 1, 2 and 3 days, not "1 day" four times.
    void sameDayAfterAgain()
    {
        const Scheduler scheduler;
        // Both grades are an hour before kT0, which is 21:13 UTC on the same date, so the preview
        // at kT0 counts zero days elapsed.
        Card card = scheduler.review({}, Rating::Good, kT0 - 3'600'000);
        card = scheduler.review(card, Rating::Again, kT0 - 3'600'000);
        const std::array<Card, 4> next = scheduler.preview(card, kT0);
        QCOMPARE(QString::asprintf("%d %d %d %d", next[0].intervalDays, next[1].intervalDays,
                     next[2].intervalDays, next[3].intervalDays),
            QStringLiteral("1 1 2 3"));
        QCOMPARE(QString::asprintf("%.8f", next[3].stability), QStringLiteral("1.42469376"));
    }

    void utcDays_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("days");
        QTest::newRow("same instant") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("same date, a ms short of a day") << qint64(0) << qint64(kDay - 1) << qint64(0);
        QTest::newRow("a ms across midnight") << qint64(kDay - 1) << qint64(kDay) << qint64(1);
        QTest::newRow("a ms short of two days, two dates on")
            << qint64(kDay / 2) << qint64(kDay / 2 + 2 * kDay - 1) << qint64(2);
        // −86,400,001 ms is floored to the date two before day zero, so two dates lie between it
        // and 0.
        QTest::newRow("before 1970, dates floored") << qint64(-kDay - 1) << qint64(0) << qint64(2);
    }

    void utcDays()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, days);
        const UtcDays utc;
        QCOMPARE(qint64(utc.dayOf(to) - utc.dayOf(from)), days);
        QCOMPARE(qint64(utc.dayOf(0)), qint64(2440588)); // the Julian day of 1 January 1970
    }

    void fuzzStaysInItsRange_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("below 2.5 days untouched") << 2 << qint64(0) << 2 << 2;
        // delta = 1 + 0.15 (7 - 2.5) + 0.1 (10 - 7) = 1.975
        QTest::newRow("10 days") << 10 << qint64(0) << 8 << 12;
        // Nine days elapsed raises the low end from 8 to 10, the day after the days elapsed; the
        // high end stays at 12.
        QTest::newRow("not before the day after the days elapsed") << 10 << qint64(9) << 10 << 12;
        // delta = 1 + 0.675 + 1.3 + 0.05 (36500 - 20) = 1826.975
        QTest::newRow("capped at the maximum") << 36500 << qint64(0) << 34673 << 36500;
    }

    void fuzzStaysInItsRange()
    {
        QFETCH(int, days);
        QFETCH(qint64, elapsed);
        QFETCH(int, low);
        QFETCH(int, high);
        const Scheduler scheduler;
        // A draw of 0 gives the low end of the range and a draw just under 1 gives the high end.
        QCOMPARE(scheduler.fuzzedInterval(days, 0.0, elapsed), low);
        QCOMPARE(scheduler.fuzzedInterval(days, 0.999999, elapsed), high);
        const int middle = scheduler.fuzzedInterval(days, 0.5, elapsed);
        QVERIFY(middle >= low && middle <= high);
    }

    void weightsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The rows below are built by editing this text, so each replaced number must appear in it
        // as written.
        const QString defaults = QString::fromStdString(weightsText(kDefaultWeights));
        QTest::newRow("the defaults") << defaults << true;
        QTest::newRow("blanks around numbers")
            << QString(defaults).replace(QLatin1Char(','), QLatin1String(" , ")) << true;
        // Fields 0 to 19, the first twenty numbers of the twenty-one.
        QTest::newRow("20 numbers") << defaults.section(QLatin1Char(','), 0, 19) << false;
        QTest::newRow("22 numbers") << defaults + QStringLiteral(",0.1") << false;
        QTest::newRow("an empty field")
            << QString(defaults).replace(QStringLiteral("1.2931"), QString()) << false;
        QTest::newRow("not a number")
            << QString(defaults).replace(QStringLiteral("1.2931"), QStringLiteral("nan")) << false;
        QTest::newRow("decay past its range")
            << QString(defaults).replace(QStringLiteral("0.1542"), QStringLiteral("0.9")) << false;
        QTest::newRow("nothing") << QString() << false;
    }

    void weightsFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const std::optional<Weights> w = parseWeights(text.toStdString());
        QCOMPARE(w.has_value(), accepted);
        // An accepted text must parse back to exactly the defaults, so the printed text and the
        // parser agree to full precision.
        if (accepted)
            QCOMPARE(*w, kDefaultWeights);
    }

    void replayTool()
    {
        // Two cards interleaved, a header, a blank line and CRLF endings.
        const ToolRun run = runTool({ QStringLiteral("replay"), QStringLiteral("-") },
            "card_id,unix_ms,rating\r\n"
            "a,1700000000000,3\r\n"
            "b,1700000000005,4\r\n"
            "\r\n"
            "a,1700043200000,1\r\n"
            "b,1734560000005,2\r\n");
        // The header and the blank line give no output and no error. Each grade gives one line, in
        // input order, prefixed by its card. Card a's second line matches the "calendar days" row,
        // and card b's lines match the "hard penalty" row.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
            QStringLiteral("a,2.3065,2.1181,2,1700172800000\n"
                           "b,8.2956,1.0000,8,1700691200005\n"
                           "a,0.5713,7.3945,1,1700129600000\n"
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
        QTest::newRow("time past 9999")
            << QByteArray("a,999999999999999999,3\n") << QStringLiteral("line 1: unix_ms is outside");
        // Three years back on a card: refused, other cards may come in any order.
        QTest::newRow("time going backwards")
            << QByteArray("a,1700000000000,3\nb,1600000000000,3\na,1605392000000,4\n")
            << QStringLiteral(
                   "line 3: card \"a\" goes back in time: 1605392000000 is before its last review at "
                   "1700000000000");
        // A line of 4097 x's is one character past the limit.
        QTest::newRow("a line one past the limit") << QByteArray("a,1,3\n") + QByteArray(4097, 'x') + '\n'
                                                   << QStringLiteral("line 2: longer than 4096 characters");
        QTest::newRow("an over-long last line without a newline") << QByteArray("a,1,3\n\n")
                + QByteArray(100000, ' ') << QStringLiteral("line 3: longer than 4096");
    }

    void replayToolRefusesBadLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, cause);
        const ToolRun run = runTool({ QStringLiteral("replay"), QStringLiteral("-") }, text);
        // Every refusal exits with 1 and names the line and the cause on stderr.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cause), qPrintable(run.err));
    }

    // A line of exactly 4096 characters is read (blanks around the fields
    // are allowed).
    void replayToolReadsALineAtTheLimit()
    {
        // The 17 characters of the fields plus 4079 blanks make exactly 4096, not counting the
        // newline.
        const QByteArray line = "a,1700000000000,3" + QByteArray(4096 - 17, ' ');
        const ToolRun run = runTool({ QStringLiteral("replay"), QStringLiteral("-") }, line + '\n');
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("a,2.3065,2.1181,2,1700172800000\n"));
    }

    // A line that never ends is refused once its first 4097 characters are
    // in, without waiting for the rest: the tool answers while its input is
    // still open and no newline has come.
    void replayToolRefusesAnEndlessLineWithoutReadingIt()
    {
        QProcess tool;
        tool.start(toolPath(), { QStringLiteral("replay"), QStringLiteral("-") });
        QVERIFY(tool.waitForStarted());
        // A mebibyte with no newline is written and stdin is left open. The tool finishing within
        // 60 seconds shows it stopped reading once the line passed the limit.
        tool.write("a,1,3\n" + QByteArray(1 << 20, 'x'));
        QVERIFY2(tool.waitForFinished(60000), "the tool waited for the end of the line");
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(QString::fromUtf8(tool.readAllStandardError())
                    .contains(QStringLiteral("line 2: longer than 4096")));
    }

    // The same from a file of a gigabyte without a newline (sparse, so the
    // test writes nothing): refused with the line and the cause.
    void replayToolRefusesAGigabyteLine()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("one-line.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the new empty file fills it with zero bytes, so the one line is 2^30 bytes long
        // and has no newline.
        QVERIFY(file.resize(qint64(1) << 30));
        file.close();
        const ToolRun run = runTool({ QStringLiteral("replay"), file.fileName() });
        QCOMPARE(run.exitCode, 1);
        // When input comes from a file, the message is prefixed with the file's name.
        QVERIFY2(run.err.contains(QStringLiteral("one-line.csv: line 1: longer than 4096 characters")),
            qPrintable(run.err));
    }

    void replayToolNamesAFileItCannotRead()
    {
        QTemporaryDir dir;
        const ToolRun run = runTool({ QStringLiteral("replay"), dir.path() });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.contains(QStringLiteral("line 1: cannot read: Is a directory")), qPrintable(run.err));
    }

    // fit: 21 numbers on a line and the two log losses; with nothing to
    // predict, the defaults.
    void fitTool()
    {
        // A single first grade has no earlier recall to predict, so the tool prints the default
        // weights and nan for both log losses.
        const ToolRun run = runTool({ QStringLiteral("fit"), QStringLiteral("-") }, "a,1700000000000,3\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
            QString::fromStdString(weightsText(kDefaultWeights)) + QStringLiteral("\nlog_loss nan nan\n"));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestFsrs)
#include "tst_fsrs.moc"
