#include "character/audio_out.h"

#include "character/wake_schedule.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtGlobal>
#include <algorithm>
#include <limits>
#include <utility>

namespace parlova {

// ---- AudioMixer -------------------------------------------------------------

void AudioMixer::add(std::shared_ptr<PcmStream> stream)
{
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
}

void AudioMixer::clear()
{
    std::lock_guard lock(mutex_);
    streams_.clear();
}

std::vector<std::shared_ptr<PcmStream>> AudioMixer::takeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(streams_, {});
}

bool AudioMixer::isActive() const
{
    std::lock_guard lock(mutex_);
    return !streams_.empty();
}

std::size_t AudioMixer::read(std::int16_t *out, std::size_t max)
{
    std::lock_guard lock(mutex_);
    std::fill_n(out, max, std::int16_t { 0 });
    if (streams_.empty())
        return 0;
    if (streams_.size() == 1) {
        const std::size_t n = streams_.front()->read(out, max);
        if (streams_.front()->isDrained())
            streams_.clear();
        mixed_ += qint64(n);
        return n;
    }
    scratch_.resize(max);
    sum_.assign(max, 0);
    std::size_t most = 0;
    for (const auto &stream : streams_) {
        const std::size_t n = stream->read(scratch_.data(), max);
        for (std::size_t i = 0; i < n; ++i)
            sum_[i] += scratch_[i];
        most = std::max(most, n);
    }
    for (std::size_t i = 0; i < most; ++i)
        out[i] = std::int16_t(std::clamp(sum_[i], -32768, 32767));
    std::erase_if(streams_, [](const auto &s) { return s->isDrained(); });
    mixed_ += qint64(most);
    return most;
}

// ---- SilentAudioOut ---------------------------------------------------------

SilentAudioOut::SilentAudioOut(std::shared_ptr<AgentClock> clock)
    : clock_(std::move(clock))
{
    // A device asks for more every few milliseconds; so does this sink,
    // so that speech starts as soon as the synthesiser has its first samples.
    timer_.setInterval(5);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SilentAudioOut::pump);
    connect(clock_.get(), &AgentClock::advanced, this, &SilentAudioOut::pump);
}

void SilentAudioOut::play(std::shared_ptr<PcmStream> stream)
{
    mixer_.add(std::move(stream));
    if (!running_) {
        running_ = true;
        startMs_ = clock_->nowMs();
        readSinceStart_ = 0;
    }
    if (!clock_->isManual() && !timer_.isActive())
        timer_.start();
    // Whatever is already there goes at once, as a device would take its first buffer.
    pump();
}

void SilentAudioOut::stopAll()
{
    mixer_.clear();
    running_ = false;
    timer_.stop();
}

void SilentAudioOut::pump()
{
    if (!running_)
        return;
    const qint64 now = clock_->nowMs();
    const qint64 due = (now - startMs_) * kSampleRate / 1000 - readSinceStart_;
    if (due > 0) {
        buffer_.resize(std::size_t(due));
        const std::size_t got = mixer_.read(buffer_.data(), buffer_.size());
        if (onMixed && got > 0)
            onMixed(buffer_.data(), got);
        readSinceStart_ += qint64(got);
        if (qint64(got) < due) {
            // Underrun: a device would have played silence meanwhile, so the
            // time is not owed to the streams later.
            startMs_ = now;
            readSinceStart_ = 0;
        }
    }
    if (!mixer_.isActive()) {
        running_ = false;
        timer_.stop();
    }
}

// ---- DeviceAudioOut ---------------------------------------------------------

// The feeding side: owns the device, lives on the feeding thread and keeps
// one timer (or, on a manual clock, follows the clock) for what is due next.
class DeviceAudioOut::Feeder final : public QObject {
public:
    Feeder(DeviceAudioOut *out, DeviceFactory makeDevice, qint64 parkAfterMs)
        : out_(out)
        , makeDevice_(std::move(makeDevice))
        , parkAfterMs_(parkAfterMs)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Feeder::onWake);
        if (out_->clock_->isManual())
            connect(out_->clock_.get(), &AgentClock::advanced, this, &Feeder::onWake);
    }

    // A sound has been added to the mixer: the device opens or wakes and
    // takes its first samples now.
    void startPlaying()
    {
        if (failed_)
            return;
        const qint64 now = out_->clock_->nowMs();
        if (!device_)
            device_ = makeDevice_ ? makeDevice_() : nullptr;
        if (!device_) {
            fail();
            return;
        }
        // A stream that will not play again is opened anew.
        if (open_ && device_->isSuspended() && !device_->resume()) {
            device_->close();
            open_ = false;
        }
        if (!open_ && !(open_ = device_->open())) {
            fail();
            return;
        }
        out_->parked_ = false;
        silentSince_ = kWakeNever;
        feed(now);
        schedule(now);
    }

    // Closes the device and hands the feeder to `home` (the thread that will
    // delete it).
    void shutDown(QThread *home)
    {
        timer_.stop();
        if (device_ && open_)
            device_->close();
        device_.reset();
        open_ = false;
        if (home && home != thread())
            moveToThread(home);
    }

private:
    void onWake()
    {
        const qint64 now = out_->clock_->nowMs();
        if (out_->clock_->isManual() && now < wakeAt_)
            return;
        ++out_->wakeUps_;
        wakeAt_ = kWakeNever;
        if (!open_ || device_->isSuspended())
            return;
        feed(now);
        if (silentSince_ != kWakeNever && now >= silentSince_ + parkAfterMs_)
            park();
        schedule(now);
    }

    void feed(qint64 now)
    {
        AudioMixer &mixer = out_->mixer_;
        const qint64 room = device_->freeSamples();
        bool wrote = false;
        if (room > 0 && mixer.isActive()) {
            buffer_.resize(std::size_t(room));
            const std::size_t got = mixer.read(buffer_.data(), buffer_.size());
            if (got > 0) {
                device_->write(buffer_.data(), qint64(got));
                wrote = true;
            }
        }
        const qint64 held = device_->heldSamples();
        out_->heldAtMs_ = now;
        out_->held_ = held;
        // The silence starts when the last sample written has been heard,
        // counted anew whenever something was written.
        if (mixer.isActive())
            silentSince_ = kWakeNever;
        else if (wrote || silentSince_ == kWakeNever)
            silentSince_ = now + (held * 1000 + kSampleRate - 1) / kSampleRate;
    }

    void park()
    {
        if (device_->heldSamples() > 0) {
            // Samples unheard long after they were due: the stream is stuck.
            // Close it rather than keep them to be heard before the next sound.
            device_->close();
            open_ = false;
        } else {
            device_->suspend();
        }
        out_->held_ = 0;
        out_->parked_ = true;
    }

    // The one place that sets the timer: feeding while something plays,
    // else the park, else nothing at all.
    void schedule(qint64 now)
    {
        AudioOutDeadlines due;
        if (open_ && !device_->isSuspended()) {
            if (out_->mixer_.isActive())
                due.feed = now + kFeedIntervalMs;
            else if (silentSince_ != kWakeNever)
                due.park = silentSince_ + parkAfterMs_;
        }
        wakeAt_ = nextWakeAt(now, due);
        if (out_->clock_->isManual())
            return;
        if (wakeAt_ == kWakeNever)
            timer_.stop();
        else
            timer_.start(int(std::min<qint64>(wakeAt_ - now, std::numeric_limits<int>::max())));
    }

    void fail()
    {
        failed_ = true;
        timer_.stop();
        device_.reset();
        open_ = false;
        wakeAt_ = kWakeNever;
        QMetaObject::invokeMethod(out_, [out = out_] { out->takeOverSilently(); });
    }

    DeviceAudioOut *out_;
    DeviceFactory makeDevice_;
    qint64 parkAfterMs_;
    std::unique_ptr<PcmDevice> device_;
    bool open_ { false };
    bool failed_ { false };
    // When the last sample written is heard; kWakeNever while sound plays.
    qint64 silentSince_ { kWakeNever };
    qint64 wakeAt_ { kWakeNever };
    QTimer timer_ { this };
    std::vector<std::int16_t> buffer_;
};

DeviceAudioOut::DeviceAudioOut(
    DeviceFactory makeDevice, std::shared_ptr<AgentClock> clock, Placement placement, qint64 parkAfterMs)
    : clock_(std::move(clock))
{
    feeder_ = new Feeder(this, std::move(makeDevice), parkAfterMs);
    if (placement == Placement::OwnThread) {
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(QStringLiteral("parlova-audio"));
        feeder_->moveToThread(thread_.get());
        thread_->start();
    }
}

DeviceAudioOut::~DeviceAudioOut()
{
    if (thread_) {
        QThread *home = QThread::currentThread();
        QMetaObject::invokeMethod(
            feeder_, [feeder = feeder_, home] { feeder->shutDown(home); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
    } else {
        feeder_->shutDown(nullptr);
    }
    delete feeder_;
}

void DeviceAudioOut::play(std::shared_ptr<PcmStream> stream)
{
    if (fallback_) {
        fallback_->play(std::move(stream));
        return;
    }
    mixer_.add(std::move(stream));
    // At once on the caller's thread, else queued to the feeding thread.
    QMetaObject::invokeMethod(feeder_, [feeder = feeder_] { feeder->startPlaying(); });
}

void DeviceAudioOut::stopAll()
{
    // The feeder finds the mixer empty at its next feed and lets the device
    // run dry.
    mixer_.clear();
    if (fallback_)
        fallback_->stopAll();
}

qint64 DeviceAudioOut::latencySamples() const
{
    if (fallback_ || parked_)
        return 0;
    // What the device held at the last feed, less what it has played since.
    const qint64 played = (clock_->nowMs() - heldAtMs_.load()) * kSampleRate / 1000;
    return std::max<qint64>(0, held_.load() - std::max<qint64>(0, played));
}

qint64 DeviceAudioOut::samplesMixed() const
{
    return mixer_.samplesMixed() + (fallback_ ? fallback_->samplesMixed() : 0);
}

void DeviceAudioOut::takeOverSilently()
{
    if (!fallback_) {
        qWarning("Audio output could not be opened; the character speaks silently");
        fallback_ = std::make_unique<SilentAudioOut>(clock_);
    }
    for (auto &stream : mixer_.takeAll())
        fallback_->play(std::move(stream));
}

namespace {

// The default device through Qt's QAudioSink in push mode.
class QtPcmDevice final : public PcmDevice {
public:
    explicit QtPcmDevice(QAudioDevice device)
        : device_(std::move(device))
    {
    }
    ~QtPcmDevice() override { close(); }

    bool open() override
    {
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = std::make_unique<QAudioSink>(device_, format);
        // About 100 ms of buffer: small enough for the mouth to keep up.
        sink_->setBufferSize(kSampleRate / 10 * 2);
        io_ = sink_->start();
        if (!io_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError) {
            close();
            return false;
        }
        return true;
    }
    void close() override
    {
        if (sink_)
            sink_->stop();
        sink_.reset();
        io_ = nullptr;
    }
    qint64 freeSamples() const override { return sink_ ? sink_->bytesFree() / 2 : 0; }
    qint64 heldSamples() const override
    {
        return sink_ ? std::max<qint64>(0, (sink_->bufferSize() - sink_->bytesFree()) / 2) : 0;
    }
    void write(const std::int16_t *samples, qint64 count) override
    {
        if (io_)
            io_->write(reinterpret_cast<const char *>(samples), count * 2);
    }
    void suspend() override
    {
        if (sink_)
            sink_->suspend();
    }
    bool resume() override
    {
        if (!sink_)
            return false;
        sink_->resume();
        return sink_->state() != QAudio::SuspendedState && sink_->state() != QAudio::StoppedState;
    }
    bool isSuspended() const override { return sink_ && sink_->state() == QAudio::SuspendedState; }

private:
    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice *io_ { nullptr };
};

} // namespace

DeviceAudioOut::DeviceFactory DeviceAudioOut::defaultDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return {};
    return [device] { return std::make_unique<QtPcmDevice>(device); };
}

std::unique_ptr<AudioOut> AudioOut::createDefault(std::shared_ptr<AgentClock> clock)
{
    if (qEnvironmentVariable("PARLOVA_AUDIO") != QLatin1String("silent") && !clock->isManual()) {
        if (DeviceAudioOut::DeviceFactory device = DeviceAudioOut::defaultDevice())
            return std::make_unique<DeviceAudioOut>(std::move(device), std::move(clock));
    }
    return std::make_unique<SilentAudioOut>(std::move(clock));
}

} // namespace parlova
