// The speaking-character control: requests in order, loading, placement,
// the states each request plays, the balloon and the mouth, all on a manual
// clock with the fake speech engine and the silent audio output.

#include "character/character_control.h"
#include "character/wav_decode.h"
#include "support/fake_speech.h"
#include "support/test_character.h"

#include <QBitmap>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace parlova;

// Each test builds its own fake agent and CharacterControl on a manual clock, so timing, spoken
// texts and mixed samples start from zero in every test; only the character file on disk is
// shared.
class TestCharacterControl : public QObject {
    Q_OBJECT

private:
    // Holds the standard character and every file the tests write; it lives as long as the test
    // object, so the paths stay valid across all test functions.
    QTemporaryDir dir_;
    // Set once in initTestCase, which runs before every data function and test, so loadErrors_data
    // can already read the good file here.
    QString path_;

    // Members are built in declaration order and destroyed in reverse, so the fake agent is in
    // place before the CharacterControl is constructed and outlives it.
    struct Loaded {
        testing::ScopedFakeAgent fake;
        CharacterControl agent;
        // Set by the constructor; item() throws AppError for an ID that is not loaded (see
        // oneCharacterUnderOneId), so a Loaded that finished constructing has a character here.
        AgentCharacter *character { nullptr };
        explicit Loaded(const QString &path)
        {
            // load() throws AppError on a missing or bad file, so a Loaded built on such a path
            // never finishes constructing.
            agent.characters().load(QStringLiteral("CharacterID"), path);
            character = agent.characters().item(QStringLiteral("CharacterID"));
        }
    };

    // The colour at the mouth of the character's window now.
    static QRgb mouthPixel(AgentCharacter *c, int row)
    {
        // grab() renders the window as it is now, so the pixel reflects whichever frame and mouth
        // overlay the last clock advance produced.
        auto *w = c->characterWindow();
        const QImage frame = w->grab().toImage();
        // The column is fixed at the test character's mouth; callers pick the row, kMouthTop + 2
        // lying inside the wide-open mouth bar and kMouthTop at its top edge.
        return frame.pixel(testing::kMouthX, row);
    }

private slots:
    // Runs once before all other slots, so every test, and every data function, finds the
    // character file already written.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Tests needing a different character save their own file into the same directory instead
        // of changing this one.
        path_ = testing::writeTestCharacter(dir_.path());
    }

    void requestsRunInTheOrderIssued()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        QStringList finished;
        // The request kind is turned into a name by its position in this array; Show and Hide
        // carry empty text, which is why their entries read "Show " with a trailing space.
        connect(c, &AgentCharacter::requestFinished, c, [&](const AgentRequestInfo &info) {
            const char *kinds[] = { "Load", "Show", "Hide", "Speak" };
            finished << QString::fromLatin1(kinds[int(info.kind)]) + QLatin1Char(' ') + info.text;
        });

        // Seven requests in a row: two speeches, a hide, a speech issued while hidden, then a show
        // and a last speech.
        const QList<AgentRequestPtr> requests { c->show(), c->speak("Section (A)"),
            c->speak("What is a vector?"), c->hide(), c->speak("Heard while hidden"), c->show(),
            c->speak("Back again") };
        // Every request returns at once, before anything ran.
        QCOMPARE(c->pendingRequests(), 7);
        // Nothing runs until the fake clock is advanced, so the character is not yet visible and
        // the engine has been given no text.
        QVERIFY(!c->isVisibleNow());
        QVERIFY(t.fake.spoken().isEmpty());
        for (const auto &r : requests)
            QVERIFY(!r->isComplete());

        // The result is checked so that a queue that never drains fails here rather than at the
        // comparisons below.
        QVERIFY(t.fake.runUntilDone(c));
        // The speech issued after Hide still runs, in its turn, between the Hide and the next
        // Show; hiding does not drop queued speech.
        QCOMPARE(finished,
            (QStringList { "Show ", "Speak Section (A)", "Speak What is a vector?", "Hide ",
                "Speak Heard while hidden", "Show ", "Speak Back again" }));
        QCOMPARE(t.fake.spoken(),
            (QStringList { "Section (A)", "What is a vector?", "Heard while hidden", "Back again" }));
        for (const auto &r : requests)
            QVERIFY(r->isComplete());
        // The last Show ran after the Hide, so the character ends visible.
        QVERIFY(c->isVisibleNow());
    }

    void speechWaitsForTheSpeechAheadOfIt()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->speak("one two three");
        c->speak("four");
        // advance(0) lets the first queued request start without moving time.
        t.fake.advance(0);
        QCOMPARE(t.fake.spoken(), QStringList { "one two three" });
        // Three fake words take 3 x 180 ms; the second text starts only then.
        t.fake.advance(400);
        // At 400 ms the first text, worth 540 ms, is still speaking, so the second has not reached
        // the engine.
        QCOMPARE(t.fake.spoken(), QStringList { "one two three" });
        QVERIFY(t.fake.runUntilDone(c));
        QCOMPARE(t.fake.spoken(), (QStringList { "one two three", "four" }));
    }

    void loadErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("cause");
        // A null QByteArray means no file is written at all, unlike the empty but non-null
        // QByteArray("") of the next row, which writes a zero-length file.
        QTest::newRow("missing file") << QByteArray() << err::FileNotFound << QString();
        QTest::newRow("empty file") << QByteArray("") << err::BadCharacterFile << "empty";
        // The explicit length of 30 keeps exactly the bytes of the literal, without its
        // terminator.
        QTest::newRow("not a character") << QByteArray("GIF89a not a character at all", 30)
                                         << err::BadCharacterFile << "not a character file";
        QFile good(path_);
        QVERIFY(good.open(QIODevice::ReadOnly));
        // Half of a valid file; the cause is an empty QString, and contains() of an empty string
        // is true, so for this row only the error number and path are checked.
        QTest::newRow("cut short") << good.read(good.size() / 2) << err::BadCharacterFile << QString();
    }

    void loadErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        QFETCH(QString, cause);
        // The data tag makes a separate file per row; for "missing file" this path is never
        // created.
        const QString path = dir_.filePath(QStringLiteral("bad-%1.acs").arg(QTest::currentDataTag()));
        if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        testing::ScopedFakeAgent fake;
        CharacterControl agent;
        // A character loaded before stays only if the load never got going;
        // here there is none, and after the failure there is still none.
        try {
            // QFAIL below is reached only if load() returns normally instead of throwing.
            agent.characters().load(QStringLiteral("CharacterID"), path);
            QFAIL("Load accepted a bad file");
        } catch (const AppError &e) {
            QCOMPARE(e.number(), number);
            // The message must name the file the user asked for, besides the cause.
            QVERIFY2(e.description().contains(path), qPrintable(e.description()));
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
        }
        // find() returns nothing rather than throwing, so it can check the ID is still empty after
        // the failure.
        QVERIFY(!agent.characters().find(QStringLiteral("CharacterID")));
    }

    void oneCharacterUnderOneId()
    {
        testing::ScopedFakeAgent fake;
        CharacterControl agent;
        // Before any load, both unload() and item() throw for an unknown ID.
        QVERIFY_THROWS_EXCEPTION(AppError, agent.characters().unload(QStringLiteral("CharacterID")));
        QVERIFY_THROWS_EXCEPTION(AppError, agent.characters().item(QStringLiteral("CharacterID")));

        agent.characters().load(QStringLiteral("First"), path_);
        // Loading under a second ID removes the character under the first, as the next check
        // shows: one character is kept at a time.
        agent.characters().load(QStringLiteral("CharacterID"), path_);
        QVERIFY(!agent.characters().find(QStringLiteral("First")));
        AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
        QCOMPARE(c->name(), QStringLiteral("Parla"));
        // The name follows the language ID: 0x0407 picks the file's "Parla DE" name.
        c->setLanguageId(0x0407);
        QCOMPARE(c->name(), QStringLiteral("Parla DE"));
        c->setLanguageId(0x0411); // no Japanese name: falls back
        QCOMPARE(c->name(), QStringLiteral("Parla"));

        // "First" was already removed by the second load, so unloading it throws, and the loaded
        // character is left untouched.
        QVERIFY_THROWS_EXCEPTION(AppError, agent.characters().unload(QStringLiteral("First")));
        QVERIFY(agent.characters().find(QStringLiteral("CharacterID")));
        agent.characters().unload(QStringLiteral("CharacterID"));
        QVERIFY(!agent.characters().find(QStringLiteral("CharacterID")));
    }

    void unloadWhileSpeakingStopsCleanly()
    {
        Loaded t(path_);
        t.character->show();
        t.character->speak("a long text that is still being spoken");
        // 300 ms in, the long text is still being spoken when the character is unloaded.
        t.fake.advance(300);
        t.agent.characters().unload(QStringLiteral("CharacterID"));
        // Moving the clock on afterwards gives any timer left from the speech its turn; the test
        // passes only if nothing fails then.
        t.fake.advance(1000);
        QVERIFY(!t.agent.characters().find(QStringLiteral("CharacterID")));
    }

    void windowIsAShapedToolWindowAtLeftTop_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("inside the screen") << 310 << 100;
        // Negative coordinates, partly off the screen.
        QTest::newRow("off the top left") << -20 << -7;
    }

    void windowIsAShapedToolWindowAtLeftTop()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->setLeft(std::int16_t(left));
        c->setTop(std::int16_t(top));
        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        QWidget *w = c->characterWindow();
        QVERIFY(c->isVisibleNow());
        // The window lands exactly at the requested left and top, even off the screen's top left.
        QCOMPARE(w->pos(), QPoint(left, top));
        QCOMPARE(c->left(), left);
        QCOMPARE(c->top(), top);
        // The window is the size of one face image, kFaceSize square.
        QCOMPARE(w->size(), QSize(testing::kFaceSize, testing::kFaceSize));
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        // Above its owner only (a transient tool window), never above
        // every window: a window the user opens comes over it.
        QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        // With WA_QuitOnClose cleared, closing the character's window does not count towards
        // quitting the application.
        QVERIFY(!w->testAttribute(Qt::WA_QuitOnClose));
        // Shaped to the face: the centre is in, the transparent corner out.
        QVERIFY(w->mask().contains(QPoint(16, 16)));
        QVERIFY(!w->mask().contains(QPoint(0, 0)));

        // Moving a shown character moves its window.
        c->setLeft(std::int16_t(left + 5));
        QCOMPARE(w->pos(), QPoint(left + 5, top));
    }

    void userDragsTheCharacter()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->setLeft(100);
        c->setTop(80);
        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        QWidget *w = c->characterWindow();
        // Pressing at (10,10) and releasing at (30,25) is a drag of 20 across and 15 down, so the
        // window goes from (100,80) to (120,95).
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(w, QPoint(30, 25));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(30, 25));
        QCOMPARE(w->pos(), QPoint(120, 95));
        // Left and top report the dragged position, not the one last set.
        QCOMPARE(c->left(), 120);
        QCOMPARE(c->top(), 95);
    }

    void eachRequestPlaysItsState()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        QStringList played;
        // Records the name of each animation as it starts, in order.
        connect(c, &AgentCharacter::animationStarted, c, [&](const QString &name) { played << name; });

        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        // Show plays the showing animation and then settles into the rest pose.
        QCOMPARE(played, (QStringList { "Show", "RestPose" }));
        QVERIFY(c->isVisibleNow());

        played.clear();
        c->speak("Hello");
        QVERIFY(t.fake.runUntilDone(c));
        QCOMPARE(played, QStringList { "RestPose" });

        // Resting, then idling: level 1 after a few seconds, level 2 later.
        played.clear();
        // After six seconds at rest the first idle animation to play is Blink.
        t.fake.advance(6000);
        QCOMPARE(played.value(0), QStringLiteral("Blink"));
        // Forty more seconds, in one-second steps; by then the later idle level must have played
        // Yawn.
        for (int i = 0; i < 40; ++i)
            t.fake.advance(1000);
        QVERIFY2(played.contains(QStringLiteral("Yawn")), qPrintable(played.join(',')));

        played.clear();
        c->hide();
        QVERIFY(t.fake.runUntilDone(c));
        QCOMPARE(played, QStringList { "Hide" });
        QVERIFY(!c->isVisibleNow());

        // Hidden: no idling, and Hide again plays nothing.
        played.clear();
        t.fake.advance(60000);
        // A second Hide on a hidden character completes without playing an animation.
        c->hide();
        QVERIFY(t.fake.runUntilDone(c));
        QVERIFY(played.isEmpty());
    }

    void showTakesTheShowingAnimationsTime()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        auto show = c->show();
        // advance(0) shows the first frame at once.
        t.fake.advance(0);
        QVERIFY(c->isVisibleNow()); // visible from the first frame
        t.fake.advance(250);
        // The Show request completes only once the showing animation's time has passed: not at 250
        // ms, but by 310 ms.
        QVERIFY(!show->isComplete());
        t.fake.advance(60);
        QVERIFY(show->isComplete());
        QCOMPARE(c->currentAnimation(), QStringLiteral("RestPose"));
        // The first frame's sound (2205 samples at 11025 Hz) played with it.
        QCOMPARE(t.fake.audio()->samplesMixed(), 4410);
    }

    // A frame's sound starts with its frame; when the clock has moved past
    // the frame's time before the frame is shown (a busy window thread, or
    // several frames passed at once), the sound starts where it would be by
    // now, so it stays in step with the pictures.
    void frameSoundsInStepWithTheirFrame_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<int>("lateMs");
        // Wraps the bytes a helper built into a QByteArray so they can travel as a test column.
        const auto bytes = [](const std::vector<std::uint8_t> &v) {
            return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
        };
        const QByteArray pcm8 = bytes(testing::pcmWav(8, 11025, 11025));
        const QByteArray pcm16 = bytes(testing::pcmWav(16, 22050, 22050));
        const QByteArray adpcm = bytes(testing::adpcmWav(22050, 40));
        const QByteArray adpcm11 = bytes(testing::adpcmWav(11025, 20));
        // The sound is on the second frame, due 100 ms after Show.
        QTest::newRow("PCM 8-bit 11025 Hz, on time") << pcm8 << 10 << 0;
        // A step of 250 ms jumps the clock straight past the frame due at 100 ms, so the frame is
        // shown 150 ms late; a step of 10 ms reaches it on time.
        QTest::newRow("PCM 8-bit 11025 Hz, 150 ms late") << pcm8 << 250 << 150;
        QTest::newRow("PCM 16-bit 22050 Hz, on time") << pcm16 << 10 << 0;
        QTest::newRow("PCM 16-bit 22050 Hz, 150 ms late") << pcm16 << 250 << 150;
        QTest::newRow("ADPCM 22050 Hz, on time") << adpcm << 10 << 0;
        QTest::newRow("ADPCM 22050 Hz, 150 ms late") << adpcm << 250 << 150;
        QTest::newRow("ADPCM 11025 Hz, 150 ms late") << adpcm11 << 250 << 150;
    }

    void frameSoundsInStepWithTheirFrame()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, stepMs);
        QFETCH(int, lateMs);
        const std::vector<std::uint8_t> sound(wav.begin(), wav.end());
        const std::vector<std::int16_t> decoded = decodeWav(sound);
        // The sound must outlast the 200 ms window the test listens to, so the expected stretch
        // never runs past its end.
        QVERIFY(decoded.size() > std::size_t(kSampleRate / 2));

        acs::CharacterWriter w = testing::testCharacterWriter();
        // The returned handle is what a frame names as its audio.
        const auto chime = w.addSound(sound);
        acs::Frame first;
        first.images = { { 0, 0, 0 } };
        first.duration = 10;
        acs::Frame second = first;
        second.images = { { 1, 0, 0 } };
        second.duration = 100;
        // Only the second frame carries the sound, so it starts when that frame is shown, not at
        // Show.
        second.audio = chime;
        w.addAnimation(acs::Animation { "Arrive", "", acs::Transition::None, "", { first, second } });
        // The first state entry now maps SHOWING to the two-frame animation just built, so show()
        // plays it.
        w.info.states[0] = { "SHOWING", { "ARRIVE" } };
        const QString path = dir_.filePath(QStringLiteral("chime.acs"));
        w.save(path.toStdString());

        Loaded t(path);
        std::vector<std::int16_t> heard;
        // Collects every sample the fake output mixes, in order.
        t.fake.audio()->onMixed = [&](const std::int16_t *samples, std::size_t count) {
            heard.insert(heard.end(), samples, samples + count);
        };
        t.character->show();
        t.fake.advance(0); // the first frame, at once
        for (int elapsed = 0; elapsed < 250; elapsed += stepMs)
            t.fake.advance(stepMs);
        t.fake.advance(50);
        // The number of samples the sound should already have played when its late frame is shown.
        const auto late = std::size_t(lateMs) * kSampleRate / 1000;
        // With lateMs 150: 300 ms of clock minus the frame's 100 ms, minus 150 late, leaves 50 ms
        // of samples to hear, plus the 150 ms skipped, so heard plus skipped is 200 ms worth; on
        // time it is 200 ms heard and none skipped.
        const auto expectedCount = std::size_t(250 + 50 - 100 - lateMs) * kSampleRate / 1000 + late;
        // One sample either way is allowed for rounding.
        QVERIFY2(heard.size() + late >= expectedCount - 1 && heard.size() + late <= expectedCount + 1,
            qPrintable(QStringLiteral("%1 heard").arg(heard.size())));
        // What was heard must equal the decoded sound from the skipped offset on, compared over at
        // most its first 2000 samples.
        const std::vector<std::int16_t> expected(decoded.begin() + qsizetype(late),
            decoded.begin() + qsizetype(late + std::min<std::size_t>(heard.size(), 2000)));
        QCOMPARE(
            std::vector<std::int16_t>(heard.begin(), heard.begin() + qsizetype(expected.size())), expected);
    }

    void balloonFollowsItsStyle_data()
    {
        QTest::addColumn<quint32>("style");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("afterFirstWord");
        QTest::addColumn<bool>("afterLinger");
        // A paced balloon shows only the first word at 20 ms; an unpaced one shows the whole text
        // at once.
        const QStringList paced { "Alpha" };
        const QStringList whole { "Alpha beta gamma delta" };
        QTest::newRow("balloon on (0x021C000F)") << quint32(0x021C000F) << true << paced << false;
        QTest::newRow("balloon off (0x021C0004)") << quint32(0x021C0004) << false << QStringList() << false;
        QTest::newRow("not paced") << quint32(0x021C0007) << true << whole << false;
        QTest::newRow("no auto-hide") << quint32(0x021C000B) << true << paced << true;
        QTest::newRow("one line of 12") << quint32(0x010C000F) << true << paced << false;
    }

    void balloonFollowsItsStyle()
    {
        QFETCH(quint32, style);
        QFETCH(bool, shown);
        QFETCH(QStringList, afterFirstWord);
        QFETCH(bool, afterLinger);
        Loaded t(path_);
        AgentCharacter *c = t.character;
        // The file's own style, checked before each row overrides it.
        QCOMPARE(c->balloon().style(), quint32(0x021C000F)); // from the file
        c->balloon().setStyle(style);
        QCOMPARE(c->balloon().style(), style);
        c->show();
        QVERIFY(t.fake.runUntilDone(c));

        c->speak("Alpha beta gamma delta");
        // 20 ms into the speech, inside the first word.
        t.fake.advance(20);
        QCOMPARE(c->isBalloonVisibleNow(), shown);
        QCOMPARE(c->balloonLines(), afterFirstWord);
        if (shown) {
            // Placed beside the character.
            const QRect balloon = c->balloonWindow()->geometry();
            const QRect face = c->characterWindow()->geometry();
            QVERIFY(!balloon.intersects(face));
            // No overlap with the face but a shared horizontal span means the balloon sits above
            // or below the character.
            QVERIFY(balloon.left() <= face.right() && balloon.right() >= face.left());
        }
        t.fake.advance(200); // into the second word
        // Only paced rows show the second word joining the first.
        if (shown && afterFirstWord == QStringList { "Alpha" })
            QCOMPARE(c->balloonLines().join(' '), QStringLiteral("Alpha beta"));
        QVERIFY(t.fake.runUntilDone(c));
        QCOMPARE(c->isBalloonVisibleNow(), shown);
        if (shown) {
            // Characters per line are bits 16 to 23 of the style: 0x021C000F gives 0x1C, 28;
            // 0x010C000F gives 0x0C, 12.
            const int perLine = int((style >> 16) & 0xFF);
            for (const QString &line : c->balloonLines())
                QVERIFY(line.size() <= perLine);
            // Whatever lines remain shown at the end are a tail of the spoken text.
            QCOMPARE(c->balloonLines().join(' '),
                QStringLiteral("Alpha beta gamma delta").right(c->balloonLines().join(' ').size()));
        }
        t.fake.advance(2000);
        // Two seconds after the speech the balloon is gone, unless the style turns auto-hide off.
        QCOMPARE(c->isBalloonVisibleNow(), afterLinger);
    }

    // Sized to the text, the balloon takes its size once for the whole text
    // and keeps it while the words arrive; a text longer than its lines
    // scrolls up a line at a time.
    void balloonKeepsItsSizeAndScrolls()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        c->balloon().setStyle(0x020C000F); // 2 lines of 12, sized to the text, paced

        // Steps the clock 10 ms at a time until the queue is empty, recording the balloon's size
        // as "WxH" and each new set of lines while it is visible; a set with one entry means the
        // size never changed.
        auto speakAndWatch = [&](const QString &text, QList<QStringList> &views) {
            QSet<QString> sizes;
            c->speak(text);
            t.fake.advance(0);
            while (c->pendingRequests() > 0) {
                t.fake.advance(10);
                if (!c->isBalloonVisibleNow())
                    continue;
                const QSize size = c->balloonWindow()->size();
                sizes << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
                if (views.isEmpty() || views.last() != c->balloonLines())
                    views << c->balloonLines();
            }
            return sizes;
        };
        QList<QStringList> views;
        const QSet<QString> longSizes = speakAndWatch("Which of these protocols is stateless?", views);
        QCOMPARE(longSizes.size(), 1);
        // With two lines of 12, "these protocols" does not fit one line, so a third line's worth
        // pushes the top line off: the text scrolls one line at a time.
        QCOMPARE(views,
            (QList<QStringList> { { "Which" }, { "Which of" }, { "Which of", "these" },
                { "these", "protocols" }, { "these", "protocols is" }, { "protocols is", "stateless?" } }));

        views.clear();
        const QSet<QString> shortSizes = speakAndWatch("Hi there", views);
        QCOMPARE(shortSizes.size(), 1);
        // The recorded "WxH" strings are split back into width and height for comparison.
        const QStringList longSize = longSizes.values().first().split('x');
        const QStringList shortSize = shortSizes.values().first().split('x');
        QVERIFY(shortSize[0].toInt() < longSize[0].toInt());
        QVERIFY(shortSize[1].toInt() < longSize[1].toInt()); // one line against two
    }

    void balloonOffMidSpeechHidesIt()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->show();
        c->speak("one two three four");
        // The result is not checked here; the later runUntilDone is.
        t.fake.runUntilDone(c);
        c->speak("five six seven");
        t.fake.advance(200);
        QVERIFY(c->isBalloonVisibleNow());
        // The same style as the "balloon off" row, set while the second text is being spoken.
        c->balloon().setStyle(0x021C0004);
        // The balloon hides at once, without the clock moving.
        QVERIFY(!c->isBalloonVisibleNow());
        QVERIFY(t.fake.runUntilDone(c));
        QVERIFY(!c->isBalloonVisibleNow());
    }

    void mouthMovesWithTheSpeech()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        // The face's colour at that row before any speech, the reference for a closed mouth.
        const QRgb face = mouthPixel(c, testing::kMouthTop + 2);

        // A long word is a loud tone in the fake: the mouth opens wide (the
        // red bar reaches row kMouthTop + 2 from type 2 on).
        c->speak("Extraordinarily");
        // 60 ms into the long word.
        t.fake.advance(60);
        const QRgb open = mouthPixel(c, testing::kMouthTop + 2);
        // The open mouth bar's colour, red E0 and green 20.
        QCOMPARE(qRed(open), 0xE0);
        QCOMPARE(qGreen(open), 0x20);
        // In the pause after the word the mouth closes.
        t.fake.advance(100);
        QCOMPARE(mouthPixel(c, testing::kMouthTop + 2), face);
        QVERIFY(t.fake.runUntilDone(c));
        QCOMPARE(mouthPixel(c, testing::kMouthTop + 2), face);
        QCOMPARE(mouthPixel(c, testing::kMouthTop), face); // no closed-mouth overlay after speech
    }

    // Stop ends the speech now and the speech waiting, as interrupted; the
    // mouth closes and the balloon goes at once; Show and Hide still run.
    void stopEndsTheSpeechAndKeepsShowAndHide()
    {
        Loaded t(path_);
        AgentCharacter *c = t.character;
        // stop() with nothing queued is allowed.
        c->stop(); // nothing to stop
        c->show();
        QVERIFY(t.fake.runUntilDone(c));
        const QRgb face = mouthPixel(c, testing::kMouthTop + 2);
        QStringList finished;
        connect(c, &AgentCharacter::requestFinished, c,
            [&](const AgentRequestInfo &info) { finished << info.text; });

        // Three speeches with a Hide between the second and third, all queued before anything
        // runs.
        const auto first = c->speak("Extraordinarily long words follow");
        const auto second = c->speak("seven eight");
        const auto hide = c->hide();
        const auto third = c->speak("nine");
        t.fake.advance(60);
        QVERIFY(c->isBalloonVisibleNow());
        QVERIFY(mouthPixel(c, testing::kMouthTop + 2) != face);
        // Samples mixed so far; none of the speech may be added after stop().
        const qint64 heard = t.fake.audio()->samplesMixed();

        // The checks that follow run without advancing the clock, so these effects happen inside
        // stop() itself.
        c->stop();
        QVERIFY(!c->isBalloonVisibleNow());
        QCOMPARE(mouthPixel(c, testing::kMouthTop + 2), face);
        // All three speeches finish, in order, including the one queued behind the Hide.
        QCOMPARE(finished, (QStringList { "Extraordinarily long words follow", "seven eight", "nine" }));
        for (const auto &r : { first, second, third })
            QVERIFY(r->isComplete() && r->isInterrupted());
        // The Hide survives the stop and is the one request still pending.
        QVERIFY(!hide->isComplete());
        QCOMPARE(c->pendingRequests(), 1);

        QVERIFY(t.fake.runUntilDone(c));
        QVERIFY(hide->isComplete() && !hide->isInterrupted());
        QVERIFY(!c->isVisibleNow());
        QCOMPARE(t.fake.audio()->samplesMixed(), heard); // not a sample more of the speech
        // Only the first text ever reached the speech engine.
        QCOMPARE(t.fake.spoken(), QStringList { "Extraordinarily long words follow" });

        // Speech goes on as usual afterwards.
        c->show();
        const auto again = c->speak("again");
        QVERIFY(t.fake.runUntilDone(c));
        // A speech issued after stop() completes normally, not marked interrupted.
        QVERIFY(again->isComplete() && !again->isInterrupted());
        QCOMPARE(t.fake.spoken().last(), QStringLiteral("again"));
    }

    void wakeSchedule_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<qint64>("idle");
        QTest::addColumn<qint64>("balloon");
        QTest::addColumn<qint64>("wake");
        const qint64 never = kWakeNever;
        QTest::newRow("nothing due") << qint64(1000) << never << never << never << never;
        QTest::newRow("next frame") << qint64(1000) << qint64(1100) << never << never << qint64(1100);
        // The earliest of the frame, idle and balloon deadlines wins.
        QTest::newRow("earliest of several")
            << qint64(1000) << qint64(1100) << qint64(1050) << qint64(2000) << qint64(1050);
        // A deadline now or past is served no sooner than the gap: never a 0 ms timer.
        QTest::newRow("due now") << qint64(1000) << qint64(1000) << never << never << 1000 + kMinWakeGapMs;
        QTest::newRow("idle long past")
            << qint64(200000) << never << qint64(5000) << never << 200000 + kMinWakeGapMs;
        // A frame due sooner than the gap is still served only at the gap.
        QTest::newRow("within the gap")
            << qint64(1000) << qint64(1003) << never << never << 1000 + kMinWakeGapMs;
    }

    void wakeSchedule()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, frame);
        QFETCH(qint64, idle);
        QFETCH(qint64, balloon);
        QFETCH(qint64, wake);
        // Deadlines not set here keep their default values.
        CharacterDeadlines d;
        d.frame = frame;
        d.idle = idle;
        d.balloonHide = balloon;
        QCOMPARE(nextWakeAt(now, d), wake);
    }

    // Minutes after speaking, a character whose animations are long, loop or
    // last no time is woken no more often than its frames change, and keeps
    // idling. The clock is moved from wake-up to wake-up, as the timer does.
    void idleWakesOnlyForItsFrames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("least");
        // Bounds per minute: the frames the idle animation shows, plus a few
        // wake-ups for the idle gaps and cut-offs.
        QTest::newRow("test face") << -1 << 60 << 5;
        QTest::newRow("minute-long idle, 100 ms frames") << int(testing::IdleKind::Long) << 640 << 500;
        QTest::newRow("looping idle and speaking") << int(testing::IdleKind::Looping) << 300 << 200;
        QTest::newRow("zero-length frames") << int(testing::IdleKind::ZeroLength) << 40 << 5;
    }

    void idleWakesOnlyForItsFrames()
    {
        QFETCH(int, kind);
        QFETCH(int, most);
        QFETCH(int, least);
        QString path = path_;
        // Each idle kind gets its own character file, written into the test directory.
        if (kind >= 0) {
            path = dir_.filePath(QStringLiteral("idle-%1.acs").arg(kind));
            testing::idleTestCharacterWriter(testing::IdleKind(kind)).save(path.toStdString());
        }
        Loaded t(path);
        AgentCharacter *c = t.character;
        c->show();
        c->speak("Section (A)");
        QVERIFY(t.fake.runUntilDone(c));
        const qint64 spoke = t.fake.clock->nowMs();
        int wakes = 0;
        // Four minutes after the speech ended, jumping the clock straight to each wake-up the
        // character asks for, as a timer would.
        for (qint64 now = spoke; now < spoke + 4 * 60000;) {
            const qint64 wake = c->nextWakeMs();
            // Each wake must lie strictly in the future; otherwise the loop would not move
            // forward.
            QVERIFY2(wake > now, qPrintable(QStringLiteral("wake %1 at %2").arg(wake).arg(now)));
            // A wake of never would mean idling had stopped.
            QVERIFY(wake != kWakeNever);
            t.fake.advance(wake - now);
            now = wake;
            // Only the fourth minute is counted, so the bounds in the data are per minute.
            if (now >= spoke + 3 * 60000)
                ++wakes;
        }
        QVERIFY2(wakes <= most && wakes >= least, qPrintable(QString::number(wakes)));
    }

    void voiceFromTheFileAndLanguage()
    {
        Loaded t(path_);
        // Language ID 1033 gives the voice language "en-us".
        t.character->setLanguageId(1033);
        t.character->speak("Hi");
        QVERIFY(t.fake.runUntilDone(t.character));
        // The voice the first speech request handed to the fake engine.
        const SpeechVoice voice = t.fake.voices().at(0);
        QCOMPARE(voice.language, QStringLiteral("en-us"));
        QCOMPARE(voice.wordsPerMinute, 150);
        QCOMPARE(voice.gender, 2);
        QCOMPARE(voice.pitch, 42); // 100 Hz against a man's voice of about 118 Hz
    }
};

// QTEST_MAIN builds a full application object, which these tests need since they create, grab and
// drag real widgets.
QTEST_MAIN(TestCharacterControl)
#include "tst_character_control.moc"
