// A long run: the quiz window on the demo bank with Show Answers ticked,
// auto-next ticking 10,000 times on a simulated clock (every tick is 30
// seconds of the character's time), each question and answer spoken through
// the real character control with the silent sink. The speech engine is a
// fast fake one, so that the run takes seconds and not days. The character's
// queue must stay bounded and resident memory must not grow with the ticks.

#include "app/application.h"
#include "character/character_control.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <unistd.h>
#include <utility>

using namespace parlova;
using namespace parlova::testing;

namespace {

// Under AddressSanitizer every step costs several times as much, and freed
// memory waits in its quarantine, so resident memory says nothing about
// leaks there: the sanitizer build runs a fifth of the ticks for its own
// checks and leaves the memory bound to the normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTicks = 2000;
constexpr bool kMeasureMemory = false;
#else
constexpr int kTicks = 10000;
constexpr bool kMeasureMemory = true;
#endif
constexpr int kWarmUpTicks = 500;
constexpr qint64 kTickMs = 30000;
constexpr qint64 kStepMs = 1000;

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Speech as the fake engine of the other tests times it (a sound of
// FakeSpeechEngine::kWordMs per word with its word event, then a gap), made
// as a square wave in one piece, which costs next to nothing; the texts go
// to a log that the run empties as it goes (a log of 20,000 texts would be
// growth of the test's own).
class SoakSpeechEngine final : public SpeechEngine {
public:
    explicit SoakSpeechEngine(std::shared_ptr<SpeechLog> log)
        : log_(std::move(log))
    {
    }

    void speak(const QString &text, const SpeechVoice &, std::shared_ptr<PcmStream> out) override
    {
        {
            std::lock_guard lock(log_->mutex);
            log_->texts.append(text);
        }
        constexpr qint64 word = kSampleRate * FakeSpeechEngine::kWordMs / 1000;
        constexpr qint64 gap = kSampleRate * FakeSpeechEngine::kGapMs / 1000;
        samples_.clear();
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        qsizetype at = 0;
        for (const QString &w : words) {
            at = text.indexOf(w, at);
            SpeechEvent event;
            event.kind = SpeechEvent::Kind::Word;
            event.sample = qint64(samples_.size());
            event.textPosition = int(at);
            event.textLength = int(w.size());
            out->addEvent(event);
            at += w.size();
            for (qint64 k = 0; k < word; ++k)
                samples_.push_back((k / 25) % 2 ? std::int16_t(6000) : std::int16_t(-6000));
            samples_.resize(samples_.size() + std::size_t(gap), 0);
        }
        out->push(samples_.data(), samples_.size());
        out->finish();
    }
    void stop() override { }

private:
    std::shared_ptr<SpeechLog> log_;
    std::vector<std::int16_t> samples_;
};

// That engine and the silent sink on a manual clock, as ScopedFakeAgent
// installs the fake one.
class SoakAgent {
public:
    SoakAgent()
    {
        setDefaultAgentClock(clock);
        auto log = log_;
        CharacterControl::setSpeechEngineFactory([log] { return std::make_unique<SoakSpeechEngine>(log); });
        auto c = clock;
        CharacterControl::setAudioOutFactory([c] { return std::make_unique<SilentAudioOut>(c); });
    }
    ~SoakAgent()
    {
        CharacterControl::setSpeechEngineFactory(nullptr);
        CharacterControl::setAudioOutFactory(nullptr);
        setDefaultAgentClock(nullptr);
    }
    SoakAgent(const SoakAgent &) = delete;
    SoakAgent &operator=(const SoakAgent &) = delete;

    void advance(qint64 ms)
    {
        QCoreApplication::processEvents();
        clock->advance(ms);
        QCoreApplication::processEvents();
    }
    bool runUntilDone(AgentCharacter *character)
    {
        for (qint64 t = 0; t < 600000; t += 10) {
            QCoreApplication::processEvents();
            if (character->pendingRequests() == 0)
                return true;
            advance(10);
        }
        return false;
    }
    // The texts spoken since the last call.
    QStringList takeSpoken()
    {
        std::lock_guard lock(log_->mutex);
        log_->voices.clear();
        return std::exchange(log_->texts, {});
    }

    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>() };

private:
    std::shared_ptr<SpeechLog> log_ { std::make_shared<SpeechLog>() };
};

} // namespace

class tst_soak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("PARLOVA_DB_PASSWORD");
        setProgramFolder(qEnvironmentVariable("PARLOVA_PROGRAM_DIR"));
        QVERIFY2(QFileInfo::exists(programFolder() + QStringLiteral("/msagent/chars/Parla.acs")),
            "the program folder is not built");
    }

    void autoNextRunsFlat()
    {
        SoakAgent agent;
        ScopedMessageLog messages;
        ScopedFileDialogScript dialog;
        ScopedSystemDirectory systemDir(programFolder());
        dialog.choose(programFolder() + QStringLiteral("/msagent/chars/Parla.acs"));
        registerWindows();

        QPointer<QuizWindow> quiz
            = qobject_cast<QuizWindow *>(WindowRegistry::instance().open(QStringLiteral("quiz")));
        QVERIFY(quiz);
        AgentCharacter *character = quiz->character();
        QVERIFY(character);
        quiz->onSectionButtonClicked(0);
        QTest::mouseClick(quiz->showAnswersBox, Qt::LeftButton);
        QVERIFY(quiz->showAnswersBox->isChecked());
        QVERIFY(agent.runUntilDone(character));

        QVERIFY(agent.takeSpoken().size() >= 2);

        int busiestTickStart = 0;
        qint64 residentAfterWarmUp = 0;
        qsizetype spoken = 0;
        for (int tick = 1; tick <= kTicks; ++tick) {
            busiestTickStart = std::max(busiestTickStart, character->pendingRequests());
            quiz->onAutoNextTimeout();
            // Thirty seconds of the character's time: in steps while it
            // speaks, then the rest of the period at once.
            qint64 elapsed = 0;
            while (elapsed < kTickMs && character->pendingRequests() > 0) {
                agent.advance(kStepMs);
                elapsed += kStepMs;
            }
            if (elapsed < kTickMs)
                agent.advance(kTickMs - elapsed);
            // The question (or the wrap-round line) and the answer.
            const QStringList said = agent.takeSpoken();
            QCOMPARE(said.size(), 2);
            QCOMPARE(said.back(), quiz->answerText->toPlainText());
            spoken += said.size();
            if (tick == kWarmUpTicks)
                residentAfterWarmUp = residentBytes();
        }
        const qint64 growth = residentBytes() - residentAfterWarmUp;

        // Every tick's speech fits its period: the queue never builds up.
        QCOMPARE(busiestTickStart, 0);
        QVERIFY(agent.runUntilDone(character));
        QStringList shown;
        for (const ShownMessage &m : messages.messages)
            shown << m.text;
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
        // The last tick wrapped round or moved on as the count says:
        // From question 1 of 40, n ticks stand on question 1 + n mod 40.
        QCOMPARE(quiz->questionNumber->text(), QString::number(1 + kTicks % 40));
        QCOMPARE(spoken, qsizetype(2 * kTicks));

        // Reported beside the test's own output (the offscreen platform's
        // warnings can use up what Qt Test prints).
        std::fprintf(stderr, "tst_soak: resident memory growth over ticks %d-%d: %lld KB\n", kWarmUpTicks,
            kTicks, growth / 1024);
        if (kMeasureMemory)
            QVERIFY2(
                growth < 16 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 KB").arg(growth / 1024)));
        WindowRegistry::instance().closeAll();
    }
};

QTEST_MAIN(tst_soak)
#include "tst_soak.moc"
