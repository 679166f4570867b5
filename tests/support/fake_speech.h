#pragma once
// Test doubles for the speaking character: a fake speech engine that records
// every text it is asked to speak and "speaks" it as tones (one per word,
// with word events), a silent audio output, and a manual clock, installed
// together for the life of a ScopedFakeAgent. With them a test runs the
// character's requests, animation and speech in exact, fast steps:
//
//     testing::ScopedFakeAgent fake;
//     CharacterControl agent;  ... character->speak("Hello there");
//     fake.runUntilDone(character);
//     QCOMPARE(fake.spoken(), QStringList{"Hello there"});

#include "character/agent_clock.h"
#include "character/audio_out.h"
#include "character/balloon.h"
#include "character/character_control.h"
#include "character/speech_engine.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>
#include <memory>
#include <mutex>

namespace parlova::testing {

struct SpeechLog {
    std::mutex mutex;
    QStringList texts;
    std::vector<SpeechVoice> voices;
};

class FakeSpeechEngine final : public SpeechEngine {
public:
    // Each word is a tone of kWordMs, louder for longer words, then kGapMs of silence.
    static constexpr int kWordMs = 120;
    static constexpr int kGapMs = 60;

    explicit FakeSpeechEngine(std::shared_ptr<SpeechLog> log)
        : log_(std::move(log))
    {
    }

    void speak(const QString &text, const SpeechVoice &voice, std::shared_ptr<PcmStream> out) override
    {
        {
            std::lock_guard lock(log_->mutex);
            log_->texts.append(text);
            log_->voices.push_back(voice);
        }
        qint64 at = 0;
        for (const BalloonWord &w : splitWords(text)) {
            SpeechEvent word;
            word.kind = SpeechEvent::Kind::Word;
            word.sample = at;
            word.textPosition = w.begin;
            word.textLength = w.length;
            out->addEvent(word);
            const double amplitude = std::min(12000.0, 1500.0 * w.length);
            std::vector<std::int16_t> tone(std::size_t(kSampleRate * kWordMs / 1000));
            for (std::size_t s = 0; s < tone.size(); ++s)
                tone[s] = std::int16_t(amplitude * std::sin(double(s) * 0.12) * 1.41);
            out->push(tone.data(), tone.size());
            std::vector<std::int16_t> gap(std::size_t(kSampleRate * kGapMs / 1000), 0);
            out->push(gap.data(), gap.size());
            at += qint64(tone.size() + gap.size());
        }
        out->finish();
    }
    void stop() override { }
    // A few of espeak-ng's languages, as it names them.
    QStringList languages() const override
    {
        return { QStringLiteral("en-us"), QStringLiteral("en-gb"), QStringLiteral("en"), QStringLiteral("de"),
            QStringLiteral("ru"), QStringLiteral("fr-fr"), QStringLiteral("cmn") };
    }

private:
    std::shared_ptr<SpeechLog> log_;
};

class ScopedFakeAgent {
public:
    ScopedFakeAgent()
    {
        setDefaultAgentClock(clock);
        auto log = log_;
        CharacterControl::setSpeechEngineFactory([log] { return std::make_unique<FakeSpeechEngine>(log); });
        auto c = clock;
        auto made = audio_;
        CharacterControl::setAudioOutFactory([c, made] {
            auto out = std::make_unique<SilentAudioOut>(c);
            *made = out.get();
            return out;
        });
    }
    ~ScopedFakeAgent()
    {
        CharacterControl::setSpeechEngineFactory(nullptr);
        CharacterControl::setAudioOutFactory(nullptr);
        setDefaultAgentClock(nullptr);
    }
    ScopedFakeAgent(const ScopedFakeAgent &) = delete;
    ScopedFakeAgent &operator=(const ScopedFakeAgent &) = delete;

    // Lets queued work start, then moves the clock on by ms.
    void advance(qint64 ms)
    {
        QCoreApplication::processEvents();
        clock->advance(ms);
        QCoreApplication::processEvents();
    }
    // Runs the clock in 10 ms steps until the character has finished every
    // request; false if that takes longer than limitMs of character time.
    bool runUntilDone(AgentCharacter *character, qint64 limitMs = 600000)
    {
        QCoreApplication::processEvents();
        for (qint64 t = 0; t < limitMs; t += 10) {
            if (character->pendingRequests() == 0)
                return true;
            advance(10);
        }
        return character->pendingRequests() == 0;
    }
    QStringList spoken() const
    {
        std::lock_guard lock(log_->mutex);
        return log_->texts;
    }
    std::vector<SpeechVoice> voices() const
    {
        std::lock_guard lock(log_->mutex);
        return log_->voices;
    }

    // The audio output of the character loaded last (owned by it).
    SilentAudioOut *audio() const { return *audio_; }

    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>() };

private:
    std::shared_ptr<SilentAudioOut *> audio_ { std::make_shared<SilentAudioOut *>(nullptr) };
    std::shared_ptr<SpeechLog> log_ { std::make_shared<SpeechLog>() };
};

} // namespace parlova::testing
