/*
 * Maps Windows language ids, character-file voice fields and IETF tags to espeak-ng voice
 * settings, and runs all espeak-ng synthesis on one program-wide worker thread.
 * EspeakEngine::speak queues an EspeakJob (text, voice, output stream, cancel flag) with the
 * EspeakWorker singleton. The worker pops jobs in order, applies the voice and calls espeak_Synth,
 * whose static callback turns word, phoneme and sentence events and samples into PcmStream calls.
 * A job's stream is finished after it is taken, whether it was synthesised, skipped or cancelled.
 * languages() blocks until the worker has listed espeak-ng's voices at start-up.
 */
#include "character/speech_engine.h"

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace parlova {

QString speechLanguageFor(int languageId)
{
    struct Entry {
        int primary;
        const char *name;
    };
    // Primary language ids (low ten bits of a Windows language id).
    static constexpr Entry table[] = {
        { 0x01, "ar" },
        { 0x04, "cmn" },
        { 0x05, "cs" },
        { 0x06, "da" },
        { 0x07, "de" },
        { 0x08, "el" },
        { 0x0A, "es" },
        { 0x0B, "fi" },
        { 0x0C, "fr" },
        { 0x0D, "he" },
        { 0x0E, "hu" },
        { 0x10, "it" },
        { 0x11, "ja" },
        { 0x12, "ko" },
        { 0x13, "nl" },
        { 0x14, "nb" },
        { 0x15, "pl" },
        { 0x16, "pt" },
        { 0x19, "ru" },
        { 0x1D, "sv" },
        { 0x1F, "tr" },
    };
    // These two ids are checked before the table because their primary part alone would map
    // elsewhere: 0x0809 & 0x3FF is 0x09, absent from the table, which would give en-us; 0x0416 &
    // 0x3FF is 0x16, which would give plain pt.
    if (languageId == 0x0809)
        return QStringLiteral("en-gb");
    if (languageId == 0x0416)
        return QStringLiteral("pt-br");
    // Keeps the low ten bits, so 0x0407 and 0x0C07 both reduce to 0x07 and give de.
    const int primary = languageId & 0x3FF;
    for (const Entry &e : table)
        if (e.primary == primary)
            return QString::fromLatin1(e.name);
    // Any primary id not in the table, 0 included, falls back to US English.
    return QStringLiteral("en-us");
}

SpeechVoice speechVoiceFor(int languageId, const FileVoice &file)
{
    SpeechVoice voice;
    voice.language = speechLanguageFor(languageId);
    // Without voice data from the file, gender, speed and pitch keep SpeechVoice's defaults; only
    // the language is set.
    if (!file.present)
        return voice;
    // Gender values other than 1 or 2 become 0, so the pitch reference below treats them as male.
    voice.gender = file.gender == 1 || file.gender == 2 ? file.gender : 0;
    if (file.wordsPerMinute > 0)
        voice.wordsPerMinute = std::clamp(file.wordsPerMinute, 80, 450);
    if (file.pitchHz > 0) {
        // The file gives the base pitch in Hz; espeak-ng's 50 is its voice's
        // own, about 118 Hz for a man's voice and 200 Hz for a woman's.
        const double reference = voice.gender == 1 ? 200.0 : 118.0;
        // The +0.5 rounds before truncation. Example: a female voice at 240 Hz gives 50 * 240 /
        // 200 + 0.5 = 60.5, so 60; any other voice at 59 Hz gives 50 * 59 / 118 + 0.5 = 25.5, so
        // 25. Results are held within 0..100.
        voice.pitch = std::clamp(int(50.0 * file.pitchHz / reference + 0.5), 0, 100);
    }
    return voice;
}

QString speechLanguageForTag(const QString &tag, const QStringList &available)
{
    const QString lower = tag.trimmed().toLower();
    if (lower.isEmpty())
        return {};
    // The text before the first hyphen; a tag with no hyphen is its own primary, so "de-at" gives
    // "de" and "fr" gives "fr".
    QString primary = lower.section(u'-', 0, 0);
    // Tags whose espeak-ng names differ.
    if (primary == QLatin1String("zh"))
        primary = QStringLiteral("cmn");
    else if (primary == QLatin1String("no"))
        primary = QStringLiteral("nb");
    else if (primary == QLatin1String("iw"))
        primary = QStringLiteral("he");
    // The whole lower-cased tag is tried before the renamed primary: "zh-TW" tries "zh-tw", then
    // "cmn".
    for (const QString &candidate : { lower, primary })
        if (available.contains(candidate))
            return candidate;
    // Last resort: the first listed language that starts with the primary and a hyphen, in the
    // order of `available`.
    for (const QString &language : available)
        if (language.startsWith(primary + u'-'))
            return language;
    return {};
}

namespace {

// One queued synthesis. The cancel flag is shared with the EspeakEngine that queued it, so its
// stop() reaches jobs still queued and the one running.
struct EspeakJob {
    QString text;
    SpeechVoice voice;
    std::shared_ptr<PcmStream> out;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// espeak-ng keeps global state, so one thread owns it for the whole program
// and synthesises one text after another.
class EspeakWorker {
public:
    // A function-local static, built on the first call and shared by every engine; C++ makes its
    // construction happen once even when threads race.
    static EspeakWorker &instance()
    {
        static EspeakWorker worker;
        return worker;
    }

    // Notifies after the lock is released, so the woken worker does not block on the mutex at
    // once.
    void submit(EspeakJob job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    // thread_ is the last member declared, so every other member is initialised before run()
    // starts on the new thread.
    EspeakWorker()
        : thread_([this] { run(); })
    {
    }
    // Flags every queued job and the running one as cancelled before joining, so a callback held
    // back by the backlog wait returns and the loop reaches its quit check.
    ~EspeakWorker()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            for (auto &job : jobs_)
                job.cancelled->store(true);
            if (current_)
                current_->cancelled->store(true);
        }
        wake_.notify_one();
        thread_.join();
    }

    void run()
    {
        // Synchronous output: espeak_Synth returns only after all audio has gone through the
        // callback, here in buffers of 20 ms. The result is the output sample rate, or negative on
        // failure.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr,
            espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
        const bool ready = rate > 0;
        if (!ready) {
            qWarning("espeak-ng could not start; the character speaks silently");
        } else {
            espeak_SetSynthCallback(&EspeakWorker::callback);
            listLanguages();
            // Load the usual voice now, while the character is being shown,
            // rather than when its first words are due.
            setVoice(SpeechVoice {});
        }
        // The real rate turns event times in ms into sample positions in the callback.
        sampleRate_ = rate;
        {
            std::lock_guard lock(mutex_);
            // Set also when espeak-ng failed, so languages() never waits forever and then returns
            // an empty list.
            listed_ = true;
        }
        listedCv_.notify_all();
        for (;;) {
            EspeakJob job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
                if (quit_)
                    break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // Lets the destructor cancel the running job. It points at the local `job` and is
                // cleared under the lock before that object goes out of scope.
                current_ = &job;
            }
            // A cancelled job, or any job when espeak-ng did not start, skips synthesis yet still
            // has its stream finished, as SpeechEngine::speak promises.
            if (ready && !job.cancelled->load())
                synthesise(job);
            job.out->finish();
            std::lock_guard lock(mutex_);
            current_ = nullptr;
        }
        if (ready)
            espeak_Terminate();
    }

    // Each voice names its languages as a priority byte, then the name and
    // a NUL; a zero priority ends the list.
    void listLanguages()
    {
        QStringList found;
        const espeak_VOICE **voices = espeak_ListVoices(nullptr);
        for (int v = 0; voices && voices[v]; ++v) {
            const char *p = voices[v]->languages;
            while (p && *p) {
                const char *name = p + 1;
                const QString language = QString::fromLatin1(name).toLower();
                // Several voices share a language; each is kept once, in the order first seen.
                if (!language.isEmpty() && !found.contains(language))
                    found << language;
                // Steps past the priority byte, the name and its NUL to the next entry's priority
                // byte.
                p = name + std::strlen(name) + 1;
            }
        }
        std::lock_guard lock(mutex_);
        languages_ = found;
    }

public:
    QStringList languages()
    {
        std::unique_lock lock(mutex_);
        // Blocks callers that come before run() has listed the voices.
        listedCv_.wait(lock, [this] { return listed_; });
        return languages_;
    }

private:
    void setVoice(const SpeechVoice &voice)
    {
        // voice_ starts with -1 fields, so the first call always applies, and repeated jobs with
        // the same voice cost no espeak-ng calls.
        if (voice == voice_)
            return;
        QByteArray name = voice.language.toLatin1();
        // A female voice gets espeak-ng's "+f3" variant appended to the language name.
        if (voice.gender == 1)
            name += "+f3";
        // An unknown name falls back to en-us; voice_ still records the requested voice, so an
        // identical later request is not retried.
        if (espeak_SetVoiceByName(name.constData()) != EE_OK)
            espeak_SetVoiceByName("en-us");
        espeak_SetParameter(espeakRATE, voice.wordsPerMinute, 0);
        espeak_SetParameter(espeakPITCH, voice.pitch, 0);
        voice_ = voice;
    }

    void synthesise(EspeakJob &job)
    {
        setVoice(job.voice);
        const QByteArray utf8 = job.text.toUtf8();
        // espeak-ng reports text positions in characters (code points),
        // counted from 1; keep where each one starts in the QString.
        utf16Of_.clear();
        // Entry k is the QString index where code point k starts; a surrogate pair takes one
        // entry. Example: "a😀b" gives 0, 1, 3, and the end marker 4 below.
        for (int i = 0; i < job.text.size(); ++i) {
            utf16Of_.push_back(i);
            if (job.text.at(i).isHighSurrogate() && i + 1 < job.text.size())
                ++i;
        }
        utf16Of_.push_back(int(job.text.size()));
        textSize_ = int(job.text.size());
        // The static callback finds the job here; valid only while espeak_Synth runs, which in
        // synchronous mode covers every callback for this text.
        job_ = &job;
        // The length counts the terminating NUL; synthesis starts at character position 0 of the
        // text.
        espeak_Synth(utf8.constData(), std::size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
            espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
        job_ = nullptr;
    }

    int utf16Index(int codePoint) const
    {
        // A negative position maps to 0 and one past the table to the text's end, so odd event
        // positions never index out of range.
        if (codePoint < 0)
            return 0;
        if (std::size_t(codePoint) >= utf16Of_.size())
            return textSize_;
        return utf16Of_[std::size_t(codePoint)];
    }

    static int callback(short *wav, int count, espeak_EVENT *events)
    {
        EspeakWorker &self = instance();
        EspeakJob *job = self.job_;
        // Returning 1 tells espeak-ng to abandon the synthesis; 0 lets it go on.
        if (!job)
            return 1;
        if (job->cancelled->load())
            return 1;
        for (espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            SpeechEvent event;
            // audio_position is in ms; e.g. 250 ms at 22050 Hz is sample 250 * 22050 / 1000 =
            // 5512.
            event.sample = qint64(e->audio_position) * self.sampleRate_ / 1000;
            if (e->type == espeakEVENT_WORD) {
                event.kind = SpeechEvent::Kind::Word;
                // text_position counts code points from 1 and length counts code points, so both
                // ends go through utf16Index. With "a😀b", a word at position 2 of length 1 gives
                // begin utf16Of_[1] = 1, end utf16Of_[2] = 3, length 2.
                const int begin = self.utf16Index(e->text_position - 1);
                event.textPosition = begin;
                event.textLength = self.utf16Index(e->text_position - 1 + e->length) - begin;
            } else if (e->type == espeakEVENT_PHONEME) {
                event.kind = SpeechEvent::Kind::Phoneme;
                // The phoneme name sits in an 8-byte field that need not end in a NUL, so its
                // length is bounded by 8.
                event.phoneme = QString::fromLatin1(e->id.string, int(qstrnlen(e->id.string, 8)));
            } else if (e->type == espeakEVENT_SENTENCE) {
                event.kind = SpeechEvent::Kind::Sentence;
            } else {
                continue;
            }
            job->out->addEvent(event);
        }
        if (wav && count > 0)
            job->out->push(reinterpret_cast<const std::int16_t *>(wav), std::size_t(count));
        // espeak-ng synthesises far faster than the speech is heard; hold it
        // back while many seconds wait unheard, so that a long text never
        // sits whole in memory. A stream nobody reads any more (its holder let
        // it go) or a cancelled job stops the wait.
        while (job->out->backlog() > kMaxBacklog && !job->cancelled->load() && job->out.use_count() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Cancellation during the backlog wait stops synthesis at this buffer.
        return job->cancelled->load() ? 1 : 0;
    }

    // 20 seconds' worth of samples at the output rate.
    static constexpr qint64 kMaxBacklog = qint64(kSampleRate) * 20;

    // Guards jobs_, current_, quit_, listed_ and languages_, all shared between callers and the
    // worker thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<EspeakJob> jobs_;
    EspeakJob *current_ { nullptr };
    bool quit_ { false };
    std::condition_variable listedCv_;
    bool listed_ { false };
    QStringList languages_;
    // Owned by the worker thread alone.
    EspeakJob *job_ { nullptr };
    int sampleRate_ { kSampleRate };
    SpeechVoice voice_ { QString(), -1, -1, -1 };
    std::vector<int> utf16Of_;
    int textSize_ { 0 };
    std::thread thread_;
};

class EspeakEngine final : public SpeechEngine {
public:
    ~EspeakEngine() override { stop(); }

    void speak(const QString &text, const SpeechVoice &voice, std::shared_ptr<PcmStream> out) override
    {
        // The job takes the engine's flag as it is now; stop() swaps in a new flag, so jobs
        // submitted after stop() still run.
        EspeakWorker::instance().submit({ text, voice, std::move(out), cancelled_ });
    }

    QStringList languages() const override { return EspeakWorker::instance().languages(); }

    void stop() override
    {
        // Cancels every job already submitted by this engine, queued or running; the next line
        // gives later jobs a fresh flag.
        cancelled_->store(true);
        cancelled_ = std::make_shared<std::atomic<bool>>(false);
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ { std::make_shared<std::atomic<bool>>(false) };
};

} // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::createEspeak()
{
    // Starts the speech thread (and espeak-ng with it) if it is not running yet.
    EspeakWorker::instance();
    // Each engine holds only a cancel flag; the worker and espeak-ng stay shared.
    return std::make_unique<EspeakEngine>();
}

} // namespace parlova
