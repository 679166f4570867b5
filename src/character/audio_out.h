#pragma once
// AudioOut: where the character's sound goes. Speech and frame sounds arrive
// as PcmStreams and are mixed into one 16-bit mono output at kSampleRate.
//
// The real output is a QAudioSink on the default device. Where there is no
// audio device (or PARLOVA_AUDIO=silent), a silent sink reads the streams on
// a clock at the speed a device would, so speech takes as long, the balloon
// is paced the same and requests finish in the same order.

#include "character/agent_clock.h"
#include "character/pcm_stream.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace parlova {

// Mixes the playing streams; safe to use from the audio thread and the GUI
// thread at once.
class AudioMixer {
public:
    void add(std::shared_ptr<PcmStream> stream);
    void clear();
    bool isActive() const;
    // Mixes up to max samples into out (zeroed first); returns how many
    // samples any stream supplied. Drained streams are dropped.
    std::size_t read(std::int16_t *out, std::size_t max);
    qint64 samplesMixed() const { return mixed_.load(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PcmStream>> streams_;
    std::vector<std::int16_t> scratch_;
    std::vector<std::int32_t> sum_;
    std::atomic<qint64> mixed_ { 0 };
};

class AudioOut : public QObject {
    Q_OBJECT

public:
    // Starts mixing the stream in from now on.
    virtual void play(std::shared_ptr<PcmStream> stream) = 0;
    // Drops every stream.
    virtual void stopAll() = 0;
    // Samples already read from the streams but not yet heard (the device's
    // buffer), so that the mouth moves with what is heard.
    virtual qint64 latencySamples() const = 0;
    // Samples taken from streams since the output was made.
    virtual qint64 samplesMixed() const = 0;
    virtual bool isSilent() const = 0;

    // The default output: the default audio device through Qt Multimedia,
    // or the silent sink on `clock` when there is none or PARLOVA_AUDIO=silent.
    static std::unique_ptr<AudioOut> createDefault(std::shared_ptr<AgentClock> clock);
};

// Reads the streams at the device's pace on a clock, and throws the samples away.
class SilentAudioOut final : public AudioOut {
    Q_OBJECT

public:
    explicit SilentAudioOut(std::shared_ptr<AgentClock> clock);
    void play(std::shared_ptr<PcmStream> stream) override;
    void stopAll() override;
    qint64 latencySamples() const override { return 0; }
    qint64 samplesMixed() const override { return mixer_.samplesMixed(); }
    bool isSilent() const override { return true; }

    // Reads what the time since the last pump is worth. Runs on the clock.
    void pump();

    // Sees every stretch of samples read from the streams, mixed, in order
    // (tests and tools that keep what would have been heard).
    std::function<void(const std::int16_t *samples, std::size_t count)> onMixed;

private:
    std::shared_ptr<AgentClock> clock_;
    AudioMixer mixer_;
    QTimer timer_;
    qint64 startMs_ { 0 };
    qint64 readSinceStart_ { 0 };
    bool running_ { false };
    std::vector<std::int16_t> buffer_;
};

} // namespace parlova
