#pragma once
// SpeechEngine: turns text into speech samples with word and phoneme events.
// The real engine is espeak-ng, owned by one worker thread for the whole
// program; tests use a fake that records what was spoken.

#include "character/pcm_stream.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace parlova {

// The voice a character speaks with.
struct SpeechVoice {
    QString language { QStringLiteral("en-us") }; // espeak-ng language name
    int gender { 0 }; // 0 any, 1 female, 2 male
    int wordsPerMinute { 165 };
    int pitch { 50 }; // espeak-ng's 0..100 scale, 50 the voice's own
    bool operator==(const SpeechVoice &) const = default;
};

// What a character file says about its voice (absent fields stay unset).
struct FileVoice {
    bool present { false };
    int languageId { 0 }; // 0: not given
    int gender { 0 }; // 0 not given / neutral, 1 female, 2 male
    int wordsPerMinute { 0 }; // 0: engine default
    int pitchHz { 0 }; // 0: engine default
};

// The espeak-ng language for a Windows language id (1033 -> "en-us");
// English for the ones we have no voice for.
QString speechLanguageFor(int languageId);
// The voice for a character: its language from the language ID, the file's speed,
// pitch and gender where it gives them, else a pleasant default.
SpeechVoice speechVoiceFor(int languageId, const FileVoice &file);

// The espeak-ng language among `available` (as languages() lists them) for
// an IETF language tag: the whole tag ("en-GB" -> "en-gb"), else its
// primary language ("de-AT" -> "de"), else a regional voice of it ("en" ->
// "en-us" when that is the only English); Chinese is espeak-ng's Mandarin.
// Empty when espeak-ng has no voice for the language.
QString speechLanguageForTag(const QString &tag, const QStringList &available);

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Starts synthesising `text` into `out` and returns at once. Samples
    // (kSampleRate, mono) and events arrive in `out` as they are made, from
    // any thread; `out` is finished at the end, also when synthesis fails.
    virtual void speak(const QString &text, const SpeechVoice &voice, std::shared_ptr<PcmStream> out) = 0;
    // Abandons every synthesis this engine started; their streams finish.
    virtual void stop() = 0;
    // The languages the engine has a voice for, lower case ("en-us", "ru");
    // empty when it has none or could not start.
    virtual QStringList languages() const { return {}; }

    // espeak-ng, on the program's speech thread.
    static std::unique_ptr<SpeechEngine> createEspeak();
};

} // namespace parlova
