// The program given crafted character files, as a user picks one in the
// character dialog after the terms window: a file within the budgets shows
// and plays with a window shape the window system can take and its frames
// within their cache cap, and the quiz goes on speaking; a file past a
// budget fails the choice with the program's message, and the quiz goes on
// without a voice.

#include "app/application.h"
#include "app/terms_window.h"
#include "character/character_control.h"
#include "character/frame_cache.h"
#include "character/window_shape.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/hostile_acs.h"
#include "support/user_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

class tst_bad_character : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths return test locations, so no row reads from or writes to
        // the real user's folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(home_.isValid());
        useUserFoldersIn(home_);
        // Every row sets PARLOVA_PROGRAM_DIR as the program folder, so a folder without the demo
        // bank stops the whole run here instead of failing each row.
        QVERIFY2(QFileInfo::exists(
                     qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/Zentrademo.mdb")),
            "the program folder is not built");
    }

    void cleanup()
    {
        // Windows closed here are deleted only once DeferredDelete events are flushed, so the next
        // row starts with no window from this one.
        WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setProgramFolder(QString());
    }

    void choose_data()
    {
        // Each row gives the raw bytes of the character file, whether a character should come of
        // it, and, when it should not, the start of the cause line of the message.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("cause");
        auto add = [](const char *name, const hostile::Bytes &b, bool loads, const QString &cause = {}) {
            // Copies the helper's byte container into a QByteArray; the size is cast because the
            // two use different size types.
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()))
                                << loads << cause;
        };
        // These three rows stay within the budgets and must load; the next three each pass one and
        // must be refused.
        add("2048 checkerboard", hostile::checkerboard(2048), true);
        add("5,000-frame loop of checkerboards", hostile::checkerLoop(5000, 2048), true);
        add("11,000 entries sharing a 5,000-frame record", hostile::sharedRecord(11000, 5000), true);
        // The cause is compared with startsWith, so the program may add text after it.
        add("65,535 full-size layers", hostile::stackedLayers(65535, 2048), false,
            QStringLiteral("Animation 0 (\"RestPose\"), frame 0: 65535 image layers (the limit is 64)."));
        add("overlapping records", hostile::overlappingRecords(5000), false,
            QStringLiteral("Animation 1 (\"A1\"): animation records overlap"));
        hostile::Bytes big = hostile::checkerboard(16);
        // A small valid file padded with zero bytes to one byte over acs::limits::MaxFileBytes;
        // the expected text reads 67108865 against 67108864, which holds only while that limit is
        // 67108864.
        big.resize(acs::limits::MaxFileBytes + 1, 0);
        add("larger than a character file may be", big, false,
            QStringLiteral("The file has 67108865 bytes (the limit is 67108864)."));
    }

    void choose()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, loads);
        QFETCH(QString, cause);

        // Each row gets its own system directory, with the file placed under msagent/chars where
        // the character dialog is scripted to pick it.
        QTemporaryDir system;
        QVERIFY(system.isValid());
        const QString chars = system.filePath(QStringLiteral("msagent/chars"));
        QVERIFY(QDir().mkpath(chars));
        const QString chosen = chars + QStringLiteral("/Crafted.acs");
        {
            // The QFile is closed at the end of this block, so the whole file is on disk before
            // the program opens it.
            QFile out(chosen);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // A short write would leave a different file from the row's bytes, so the written
            // count must equal the size.
            QCOMPARE(out.write(file), file.size());
        }
        setProgramFolder(qEnvironmentVariable("PARLOVA_PROGRAM_DIR"));

        // The fakes are scoped: the agent drives the character's clock, the message log catches
        // message boxes, and the dialog script answers the character dialog with the chosen path.
        ScopedFakeAgent agent;
        ScopedSystemDirectory systemDir(system.path());
        ScopedMessageLog log;
        ScopedFileDialogScript dialog;
        dialog.choose(QDir::toNativeSeparators(chosen));

        registerWindows();
        WindowRegistry &registry = WindowRegistry::instance();
        auto *intro = qobject_cast<TermsWindow *>(registry.open(QStringLiteral("terms")));
        QVERIFY(intro);
        // Agreeing is what opens the quiz window and the character choice, so the quiz must exist
        // right after it.
        intro->agree();
        QPointer<QuizWindow> quiz = registry.find<QuizWindow>(QStringLiteral("quiz"));
        QVERIFY(quiz);
        AgentCharacter *character = quiz->character();
        // A character exists exactly when the row expects the file to load.
        QCOMPARE(character != nullptr, loads);

        if (loads) {
            QVERIFY(log.messages.empty());
            QWidget *window = character->characterWindow();
            // Play for two seconds of the character's time, then Section A.
            for (int t = 0; t < 2000; t += 10) {
                // 200 steps of 10 ms; the shape's rectangle count and the frame cache are checked
                // after every step, not only at the end.
                agent.advance(10);
                QVERIFY(window->mask().rectCount() <= kMaxShapeRects);
                QVERIFY(character->cachedFrameBytes() <= FrameCache::kDefaultBytes);
            }
            QVERIFY(character->isVisibleNow());
            QVERIFY(!window->grab().isNull()); // painting with the shape works
            // Button 0 is Section A; its question must then be spoken to the end within 120000 ms
            // of the agent's time.
            quiz->onSectionButtonClicked(0);
            QVERIFY(agent.runUntilDone(character, 120000));
            QVERIFY(!agent.spoken().isEmpty());
        } else {
            // A refused file gives exactly one message box and nothing else.
            QCOMPARE(log.messages.size(), std::size_t { 1 });
            // The file in the first line, why in the next.
            const QStringList lines = log.messages[0].text.split(u'\n');
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], QStringLiteral("There was an error opening the file ") + QDir::toNativeSeparators(chosen));
            // On failure the actual cause line is printed.
            QVERIFY2(lines[1].startsWith(cause), qPrintable(lines[1]));
            QVERIFY(!quiz->character());
        }

        // The QPointer turns null only once the window is really deleted, which needs the
        // DeferredDelete flush after exitProgram.
        quiz->exitProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!quiz);
    }
};

QTEST_MAIN(tst_bad_character)
#include "tst_bad_character.moc"
