// The parts under the character: speech through espeak-ng, the silent audio
// output's clock, the mouth choice, the balloon's layout, the animation
// player's branches and the sounds of character files.

#include "character/animation_player.h"
#include "character/audio_out.h"
#include "character/balloon.h"
#include "character/mouth.h"
#include "character/pcm_stream.h"
#include "character/speech_engine.h"
#include "character/wav_decode.h"
#include "support/test_character.h"

#include <QElapsedTimer>
#include <QTest>

using namespace parlova;

// Each test drives one piece directly: synthesis through espeak-ng, the PcmStream buffer, voice
// mapping, the silent output and mixer, mouth choice, balloon wrapping, the animation player and
// WAV decoding. The espeak tests wait up to 30 seconds for their streams to finish.
class TestSpeech : public QObject {
    Q_OBJECT

private slots:
    void espeakSpeaksARealSentence()
    {
        auto engine = SpeechEngine::createEspeak();
        auto stream = std::make_shared<PcmStream>();
        const QString text = QStringLiteral("Welcome to the Parlova, please select a section to start.");
        // The voice comes from language 1033 with an empty file voice. The test polls isFinished
        // rather than checking right after speak returns, so samples and events may still be
        // arriving when speak comes back.
        engine->speak(text, speechVoiceFor(1033, {}), stream);
        QTRY_VERIFY_WITH_TIMEOUT(stream->isFinished(), 30000);

        // Seconds of real speech, not silence.
        const qint64 samples = stream->written();
        // The sample count must lie between two and ten seconds' worth at kSampleRate. This
        // catches both an empty or truncated stream and one padded with silence.
        QVERIFY2(
            samples > kSampleRate * 2 && samples < kSampleRate * 10, qPrintable(QString::number(samples)));
        float loudest = 0;
        // Steps one level slice at a time, so each slice's loudness is read once. Real speech must
        // reach a level above 1000 somewhere, which silence cannot.
        for (qint64 s = 0; s < samples; s += kLevelSlice)
            loudest = std::max(loudest, stream->levelAt(s));
        QVERIFY(loudest > 1000);

        // A word event for every word, in order, at the word's place in the text.
        std::size_t cursor = 0;
        QStringList words;
        qint64 lastSample = -1;
        int phonemes = 0;
        // The cursor starts at 0, so this collects every event from the start up to the last
        // written sample.
        for (const SpeechEvent &e : stream->eventsUpTo(samples, cursor)) {
            if (e.kind == SpeechEvent::Kind::Phoneme)
                ++phonemes;
            if (e.kind != SpeechEvent::Kind::Word)
                continue;
            // Word events must never go back in time, though two may share a sample.
            QVERIFY(e.sample >= lastSample);
            lastSample = e.sample;
            // textPosition and textLength index the QString. The comma after "Parlova" is
            // therefore left out of the word, as the expected list shows.
            words << text.mid(e.textPosition, e.textLength);
        }
        QCOMPARE(words,
            (QStringList {
                "Welcome", "to", "the", "Parlova", "please", "select", "a", "section", "to", "start" }));
        QVERIFY(lastSample > kSampleRate); // the last word comes seconds in
        QVERIFY(phonemes > 20);
    }

    // In "Café naïve résumé end" each accented letter is one QString unit but two UTF-8 bytes.
    // Offsets counted in bytes would place "end" four units too late, so checking the first and
    // last words shows positions are in QString units.
    void espeakPositionsBeyondAscii()
    {
        auto engine = SpeechEngine::createEspeak();
        auto stream = std::make_shared<PcmStream>();
        const QString text = QStringLiteral("Café naïve résumé end");
        engine->speak(text, speechVoiceFor(1033, {}), stream);
        QTRY_VERIFY_WITH_TIMEOUT(stream->isFinished(), 30000);
        std::size_t cursor = 0;
        QStringList words;
        for (const SpeechEvent &e : stream->eventsUpTo(stream->written(), cursor))
            if (e.kind == SpeechEvent::Kind::Word)
                words << text.mid(e.textPosition, e.textLength);
        QCOMPARE(words.last(), QStringLiteral("end"));
        QCOMPARE(words.first(), QStringLiteral("Café"));
    }

    void stoppedSpeechFinishesItsStream()
    {
        auto engine = SpeechEngine::createEspeak();
        auto first = std::make_shared<PcmStream>();
        auto second = std::make_shared<PcmStream>();
        // Replacing each "aaaa" in 200 'a's gives 50 repeats of "bla ". That is long enough to
        // still be speaking when stop is called, with the second text queued behind it.
        engine->speak(QString(200, QLatin1Char('a')).replace(QLatin1String("aaaa"), QLatin1String("bla ")),
            speechVoiceFor(1033, {}), first);
        engine->speak(QStringLiteral("never heard"), speechVoiceFor(1033, {}), second);
        engine->stop();
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
        // The queued stream never gets a sample, yet it must still report finished so nothing
        // waiting on it hangs.
        QCOMPARE(second->written(), 0);
    }

    // A long speech lets go of what has been heard; offsets, loudness and
    // the samples still to come stay right across that.
    void longStreamLetsHeardSamplesGo()
    {
        PcmStream stream;
        const int seconds = 30;
        std::vector<std::int16_t> chunk(kLevelSlice);
        // 30 seconds at 100 slices a second makes 3000 slices of kLevelSlice samples each.
        for (int slice = 0; slice < seconds * 100; ++slice) {
            // Slice k holds the constant value k % 1000, so its loudness is that value.
            std::fill(chunk.begin(), chunk.end(), std::int16_t(slice % 1000));
            stream.push(chunk.data(), chunk.size());
        }
        stream.finish();
        const qint64 total = qint64(seconds) * 100 * kLevelSlice;
        const qint64 lastSecond = 100 * kLevelSlice;
        QCOMPARE(stream.written(), total);

        std::vector<std::int16_t> out(4096);
        qint64 read = 0;
        while (read < total - lastSecond)
            read += qint64(stream.read(out.data(), std::size_t(std::min<qint64>(4096, total - lastSecond - read))));
        // After everything but the last 100 slices has been read, only those remain held.
        // written() still counts all 3000 slices.
        QCOMPARE(stream.backlog(), lastSecond);
        QCOMPARE(stream.written(), total);
        // Slice 0 holds 0. Offset 123 * kLevelSlice + 7 lies inside slice 123, so it reads 123
        // even though those samples have been released. Levels therefore outlive the samples they
        // describe.
        QCOMPARE(stream.levelAt(0), 0.0f);
        QCOMPARE(stream.levelAt(qint64(123) * kLevelSlice + 7), 123.0f);
        QVERIFY(!stream.isDrained());

        const std::size_t n = stream.read(out.data(), 1);
        QCOMPARE(n, std::size_t(1));
        // The next sample starts slice 3000 - 100 = 2900, whose value is 2900 % 1000 = 900.
        QCOMPARE(out[0], std::int16_t(((total - lastSecond) / kLevelSlice) % 1000));
        while (stream.read(out.data(), out.size()) > 0) {
        }
        QVERIFY(stream.isDrained());
    }

    // Each row gives a language id and a file voice, then the expected language tag, words per
    // minute, pitch and gender. A missing voice or a zero speed gives 165 wpm and pitch 50. A
    // speed of 900 is capped at 450. 64 Hz gives pitch 27, while 200 Hz and 0 Hz both give 50. An
    // unlisted id such as 0x0477 falls back to "en-us".
    void voiceMapping_data()
    {
        QTest::addColumn<int>("languageId");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("gender");
        QTest::addColumn<int>("wpm");
        QTest::addColumn<int>("hz");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("wantWpm");
        QTest::addColumn<int>("wantPitch");
        QTest::addColumn<int>("wantGender");
        QTest::newRow("no voice in the file") << 1033 << false << 0 << 0 << 0 << "en-us" << 165 << 50 << 0;
        QTest::newRow("deep male voice") << 1033 << true << 2 << 157 << 64 << "en-us" << 157 << 27 << 2;
        QTest::newRow("female voice") << 1033 << true << 1 << 0 << 200 << "en-us" << 165 << 50 << 1;
        QTest::newRow("engine defaults") << 1033 << true << 0 << 0 << 0 << "en-us" << 165 << 50 << 0;
        QTest::newRow("too fast") << 1033 << true << 2 << 900 << 0 << "en-us" << 450 << 50 << 2;
        QTest::newRow("German") << 0x0407 << false << 0 << 0 << 0 << "de" << 165 << 50 << 0;
        QTest::newRow("British English") << 0x0809 << false << 0 << 0 << 0 << "en-gb" << 165 << 50 << 0;
        QTest::newRow("unknown language") << 0x0477 << false << 0 << 0 << 0 << "en-us" << 165 << 50 << 0;
    }

    void voiceMapping()
    {
        QFETCH(int, languageId);
        QFETCH(bool, present);
        QFETCH(int, gender);
        QFETCH(int, wpm);
        QFETCH(int, hz);
        QFETCH(QString, language);
        QFETCH(int, wantWpm);
        QFETCH(int, wantPitch);
        QFETCH(int, wantGender);
        // The second FileVoice field is always 0 here. Only presence, gender, speed and pitch vary
        // across rows.
        const SpeechVoice v = speechVoiceFor(languageId, FileVoice { present, 0, gender, wpm, hz });
        QCOMPARE(v.language, language);
        QCOMPARE(v.wordsPerMinute, wantWpm);
        QCOMPARE(v.pitch, wantPitch);
        QCOMPARE(v.gender, wantGender);
    }

    // The ManualClock advances in milliseconds. Consumption follows elapsed time times kSampleRate
    // / 1000: 100 ms reads a tenth, 950 ms reads 95 %, and the last 50 ms drains the stream.
    void silentSinkKeepsTheDevicesPace()
    {
        auto clock = std::make_shared<ManualClock>();
        SilentAudioOut out(clock);
        auto second = std::make_shared<PcmStream>();
        std::vector<std::int16_t> oneSecond(kSampleRate, 1000);
        second->push(oneSecond.data(), oneSecond.size());
        second->finish();
        out.play(second);
        // play alone reads nothing. Samples are taken only as the clock moves.
        QCOMPARE(second->consumed(), 0);
        clock->advance(100);
        QCOMPARE(second->consumed(), kSampleRate / 10);
        clock->advance(850);
        QCOMPARE(second->consumed(), kSampleRate * 95 / 100);
        QVERIFY(!second->isDrained());
        clock->advance(50);
        QVERIFY(second->isDrained());
        QCOMPARE(out.samplesMixed(), kSampleRate);

        // A stream that waits for its synthesiser: the waiting time is not
        // owed to it afterwards, as a device would have played silence.
        auto slow = std::make_shared<PcmStream>();
        slow->push(oneSecond.data(), 1000);
        out.play(slow);
        clock->advance(1000);
        // During the 1000 ms only the 1000 available samples are read.
        QCOMPARE(slow->consumed(), 1000);
        slow->push(oneSecond.data(), oneSecond.size());
        slow->finish();
        clock->advance(100);
        // After more samples arrive, 100 ms reads just a tenth of a second on top of the 1000. The
        // idle time is not made up with a burst.
        QCOMPARE(slow->consumed(), 1000 + kSampleRate / 10);

        // Two streams at once are mixed, each read at the same pace.
        auto a = std::make_shared<PcmStream>();
        auto b = std::make_shared<PcmStream>();
        for (auto &s : { a, b }) {
            s->push(oneSecond.data(), oneSecond.size());
            s->finish();
        }
        // stopAll drops the slow stream, which still holds most of a second. Only a and b then
        // share the next 200 ms, each reading a fifth of a second.
        out.stopAll();
        out.play(a);
        out.play(b);
        clock->advance(200);
        QCOMPARE(a->consumed(), kSampleRate / 5);
        QCOMPARE(b->consumed(), kSampleRate / 5);
    }

    void mixerAddsAndClips()
    {
        AudioMixer mixer;
        auto a = std::make_shared<PcmStream>();
        auto b = std::make_shared<PcmStream>();
        const std::int16_t loud[3] = { 30000, -30000, 100 };
        const std::int16_t more[2] = { 10000, -10000 };
        a->push(loud, 3);
        b->push(more, 2);
        mixer.add(a);
        mixer.add(b);
        std::int16_t out[4] = { 1, 1, 1, 1 };
        // read returns the length of the longest stream, 3 here. 30000 + 10000 clips to 32767 and
        // -30000 - 10000 clips to -32768. The 100 passes alone since b has ended. The slot past
        // the data, preset to 1, comes back 0.
        QCOMPARE(mixer.read(out, 4), std::size_t(3));
        QCOMPARE(out[0], 32767);
        QCOMPARE(out[1], -32768);
        QCOMPARE(out[2], 100);
        QCOMPARE(out[3], 0);
    }

    // By level alone: 0 and 250 stay Closed, and 800, 2000, 3000 and 8000 give Open1 to Open4. An
    // open vowel opens one step wider, but not past Open4. "u:", "O:" and "m" override the level.
    // An empty phoneme falls back to the level.
    void mouthChoice_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<QString>("phoneme");
        QTest::addColumn<int>("mouth");
        QTest::newRow("silence") << 0.0f << "a" << int(Mouth::Closed);
        QTest::newRow("quiet tail") << 250.0f << "s" << int(Mouth::Closed);
        QTest::newRow("soft") << 800.0f << "t" << int(Mouth::Open1);
        QTest::newRow("medium") << 2000.0f << "n" << int(Mouth::Open2);
        QTest::newRow("loud") << 3000.0f << "E" << int(Mouth::Open3);
        QTest::newRow("loudest") << 8000.0f << "I" << int(Mouth::Open4);
        QTest::newRow("open vowel one wider") << 2000.0f << "a" << int(Mouth::Open3);
        QTest::newRow("open vowel at the widest") << 8000.0f << "aI" << int(Mouth::Open4);
        QTest::newRow("oo is narrow") << 3000.0f << "u:" << int(Mouth::Narrow);
        QTest::newRow("aw is medium") << 3000.0f << "O:" << int(Mouth::Medium);
        QTest::newRow("lips shut on m") << 3000.0f << "m" << int(Mouth::Closed);
        QTest::newRow("no phoneme known") << 5000.0f << "" << int(Mouth::Open4);
    }

    void mouthChoice()
    {
        QFETCH(float, level);
        QFETCH(QString, phoneme);
        QFETCH(int, mouth);
        QCOMPARE(int(mouthFor(level, phoneme)), mouth);
    }

    void balloonStyleBits()
    {
        // The two words differ only in their low bits, which carry the four flags. 0x0F sets all
        // of them; 0x04 leaves only autoHide. Both words give 28 characters per line and 2 lines.
        const BalloonStyle on = BalloonStyle::fromWord(0x021C000F);
        QVERIFY(on.on && on.sizeToText && on.autoHide && on.autoPace);
        QCOMPARE(on.charsPerLine, 28);
        QCOMPARE(on.lines, 2);
        const BalloonStyle off = BalloonStyle::fromWord(0x021C0004);
        QVERIFY(!off.on && !off.sizeToText && off.autoHide && !off.autoPace);
        QCOMPARE(off.charsPerLine, 28);
        QCOMPARE(off.lines, 2);
    }

    void balloonView_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QStringList>("view");
        // At 12 characters the text wraps into "Which of", "these",
        // "protocols is", "stateless?".
        QTest::newRow("nothing yet") << 0 << 2 << 12 << QStringList();
        QTest::newRow("first word") << 1 << 2 << 12 << QStringList { "Which" };
        QTest::newRow("wraps at the line") << 3 << 2 << 12 << QStringList { "Which of", "these" };
        // Past the balloon's lines it scrolls up a line, not a page.
        QTest::newRow("scrolls one line") << 4 << 2 << 12 << QStringList { "these", "protocols" };
        QTest::newRow("word on the same line") << 5 << 2 << 12 << QStringList { "these", "protocols is" };
        QTest::newRow("all") << 6 << 2 << 12 << QStringList { "protocols is", "stateless?" };
        QTest::newRow("one line at a time") << 6 << 1 << 12 << QStringList { "stateless?" };
        QTest::newRow("one wide line")
            << 6 << 1 << 80 << QStringList { "Which of these protocols is stateless?" };
        // At 4 characters per line a longer word such as "protocols" takes a line of its own and
        // is not split. The last three of the five lines remain.
        QTest::newRow("word longer than a line") << 5 << 3 << 4 << QStringList { "these", "protocols", "is" };
        // Asking for 9 words when 6 exist shows all of them, and 4 lines hold the whole wrap.
        QTest::newRow("more shown than there are")
            << 9 << 4 << 12 << QStringList { "Which of", "these", "protocols is", "stateless?" };
    }

    void balloonView()
    {
        QFETCH(int, shown);
        QFETCH(int, lines);
        QFETCH(int, chars);
        QFETCH(QStringList, view);
        const QString text = QStringLiteral("Which of  these\tprotocols is stateless?");
        const auto words = splitWords(text);
        QCOMPARE(int(words.size()), 6);
        // The double space and the tab count as single breaks, giving 6 words. The one-line result
        // joins them with single spaces.
        QCOMPARE(parlova::balloonView(text, words, shown, lines, chars), view);
    }

    void balloonWordAtPosition()
    {
        const auto words = splitWords(QStringLiteral("  one two"));
        // In "  one two", positions 0 and 1 lie before any word and give -1. Positions 2 to 4 are
        // in "one" and give 0. Position 6 is in "two". Position 99, past the end, keeps the last
        // word.
        QCOMPARE(wordAt(words, 0), -1);
        QCOMPARE(wordAt(words, 2), 0);
        QCOMPARE(wordAt(words, 4), 0);
        QCOMPARE(wordAt(words, 6), 1);
        QCOMPARE(wordAt(words, 99), 1);
    }

    void playerBranchesAndExits()
    {
        const acs::CharacterFile file = acs::CharacterFile::fromBytes(testing::testCharacterWriter().write());
        int draw = 100;
        // The draw function supplies the roll for probability branches. Fixing it at 100 keeps the
        // rolls the same on every run.
        AnimationPlayer player(&file, [&] { return draw; });
        std::vector<const acs::Frame *> shown;
        player.onFrameShown = [&](const acs::Frame &f, qint64) { shown.push_back(&f); };
        const acs::Animation *wave = file.findAnimation("wave");
        QVERIFY(wave);
        player.play(wave, 0);
        QCOMPARE(player.phase(), AnimationPlayer::Phase::Playing);
        QCOMPARE(player.nextDue(), 100);
        // Play begins at 0 with frames 100 ms apart, so by 250 frames 0 to 2 have been shown.
        player.advance(250); // frames 0, 1, 2 shown, at 0, 100, 200
        QCOMPARE(player.shownFrame(), &wave->frames[2]);
        // Leaving from frame 2: exit to 1, then to the end marker.
        player.leave(250);
        QCOMPARE(player.phase(), AnimationPlayer::Phase::Leaving);
        QCOMPARE(player.shownFrame(), &wave->frames[1]);
        player.advance(349);
        QCOMPARE(player.phase(), AnimationPlayer::Phase::Leaving);
        player.advance(350);
        QCOMPARE(player.phase(), AnimationPlayer::Phase::Stopped);
        QCOMPARE(player.shownFrame(), &wave->frames[1]); // the last picture stays
        // Once stopped, nothing is due, yet the last frame stays on screen.
        QCOMPARE(player.nextDue(), AnimationPlayer::kNever);

        // Hide ends on an image-less marker: its last picture stays and it holds.
        const acs::Animation *hide = file.findAnimation("Hide");
        player.play(hide, 1000);
        player.advance(1300);
        // Played at 1000 and advanced to 1300, Hide reaches its image-less end marker. It holds
        // frame 1 instead of stopping.
        QCOMPARE(player.phase(), AnimationPlayer::Phase::Holding);
        QCOMPARE(player.shownFrame(), &hide->frames[1]);
    }

    void playerTakesProbabilityBranches()
    {
        acs::CharacterWriter w = testing::testCharacterWriter();
        acs::Animation loop { "Loop", "", acs::Transition::None, "", {} };
        for (int i = 0; i < 3; ++i) {
            acs::Frame f;
            f.images = { { 0, 0, 0 } };
            loop.frames.push_back(f);
        }
        // After frame 1: 30 % back to 0, 20 % to 2's successor (end), else on to 2.
        loop.frames[1].branches = { { 0, 30 }, { 3 - 1, 20 } };
        w.addAnimation(loop);
        const acs::CharacterFile file = acs::CharacterFile::fromBytes(w.write());
        // The animation is added as "Loop" and found by "LOOP", and the pointer is used without a
        // null check.
        const acs::Animation *a = file.findAnimation("LOOP");
        int draw = 0;
        AnimationPlayer player(&file, [&] { return draw; });
        struct Case {
            int draw;
            std::size_t next;
        };
        for (const Case c : { Case { 1, 0 }, Case { 30, 0 }, Case { 31, 2 }, Case { 50, 2 }, Case { 51, 2 },
                 Case { 100, 2 } }) {
            draw = c.draw;
            // Each case restarts at time 0. Frame 1 shows at 100, and the branch is decided when
            // it ends by 200.
            player.play(a, 0);
            player.advance(100); // frame 1
            player.advance(200);
            QCOMPARE(player.shownFrame(), &a->frames[c.next]);
        }
    }

    void wavSounds()
    {
        // 8-bit PCM at 11025 Hz comes out at twice as many samples.
        const auto pcm = decodeWav(testing::testWav(1000));
        QCOMPARE(int(pcm.size()), 2000);
        // A magnitude above 10000 is only possible if 8-bit samples are scaled up to the 16-bit
        // range.
        QVERIFY(std::abs(pcm[0]) > 10000);

        // Microsoft ADPCM, one mono block: header (predictor 0 = 256/0, delta
        // 16, sample1 1000, sample2 500) and the nibbles 1, 1, 0xF, 0.
        std::vector<std::uint8_t> wav = testing::testWav(0);
        // The fmt chunk declares format 2, one channel, rate 0x5622 = 22050 and block align 9. A
        // 7-byte header plus 2 data bytes gives the 6 samples per block.
        std::vector<std::uint8_t> fmt { 2, 0, 1, 0, 0x22, 0x56, 0, 0, 0, 0, 0, 0, 9, 0, 4, 0,
            // cbSize 8, samples per block 6, one coefficient pair 256, 0
            8, 0, 6, 0, 1, 0, 0, 1, 0, 0 };
        std::vector<std::uint8_t> block { 0, 16, 0, 0xE8, 0x03, 0xF4, 0x01, 0x11, 0xF0 };
        std::vector<std::uint8_t> file { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
            ' ', std::uint8_t(fmt.size()), 0, 0, 0 };
        file.insert(file.end(), fmt.begin(), fmt.end());
        for (char ch : { 'd', 'a', 't', 'a' })
            file.push_back(std::uint8_t(ch));
        file.insert(file.end(), { std::uint8_t(block.size()), 0, 0, 0 });
        file.insert(file.end(), block.begin(), block.end());
        const auto adpcm = decodeWav(file);
        // The header's two samples come out first, second one first: 500 and 1000. With the
        // coefficient pair 256/0 each prediction equals the previous sample, and delta stays at
        // 16. The nibbles +1, +1, -1, 0 then give 1016, 1032, 1016, 1016.
        QCOMPARE(adpcm, (std::vector<std::int16_t> { 500, 1000, 1016, 1032, 1016, 1016 }));

        // A block of the loudest nibbles: the step grows each sample, yet the
        // decoder neither overflows nor wraps; the output holds at the top.
        std::vector<std::uint8_t> loud = testing::adpcmWav(22050, 1);
        // Skipping the 7-byte header, the 249 data bytes of the 256-byte block are all 0x77, the
        // largest positive nibble twice over. That is 498 nibbles plus the 2 header samples, 500
        // in all.
        std::fill(loud.end() - (256 - 7), loud.end(), std::uint8_t(0x77));
        const auto clipped = decodeWav(loud);
        QCOMPARE(clipped.size(), std::size_t(500));
        QVERIFY(std::all_of(clipped.begin() + 10, clipped.end(), [](std::int16_t v) { return v == 32767; }));

        // Two minutes at 1000 Hz would be 5 MB at the output's rate: cut at
        // the limit, and a sound just within it is whole.
        QCOMPARE(
            decodeWav(testing::pcmWav(8, 1000, 120000)).size(), std::size_t(kMaxSoundSeconds) * kSampleRate);
        QCOMPARE(decodeWav(testing::pcmWav(16, 22050, kMaxSoundSeconds * 22050)).size(),
            std::size_t(kMaxSoundSeconds) * kSampleRate);

        // A bare "RIFF" tag and a file cut to 30 bytes both decode to an empty result.
        QVERIFY(decodeWav(std::vector<std::uint8_t> { 'R', 'I', 'F', 'F' }).empty());
        std::vector<std::uint8_t> cut = testing::testWav(1000);
        cut.resize(30);
        QVERIFY(decodeWav(cut).empty());
    }
};

QTEST_MAIN(TestSpeech)
#include "tst_speech.moc"
