#pragma once
// CharacterControl: the speaking-character control. It holds at most one
// character, under one id; the character shows in its own frameless window on the
// desktop, plays its animations, speaks through espeak-ng and shows what it
// says in a word balloon.
//
// show(), hide() and speak() return a request at once; the requests of a character
// run one after another in the order issued, on the GUI thread's event loop
// (speech is synthesised on a worker thread), and never block the caller.
// Callers drop the requests; tests may look at them.

#include "character/speech_engine.h"
#include "character/wake_schedule.h"
#include "platform/errors.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace parlova {

namespace err {
// A character file that cannot be read or is not a character.
inline constexpr int BadCharacterFile = 32801;
} // namespace err

// A character file that cannot be loaded. The description names the file
// and the cause; cause() is the cause alone ("not a character file of
// version 2 (an Agent 1.5 character is not supported)"), for a message that
// names the file already.
class CharacterFileError : public AppError {
public:
    CharacterFileError(int number, const QString &description, QString cause)
        : AppError(number, description)
        , cause_(std::move(cause))
    {
    }
    const QString &cause() const { return cause_; }

private:
    QString cause_;
};

class AgentCharacter;
class AgentControlPrivate;
class SpeechEngine;
class AudioOut;

// What a request is and what it carries, as issued.
struct AgentRequestInfo {
    enum class Kind { Load, Show, Hide, Speak };
    Kind kind { Kind::Speak };
    QString text; // Speak: the text; Load: the file path
    QString language {}; // Speak: the espeak-ng language; empty: the character's own
};

class AgentRequest {
public:
    explicit AgentRequest(AgentRequestInfo info)
        : info_(std::move(info))
    {
    }
    const AgentRequestInfo &info() const { return info_; }
    bool isComplete() const { return complete_; }
    // Ended by stop() before it had run to its end (it is complete too).
    bool isInterrupted() const { return interrupted_; }
    void markComplete() { complete_ = true; }
    void markInterrupted() { complete_ = interrupted_ = true; }

private:
    AgentRequestInfo info_;
    bool complete_ { false };
    bool interrupted_ { false };
};
using AgentRequestPtr = std::shared_ptr<AgentRequest>;

class AgentBalloon {
public:
    // The style word: bit 0 shows spoken text in the balloon, bit 1 sizes
    // the balloon to the text, bit 2 hides it a moment after speech, bit 3
    // paces the words with the speech; bits 16-23 characters per line, bits
    // 24-31 the number of lines (0 for the character's own). A character
    // starts with the style its file gives.
    std::uint32_t style() const { return style_; }
    void setStyle(std::uint32_t style);

private:
    friend class AgentCharacter;
    explicit AgentBalloon(AgentCharacter *owner)
        : owner_(owner)
    {
    }
    AgentCharacter *owner_;
    std::uint32_t style_ { 0x021C000F };
};

class AgentCharacter : public QObject {
    Q_OBJECT

public:
    ~AgentCharacter() override;

    // The character's name for the current language (the file's first name
    // when it has none for that language).
    QString name() const;
    void setLanguageId(int languageId); // 1033: US English speech
    int languageId() const;
    // Speaks the requests issued from now on in the language of an IETF tag
    // ("ru", "de-AT"), keeping the character's gender, pitch and speed. An
    // empty tag, or one of the character's own language without a region,
    // goes back to the character's own voice. Returns false, and keeps the
    // character's own language, when the speech engine has no voice for it.
    bool setSpeechLanguage(const QString &tag);

    // Screen position of the character's window, in pixels.
    void setLeft(std::int16_t left);
    void setTop(std::int16_t top);
    std::int16_t left() const;
    std::int16_t top() const;

    AgentRequestPtr show();
    AgentRequestPtr hide();
    AgentRequestPtr speak(const QString &text);

    // Stops the speech: the speak request running now and every queued one
    // ends at once, interrupted (requestFinished is
    // emitted for each, in order), the words stop and the balloon goes.
    // Show and Hide requests still run, in the order issued.
    void stop();

    AgentBalloon &balloon();

    // When the character next has something to do on its clock (a frame, the
    // speech, the balloon, an idle animation), or kWakeNever (wake_schedule.h);
    // always later than the time it was worked out at. Tests and benchmarks.
    qint64 nextWakeMs() const;
    // The voice the character speaks with now: its languageId() and the
    // file's voice settings.
    SpeechVoice voice() const;

    // Whether the character's window is on screen now (tests, screenshots).
    bool isVisibleNow() const;
    // Requests issued but not yet finished.
    int pendingRequests() const;

    // For tests, tools and screenshots: the animation playing or shown last
    // (as the file names it), the character's window and its balloon
    // window, and whether the balloon is up with which lines.
    QString currentAnimation() const;
    QWidget *characterWindow() const;
    QWidget *balloonWindow() const;
    bool isBalloonVisibleNow() const;
    QStringList balloonLines() const;
    // Bytes of composed frames and window shapes kept for reuse (tests).
    std::size_t cachedFrameBytes() const;

signals:
    // Emitted as each request is issued, and as it finishes, in order.
    void requestIssued(const parlova::AgentRequestInfo &info);
    void requestFinished(const parlova::AgentRequestInfo &info);
    // Emitted as an animation starts (its name as the file has it).
    void animationStarted(const QString &name);

private:
    friend class AgentCharacters;
    friend class AgentBalloon;
    class Impl;
    explicit AgentCharacter(std::unique_ptr<Impl> impl, QObject *parent);
    void balloonStyleChanged();
    std::unique_ptr<Impl> impl_;
    AgentBalloon balloon_ { this };
};

class AgentCharacters {
public:
    // Reads the character file now; throws CharacterFileError naming the file
    // and the cause when it cannot be loaded. Any character already under id goes.
    AgentRequestPtr load(const QString &id, const QString &path);
    // Throws AppError when no character is loaded under id.
    void unload(const QString &id);
    // The character under id; throws AppError when there is none.
    AgentCharacter *item(const QString &id) const;
    // The character under id, or nullptr.
    AgentCharacter *find(const QString &id) const;

private:
    friend class CharacterControl;
    explicit AgentCharacters(class CharacterControl *owner)
        : owner_(owner)
    {
    }
    class CharacterControl *owner_;
};

class CharacterControl : public QObject {
    Q_OBJECT

public:
    explicit CharacterControl(QObject *parent = nullptr);
    ~CharacterControl() override;

    AgentCharacters &characters() { return characters_; }

    // Tests and tools choose the speech engine and audio output of the
    // characters loaded from then on; by default espeak-ng and the default
    // audio device (a silent sink that keeps time when there is none, or when
    // PARLOVA_AUDIO=silent). Their timing runs on defaultAgentClock()
    // (character/agent_clock.h), which tests may replace by a manual clock.
    using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;
    using AudioOutFactory = std::function<std::unique_ptr<AudioOut>()>;
    static void setSpeechEngineFactory(SpeechEngineFactory factory); // empty: default
    static void setAudioOutFactory(AudioOutFactory factory); // empty: default

private:
    friend class AgentCharacters;
    AgentCharacters characters_ { this };
    QString id_;
    std::unique_ptr<AgentCharacter> character_;
};

} // namespace parlova

Q_DECLARE_METATYPE(parlova::AgentRequestInfo)
