#pragma once
// AudioOut: where the character's sound goes. Speech and frame sounds arrive
// as PcmStreams and are mixed into one 16-bit mono output at kSampleRate.
//
// The real output is a QAudioSink on the default device, fed on a thread of
// its own and put to sleep when nothing has played for a while. Where there
// is no audio device (or PARLOVA_AUDIO=silent), a silent sink reads the
// streams on a clock at the speed a device would, so speech takes as long,
// the balloon is paced the same and requests finish in the same order.

#include "character/agent_clock.h"
#include "character/pcm_stream.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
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
    // Hands every stream over (to another output) and keeps none.
    std::vector<std::shared_ptr<PcmStream>> takeAll();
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

// What the output asks of a sound device: one stream of 16-bit mono samples
// at kSampleRate, written as the device makes room. The program's is a
// QAudioSink on the default device; tests use a fake. Every call comes from
// the thread the output feeds the device on.
class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    // Opens the stream; false when the device cannot be used.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Samples the device takes now.
    virtual qint64 freeSamples() const = 0;
    // Samples written and not yet heard.
    virtual qint64 heldSamples() const = 0;
    virtual void write(const std::int16_t *samples, qint64 count) = 0;
    // Holds the stream: its timers stop and the sound server may put the
    // hardware to sleep. What it holds stays for resume().
    virtual void suspend() = 0;
    // Plays a held stream again; false when it will not (the output then
    // opens it anew). May wait while the server wakes the hardware.
    virtual bool resume() = 0;
    virtual bool isSuspended() const = 0;
};

// Plays through a PcmDevice, fed from a timer in push mode: the device takes
// what the streams have and nothing is padded, so a stream whose synthesiser
// is still starting neither stalls the device (as an empty read does in pull
// mode) nor queues a buffer of silence ahead of itself.
//
// A started stream keeps the device awake and, with Qt's PulseAudio sink, a
// timer of its own firing every 20 ms whether anything plays or not. So once
// the device has been silent for parkAfterMs the stream is suspended, and the
// next sound resumes it. Opening and resuming can wait for the hardware
// (PulseAudio answers an uncork only once the sleeping device is open again),
// so by default the device lives on a thread of its own and the window
// thread never waits for it; tests keep it on theirs (OnCallersThread) to
// drive it with a manual clock.
class DeviceAudioOut final : public AudioOut {
    Q_OBJECT

public:
    using DeviceFactory = std::function<std::unique_ptr<PcmDevice>()>;
    enum class Placement { OwnThread, OnCallersThread };

    // Silence after which the device is suspended, counted from the moment
    // the last sample written is heard: longer than the quiz's 30-second
    // automatic next question, so a session of spoken questions never waits
    // for a waking device, while a program left alone lets it sleep.
    static constexpr qint64 kParkAfterMs = 35000;
    // How often the device is given more while something plays (its buffer
    // holds about 100 ms).
    static constexpr qint64 kFeedIntervalMs = 10;

    // makeDevice is called on the feeding thread when the first sound plays.
    DeviceAudioOut(DeviceFactory makeDevice, std::shared_ptr<AgentClock> clock,
        Placement placement = Placement::OwnThread, qint64 parkAfterMs = kParkAfterMs);
    ~DeviceAudioOut() override;

    void play(std::shared_ptr<PcmStream> stream) override;
    void stopAll() override;
    qint64 latencySamples() const override;
    qint64 samplesMixed() const override;
    bool isSilent() const override { return fallback_ != nullptr; }

    // The device's stream is suspended (asleep) now.
    bool isParked() const { return parked_.load(); }
    // Times the feeding side woke (its timer or clock), for tests of idleness.
    qint64 wakeUps() const { return wakeUps_.load(); }

    // The default audio device through Qt Multimedia (opened when the
    // factory's device first plays); an empty factory when there is none.
    static DeviceFactory defaultDevice();

private:
    class Feeder;
    void takeOverSilently();

    std::shared_ptr<AgentClock> clock_;
    AudioMixer mixer_;
    std::unique_ptr<QThread> thread_;
    Feeder *feeder_ { nullptr };
    std::unique_ptr<SilentAudioOut> fallback_;
    // Written by the feeder, read here: what the device held at heldAtMs_.
    std::atomic<qint64> held_ { 0 };
    std::atomic<qint64> heldAtMs_ { 0 };
    std::atomic<bool> parked_ { false };
    std::atomic<qint64> wakeUps_ { 0 };
};

} // namespace parlova
