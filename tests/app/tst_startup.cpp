// Start-up on the terms window and every way the program ends: Yes, No,
// About, Exit and the close boxes, with the side windows open or not.

#include "app/application.h"
#include "app/terms_window.h"
#include "character/character_control.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/picture_button.h"
#include "quiz/quiz_window.h"
#include "support/fakes.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

// Returns the first .acs file, in name order, from the msagent/chars folder under
// PARLOVA_PROGRAM_DIR, or an empty string when there is none; initTestCase stops the run on that
// empty result.
QString bundledCharacter()
{
    const QDir chars(qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/msagent/chars"));
    const QStringList files = chars.entryList({ QStringLiteral("*.acs") }, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : chars.absoluteFilePath(files.constFirst());
}

// The file dialog answers with a path or cancels, and notes whether the terms
// window was on screen while it was open.
class WatchingDialog final : public FileDialogBackend {
public:
    // The dialog keeps a pointer to a flag it does not own; here it points at the test object's
    // termsOnScreen_, which outlives each dialog.
    WatchingDialog(std::optional<QString> answer, bool *termsOnScreen)
        : answer_(std::move(answer))
        , seen_(termsOnScreen)
    {
    }
    // Notes the terms window's visibility at the moment the program asks for a file, then answers.
    // A nullopt answer stands for Cancel, as in the "dialog cancelled" row of yes.
    std::optional<QString> getOpenFileName(QWidget *, const FileDialogRequest &) override
    {
        const QWidget *intro = WindowRegistry::instance().find(QStringLiteral("terms"));
        *seen_ = intro && intro->isVisible();
        return answer_;
    }

private:
    std::optional<QString> answer_;
    bool *seen_;
};

// Side windows stand in for the real ones where a test needs to see the
// order in which windows close.
class CloseLog : public QObject {
public:
    // Object names of the watched windows, in the order their Close events arrive.
    QStringList order;
    // How many times the fake factories have built a window; aboutOpensOnce expects 1 after two
    // clicks.
    int made = 0;

    void fakeForm(const QString &name)
    {
        // Replaces the registered factory for this name. The lambda captures this log, so cleanup
        // registers null factories over these names before the log is gone.
        WindowRegistry::instance().registerWindow(name, [this, name] {
            ++made;
            auto *window = new QWidget;
            window->setObjectName(name);
            // The filter lets Close events be logged, and the object name set just above is what
            // appears in order.
            window->installEventFilter(this);
            return window;
        });
    }
    void watch(QWidget *window) { window->installEventFilter(this); }

protected:
    // The filter only observes: returning false passes every event on, so the window still closes.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            order << watched->objectName();
        return false;
    }
};

// The program's windows on screen (the character's tool windows never keep
// the program alive and are left out).
QStringList windowsOnScreen()
{
    QStringList names;
    // topLevelWidgets() includes hidden windows, so only visible plain windows and dialogs are
    // counted. Any other window type is left out.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            names << w->objectName();
    // Sorted so that the comparisons do not depend on the order in which windows were made or
    // stacked.
    names.sort();
    return names;
}

} // namespace

class tst_startup : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedMessageLog> messages_;
    // Written by WatchingDialog through a pointer and cleared by init before each test.
    bool termsOnScreen_ = false;

    void answerDialog(std::optional<QString> answer)
    {
        // Each call installs a new scripted dialog wired to termsOnScreen_. Tests that never call
        // this leave the file dialog unscripted.
        FileDialogBackend::setCurrent(std::make_unique<WatchingDialog>(std::move(answer), &termsOnScreen_));
    }

    TermsWindow *openTerms()
    {
        // The cast yields null if the registered "terms" window is not a TermsWindow; termsWindow
        // checks for that.
        auto *intro = qobject_cast<TermsWindow *>(WindowRegistry::instance().open(QStringLiteral("terms")));
        return intro;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Any character control started in these tests plays into the silent sink.
        qputenv("PARLOVA_AUDIO", "silent");
        setProgramFolder(qEnvironmentVariable("PARLOVA_PROGRAM_DIR"));
        QVERIFY2(!bundledCharacter().isEmpty(), "the bundled character is not built beside the program");
    }

    void init()
    {
        // The program's real window factories are registered before each test, over any fakes left
        // by the one before. A fresh message log lets each test check that it alone showed no
        // messages.
        registerWindows();
        messages_ = std::make_unique<ScopedMessageLog>();
        termsOnScreen_ = false;
    }

    void cleanup()
    {
        // Closes everything first, while the fakes' factories and the CloseLog they capture are
        // still alive.
        WindowRegistry::instance().closeAll();
        // Fake side windows die with their test; registerWindows() puts the
        // program's own back before the next one.
        for (const char *name : { "about", "fonts-colours", "wallpaper", "quiz" })
            WindowRegistry::instance().registerWindow(QString::fromLatin1(name), [] { return nullptr; });
        // Deletes scheduled during the test run now, so no window of this test remains when the
        // next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FileDialogBackend::setCurrent(nullptr);
        messages_.reset();
    }

    void termsWindow()
    {
        // The exact sizes and geometry checked below are measured under these screen metrics.
        ScopedScreenMetrics metrics(15, 15);
        TermsWindow *intro = openTerms();
        QVERIFY(intro);
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        QCOMPARE(
            intro->windowTitle(), QStringLiteral("Talking Parlova Version 1.0 https://www.zentra.example/"));
        QCOMPARE(intro->size(), QSize(382, 412));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(intro->minimumSize(), intro->maximumSize());
        QVERIFY(!(intro->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
        QCOMPARE(intro->titleBox->text(), QStringLiteral("Talking Parlova 1.0"));
        QCOMPARE(intro->titleBox->geometry(), QRect(17, 4, 344, 38));
        QCOMPARE(intro->titleBox->font().pointSizeF(), 13.5);
        QVERIFY(intro->titleBox->font().bold());
        QCOMPARE(intro->agreeQuestion->text(), QStringLiteral("Do you agree to the above terms?"));
        QCOMPARE(intro->agreeQuestion->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(intro->yesButton->text(), QStringLiteral("&Yes"));
        QCOMPARE(intro->noButton->text(), QStringLiteral("&No"));
        QCOMPARE(intro->aboutButton->text(), QStringLiteral("&About"));
        QCOMPARE(intro->yesButton->geometry(), QRect(62, 385, 80, 20));
        QCOMPARE(intro->logo->pixmap().deviceIndependentSize().toSize(), QSize(74, 19));
        QCOMPARE(intro->background().state().tileWidth, std::int16_t(100));
        QCOMPARE(QApplication::focusWidget(), intro->yesButton);

        // The terms: about 1,400 characters in 37 short lines.
        const QString terms = intro->termsBox->toPlainText();
        // Split on '\n', so 37 parts means 36 line breaks.
        QCOMPARE(terms.split(QLatin1Char('\n')).size(), 37);
        QVERIFY(terms.size() > 1300 && terms.size() < 1500);
        // The scroll bar shows because the terms are longer than the box can show at once.
        QVERIFY(intro->termsBox->verticalScrollBar()->isVisible());
    }

    void yes_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("aboutOpen");
        // Columns: whether the dialog returns the bundled character, and whether About is open
        // before Yes.
        QTest::newRow("character chosen") << true << false;
        QTest::newRow("dialog cancelled") << false << false;
        QTest::newRow("about window open") << true << true;
    }
    void yes()
    {
        QFETCH(bool, choose);
        QFETCH(bool, aboutOpen);
        CloseLog log;
        log.fakeForm(QStringLiteral("about"));
        // A path makes the dialog choose the character; nullopt makes it cancel.
        answerDialog(choose ? std::optional<QString>(bundledCharacter()) : std::nullopt);
        TermsWindow *intro = openTerms();
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        if (aboutOpen)
            QTest::mouseClick(intro->aboutButton, Qt::LeftButton);

        QTest::mouseClick(intro->yesButton, Qt::LeftButton);
        // The file was asked for while the terms window was still on screen, so it closes only
        // afterwards.
        QVERIFY(termsOnScreen_);
        WindowRegistry &registry = WindowRegistry::instance();
        auto *quiz = registry.find<QuizWindow>(QStringLiteral("quiz"));
        QVERIFY(quiz);
        QVERIFY(quiz->isVisible());
        QVERIFY(!registry.isLoaded(QStringLiteral("terms")));
        // After Yes the terms window is unloaded, but an About window opened earlier stays loaded.
        QCOMPARE(registry.isLoaded(QStringLiteral("about")), aboutOpen);
        QCOMPARE(bool(quiz->character()), choose);
        // With a character the Go To list holds 40 entries; after Cancel the quiz opens with
        // neither a character nor a list.
        QCOMPARE(quiz->goToList->count(), choose ? 40 : 0);
        QVERIFY(messages_->messages.empty());
    }

    void no()
    {
        CloseLog log;
        for (const char *name : { "about", "fonts-colours", "quiz" })
            log.fakeForm(QString::fromLatin1(name));
        TermsWindow *intro = openTerms();
        log.watch(intro);
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        WindowRegistry::instance().open(QStringLiteral("fonts-colours"));
        WindowRegistry::instance().open(QStringLiteral("about"));

        QTest::mouseClick(intro->noButton, Qt::LeftButton);
        // Closes follow the reverse of the opening order, about then fonts-colours, and the terms
        // window closes last.
        QCOMPARE(log.order, QStringList({ "about", "fonts-colours", "terms" }));
        // Only about and fonts-colours were built; the fake quiz factory was never called.
        QCOMPARE(log.made, 2); // the quiz window was never loaded
        QCOMPARE(windowsOnScreen(), QStringList());
    }

    void accessKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Alt+A") << int(Qt::Key_A) << "about";
        // An empty "opens" means the key must close the terms window rather than open another.
        QTest::newRow("Alt+N") << int(Qt::Key_N) << "";
    }
    void accessKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, opens);
        CloseLog log;
        log.fakeForm(QStringLiteral("about"));
        TermsWindow *intro = openTerms();
        QVERIFY(QTest::qWaitForWindowActive(intro));
        // Through the window system, as a key press reaches the window; the
        // button then shows itself pressed for a moment before it acts.
        QTest::keyClick(intro->windowHandle(), Qt::Key(key), Qt::AltModifier);
        // QTRY waits because the pressed button acts only after its brief pressed look.
        if (opens.isEmpty())
            QTRY_VERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("terms")));
        else
            QTRY_VERIFY(WindowRegistry::instance().isLoaded(opens));
    }

    void aboutOpensOnce()
    {
        CloseLog log;
        log.fakeForm(QStringLiteral("about"));
        TermsWindow *intro = openTerms();
        QTest::mouseClick(intro->aboutButton, Qt::LeftButton);
        QTest::mouseClick(intro->aboutButton, Qt::LeftButton);
        // The second click reuses the open About window instead of building another.
        QCOMPARE(log.made, 1);
        QVERIFY(intro->isVisible());
    }

    void closeBoxes()
    {
        CloseLog log;
        for (const char *name : { "about", "fonts-colours", "wallpaper" })
            log.fakeForm(QString::fromLatin1(name));

        // The terms window's close box leaves the about window running.
        TermsWindow *intro = openTerms();
        WindowRegistry::instance().open(QStringLiteral("about"));
        // Closing the terms window closes only itself.
        intro->close();
        QCOMPARE(windowsOnScreen(), QStringList { "about" });
        WindowRegistry::instance().find(QStringLiteral("about"))->close();
        QCOMPARE(windowsOnScreen(), QStringList());

        // The quiz window's close box closes it alone.
        answerDialog(bundledCharacter());
        WindowRegistry::instance().open(QStringLiteral("quiz"));
        WindowRegistry::instance().open(QStringLiteral("fonts-colours"));
        WindowRegistry::instance().open(QStringLiteral("wallpaper"));
        // The quiz window's close box unloads the quiz but leaves both side windows open.
        WindowRegistry::instance().find(QStringLiteral("quiz"))->close();
        QVERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("quiz")));
        QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("fonts-colours")));
        QCOMPARE(windowsOnScreen(), QStringList({ "fonts-colours", "wallpaper" }));
    }

    void exitWithSideWindowsOpen()
    {
        CloseLog log;
        for (const char *name : { "about", "fonts-colours", "wallpaper" })
            log.fakeForm(QString::fromLatin1(name));
        answerDialog(bundledCharacter());
        TermsWindow *intro = openTerms();
        QTest::mouseClick(intro->yesButton, Qt::LeftButton);
        auto *quiz = WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz"));
        QVERIFY(quiz);
        log.watch(quiz);
        QTest::mouseClick(quiz->fontsColorsButton, Qt::LeftButton);
        QTest::mouseClick(quiz->wallpaperButton, Qt::LeftButton);
        quiz->openAbout();
        // The QPointer becomes null once the quiz window is deleted, which the check after the
        // deferred deletes relies on.
        QPointer<QuizWindow> guard(quiz);

        QTest::mouseClick(quiz->exitButton, Qt::LeftButton, {}, QPoint(5, 5));
        // The quiz closes first, then the side windows in this fixed order, which is not the order
        // in which they were opened.
        QCOMPARE(log.order, QStringList({ "quiz", "fonts-colours", "about", "wallpaper" }));
        QCOMPARE(windowsOnScreen(), QStringList());
        // Runs the deferred deletes, so the guard check below shows that the quiz window itself
        // was destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull()); // nothing of the quiz window outlives Exit
    }

    // The real store, the real character control and espeak-ng into the
    // silent sink: Yes, the bundled character, Section A and Next.
    void endToEnd()
    {
        // Only the file dialog is scripted here; every other window is the program's own.
        answerDialog(bundledCharacter());
        TermsWindow *intro = openTerms();
        QTest::mouseClick(intro->yesButton, Qt::LeftButton);
        auto *quiz = WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz"));
        QVERIFY(quiz && quiz->character());
        QStringList finished;
        // Records the text of each finished Speak request, in order of finishing.
        connect(quiz->character(), &AgentCharacter::requestFinished, this,
            [&finished](const AgentRequestInfo &info) {
                if (info.kind == AgentRequestInfo::Kind::Speak)
                    finished << info.text;
            });

        // Section button 0 is Section A; it shows question 1, and its announcement is spoken
        // before the question.
        QTest::mouseClick(quiz->sectionButtons[0], Qt::LeftButton);
        const QString first = quiz->questionText->toPlainText();
        QCOMPARE(quiz->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(!first.isEmpty());
        QTest::mouseClick(quiz->nextButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(quiz->questionNumber->text(), QStringLiteral("2"));
        const QString second = quiz->questionText->toPlainText();
        QVERIFY(second != first);

        // The welcome may have been spoken before the recording began.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 3 && finished.last() == second, 120000);
        // Taking the last three entries ignores a welcome that may have finished before the
        // connection was made.
        QCOMPARE(finished.mid(finished.size() - 3), QStringList({ "Section (A)", first, second }));
        QVERIFY(messages_->messages.empty());
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
