// The program as a keyboard user and a screen reader meet it: the accessible
// tree of every window through QAccessible (roles, names, the actions that
// press, open and pick), the command keys with the focus in text boxes, the
// grids moved through with the arrow keys, the tab order, and what the
// character says reaching assistive technology.

#include "access/accessible.h"
#include "access/preferences.h"
#include "access/windows.h"
#include "app/application.h"
#include "app/forms.h"
#include "appearance/CFonts.h"
#include "appearance/frmCFonts.h"
#include "appearance/frmWallpaper.h"
#include "about/FrmAbout.h"
#include "character/my_agent.h"
#include "platform/program_folder.h"
#include "platform/textbox.h"
#include "quiz/frmFlash.h"
#include "quiz/picture_button.h"
#include "quiz/store/question_bank.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/quiz_folder.h"
#include "support/test_character.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

const QString kPassword = QStringLiteral("test-password");

BankSection section(const QString &table, int count)
{
    BankSection s { table, {} };
    for (int k = 1; k <= count; ++k)
        s.questions.push_back({ k, QStringLiteral("question %1").arg(k), QStringLiteral("answer %1").arg(k) });
    return s;
}

// True when iface is reachable from root by walking children: the tree a
// screen reader walks, not only the object itself.
bool inTree(QAccessibleInterface *root, QAccessibleInterface *iface, int depth = 0)
{
    if (!root || depth > 12)
        return false;
    if (root == iface)
        return true;
    for (int i = 0; i < root->childCount(); ++i)
        if (inTree(root->child(i), iface, depth + 1))
            return true;
    return false;
}

void press(QAccessibleInterface *iface)
{
    QVERIFY(iface);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY2(actions, qPrintable(iface->text(QAccessible::Name) + " has no actions"));
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

class tst_accessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<QuizFolder> folder_;
    std::unique_ptr<ScopedShellLog> shell_;
    QStringList spoken_;

    frmFlash *quiz() { return Forms::instance().find<frmFlash>(QStringLiteral("frmFlash")); }

    QWidget *open(const QString &form)
    {
        QWidget *w = Forms::instance().open(form);
        if (w && !QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

    // The quiz window with the test character, Section A open on question n.
    frmFlash *quizAt(int n)
    {
        frmFlash *w = quiz();
        if (!w) {
            folder_->dialog.choose(folder_->character);
            w = qobject_cast<frmFlash *>(open(QStringLiteral("frmFlash")));
            connect(w, &frmFlash::characterRequest, this, [this](const AgentRequestInfo &info) {
                if (info.kind == AgentRequestInfo::Kind::Speak)
                    spoken_ << info.text;
            });
        }
        w->Command1->click();
        w->datPrimaryRS.MoveFirst();
        w->datPrimaryRS.Move(n - 1);
        return w;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        access::installAccessibleFactory();
        registerForms();
    }

    void init()
    {
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        writeBank(folder_->bankPath(), kPassword,
            { section(QStringLiteral("ParlovaA"), 40) });
        // The other 27 tiles of the built program, for the wallpaper window.
        const QString builtTiles = qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/tiles/");
        for (int n = 2; n <= frmWallpaper::kTiles; ++n)
            QVERIFY(QFile::copy(builtTiles + QStringLiteral("%1.jpg").arg(n),
                folder_->filePath(QStringLiteral("tiles/%1.jpg").arg(n))));
        shell_ = std::make_unique<ScopedShellLog>();
        access::setScreenReaderSpeaks(false);
        spoken_.clear();
    }

    void cleanup()
    {
        Forms::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        access::setScreenReaderSpeaks(false);
        shell_.reset();
        folder_.reset();
    }

    void tree_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name"); // "*" : the control's own text

        const auto row = [](const char *form, const char *control, QAccessible::Role role, const char *name) {
            QTest::addRow("%s %s", form, control) << QString::fromLatin1(form) << QString::fromLatin1(control)
                                                  << int(role) << QString::fromUtf8(name);
        };
        row("frmFlash", "Picture1", QAccessible::Button, "Previous");
        row("frmFlash", "Picture2", QAccessible::Button, "Answer");
        row("frmFlash", "Picture3", QAccessible::Button, "Next");
        row("frmFlash", "Picture5", QAccessible::Button, "Exit");
        row("frmFlash", "Text1", QAccessible::EditableText, "Question");
        row("frmFlash", "Text2", QAccessible::EditableText, "Answer");
        row("frmFlash", "Text3", QAccessible::EditableText, "Question number");
        row("frmFlash", "Text5", QAccessible::EditableText, "Section");
        row("frmFlash", "Combo1", QAccessible::ComboBox, "Select Question #");
        row("frmFlash", "Command7", QAccessible::Button, "Section D");
        row("frmFlash", "Option1(1)", QAccessible::RadioButton, "Hide Character");
        row("frmFlash", "Check2", QAccessible::CheckBox, "Show Answers");
        row("frmFlash", "Frame5", QAccessible::Grouping, "Sections");
        row("frmFlash", "announcer", QAccessible::Notification, "Welcome to the Parlova, Please select a Section to start.");
        row("frmCFonts", "Picture2", QAccessible::List, "Colour palette");
        row("frmCFonts", "List1", QAccessible::List, "Fonts");
        row("frmCFonts", "cmdAction(1)", QAccessible::Button, "Larger");
        row("frmCFonts", "cmdAction(2)", QAccessible::Button, "Smaller");
        row("frmCFonts", "Text5", QAccessible::EditableText, "Preview");
        row("frmWallpaper", "Picture1", QAccessible::Button, "Marble");
        row("frmWallpaper", "Picture23", QAccessible::Button, "Floral");
        row("frmWallpaper", "Command1", QAccessible::Button, "Exit");
        row("FrmAbout", "Label3", QAccessible::Link, "*");
        row("FrmAbout", "Label4", QAccessible::Link, "*");
        row("FrmAbout", "Label9", QAccessible::Link, "*");
        row("FrmAbout", "Picture3", QAccessible::Link, "Zentra home page");
        row("FrmAbout", "Command1", QAccessible::Button, "OK");
        row("frmIntro", "Command1", QAccessible::Button, "Yes");
        row("frmIntro", "Text2", QAccessible::EditableText, "Do you agree to the above terms?");
        row("frmIntro", "Text1", QAccessible::EditableText, "Terms of use");
    }

    void tree()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);

        QWidget *window = form == QLatin1String("frmFlash") ? quizAt(1) : open(form);
        QVERIFY(window);
        QCOMPARE(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
        auto *w = window->findChild<QWidget *>(control);
        QVERIFY2(w, qPrintable(control));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        if (name == QLatin1String("*"))
            name = qobject_cast<QLabel *>(w)->text();
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY2(inTree(QAccessible::queryAccessibleInterface(window), iface), "not in the window's tree");
        if (role == QAccessible::Button || role == QAccessible::Link) {
            QVERIFY(iface->state().focusable);
            QVERIFY(iface->actionInterface());
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }

    // Pressing through QAccessible does what a click does.
    void pressActions()
    {
        frmFlash *w = quizAt(1);
        QAccessibleInterface *next = QAccessible::queryAccessibleInterface(w->Picture3);
        press(next);
        QCOMPARE(w->Text3->text(), QStringLiteral("2"));
        QCOMPARE(w->Text1->toPlainText(), QStringLiteral("question 2"));
        press(QAccessible::queryAccessibleInterface(w->Picture1));
        QCOMPARE(w->Text3->text(), QStringLiteral("1"));
        QVERIFY(!w->Text2->isVisible());
        press(QAccessible::queryAccessibleInterface(w->Picture2));
        QVERIFY(w->Text2->isVisible());
        QCOMPARE(spoken_.mid(spoken_.size() - 3),
            QStringList({ QStringLiteral("question 2"), QStringLiteral("question 1"), QStringLiteral("answer 1") }));

        // A hidden picture cannot be clicked, so it cannot be pressed either.
        w->Picture3->hide();
        press(next);
        QCOMPARE(w->Text3->text(), QStringLiteral("1"));
        w->Picture3->show();

        auto *about = qobject_cast<FrmAbout *>(open(QStringLiteral("FrmAbout")));
        QVERIFY(about);
        press(QAccessible::queryAccessibleInterface(about->Label4));
        press(QAccessible::queryAccessibleInterface(about->Picture3));
        QCOMPARE(shell_->requests.size(), size_t(2));
        QVERIFY(shell_->requests[0].file.startsWith(QStringLiteral("mailto:")));
        QVERIFY(shell_->requests[1].file.startsWith(QStringLiteral("https://")));

        auto *wallpaper = qobject_cast<frmWallpaper *>(open(QStringLiteral("frmWallpaper")));
        const qint64 before = w->background().picture().cacheKey();
        press(QAccessible::queryAccessibleInterface(wallpaper->Picture[22]));
        // A standard button's press is an animated click: it lands a moment later.
        QTRY_VERIFY(w->background().picture().cacheKey() != before);
    }

    // Each palette cell reads its colour's name; pressing one picks it.
    void paletteCells()
    {
        frmFlash *w = quizAt(1);
        auto *fonts = qobject_cast<frmCFonts *>(open(QStringLiteral("frmCFonts")));
        QVERIFY(fonts);
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(fonts->Picture2);
        QCOMPARE(grid->childCount(), CFonts::kColorRows);
        for (const int row : { 0, 108, 454 }) {
            QAccessibleInterface *cell = grid->child(row);
            QCOMPARE(cell->role(), QAccessible::ListItem);
            QCOMPARE(cell->text(QAccessible::Name), CFonts::ColorTable.text(row, CFonts::ColorName));
            QCOMPARE(cell->parent(), grid);
            QCOMPARE(grid->indexOfChild(cell), row);
        }
        QCOMPARE(grid->child(108)->text(QAccessible::Name), QStringLiteral("Red"));
        press(grid->child(108));
        QCOMPARE(textbox::backColor(w->Text1), std::uint32_t(0x0000FF));
        QCOMPARE(textbox::backColor(w->Text2), std::uint32_t(0x0000FF));
        QVERIFY(grid->child(108)->state().selected);
        QVERIFY(!grid->child(0)->state().selected);
    }

    void commandKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected"); // question number afterwards, from 5

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("PgDown in the question box") << "Text1" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("PgUp in the question box") << "Text1" << int(Qt::Key_PageUp) << none << 4;
        QTest::newRow("PgDown in the answer box") << "Text2" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("Ctrl+Right in the number box") << "Text3" << int(Qt::Key_Right) << ctrl << 6;
        QTest::newRow("Ctrl+Left in the go-to box") << "Combo1" << int(Qt::Key_Left) << ctrl << 4;
        QTest::newRow("PgDown on a check box") << "Check2" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("Return on Next") << "Picture3" << int(Qt::Key_Return) << none << 6;
        QTest::newRow("Space on Previous") << "Picture1" << int(Qt::Key_Space) << none << 4;
        QTest::newRow("Right alone in the question box moves nothing") << "Text1" << int(Qt::Key_Right) << none << 5;
        QTest::newRow("Ctrl+1 restarts the section") << "Text1" << int(Qt::Key_1) << ctrl << 1;
    }

    void commandKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);

        frmFlash *w = quizAt(5);
        w->Text2->show();
        QCOMPARE(w->Text3->text(), QStringLiteral("5"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *target = w->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->Text3->text(), QString::number(expected));
        QVERIFY(folder_->messages.messages.empty());
    }

    void toggles()
    {
        frmFlash *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->Text1->setFocus();
        QTest::keyClick(w->Text1, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->Check2->isChecked());
        QVERIFY(w->Text2->isVisible());
        QTest::keyClick(w->Text1, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(w->Check3->isChecked());
        QVERIFY(w->Timer1->isActive());
        QTest::keyClick(w->Text1, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->Option1[1]->isChecked());
        QTest::keyClick(w->Text1, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(Forms::instance().isLoaded(QStringLiteral("frmCFonts")));
    }

    void tabOrder()
    {
        frmFlash *w = quizAt(1);
        QStringList chain;
        QWidget *start = w->Text6;
        QWidget *at = start;
        do {
            if (at->focusPolicy() & Qt::TabFocus)
                chain << at->objectName();
            at = at->nextInFocusChain();
        } while (at != start && chain.size() < 60);
        const QStringList layout { "Text6", "Text5", "Text4", "Text3", "Text1", "Text2", "Picture1", "Picture2",
            "Picture3", "Command1", "Command6", "Command4", "Command7", "Option1(1)", "Option1(0)", "Command3",
            "Command5", "Command9", "Combo1", "Check1", "Check2", "Check3", "Picture5" };
        QStringList ours;
        for (const QString &name : chain)
            if (layout.contains(name))
                ours << name;
        QCOMPARE(ours, layout);
    }

    void paletteKeys()
    {
        frmFlash *w = quizAt(1);
        auto *fonts = qobject_cast<frmCFonts *>(open(QStringLiteral("frmCFonts")));
        fonts->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fonts));
        fonts->Picture2->setFocus();
        QTRY_VERIFY(fonts->Picture2->hasFocus());
        QCOMPARE(fonts->Picture2->currentCell(), 0);
        QTest::keyClick(fonts->Picture2, Qt::Key_Right);
        QTest::keyClick(fonts->Picture2, Qt::Key_Down);
        QCOMPARE(fonts->Picture2->currentCell(), 10);
        QTest::keyClick(fonts->Picture2, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(fonts->Picture2->currentCell(), 454);
        // The current cell scrolls into view.
        const QWidget *view = fonts->Picture2->parentWidget();
        const QRect shown = fonts->Picture2->cellRect(454).translated(fonts->Picture2->pos());
        QVERIFY2(view->rect().contains(shown), "the last colour is out of view");
        QTest::keyClick(fonts->Picture2, Qt::Key_Return);
        const auto lightGreen = std::uint32_t(CFonts::ColorTable.color(454, CFonts::ShownColor));
        QCOMPARE(textbox::backColor(w->Text1), lightGreen);
        QTest::keyClick(fonts->Picture2, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(fonts->VScroll1->value(), 0);
        // Forecolor, then Space picks Snow as the text colour.
        fonts->Option1[1]->setChecked(true);
        QTest::keyClick(fonts->Picture2, Qt::Key_Space);
        QCOMPARE(textbox::foreColor(w->Text1), std::uint32_t(CFonts::ColorTable.color(0, CFonts::ShownColor)));
    }

    void wallpaperKeys()
    {
        frmFlash *w = quizAt(1);
        auto *wallpaper = qobject_cast<frmWallpaper *>(open(QStringLiteral("frmWallpaper")));
        wallpaper->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(wallpaper));
        wallpaper->Picture[0]->setFocus();
        QTest::keyClick(wallpaper->Picture[0], Qt::Key_Right);
        QVERIFY(wallpaper->Picture[1]->hasFocus());
        QTest::keyClick(wallpaper->Picture[1], Qt::Key_Down);
        QVERIFY(wallpaper->Picture[8]->hasFocus());
        QTest::keyClick(wallpaper->Picture[8], Qt::Key_End);
        QVERIFY(wallpaper->Picture[13]->hasFocus());
        const qint64 before = w->background().picture().cacheKey();
        QTest::keyClick(wallpaper->Picture[13], Qt::Key_Return);
        QVERIFY(w->background().picture().cacheKey() != before);
        QTest::keyClick(wallpaper->Picture[13], Qt::Key_Escape);
        QTRY_VERIFY(!Forms::instance().isLoaded(QStringLiteral("frmWallpaper")));
    }

    // What the character is asked to say reaches the screen reader as one
    // notice per command, read from a notification object (the offscreen
    // platform has no bus, so the notice is read where the bus reads it);
    // with the screen reader speaking, the character says nothing and no
    // character is needed.
    void announcements()
    {
        frmFlash *w = quizAt(1);
        auto *announcer = w->findChild<access::Announcer *>();
        QVERIFY(announcer);
        QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(announcer);
        QCOMPARE(notice->role(), QAccessible::Notification);
        QVERIFY(inTree(QAccessible::queryAccessibleInterface(w), notice));
        announcer->flush();
        QSignalSpy notices(announcer, &access::Announcer::announced);
        spoken_.clear();
        w->Command1->click();
        QVERIFY(notices.wait());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Section (A) question 1"));
        QCOMPARE(notice->text(QAccessible::Name), QStringLiteral("Section (A) question 1"));
        QCOMPARE(spoken_, QStringList({ QStringLiteral("Section (A)"), QStringLiteral("question 1") }));

        QAction *silent = w->findChild<QAction *>(QStringLiteral("mnuScreenReaderSpeaks"));
        QVERIFY(silent);
        QVERIFY(!silent->isChecked());
        silent->trigger();
        QVERIFY(access::screenReaderSpeaks());
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/talking-parlova/settings.ini");
        QVERIFY(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("access/screenReaderSpeaks")).toBool());

        notices.clear();
        spoken_.clear();
        w->Picture3->click();
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 2"));
        QVERIFY(spoken_.isEmpty());

        // Without a character: Next still moves and is announced, no message.
        w->MyAgent->Characters().Unload(QStringLiteral("CharacterID"));
        QVERIFY(!w->CurrentCharacter());
        notices.clear();
        w->Picture3->click();
        QCOMPARE(w->Text3->text(), QStringLiteral("3"));
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 3"));
        QVERIFY(folder_->messages.messages.empty());
    }

    void shortcutsWindow()
    {
        frmFlash *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QAction *entry = w->findChild<QAction *>(QStringLiteral("mnuKeyboardShortcuts"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Keyboard Shortcuts"));
        // F10 opens the menu bar, so its entries are reachable too.
        QTest::keyClick(w, Qt::Key_F10);
        QTRY_VERIFY(w->menuBar()->activeAction());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTest::keyClick(w->menuBar(), Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_F1);
        QWidget *list = nullptr;
        QTRY_VERIFY((list = QApplication::activeWindow()) && list->objectName() == QLatin1String("KeyboardShortcuts"));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(
            list->findChild<QWidget *>(QStringLiteral("shortcutTable")));
        QCOMPARE(table->role(), QAccessible::Table);
        QVERIFY(table->tableInterface()->rowCount() > 20);
        list->close();
    }
    // The README lists every command key the windows bind.
    void readmeListsTheKeys()
    {
        QFile readme(qEnvironmentVariable("PARLOVA_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        for (const access::ShortcutLine &line : access::shortcutLines()) {
            const QString row = QStringLiteral("| %1 | %2 | %3 |").arg(line.window, line.keys, line.command);
            QVERIFY2(text.contains(row), qPrintable(QStringLiteral("README lacks: ") + row));
        }
    }
};

QTEST_MAIN(tst_accessibility)
#include "tst_accessibility.moc"
