// Start-up on the terms window and every way the program ends: Yes, No,
// About, Exit and the close boxes, with the side windows open or not.

#include "app/application.h"
#include "app/forms.h"
#include "app/frmIntro.h"
#include "character/my_agent.h"
#include "platform/program_folder.h"
#include "quiz/frmFlash.h"
#include "quiz/picture_button.h"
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
    WatchingDialog(std::optional<QString> answer, bool *termsOnScreen)
        : answer_(std::move(answer))
        , seen_(termsOnScreen)
    {
    }
    std::optional<QString> getOpenFileName(QWidget *, const FileDialogRequest &) override
    {
        const QWidget *intro = Forms::instance().find(QStringLiteral("frmIntro"));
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
    QStringList order;
    int made = 0;

    void fakeForm(const QString &name)
    {
        Forms::instance().registerForm(name, [this, name] {
            ++made;
            auto *window = new QWidget;
            window->setObjectName(name);
            window->installEventFilter(this);
            return window;
        });
    }
    void watch(QWidget *window) { window->installEventFilter(this); }

protected:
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
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            names << w->objectName();
    names.sort();
    return names;
}

} // namespace

class tst_startup : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedMessageLog> messages_;
    bool termsOnScreen_ = false;

    void answerDialog(std::optional<QString> answer)
    {
        FileDialogBackend::setCurrent(std::make_unique<WatchingDialog>(std::move(answer), &termsOnScreen_));
    }

    frmIntro *openTerms()
    {
        auto *intro = qobject_cast<frmIntro *>(Forms::instance().open(QStringLiteral("frmIntro")));
        return intro;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("PARLOVA_AUDIO", "silent");
        setProgramFolder(qEnvironmentVariable("PARLOVA_PROGRAM_DIR"));
        QVERIFY2(!bundledCharacter().isEmpty(), "the bundled character is not built beside the program");
    }

    void init()
    {
        registerForms();
        messages_ = std::make_unique<ScopedMessageLog>();
        termsOnScreen_ = false;
    }

    void cleanup()
    {
        Forms::instance().closeAll();
        // Fake side windows die with their test; registerForms() puts the
        // program's own back before the next one.
        for (const char *name : { "FrmAbout", "frmCFonts", "frmWallpaper", "frmFlash" })
            Forms::instance().registerForm(QString::fromLatin1(name), [] { return nullptr; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FileDialogBackend::setCurrent(nullptr);
        messages_.reset();
    }

    void termsWindow()
    {
        ScopedScreenMetrics metrics(15, 15);
        frmIntro *intro = openTerms();
        QVERIFY(intro);
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        QCOMPARE(
            intro->windowTitle(), QStringLiteral("Talking Parlova Version 1.0 https://www.zentra.example/"));
        QCOMPARE(intro->size(), QSize(382, 412));
        QCOMPARE(intro->minimumSize(), intro->maximumSize());
        QVERIFY(!(intro->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
        QCOMPARE(intro->Text6->text(), QStringLiteral("Talking Parlova 1.0"));
        QCOMPARE(intro->Text6->geometry(), QRect(17, 4, 344, 38));
        QCOMPARE(intro->Text6->font().pointSizeF(), 13.5);
        QVERIFY(intro->Text6->font().bold());
        QCOMPARE(intro->Text2->text(), QStringLiteral("Do you agree to the above terms?"));
        QCOMPARE(intro->Text2->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(intro->Command1->text(), QStringLiteral("&Yes"));
        QCOMPARE(intro->Command2->text(), QStringLiteral("&No"));
        QCOMPARE(intro->Command3->text(), QStringLiteral("&About"));
        QCOMPARE(intro->Command1->geometry(), QRect(62, 385, 80, 20));
        QCOMPARE(intro->Picture1->pixmap().deviceIndependentSize().toSize(), QSize(74, 19));
        QCOMPARE(intro->background().state().TileWidth, std::int16_t(100));
        QCOMPARE(QApplication::focusWidget(), intro->Command1);

        // The terms: about 1,400 characters in 37 short lines.
        const QString terms = intro->Text1->toPlainText();
        QCOMPARE(terms.split(QLatin1Char('\n')).size(), 37);
        QVERIFY(terms.size() > 1300 && terms.size() < 1500);
        QVERIFY(intro->Text1->verticalScrollBar()->isVisible());
    }

    void yes_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("aboutOpen");
        QTest::newRow("character chosen") << true << false;
        QTest::newRow("dialog cancelled") << false << false;
        QTest::newRow("about window open") << true << true;
    }
    void yes()
    {
        QFETCH(bool, choose);
        QFETCH(bool, aboutOpen);
        CloseLog log;
        log.fakeForm(QStringLiteral("FrmAbout"));
        answerDialog(choose ? std::optional<QString>(bundledCharacter()) : std::nullopt);
        frmIntro *intro = openTerms();
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        if (aboutOpen)
            QTest::mouseClick(intro->Command3, Qt::LeftButton);

        QTest::mouseClick(intro->Command1, Qt::LeftButton);
        QVERIFY(termsOnScreen_);
        Forms &forms = Forms::instance();
        auto *quiz = forms.find<frmFlash>(QStringLiteral("frmFlash"));
        QVERIFY(quiz);
        QVERIFY(quiz->isVisible());
        QVERIFY(!forms.isLoaded(QStringLiteral("frmIntro")));
        QCOMPARE(forms.isLoaded(QStringLiteral("FrmAbout")), aboutOpen);
        QCOMPARE(bool(quiz->CurrentCharacter()), choose);
        QCOMPARE(quiz->Combo1->count(), choose ? 40 : 0);
        QVERIFY(messages_->messages.empty());
    }

    void no()
    {
        CloseLog log;
        for (const char *name : { "FrmAbout", "frmCFonts", "frmFlash" })
            log.fakeForm(QString::fromLatin1(name));
        frmIntro *intro = openTerms();
        log.watch(intro);
        QVERIFY(QTest::qWaitForWindowExposed(intro));
        Forms::instance().open(QStringLiteral("frmCFonts"));
        Forms::instance().open(QStringLiteral("FrmAbout"));

        QTest::mouseClick(intro->Command2, Qt::LeftButton);
        QCOMPARE(log.order, QStringList({ "FrmAbout", "frmCFonts", "frmIntro" }));
        QCOMPARE(log.made, 2); // the quiz window was never loaded
        QCOMPARE(windowsOnScreen(), QStringList());
    }

    void accessKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Alt+A") << int(Qt::Key_A) << "FrmAbout";
        QTest::newRow("Alt+N") << int(Qt::Key_N) << "";
    }
    void accessKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, opens);
        CloseLog log;
        log.fakeForm(QStringLiteral("FrmAbout"));
        frmIntro *intro = openTerms();
        QVERIFY(QTest::qWaitForWindowActive(intro));
        // Through the window system, as a key press reaches the window; the
        // button then shows itself pressed for a moment before it acts.
        QTest::keyClick(intro->windowHandle(), Qt::Key(key), Qt::AltModifier);
        if (opens.isEmpty())
            QTRY_VERIFY(!Forms::instance().isLoaded(QStringLiteral("frmIntro")));
        else
            QTRY_VERIFY(Forms::instance().isLoaded(opens));
    }

    void aboutOpensOnce()
    {
        CloseLog log;
        log.fakeForm(QStringLiteral("FrmAbout"));
        frmIntro *intro = openTerms();
        QTest::mouseClick(intro->Command3, Qt::LeftButton);
        QTest::mouseClick(intro->Command3, Qt::LeftButton);
        QCOMPARE(log.made, 1);
        QVERIFY(intro->isVisible());
    }

    void closeBoxes()
    {
        CloseLog log;
        for (const char *name : { "FrmAbout", "frmCFonts", "frmWallpaper" })
            log.fakeForm(QString::fromLatin1(name));

        // The terms window's close box leaves the about window running.
        frmIntro *intro = openTerms();
        Forms::instance().open(QStringLiteral("FrmAbout"));
        intro->close();
        QCOMPARE(windowsOnScreen(), QStringList { "FrmAbout" });
        Forms::instance().find(QStringLiteral("FrmAbout"))->close();
        QCOMPARE(windowsOnScreen(), QStringList());

        // The quiz window's close box closes it alone.
        answerDialog(bundledCharacter());
        Forms::instance().open(QStringLiteral("frmFlash"));
        Forms::instance().open(QStringLiteral("frmCFonts"));
        Forms::instance().open(QStringLiteral("frmWallpaper"));
        Forms::instance().find(QStringLiteral("frmFlash"))->close();
        QVERIFY(!Forms::instance().isLoaded(QStringLiteral("frmFlash")));
        QVERIFY(Forms::instance().isLoaded(QStringLiteral("frmCFonts")));
        QCOMPARE(windowsOnScreen(), QStringList({ "frmCFonts", "frmWallpaper" }));
    }

    void exitWithSideWindowsOpen()
    {
        CloseLog log;
        for (const char *name : { "FrmAbout", "frmCFonts", "frmWallpaper" })
            log.fakeForm(QString::fromLatin1(name));
        answerDialog(bundledCharacter());
        frmIntro *intro = openTerms();
        QTest::mouseClick(intro->Command1, Qt::LeftButton);
        auto *quiz = Forms::instance().find<frmFlash>(QStringLiteral("frmFlash"));
        QVERIFY(quiz);
        log.watch(quiz);
        QTest::mouseClick(quiz->Command5, Qt::LeftButton);
        QTest::mouseClick(quiz->Command9, Qt::LeftButton);
        quiz->mnuAbout_Click();
        QPointer<frmFlash> guard(quiz);

        QTest::mouseClick(quiz->Picture5, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(log.order, QStringList({ "frmFlash", "frmCFonts", "FrmAbout", "frmWallpaper" }));
        QCOMPARE(windowsOnScreen(), QStringList());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull()); // nothing of the quiz window outlives Exit
    }

    // The real store, the real character control and espeak-ng into the
    // silent sink: Yes, the bundled character, Section A and Next.
    void endToEnd()
    {
        answerDialog(bundledCharacter());
        frmIntro *intro = openTerms();
        QTest::mouseClick(intro->Command1, Qt::LeftButton);
        auto *quiz = Forms::instance().find<frmFlash>(QStringLiteral("frmFlash"));
        QVERIFY(quiz && quiz->CurrentCharacter());
        QStringList finished;
        connect(quiz->CurrentCharacter(), &AgentCharacter::requestFinished, this,
            [&finished](const AgentRequestInfo &info) {
                if (info.kind == AgentRequestInfo::Kind::Speak)
                    finished << info.text;
            });

        QTest::mouseClick(quiz->Command1, Qt::LeftButton);
        const QString first = quiz->Text1->toPlainText();
        QCOMPARE(quiz->Text3->text(), QStringLiteral("1"));
        QVERIFY(!first.isEmpty());
        QTest::mouseClick(quiz->Picture3, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(quiz->Text3->text(), QStringLiteral("2"));
        const QString second = quiz->Text1->toPlainText();
        QVERIFY(second != first);

        // The welcome may have been spoken before the recording began.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 3 && finished.last() == second, 120000);
        QCOMPARE(finished.mid(finished.size() - 3), QStringList({ "Section (A)", first, second }));
        QVERIFY(messages_->messages.empty());
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
