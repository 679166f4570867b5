#include "character/audio_out.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtGlobal>
#include <algorithm>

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

// ---- QtAudioOut -------------------------------------------------------------

namespace {

// The default device through QAudioSink, fed in push mode from a timer: the
// device takes what the streams have, and nothing is padded, so a stream
// whose synthesiser is still starting neither stalls the device (as an empty
// read does in pull mode) nor queues a buffer of silence ahead of itself.
class QtAudioOut final : public AudioOut {
public:
    QtAudioOut(const QAudioDevice &device, std::shared_ptr<AgentClock> clock)
        : clock_(std::move(clock))
    {
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = std::make_unique<QAudioSink>(device, format);
        // About 100 ms of buffer: small enough for the mouth to keep up.
        sink_->setBufferSize(kSampleRate / 10 * 2);
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &QtAudioOut::feed);
    }
    ~QtAudioOut() override { sink_->stop(); }

    void play(std::shared_ptr<PcmStream> stream) override
    {
        if (fallback_) {
            fallback_->play(std::move(stream));
            return;
        }
        mixer_.add(std::move(stream));
        if (!io_ || sink_->state() == QAudio::StoppedState) {
            io_ = sink_->start();
            if (!io_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError) {
                // No usable device after all: keep time without it.
                qWarning("Audio output could not be opened; the character speaks silently");
                fallback_ = std::make_unique<SilentAudioOut>(clock_);
                io_ = nullptr;
                mixer_.clear();
                return;
            }
        }
        feed();
        timer_.start();
    }
    void stopAll() override
    {
        mixer_.clear();
        timer_.stop();
        if (fallback_)
            fallback_->stopAll();
    }
    qint64 latencySamples() const override
    {
        if (fallback_ || !io_)
            return 0;
        return std::max<qint64>(0, (sink_->bufferSize() - sink_->bytesFree()) / 2);
    }
    qint64 samplesMixed() const override
    {
        return mixer_.samplesMixed() + (fallback_ ? fallback_->samplesMixed() : 0);
    }
    bool isSilent() const override { return fallback_ != nullptr; }

private:
    void feed()
    {
        if (!io_)
            return;
        const qint64 room = sink_->bytesFree() / 2;
        if (room > 0) {
            buffer_.resize(std::size_t(room));
            const std::size_t got = mixer_.read(buffer_.data(), buffer_.size());
            if (got > 0)
                io_->write(reinterpret_cast<const char *>(buffer_.data()), qint64(got * 2));
        }
        if (!mixer_.isActive())
            timer_.stop();
    }

    std::shared_ptr<AgentClock> clock_;
    AudioMixer mixer_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice *io_ { nullptr };
    QTimer timer_;
    std::vector<std::int16_t> buffer_;
    std::unique_ptr<SilentAudioOut> fallback_;
};

} // namespace

std::unique_ptr<AudioOut> AudioOut::createDefault(std::shared_ptr<AgentClock> clock)
{
    if (qEnvironmentVariable("PARLOVA_AUDIO") != QLatin1String("silent") && !clock->isManual()) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull())
            return std::make_unique<QtAudioOut>(device, std::move(clock));
    }
    return std::make_unique<SilentAudioOut>(std::move(clock));
}

} // namespace parlova
