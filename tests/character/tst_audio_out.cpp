// The audio output on a sound device: it feeds the device while something
// plays, puts it to sleep after a long silence, wakes it for the next sound
// with nothing cut and nothing old heard first, and never makes the window
// thread wait while the device opens or wakes. The device here is a fake that
// plays at the device's pace on the test's clock and keeps what it played.

#include "character/agent_clock.h"
#include "character/audio_out.h"
#include "character/wake_schedule.h"

#include <QSemaphore>
#include <QTest>

#include <deque>
#include <mutex>

using namespace parlova;

namespace {

// What the fake device did, shared with the test (the device itself belongs
// to the output, on the output's thread).
struct DeviceRecord {
    std::mutex mutex;
    std::vector<std::int16_t> heard;
    std::deque<std::int16_t> held;
    int opens { 0 };
    int resumes { 0 };
    int suspends { 0 };
    int closes { 0 };
    bool open { false };
    bool suspended { false };
    // How long the hardware takes to play after an open or a resume.
    qint64 wakeMs { 0 };
    bool failOpen { false };
    bool refuseResume { false };
    // Open and resume wait here until the test lets them go ("open", "resume").
    QString holdIn;
    QSemaphore entered;
    QSemaphore release;
    bool heldTooLong { false };
    int badWrites { 0 }; // to a closed or sleeping device, or past its room
    qint64 awakeAt { 0 };
    qint64 playedTo { 0 };
    qint64 credit { 0 }; // sample-milliseconds not yet played

    // Plays what the time since the last call is worth.
    void catchUp(qint64 now)
    {
        const qint64 from = std::max(playedTo, awakeAt);
        playedTo = std::max(playedTo, now);
        if (!open || suspended || now <= from)
            return;
        credit += (now - from) * kSampleRate;
        const auto n = std::min<qint64>(credit / 1000, qint64(held.size()));
        heard.insert(heard.end(), held.begin(), held.begin() + n);
        held.erase(held.begin(), held.begin() + n);
        // An empty device plays silence: the time is not owed later.
        credit = held.empty() ? 0 : credit - n * 1000;
    }

    std::vector<std::int16_t> heardBy(qint64 now)
    {
        std::lock_guard lock(mutex);
        catchUp(now);
        return heard;
    }

    void holdIfAsked(const QString &call)
    {
        if (holdIn != call)
            return;
        entered.release();
        heldTooLong = !release.tryAcquire(1, 20000);
    }
};

class FakeDevice final : public PcmDevice {
public:
    static constexpr qint64 kCapacity = kSampleRate / 10;

    FakeDevice(std::shared_ptr<DeviceRecord> record, std::shared_ptr<AgentClock> clock)
        : r_(std::move(record))
        , clock_(std::move(clock))
    {
    }

    bool open() override
    {
        r_->holdIfAsked(QStringLiteral("open"));
        std::lock_guard lock(r_->mutex);
        ++r_->opens;
        if (r_->failOpen)
            return false;
        r_->open = true;
        r_->suspended = false;
        r_->held.clear();
        wake();
        return true;
    }
    void close() override
    {
        std::lock_guard lock(r_->mutex);
        ++r_->closes;
        r_->open = false;
        r_->held.clear();
    }
    qint64 freeSamples() const override { return kCapacity - heldSamples(); }
    qint64 heldSamples() const override
    {
        std::lock_guard lock(r_->mutex);
        r_->catchUp(clock_->nowMs());
        return qint64(r_->held.size());
    }
    void write(const std::int16_t *samples, qint64 count) override
    {
        std::lock_guard lock(r_->mutex);
        r_->catchUp(clock_->nowMs());
        if (!r_->open || r_->suspended || qint64(r_->held.size()) + count > kCapacity)
            ++r_->badWrites;
        r_->held.insert(r_->held.end(), samples, samples + count);
    }
    void suspend() override
    {
        std::lock_guard lock(r_->mutex);
        r_->catchUp(clock_->nowMs());
        ++r_->suspends;
        r_->suspended = true;
    }
    bool resume() override
    {
        r_->holdIfAsked(QStringLiteral("resume"));
        std::lock_guard lock(r_->mutex);
        ++r_->resumes;
        if (r_->refuseResume)
            return false;
        r_->suspended = false;
        wake();
        return true;
    }
    bool isSuspended() const override
    {
        std::lock_guard lock(r_->mutex);
        return r_->suspended;
    }

private:
    void wake()
    {
        const qint64 now = clock_->nowMs();
        r_->awakeAt = now + r_->wakeMs;
        r_->playedTo = now;
        r_->credit = 0;
    }

    std::shared_ptr<DeviceRecord> r_;
    std::shared_ptr<AgentClock> clock_;
};

// A finished stream of `count` samples, each `value` plus its index modulo
// 1000, so that a cut or a doubled stretch shows.
std::shared_ptr<PcmStream> sound(std::int16_t value, qint64 count, std::vector<std::int16_t> *samples = nullptr)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(value + int(i % 1000));
    auto stream = std::make_shared<PcmStream>();
    stream->push(s.data(), s.size());
    stream->finish();
    if (samples)
        samples->insert(samples->end(), s.begin(), s.end());
    return stream;
}

struct ManualSetUp {
    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>() };
    std::shared_ptr<DeviceRecord> record { std::make_shared<DeviceRecord>() };
    std::unique_ptr<DeviceAudioOut> out;

    ManualSetUp()
    {
        out = std::make_unique<DeviceAudioOut>(
            [r = record, c = clock] { return std::make_unique<FakeDevice>(r, c); }, clock,
            DeviceAudioOut::Placement::OnCallersThread);
    }
    // Moves the clock on in steps no longer than the output's feeding interval.
    void run(qint64 ms)
    {
        for (qint64 done = 0; done < ms;) {
            const qint64 step = std::min(ms - done, DeviceAudioOut::kFeedIntervalMs);
            clock->advance(step);
            done += step;
        }
    }
    std::vector<std::int16_t> heard() { return record->heardBy(clock->nowMs()); }
    ~ManualSetUp() { QCOMPARE(record->badWrites, 0); }
};

} // namespace

class TestAudioOut : public QObject {
    Q_OBJECT

private slots:
    void wakeSchedule_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("feed");
        QTest::addColumn<qint64>("park");
        QTest::addColumn<qint64>("wake");
        const qint64 never = kWakeNever;
        QTest::newRow("nothing due") << qint64(5000) << never << never << never;
        QTest::newRow("feeding") << qint64(5000) << qint64(5010) << never << qint64(5010);
        QTest::newRow("park later") << qint64(5000) << never << qint64(40000) << qint64(40000);
        QTest::newRow("park overdue") << qint64(5000) << never << qint64(100) << 5000 + kMinWakeGapMs;
    }
    void wakeSchedule()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, feed);
        QFETCH(qint64, park);
        QFETCH(qint64, wake);
        QCOMPARE(nextWakeAt(now, AudioOutDeadlines { feed, park }), wake);
    }

    // The device sleeps only after a silence longer than the quiz's automatic
    // next question, then stays asleep without waking anyone, and the next
    // sound wakes it and is heard whole, however long the hardware takes.
    void sleepsAfterTheSilenceAndWakesForTheNextSound_data()
    {
        QTest::addColumn<qint64>("wakeMs");
        QTest::addColumn<bool>("refuseResume");
        QTest::addColumn<qint64>("nextSamples");
        QTest::newRow("wakes at once") << qint64(0) << false << qint64(kSampleRate);
        QTest::newRow("hardware wakes in 400 ms") << qint64(400) << false << qint64(kSampleRate);
        QTest::newRow("stream will not resume: opened anew") << qint64(0) << true << qint64(kSampleRate);
        // Shorter than the device's buffer: written whole at the first feed.
        QTest::newRow("a short sound wakes it") << qint64(0) << false << qint64(kSampleRate / 20);
    }
    void sleepsAfterTheSilenceAndWakesForTheNextSound()
    {
        QFETCH(qint64, wakeMs);
        QFETCH(bool, refuseResume);
        QFETCH(qint64, nextSamples);
        ManualSetUp t;
        t.record->wakeMs = wakeMs;
        t.record->refuseResume = refuseResume;
        std::vector<std::int16_t> expected;
        t.out->play(sound(1000, kSampleRate / 2, &expected));
        t.run(1000 + wakeMs);
        QCOMPARE(t.heard(), expected);
        QVERIFY(!t.out->isParked());
        QCOMPARE(t.out->latencySamples(), 0);

        // Still awake just before the silence is long enough: a question
        // every 30 s finds the device awake.
        const qint64 heardAt = 500 + wakeMs;
        t.run(heardAt + DeviceAudioOut::kParkAfterMs - t.clock->nowMs() - 50);
        QVERIFY(!t.out->isParked());
        t.run(100);
        QVERIFY(t.out->isParked());
        QCOMPARE(t.record->suspends, 1);

        // Asleep, nothing wakes: neither the output nor the device.
        const qint64 wakes = t.out->wakeUps();
        t.run(10 * 60 * 1000);
        QCOMPARE(t.out->wakeUps(), wakes);
        QCOMPARE(t.out->latencySamples(), 0);

        // The next sound wakes it and is heard from its first sample.
        t.out->play(sound(5000, nextSamples, &expected));
        QVERIFY(!t.out->isParked());
        QCOMPARE(t.record->resumes, 1);
        QCOMPARE(t.record->opens, refuseResume ? 2 : 1);
        t.run(1200 + wakeMs);
        QCOMPARE(t.heard(), expected);
    }

    // Sound the device could not play before the silence ran out (a stalled
    // device) is dropped with its stream, not heard before the next sound.
    void aStalledDeviceKeepsNothingForTheNextSound()
    {
        ManualSetUp t;
        t.record->wakeMs = 24 * 3600 * 1000; // asleep for good
        t.out->play(sound(1000, kSampleRate));
        t.run(200);
        t.out->stopAll();
        t.run(DeviceAudioOut::kParkAfterMs + 200);
        QVERIFY(t.out->isParked());
        QCOMPARE(t.record->closes, 1);
        QVERIFY(t.heard().empty());

        t.record->wakeMs = 0;
        std::vector<std::int16_t> expected;
        t.out->play(sound(5000, kSampleRate / 4, &expected));
        t.run(500);
        QCOMPARE(t.heard(), expected);
        QCOMPARE(t.record->opens, 2);
    }

    // While playing the output wakes at the feeding pace, not faster, and the
    // latency it reports falls as the device plays.
    void feedsAtItsPaceAndReportsWhatIsUnheard()
    {
        ManualSetUp t;
        t.out->play(sound(1000, kSampleRate));
        QCOMPARE(t.out->latencySamples(), FakeDevice::kCapacity);
        const qint64 wakes = t.out->wakeUps();
        t.run(500);
        QCOMPARE(t.out->wakeUps() - wakes, 500 / DeviceAudioOut::kFeedIntervalMs);
        QVERIFY(t.out->latencySamples() > 0);
        QVERIFY(t.out->latencySamples() <= FakeDevice::kCapacity);
    }

    void aDeviceThatWillNotOpenLeavesTheSilentSink()
    {
        ManualSetUp t;
        t.record->failOpen = true;
        QTest::ignoreMessage(QtWarningMsg, "Audio output could not be opened; the character speaks silently");
        auto stream = sound(1000, kSampleRate / 2);
        t.out->play(stream);
        QVERIFY(t.out->isSilent());
        t.run(600);
        QVERIFY(stream->isDrained());
        QCOMPARE(t.out->samplesMixed(), kSampleRate / 2);
    }

    // On its own thread the device opens and wakes while the window thread
    // goes on; a sound stopped meanwhile is never heard, the next one whole.
    void theDeviceWaitsOnItsOwnThread_data()
    {
        QTest::addColumn<QString>("holdIn");
        QTest::newRow("opening") << QStringLiteral("open");
        QTest::newRow("waking") << QStringLiteral("resume");
    }
    void theDeviceWaitsOnItsOwnThread()
    {
        QFETCH(QString, holdIn);
        auto clock = std::make_shared<SteadyClock>();
        auto record = std::make_shared<DeviceRecord>();
        DeviceAudioOut out([record, clock] { return std::make_unique<FakeDevice>(record, clock); }, clock,
            DeviceAudioOut::Placement::OwnThread, 0);
        std::vector<std::int16_t> expected;
        if (holdIn == QLatin1String("resume")) {
            out.play(sound(1000, kSampleRate / 20, &expected));
            QTRY_VERIFY_WITH_TIMEOUT(out.isParked(), 10000);
        }
        record->holdIn = holdIn;

        out.play(sound(-20000, kSampleRate / 10));
        // play() returned while the device is still opening or waking.
        QVERIFY(record->entered.tryAcquire(1, 10000));
        out.stopAll();
        out.play(sound(5000, kSampleRate / 10, &expected));
        record->release.release();
        QTRY_COMPARE_WITH_TIMEOUT(record->heardBy(clock->nowMs()), expected, 10000);
        QVERIFY(!record->heldTooLong);
        QCOMPARE(record->badWrites, 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioOut)
#include "tst_audio_out.moc"
