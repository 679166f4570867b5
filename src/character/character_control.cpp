/*
 * Runs one loaded character on screen. AgentCharacter::Impl queues Show, Hide and Speak requests
 * and turns each into a short script of steps, which it runs from a single pump. The pump is
 * driven by a one-shot precise timer or by the clock's advanced signal. Steps play animations
 * through the player; drawing composes frames through a cache paced against the window thread,
 * plays each frame's sound, and during speech follows the speech stream's events to move the mouth
 * and reveal balloon words. When nothing is asked of a visible character it plays idle animations
 * chosen by how long it has been quiet. AgentCharacters loads a file with bounded reads into the
 * single slot, and the factories set through CharacterControl are read by each character as it is
 * attached.
 */
#include "character/character_control.h"

#include "character/acs/acs_file.h"
#include "character/agent_clock.h"
#include "character/animation_player.h"
#include "character/audio_out.h"
#include "character/balloon.h"
#include "character/character_window.h"
#include "character/frame_cache.h"
#include "character/mouth.h"
#include "character/speech_engine.h"
#include "character/wake_schedule.h"
#include "character/wav_decode.h"
#include "character/window_shape.h"
#include "platform/bounded_read.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <tuple>

namespace parlova {

namespace {

// A function-local static, so a factory set once serves every character attached later; while it
// is empty, attach falls back to SpeechEngine::createEspeak.
CharacterControl::SpeechEngineFactory &speechFactory()
{
    static CharacterControl::SpeechEngineFactory factory;
    return factory;
}

// Same as the speech factory; while it is empty, attach creates AudioOut::createDefault on the
// character's own clock.
CharacterControl::AudioOutFactory &audioFactory()
{
    static CharacterControl::AudioOutFactory factory;
    return factory;
}

// How long the character rests before its first idle animation, between idle
// animations, and when it moves on to the sleepier idle levels.
constexpr qint64 kFirstIdleMs = 5000;
// After idle steps finish, the next idle animation starts after a gap drawn uniformly from this
// range.
constexpr qint64 kIdleGapMinMs = 4000;
constexpr qint64 kIdleGapMaxMs = 9000;
// Quiet time since the last finished request after which level 2, then level 3, idle animations
// are tried first; a level the file lacks falls back to the one below.
constexpr qint64 kIdleLevel2Ms = 30000;
constexpr qint64 kIdleLevel3Ms = 90000;
// How often the mouth and balloon follow the speech.
constexpr qint64 kSpeechTickMs = 30;
// How long the balloon stays after the speech ends.
constexpr qint64 kBalloonLingerMs = 1500;
// Show and Hide animations that loop for ever are cut off after this.
constexpr qint64 kMaxStateAnimationMs = 15000;
// Decoded frame sounds kept for the next time they play: a character's
// usual sounds (a few seconds each) fit many times over.
constexpr std::size_t kSoundCacheBytes = 16u << 20;

// Copied one row at a time because a QImage's scanlines may be padded: source rows lie width
// elements apart, and each copy is width*4 bytes.
QImage toQImage(const acs::RgbaImage &rgba)
{
    QImage image(rgba.width, rgba.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rgba.height; ++y)
        std::memcpy(image.scanLine(y), rgba.pixels.data() + std::size_t(y) * std::size_t(rgba.width),
            std::size_t(rgba.width) * 4);
    return image;
}

// Returns a FileVoice with present false when the file has no voice block; speed and pitch are set
// only when they differ from the format's defaults, so the voice otherwise keeps its own values.
FileVoice fileVoice(const acs::CharacterInfo &info)
{
    FileVoice v;
    if (!info.voice)
        return v;
    v.present = true;
    const acs::VoiceInfo &vi = *info.voice;
    if (vi.speed != acs::VoiceInfo::DefaultSpeed)
        v.wordsPerMinute = int(vi.speed);
    if (vi.pitch != acs::VoiceInfo::DefaultPitch)
        v.pitchHz = vi.pitch;
    if (vi.hasExtra) {
        v.gender = vi.gender;
        v.languageId = vi.languageId;
    } else {
        // Without the extra data the voice's mode id hints the gender: the
        // last byte 0x08-0x09 female, lower male.
        const std::uint8_t last = vi.mode.data4[7];
        // For example, a last byte of 0x09 gives gender 1, and 0x05 gives 2.
        v.gender = last == 0x08 || last == 0x09 ? 1 : 2;
    }
    return v;
}

} // namespace

// ---- the character ----------------------------------------------------------

class AgentCharacter::Impl {
public:
    // The kinds of step in a script; WaitPlayer and WaitSpeech are the only kinds that can make
    // runSteps return before the script ends.
    enum class StepKind { ShowWindow, HideWindow, Leave, Play, WaitPlayer, StartSpeech, WaitSpeech };
    struct Step {
        StepKind kind;
        const acs::Animation *animation { nullptr };
    };

    Impl(acs::CharacterFile characterFile, QString filePath)
        : file(std::move(characterFile))
        , path(std::move(filePath))
        , clock(defaultAgentClock())
        , player(&file, [this] { return std::uniform_int_distribution<int>(1, 100)(rng); })
        , rng(std::random_device {}())
    {
        // Passes the file's balloon block when there is one, else nullptr, for which
        // BalloonLook::from gives the classic look.
        look = BalloonLook::from(file.info().balloon ? &*file.info().balloon : nullptr);
    }

    // Must run once, after the owning AgentCharacter exists: every connection uses q as its
    // context, so the connections end with the owner. The window is fixed to the file's size, at
    // least 1x1.
    void attach(AgentCharacter *owner)
    {
        q = owner;
        engine = speechFactory() ? speechFactory()() : SpeechEngine::createEspeak();
        audio = audioFactory() ? audioFactory()() : AudioOut::createDefault(clock);
        window = std::make_unique<CharacterWindow>();
        balloon = std::make_unique<BalloonWindow>();
        keepAbove(window.get(), ownerWindow);
        keepAbove(balloon.get(), ownerWindow);
        balloon->setLook(look);
        window->setFixedSize(std::max(1, file.width()), std::max(1, file.height()));
        // Dragging the window moves the character's stored position (narrowed to int16) and
        // carries a shown balloon along with it.
        QObject::connect(window.get(), &CharacterWindow::dragged, q, [this](const QPoint &p) {
            left = std::int16_t(p.x());
            top = std::int16_t(p.y());
            if (balloon->isVisible())
                updateBalloon();
        });
        // The timer is single-shot and is rearmed by schedule after each pump. The clock's
        // advanced signal also pumps, which is what drives a manual clock, since schedule arms no
        // timer for one.
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, q, [this] { pump(); });
        QObject::connect(clock.get(), &AgentClock::advanced, q, [this] { pump(); });
        drawLater.setSingleShot(true);
        QObject::connect(&drawLater, &QTimer::timeout, q, [this] { draw(); });
        composeClock.start();
        // Each frame the player shows reports the time it was due, so playFrameSound can start its
        // sound at the right offset.
        player.onFrameShown
            = [this](const acs::Frame &frame, qint64 shownAt) { playFrameSound(frame, shownAt); };
        // The first picture, so that the window has its shape before it shows.
        if (const acs::Animation *rest = restAnimation())
            player.play(rest, clock->nowMs());
        // visible is still false here, so this first picture plays no frame sound.
        draw();
    }

    ~Impl()
    {
        // The timer stops first so no pump runs while members are torn down; then speech and sound
        // are silenced.
        timer.stop();
        if (engine)
            engine->stop();
        if (audio)
            audio->stopAll();
    }

    // ---- requests ----

    AgentRequestPtr issue(AgentRequestInfo info)
    {
        // Shared so the caller can watch the request while the queue holds it too.
        auto request = std::make_shared<AgentRequest>(std::move(info));
        queue.push_back(request);
        emit q->requestIssued(request->info());
        postStart();
        return request;
    }

    void postStart()
    {
        // At most one start is posted at a time, and none while a request runs: runSteps starts
        // the next request itself when the current one completes.
        if (current || startPosted || queue.empty())
            return;
        // Start on the event loop, never inside the caller.
        startPosted = true;
        // Queued on q, so issue returns before any step of the request runs.
        QMetaObject::invokeMethod(
            q,
            [this] {
                startPosted = false;
                startNext();
            },
            Qt::QueuedConnection);
    }

    // Ends the Speak running now and every queued Speak as interrupted.
    void stopSpeech()
    {
        const qint64 now = clock->nowMs();
        std::vector<AgentRequestPtr> stopped;
        // Only Speak requests are interrupted; a running Show or Hide goes on, and other queued
        // requests stay queued.
        if (current && current->info().kind == AgentRequestInfo::Kind::Speak) {
            stopped.push_back(std::move(current));
            current.reset();
            steps.clear();
            engine->stop();
            audio->stopAll();
            speech.reset();
            mouth = Mouth::Closed;
            player.leave(now);
            draw();
            // The idle countdown restarts as if a request had just completed.
            idleSince = now;
            nextIdleAt = now + kFirstIdleMs;
        }
        for (auto it = queue.begin(); it != queue.end();) {
            if ((*it)->info().kind == AgentRequestInfo::Kind::Speak) {
                stopped.push_back(std::move(*it));
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        // Also a balloon still lingering after speech that had ended.
        balloonOn = false;
        hideBalloon();
        // Finished signals go out only after the state is settled, so a slot sees no Speak running
        // or queued.
        for (const AgentRequestPtr &request : stopped) {
            request->markInterrupted();
            emit q->requestFinished(request->info());
        }
        // postStart picks up any request left in the queue, since current may now be empty.
        postStart();
        schedule();
    }

    void startNext()
    {
        // Turns the front request into steps. A Show while visible, a Hide while hidden and a Load
        // get no steps, so runSteps completes them at once.
        if (current || queue.empty())
            return;
        current = queue.front();
        queue.pop_front();
        idleSteps = false;
        steps.clear();
        const qint64 now = clock->nowMs();
        const AgentRequestInfo &info = current->info();
        switch (info.kind) {
        case AgentRequestInfo::Kind::Show:
            if (!visible) {
                // The window shows from the first frame of the animation on
                // (both happen before anything is painted), and that frame's
                // sound plays with it.
                const acs::Animation *showing = stateAnimation("SHOWING");
                // With a SHOWING animation the script is ShowWindow, Play SHOWING, WaitPlayer,
                // Play rest; without one it is ShowWindow, Play rest, WaitPlayer.
                steps.push_back({ StepKind::ShowWindow });
                steps.push_back({ StepKind::Play, showing ? showing : restAnimation() });
                steps.push_back({ StepKind::WaitPlayer });
                if (showing)
                    steps.push_back({ StepKind::Play, restAnimation() });
            }
            break;
        case AgentRequestInfo::Kind::Hide:
            if (visible) {
                // The balloon goes first; Leave lets the running animation end its own way before
                // HIDING plays and the window hides.
                hideBalloon();
                steps.push_back({ StepKind::Leave });
                steps.push_back({ StepKind::WaitPlayer });
                if (const acs::Animation *hiding = stateAnimation("HIDING")) {
                    steps.push_back({ StepKind::Play, hiding });
                    steps.push_back({ StepKind::WaitPlayer });
                }
                steps.push_back({ StepKind::HideWindow });
            }
            break;
        case AgentRequestInfo::Kind::Speak:
            // StartSpeech runs even when hidden, so the text is still heard, but startSpeech keeps
            // the balloon off and no speaking animation plays.
            steps.push_back({ StepKind::StartSpeech });
            if (visible) {
                steps.push_back({ StepKind::Leave });
                steps.push_back({ StepKind::WaitPlayer });
                const acs::Animation *speaking = stateAnimation("SPEAKING");
                steps.push_back({ StepKind::Play, speaking ? speaking : restAnimation() });
            }
            steps.push_back({ StepKind::WaitSpeech });
            break;
        case AgentRequestInfo::Kind::Load:
            break;
        }
        // Start of the first step, for the WaitPlayer cut-off.
        stepStarted = now;
        runSteps(now);
        schedule();
    }

    // Runs the steps that can run now; returns when one has to wait.
    void runSteps(qint64 now)
    {
        // Steps run in order; each finished step resets stepStarted, so a wait's cut-off counts
        // from the moment it became the front step.
        while (!steps.empty()) {
            const Step step = steps.front();
            switch (step.kind) {
            case StepKind::ShowWindow:
                visible = true;
                window->move(left, top);
                window->show();
                break;
            case StepKind::HideWindow:
                visible = false;
                hideBalloon();
                window->hide();
                break;
            case StepKind::Leave:
                player.leave(now);
                draw();
                break;
            case StepKind::Play:
                play(step.animation, now);
                break;
            case StepKind::WaitPlayer:
                // A wait ends when the player is idle or after kMaxStateAnimationMs, so a looping
                // state animation cannot hold the queue for ever.
                if (player.isBusy() && now - stepStarted < kMaxStateAnimationMs)
                    return;
                break;
            case StepKind::StartSpeech:
                startSpeech();
                break;
            case StepKind::WaitSpeech:
                // speech was set by the StartSpeech step, which every Speak script puts before
                // WaitSpeech; the wait lasts until the stream is drained.
                followSpeech();
                if (!speech->isDrained())
                    return;
                endSpeech(now);
                break;
            }
            steps.pop_front();
            stepStarted = now;
        }
        // An empty script completes the current request and starts the next one directly, not
        // through the event loop; when the steps were idle steps, the next idle time is drawn at
        // random instead.
        if (current) {
            AgentRequestPtr done = std::move(current);
            current.reset();
            done->markComplete();
            idleSince = now;
            nextIdleAt = now + kFirstIdleMs;
            emit q->requestFinished(done->info());
            startNext();
        } else if (idleSteps) {
            idleSteps = false;
            nextIdleAt = now + std::uniform_int_distribution<qint64>(kIdleGapMinMs, kIdleGapMaxMs)(rng);
        }
    }

    // ---- time ----

    void pump()
    {
        // The order matters: new frames draw first, speech then moves the mouth and balloon, a
        // lingering balloon hides, steps continue (and may find the speech drained), idling is
        // checked, and the timer is rearmed last.
        const qint64 now = clock->nowMs();
        if (player.advance(now))
            draw();
        if (speech && !speech->isDrained())
            followSpeech();
        if (balloonHideAt <= now)
            hideBalloon();
        if (!steps.empty())
            runSteps(now);
        maybeIdle(now);
        schedule();
    }

    // What the character waits for now, each on its own deadline.
    CharacterDeadlines deadlines(qint64 now) const
    {
        CharacterDeadlines d;
        d.frame = player.nextDue();
        if (speech && !speech->isDrained())
            d.speech = now + kSpeechTickMs;
        d.balloonHide = balloonHideAt;
        // Only a step that waits for the player is ever cut off; a long
        // speech on a looping speaking animation is not.
        if (!steps.empty() && steps.front().kind == StepKind::WaitPlayer && player.isBusy())
            d.stateCutoff = stepStarted + kMaxStateAnimationMs;
        if (mayIdle())
            d.idle = nextIdleAt;
        return d;
    }

    void schedule()
    {
        const qint64 now = clock->nowMs();
        wakeAt = nextWakeAt(now, deadlines(now));
        // A manual clock gets no timer; wakeAt is still computed, so nextWakeMs reports it.
        if (clock->isManual())
            return;
        if (wakeAt == kWakeNever) {
            timer.stop();
            return;
        }
        // Capped at 60 s: a later deadline only means an early pump, which schedules again.
        timer.start(int(std::min<qint64>(wakeAt - now, 60000)));
    }

    // Idle animations run when nothing was asked of a character on screen.
    bool mayIdle() const { return !current && queue.empty() && visible && steps.empty(); }

    // Level chosen from the quiet time: at 100 s it tries IDLINGLEVEL3, then 2, then 1; at 40 s it
    // tries 2, then 1.
    void maybeIdle(qint64 now)
    {
        // An animation still playing (a looping rest pose, an idle animation
        // past its cut-off) does not hold the idle time back: the idle steps
        // leave it the way it asks to be left.
        if (!mayIdle() || now < nextIdleAt)
            return;
        const qint64 quiet = now - idleSince;
        std::vector<const acs::Animation *> choices;
        if (quiet >= kIdleLevel3Ms)
            choices = file.stateAnimations("IDLINGLEVEL3");
        if (choices.empty() && quiet >= kIdleLevel2Ms)
            choices = file.stateAnimations("IDLINGLEVEL2");
        if (choices.empty())
            choices = file.stateAnimations("IDLINGLEVEL1");
        // With no idle animation at any level, idling stops until a completed request resets
        // nextIdleAt.
        if (choices.empty()) {
            nextIdleAt = AnimationPlayer::kNever;
            return;
        }
        const auto pick = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng);
        idleSteps = true;
        stepStarted = now;
        // Idle script: leave the running animation, wait, play the pick, wait. idleSteps marks it,
        // so runSteps draws a new gap instead of completing a request.
        steps = { { StepKind::Leave }, { StepKind::WaitPlayer }, { StepKind::Play, choices[pick] },
            { StepKind::WaitPlayer } };
        runSteps(now);
    }

    // ---- animation and drawing ----

    const acs::Animation *stateAnimation(const char *state)
    {
        // A random pick among the state's animations, or nullptr when the file has none.
        const auto list = file.stateAnimations(state);
        if (list.empty())
            return nullptr;
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
    }

    const acs::Animation *restAnimation() const
    {
        // Falls back from RestPose to the first SPEAKING animation, then to the first animation in
        // the file, then to nullptr.
        if (const acs::Animation *rest = file.findAnimation("RestPose"))
            return rest;
        const auto speaking = file.stateAnimations("SPEAKING");
        if (!speaking.empty())
            return speaking.front();
        return file.animations().empty() ? nullptr : &file.animations().front();
    }

    void play(const acs::Animation *animation, qint64 now)
    {
        if (!animation)
            return;
        // Sounds are decoded ahead only while visible, since playFrameSound plays none for a
        // hidden character.
        if (visible)
            prepareSounds(*animation);
        player.play(animation, now);
        emit q->animationStarted(QString::fromStdString(animation->name));
        draw();
    }

    void draw()
    {
        const acs::Frame *frame = player.shownFrame();
        if (!frame)
            return;
        std::optional<acs::MouthType> wanted;
        // A mouth is chosen only while speech is playing and the frame has mouth overlays. When
        // the frame lacks the exact mouth, it falls back to MouthType 0 while closed and 1
        // otherwise.
        if (speech && !speech->isDrained() && !frame->mouths.empty()) {
            wanted = acs::MouthType(int(mouth));
            if (!frame->mouth(*wanted))
                wanted = acs::MouthType(mouth == Mouth::Closed ? 0 : 1);
        }
        // Nothing to do when the same frame and mouth are already on screen.
        if (frame == drawnFrame && wanted == drawnMouth)
            return;
        const FrameCache::Key key = FrameCache::keyOf(*frame, wanted);
        std::shared_ptr<const ComposedFrame> composed = frames.find(key);
        if (!composed) {
            // A large frame takes a while to compose: the pacer keeps that
            // to half the window thread's time.
            if (const qint64 wait = pacer.waitAt(composeClock.nsecsElapsed())) {
                if (!drawLater.isActive())
                    drawLater.start(int(wait / 1'000'000 + 1));
                return;
            }
            const qint64 started = ComposePacer::threadTimeNs();
            try {
                auto made = std::make_shared<ComposedFrame>();
                made->image = toQImage(file.composeFrame(*frame, wanted));
                made->shape = windowShape(made->image);
                composed = std::move(made);
            } catch (const std::exception &e) {
                // A damaged picture: keep the last good one rather than show garbage.
                qWarning("Character frame cannot be drawn: %s", e.what());
                // Recording the bad frame as drawn stops draw from retrying it until the frame or
                // mouth changes.
                drawnFrame = frame;
                drawnMouth = wanted;
                return;
            }
            // The pacer gets both the wall time and the thread time the compose took, for its
            // later waits.
            pacer.composed(composeClock.nsecsElapsed(), ComposePacer::threadTimeNs() - started);
            frames.insert(key, composed);
        }
        window->setFrame(composed->image, composed->shape);
        drawnFrame = frame;
        drawnMouth = wanted;
    }

    void playFrameSound(const acs::Frame &frame, qint64 shownAt)
    {
        if (frame.audio == acs::Frame::NoAudio || !visible)
            return;
        const std::vector<std::int16_t> &samples = sound(frame.audio);
        // A frame that came on screen late (the window thread was busy, or
        // the player passed several frames at once) starts its sound where
        // it would be by now, so sound and pictures stay in step.
        const auto late = std::size_t(std::max<qint64>(0, clock->nowMs() - shownAt) * kSampleRate / 1000);
        if (late >= samples.size())
            return;
        // Each frame sound gets its own finished stream, so it plays out beside the speech.
        auto stream = std::make_shared<PcmStream>();
        stream->push(samples.data() + late, samples.size() - late);
        stream->finish();
        audio->play(std::move(stream));
    }

    // The decoded sound `index` of the file, kept for the next time within
    // kSoundCacheBytes.
    const std::vector<std::int16_t> &sound(std::uint16_t index)
    {
        // The returned reference lasts until a later call clears the map or, for an uncached
        // sound, replaces uncachedSound.
        if (auto found = sounds.find(index); found != sounds.end())
            return found->second;
        std::vector<std::int16_t> decoded = decodeWav(file.soundData(index));
        const std::size_t bytes = decoded.size() * sizeof(std::int16_t);
        // A sound larger than the whole budget is never cached; it is held alone in uncachedSound.
        if (bytes > kSoundCacheBytes) {
            uncachedSound = std::move(decoded);
            return uncachedSound;
        }
        // Over budget, the cache is cleared as a whole: with 10 MiB held and 8 MiB arriving, only
        // the new 8 MiB remain.
        if (soundBytes + bytes > kSoundCacheBytes) {
            sounds.clear();
            soundBytes = 0;
        }
        soundBytes += bytes;
        return sounds.emplace(index, std::move(decoded)).first->second;
    }

    // Decodes the sounds of an animation's frames before they are due, so
    // that decoding never holds a frame's sound back.
    void prepareSounds(const acs::Animation &animation)
    {
        for (const acs::Frame &frame : animation.frames)
            if (frame.audio != acs::Frame::NoAudio)
                sound(frame.audio);
    }

    // ---- speech, mouth and balloon ----

    void startSpeech()
    {
        // The engine fills the speech stream with PCM and events, and audio plays that same
        // stream; followSpeech then reads how far it has been consumed.
        text = current->info().text;
        speech = std::make_shared<PcmStream>();
        eventCursor = 0;
        phoneme.clear();
        mouth = Mouth::Closed;
        // The voice comes from languageId and the file's voice; the language carried by the
        // request, when set, overrides it.
        SpeechVoice voice = speechVoiceFor(languageId, fileVoice(file.info()));
        if (!current->info().language.isEmpty())
            voice.language = current->info().language;
        engine->speak(text, voice, speech);
        audio->play(speech);
        words = splitWords(text);
        balloonLayout.reset();
        const BalloonStyle style = BalloonStyle::fromWord(q->balloon_.style());
        // The balloon shows only for a visible character with its style on and a text that has
        // words. Without autoPace all words show at once.
        balloonOn = visible && style.on && !words.empty();
        shownWords = style.autoPace ? 0 : int(words.size());
        balloonHideAt = AnimationPlayer::kNever;
        if (!balloonOn)
            hideBalloon();
        else if (shownWords > 0)
            updateBalloon();
    }

    void followSpeech()
    {
        // Heard position is consumed samples minus output latency, so the mouth and words follow
        // what is heard rather than what was handed to the device. eventsUpTo advances eventCursor
        // past events already read.
        const qint64 heard = speech->consumed() - audio->latencySamples();
        int reached = shownWords;
        for (const SpeechEvent &e : speech->eventsUpTo(heard, eventCursor)) {
            if (e.kind == SpeechEvent::Kind::Word)
                reached
                    = std::max(reached, wordAt(words, e.textPosition + std::max(0, e.textLength - 1)) + 1);
            else if (e.kind == SpeechEvent::Kind::Phoneme)
                phoneme = e.phoneme;
        }
        if (balloonOn && reached > shownWords) {
            shownWords = reached;
            updateBalloon();
        }
        // The mouth comes from the sound level at the heard position and the last phoneme; the
        // frame is redrawn only when it changes.
        const Mouth next = mouthFor(speech->levelAt(std::max<qint64>(0, heard)), phoneme);
        if (next != mouth) {
            mouth = next;
            draw();
        }
    }

    void endSpeech(qint64 now)
    {
        mouth = Mouth::Closed;
        draw();
        if (balloonOn) {
            // Words that had not been reached by the end of the speech are shown now.
            if (shownWords < int(words.size())) {
                shownWords = int(words.size());
                updateBalloon();
            }
            // autoHide sets a linger deadline that pump acts on; without it the balloon stays up
            // until hidden by something else.
            if (BalloonStyle::fromWord(q->balloon_.style()).autoHide)
                balloonHideAt = now + kBalloonLingerMs;
        }
        // Off from here on, so later style changes and word events no longer reopen this text's
        // balloon.
        balloonOn = false;
    }

    void updateBalloon()
    {
        const BalloonStyle style = BalloonStyle::fromWord(q->balloon_.style());
        if (!style.on || !visible || shownWords <= 0) {
            hideBalloon();
            return;
        }
        // A style value of 0 for lines or characters per line means the character's own.
        const int lines = style.lines > 0 ? style.lines : look.lines;
        const int chars = style.charsPerLine > 0 ? style.charsPerLine : look.charsPerLine;
        // Wrapped and sized once per text (again only if the style changes
        // the lines), so the balloon keeps its size while the words arrive.
        const std::tuple<int, int, bool> shape { lines, chars, style.sizeToText };
        // Re-wrapped only for a new text (startSpeech resets the layout) or when lines, width or
        // sizeToText change, so the balloon keeps its size while the words arrive.
        if (!balloonLayout || shape != balloonShape) {
            balloonLayout = BalloonLayout::wrap(text, words, chars);
            balloonShape = shape;
            balloon->setText(
                balloonLayout->lines, lines, chars, style.sizeToText, balloonLayout->rightToLeft);
        }
        balloonText = balloonLayout->view(text, words, shownWords, lines);
        // Placed beside the character window's frame on screen.
        balloon->showLines(balloonText, window->frameGeometry());
    }

    void hideBalloon()
    {
        // Also clears the linger deadline, so pump does not hide it again.
        balloonHideAt = AnimationPlayer::kNever;
        balloonText.clear();
        // balloon exists only once attach has run.
        if (balloon && balloon->isVisible())
            balloon->hide();
    }

    AgentCharacter *q { nullptr };
    acs::CharacterFile file;
    QString path;
    std::shared_ptr<AgentClock> clock;
    std::unique_ptr<SpeechEngine> engine;
    std::unique_ptr<AudioOut> audio;
    std::unique_ptr<CharacterWindow> window;
    std::unique_ptr<BalloonWindow> balloon;
    // The window whose control loaded the character (the quiz window).
    QPointer<QWidget> ownerWindow;
    BalloonLook look;
    AnimationPlayer player;
    std::mt19937 rng;
    QTimer timer;

    int languageId { 1033 };
    QString speechLanguage; // for Speak requests; empty: from languageId
    std::int16_t left { 0 };
    std::int16_t top { 0 };
    bool visible { false };

    std::deque<AgentRequestPtr> queue;
    AgentRequestPtr current;
    bool startPosted { false };
    // The script of the current request, or of an idle animation when idleSteps is set.
    std::deque<Step> steps;
    bool idleSteps { false };
    qint64 stepStarted { 0 };
    qint64 idleSince { 0 };
    qint64 nextIdleAt { AnimationPlayer::kNever };
    qint64 wakeAt { kWakeNever };

    QString text;
    std::shared_ptr<PcmStream> speech;
    // Index of the next speech event to read from the stream.
    std::size_t eventCursor { 0 };
    QString phoneme;
    Mouth mouth { Mouth::Closed };
    std::vector<BalloonWord> words;
    int shownWords { 0 };
    bool balloonOn { false };
    QStringList balloonText;
    std::optional<BalloonLayout> balloonLayout;
    // Lines, characters per line and sizeToText of the layout in balloonLayout.
    std::tuple<int, int, bool> balloonShape;
    qint64 balloonHideAt { AnimationPlayer::kNever };

    // Compared by address with the player's shown frame to skip redundant draws.
    const acs::Frame *drawnFrame { nullptr };
    std::optional<acs::MouthType> drawnMouth;
    FrameCache frames;
    QTimer drawLater;
    QElapsedTimer composeClock;
    ComposePacer pacer; // on composeClock
    std::map<std::uint16_t, std::vector<std::int16_t>> sounds;
    // Total bytes held in sounds, kept within kSoundCacheBytes.
    std::size_t soundBytes { 0 };
    std::vector<std::int16_t> uncachedSound;
};

AgentCharacter::AgentCharacter(std::unique_ptr<Impl> impl, QObject *parent)
    : QObject(parent)
    , impl_(std::move(impl))
{
    // attach runs before the style word is set; nothing it calls reads the balloon style.
    impl_->attach(this);
    balloon_.style_ = impl_->file.info().balloonStyleWord();
}

AgentCharacter::~AgentCharacter() = default;

QString AgentCharacter::name() const
{
    return QString::fromStdString(impl_->file.info().name(std::uint16_t(impl_->languageId)));
}

void AgentCharacter::setLanguageId(int languageId)
{
    impl_->languageId = languageId;
}

int AgentCharacter::languageId() const
{
    return impl_->languageId;
}

bool AgentCharacter::setSpeechLanguage(const QString &tag)
{
    // Cleared first, so a tag that cannot be resolved also drops any earlier choice.
    impl_->speechLanguage.clear();
    const QString own = speechLanguageFor(impl_->languageId);
    const QString primary = tag.section(u'-', 0, 0).toLower();
    // An empty tag, or a bare primary subtag equal to the primary of languageId's own language,
    // keeps speech on languageId: with own language "en-x", the tag "en" returns true at once.
    if (tag.isEmpty() || (!tag.contains(u'-') && primary == own.section(u'-', 0, 0)))
        return true;
    const QString language
        = impl_->engine ? speechLanguageForTag(tag, impl_->engine->languages()) : QString();
    if (language.isEmpty())
        return false;
    // A resolved language equal to the character's own is left empty, so speech keeps following
    // languageId.
    if (language != own)
        impl_->speechLanguage = language;
    return true;
}

void AgentCharacter::setLeft(std::int16_t left)
{
    impl_->left = left;
    // Moves the window even while hidden; ShowWindow moves it there again when it shows.
    impl_->window->move(impl_->left, impl_->top);
}

void AgentCharacter::setTop(std::int16_t top)
{
    impl_->top = top;
    impl_->window->move(impl_->left, impl_->top);
}

std::int16_t AgentCharacter::left() const
{
    return impl_->left;
}

std::int16_t AgentCharacter::top() const
{
    return impl_->top;
}

AgentRequestPtr AgentCharacter::show()
{
    return impl_->issue({ AgentRequestInfo::Kind::Show, {} });
}

AgentRequestPtr AgentCharacter::hide()
{
    return impl_->issue({ AgentRequestInfo::Kind::Hide, {} });
}

AgentRequestPtr AgentCharacter::speak(const QString &text)
{
    // The speech language is captured when the request is issued, so a later setSpeechLanguage
    // leaves queued Speak requests as they were.
    return impl_->issue({ AgentRequestInfo::Kind::Speak, text, impl_->speechLanguage });
}

void AgentCharacter::stop()
{
    impl_->stopSpeech();
}

qint64 AgentCharacter::nextWakeMs() const
{
    // The wake time last computed by schedule.
    return impl_->wakeAt;
}

SpeechVoice AgentCharacter::voice() const
{
    return speechVoiceFor(impl_->languageId, fileVoice(impl_->file.info()));
}

AgentBalloon &AgentCharacter::balloon()
{
    return balloon_;
}

bool AgentCharacter::isVisibleNow() const
{
    return impl_->window->isVisible();
}

int AgentCharacter::pendingRequests() const
{
    // Counts the running request along with the queued ones.
    return int(impl_->queue.size()) + (impl_->current ? 1 : 0);
}

QString AgentCharacter::currentAnimation() const
{
    const acs::Animation *a = impl_->player.animation();
    return a ? QString::fromStdString(a->name) : QString();
}

std::size_t AgentCharacter::cachedFrameBytes() const
{
    return impl_->frames.bytes();
}

QWidget *AgentCharacter::characterWindow() const
{
    return impl_->window.get();
}

QWidget *AgentCharacter::balloonWindow() const
{
    return impl_->balloon.get();
}

bool AgentCharacter::isBalloonVisibleNow() const
{
    return impl_->balloon->isVisible();
}

QStringList AgentCharacter::balloonLines() const
{
    // Empty while the balloon is hidden, even if balloonText still holds lines.
    return impl_->balloon->isVisible() ? impl_->balloonText : QStringList();
}

void AgentCharacter::balloonStyleChanged()
{
    // Only turning the balloon off acts at once; other style changes take effect at the next
    // updateBalloon or Speak.
    if (!BalloonStyle::fromWord(balloon_.style()).on) {
        impl_->balloonOn = false;
        impl_->hideBalloon();
    }
}

void AgentBalloon::setStyle(std::uint32_t style)
{
    style_ = style;
    owner_->balloonStyleChanged();
}

// ---- the collection and the control ------------------------------------------

AgentRequestPtr AgentCharacters::load(const QString &id, const QString &path)
{
    // Load completes synchronously: the request is returned already complete, and every failure is
    // thrown as a CharacterFileError.
    auto request = std::make_shared<AgentRequest>(AgentRequestInfo { AgentRequestInfo::Kind::Load, path });
    const auto refuse = [&path](int number, const QString &what, const QString &cause) {
        return CharacterFileError(
            number, QStringLiteral("The character file %1 %2: %3").arg(path, what, cause), cause);
    };
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw refuse(err::FileNotFound, QStringLiteral("cannot be opened"), in.errorString());
    // Never read more than a character file may hold.
    if (in.size() > qint64(acs::limits::MaxFileBytes))
        throw refuse(err::BadCharacterFile, QStringLiteral("cannot be loaded"),
            QStringLiteral("the file has %1 bytes (the limit is %2)")
                .arg(QString::number(in.size()), QString::number(qulonglong(acs::limits::MaxFileBytes))));
    QByteArray bytes;
    // The size check above is made before reading; readAtMost still stops at the limit if the file
    // grows while it is read.
    switch (readAtMost(in, qint64(acs::limits::MaxFileBytes), bytes)) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::TooLarge:
        throw refuse(err::BadCharacterFile, QStringLiteral("cannot be loaded"),
            QStringLiteral("the file has more than %1 bytes (the limit)")
                .arg(QString::number(qulonglong(acs::limits::MaxFileBytes))));
    case ReadOutcome::Failed:
        throw refuse(err::FileNotFound, QStringLiteral("cannot be read"), in.errorString());
    }
    // Every failure before this point has thrown, so a failed load leaves the character already
    // held in place.
    std::optional<acs::CharacterFile> file;
    try {
        file = acs::CharacterFile::fromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    } catch (const std::exception &e) {
        throw refuse(err::BadCharacterFile, QStringLiteral("cannot be loaded"), QString::fromUtf8(e.what()));
    }
    // The control holds one character: whatever was loaded goes first.
    owner_->character_.reset();
    owner_->id_.clear();
    auto impl = std::make_unique<AgentCharacter::Impl>(std::move(*file), path);
    // The balloon and character windows are kept above the top-level window of the control's
    // parent, when that parent is a widget.
    if (auto *widget = qobject_cast<QWidget *>(owner_->parent()))
        impl->ownerWindow = widget->window();
    // No QObject parent: the character's lifetime belongs to character_ alone.
    owner_->character_.reset(new AgentCharacter(std::move(impl), nullptr));
    owner_->id_ = id;
    request->markComplete();
    return request;
}

void AgentCharacters::unload(const QString &id)
{
    // Throws unless a character is loaded under exactly this id.
    if (!find(id))
        throw AppError(err::NoCharacter, QStringLiteral("No character is loaded as %1").arg(id));
    owner_->character_.reset();
    owner_->id_.clear();
}

AgentCharacter *AgentCharacters::item(const QString &id) const
{
    AgentCharacter *character = find(id);
    if (!character)
        throw AppError(err::NoCharacter, QStringLiteral("No character is loaded as %1").arg(id));
    return character;
}

AgentCharacter *AgentCharacters::find(const QString &id) const
{
    // One slot: a character is found only when the id matches the one it was loaded as.
    return owner_->character_ && owner_->id_ == id ? owner_->character_.get() : nullptr;
}

CharacterControl::CharacterControl(QObject *parent)
    : QObject(parent)
{
    // Registered so AgentRequestInfo can travel through queued signal connections.
    qRegisterMetaType<parlova::AgentRequestInfo>();
}

CharacterControl::~CharacterControl() = default;

void CharacterControl::setSpeechEngineFactory(SpeechEngineFactory factory)
{
    // Only characters attached after this call use the new factory; existing ones keep their
    // engine.
    speechFactory() = std::move(factory);
}

void CharacterControl::setAudioOutFactory(AudioOutFactory factory)
{
    audioFactory() = std::move(factory);
}

} // namespace parlova
