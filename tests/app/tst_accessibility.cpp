// The program as a keyboard user and a screen reader meet it: the accessible
// tree of every window through QAccessible (roles, names, the actions that
// press, open and pick), the command keys with the focus in text boxes, the
// grids moved through with the arrow keys, the tab order, and what the
// character says reaching assistive technology.

#include "about/about_window.h"
#include "access/accessible.h"
#include "access/preferences.h"
#include "access/windows.h"
#include "app/application.h"
#include "appearance/color_table.h"
#include "appearance/fonts_colors_window.h"
#include "appearance/wallpaper_window.h"
#include "bank/question_bank.h"
#include "character/character_control.h"
#include "platform/program_folder.h"
#include "platform/textbox.h"
#include "platform/window_registry.h"
#include "quiz/picture_button.h"
#include "quiz/quiz_window.h"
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

    QuizWindow *quiz() { return WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz")); }

    QWidget *open(const QString &form)
    {
        QWidget *w = WindowRegistry::instance().open(form);
        if (w && !QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

    // The quiz window with the test character, Section A open on question n.
    QuizWindow *quizAt(int n)
    {
        QuizWindow *w = quiz();
        if (!w) {
            folder_->dialog.choose(folder_->character);
            w = qobject_cast<QuizWindow *>(open(QStringLiteral("quiz")));
            connect(w, &QuizWindow::characterRequest, this, [this](const AgentRequestInfo &info) {
                if (info.kind == AgentRequestInfo::Kind::Speak)
                    spoken_ << info.text;
            });
        }
        w->sectionButtons[0]->click();
        w->questions.moveFirst();
        w->questions.moveBy(n - 1);
        return w;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        access::installAccessibleFactory();
        registerWindows();
    }

    void init()
    {
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        writeBank(folder_->bankPath(), kPassword,
            { section(QStringLiteral("ParlovaA"), 40) });
        // The other 27 tiles of the built program, for the wallpaper window.
        const QString builtTiles = qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/tiles/");
        for (int n = 2; n <= WallpaperWindow::kTiles; ++n)
            QVERIFY(QFile::copy(builtTiles + QStringLiteral("%1.jpg").arg(n),
                folder_->filePath(QStringLiteral("tiles/%1.jpg").arg(n))));
        shell_ = std::make_unique<ScopedShellLog>();
        access::setScreenReaderSpeaks(false);
        spoken_.clear();
    }

    void cleanup()
    {
        WindowRegistry::instance().closeAll();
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
        row("quiz", "previousButton", QAccessible::Button, "Previous");
        row("quiz", "answerButton", QAccessible::Button, "Answer");
        row("quiz", "nextButton", QAccessible::Button, "Next");
        row("quiz", "exitButton", QAccessible::Button, "Exit");
        row("quiz", "questionText", QAccessible::EditableText, "Question");
        row("quiz", "answerText", QAccessible::EditableText, "Answer");
        row("quiz", "questionNumber", QAccessible::EditableText, "Question number");
        row("quiz", "sectionBox", QAccessible::EditableText, "Section");
        row("quiz", "goToList", QAccessible::ComboBox, "Select Question #");
        row("quiz", "sectionButton4", QAccessible::Button, "Section D");
        row("quiz", "hideCharacterOption", QAccessible::RadioButton, "Hide Character");
        row("quiz", "showAnswersBox", QAccessible::CheckBox, "Show Answers");
        row("quiz", "sectionsPanel", QAccessible::Grouping, "Sections");
        row("quiz", "announcer", QAccessible::Notification,
            "Welcome to the Parlova, Please select a Section to start.");
        row("fonts-colours", "paletteBox", QAccessible::List, "Colour palette");
        row("fonts-colours", "fontList", QAccessible::List, "Fonts");
        row("fonts-colours", "largerButton", QAccessible::Button, "Larger");
        row("fonts-colours", "smallerButton", QAccessible::Button, "Smaller");
        row("fonts-colours", "preview", QAccessible::EditableText, "Preview");
        row("wallpaper", "tile1", QAccessible::Button, "Marble");
        row("wallpaper", "tile23", QAccessible::Button, "Floral");
        row("wallpaper", "exitButton", QAccessible::Button, "Exit");
        row("about", "homePageLink", QAccessible::Link, "*");
        row("about", "feedbackLink", QAccessible::Link, "*");
        row("about", "characterSiteTwoLink", QAccessible::Link, "*");
        row("about", "homePageBadge", QAccessible::Link, "Zentra home page");
        row("about", "okButton", QAccessible::Button, "OK");
        row("terms", "yesButton", QAccessible::Button, "Yes");
        row("terms", "agreeQuestion", QAccessible::EditableText, "Do you agree to the above terms?");
        row("terms", "termsBox", QAccessible::EditableText, "Terms of use");
    }

    void tree()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);

        QWidget *window = form == QLatin1String("quiz") ? quizAt(1) : open(form);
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
        QuizWindow *w = quizAt(1);
        QAccessibleInterface *next = QAccessible::queryAccessibleInterface(w->nextButton);
        press(next);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("question 2"));
        press(QAccessible::queryAccessibleInterface(w->previousButton));
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(!w->answerText->isVisible());
        press(QAccessible::queryAccessibleInterface(w->answerButton));
        QVERIFY(w->answerText->isVisible());
        QCOMPARE(spoken_.mid(spoken_.size() - 3),
            QStringList({ QStringLiteral("question 2"), QStringLiteral("question 1"), QStringLiteral("answer 1") }));

        // A hidden picture cannot be clicked, so it cannot be pressed either.
        w->nextButton->hide();
        press(next);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        w->nextButton->show();

        auto *about = qobject_cast<AboutWindow *>(open(QStringLiteral("about")));
        QVERIFY(about);
        press(QAccessible::queryAccessibleInterface(about->feedbackLink));
        press(QAccessible::queryAccessibleInterface(about->homePageBadge));
        QCOMPARE(shell_->requests.size(), size_t(2));
        QVERIFY(shell_->requests[0].file.startsWith(QStringLiteral("mailto:")));
        QVERIFY(shell_->requests[1].file.startsWith(QStringLiteral("https://")));

        auto *wallpaper = qobject_cast<WallpaperWindow *>(open(QStringLiteral("wallpaper")));
        const qint64 before = w->background().picture().cacheKey();
        press(QAccessible::queryAccessibleInterface(wallpaper->tiles[22]));
        // A standard button's press is an animated click: it lands a moment later.
        QTRY_VERIFY(w->background().picture().cacheKey() != before);
    }

    // Each palette cell reads its colour's name; pressing one picks it.
    void paletteCells()
    {
        QuizWindow *w = quizAt(1);
        auto *fonts = qobject_cast<FontsColorsWindow *>(open(QStringLiteral("fonts-colours")));
        QVERIFY(fonts);
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(fonts->paletteBox);
        QCOMPARE(grid->childCount(), colors::kColorRows);
        for (const int row : { 0, 108, 454 }) {
            QAccessibleInterface *cell = grid->child(row);
            QCOMPARE(cell->role(), QAccessible::ListItem);
            QCOMPARE(cell->text(QAccessible::Name), colors::colorTable.text(row, colors::ColorName));
            QCOMPARE(cell->parent(), grid);
            QCOMPARE(grid->indexOfChild(cell), row);
        }
        QCOMPARE(grid->child(108)->text(QAccessible::Name), QStringLiteral("Red"));
        press(grid->child(108));
        QCOMPARE(textbox::backColor(w->questionText), std::uint32_t(0x0000FF));
        QCOMPARE(textbox::backColor(w->answerText), std::uint32_t(0x0000FF));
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
        QTest::newRow("PgDown in the question box") << "questionText" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("PgUp in the question box") << "questionText" << int(Qt::Key_PageUp) << none << 4;
        QTest::newRow("PgDown in the answer box") << "answerText" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("Ctrl+Right in the number box") << "questionNumber" << int(Qt::Key_Right) << ctrl << 6;
        QTest::newRow("Ctrl+Left in the go-to box") << "goToList" << int(Qt::Key_Left) << ctrl << 4;
        QTest::newRow("PgDown on a check box") << "showAnswersBox" << int(Qt::Key_PageDown) << none << 6;
        QTest::newRow("Return on Next") << "nextButton" << int(Qt::Key_Return) << none << 6;
        QTest::newRow("Space on Previous") << "previousButton" << int(Qt::Key_Space) << none << 4;
        QTest::newRow("Right alone in the question box moves nothing")
            << "questionText" << int(Qt::Key_Right) << none << 5;
        QTest::newRow("Ctrl+1 restarts the section") << "questionText" << int(Qt::Key_1) << ctrl << 1;
    }

    void commandKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);

        QuizWindow *w = quizAt(5);
        w->answerText->show();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("5"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *target = w->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->questionNumber->text(), QString::number(expected));
        QVERIFY(folder_->messages.messages.empty());
    }

    void toggles()
    {
        QuizWindow *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->questionText->setFocus();
        QTest::keyClick(w->questionText, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->showAnswersBox->isChecked());
        QVERIFY(w->answerText->isVisible());
        QTest::keyClick(w->questionText, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(w->autoNextBox->isChecked());
        QVERIFY(w->autoNextTimer->isActive());
        QTest::keyClick(w->questionText, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->hideCharacterOption->isChecked());
        QTest::keyClick(w->questionText, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("fonts-colours")));
    }

    void tabOrder()
    {
        QuizWindow *w = quizAt(1);
        QStringList chain;
        QWidget *start = w->titleBox;
        QWidget *at = start;
        do {
            if (at->focusPolicy() & Qt::TabFocus)
                chain << at->objectName();
            at = at->nextInFocusChain();
        } while (at != start && chain.size() < 60);
        const QStringList layout { "titleBox", "sectionBox", "questionLabel", "questionNumber",
            "questionText", "answerText", "previousButton", "answerButton", "nextButton", "sectionButton1",
            "sectionButton2", "sectionButton3", "sectionButton4", "hideCharacterOption",
            "showCharacterOption", "selectCharacterButton", "fontsColorsButton", "wallpaperButton",
            "goToList", "balloonBox", "showAnswersBox", "autoNextBox", "exitButton" };
        QStringList ours;
        for (const QString &name : chain)
            if (layout.contains(name))
                ours << name;
        QCOMPARE(ours, layout);
    }

    void paletteKeys()
    {
        QuizWindow *w = quizAt(1);
        auto *fonts = qobject_cast<FontsColorsWindow *>(open(QStringLiteral("fonts-colours")));
        fonts->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fonts));
        fonts->paletteBox->setFocus();
        QTRY_VERIFY(fonts->paletteBox->hasFocus());
        QCOMPARE(fonts->paletteBox->currentCell(), 0);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Right);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Down);
        QCOMPARE(fonts->paletteBox->currentCell(), 10);
        QTest::keyClick(fonts->paletteBox, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(fonts->paletteBox->currentCell(), 454);
        // The current cell scrolls into view.
        const QWidget *view = fonts->paletteBox->parentWidget();
        const QRect shown = fonts->paletteBox->cellRect(454).translated(fonts->paletteBox->pos());
        QVERIFY2(view->rect().contains(shown), "the last colour is out of view");
        QTest::keyClick(fonts->paletteBox, Qt::Key_Return);
        const auto lightGreen = std::uint32_t(colors::colorTable.color(454, colors::ShownColor));
        QCOMPARE(textbox::backColor(w->questionText), lightGreen);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(fonts->paletteScroll->value(), 0);
        // Forecolor, then Space picks Snow as the text colour.
        fonts->foreColorOption->setChecked(true);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Space);
        QCOMPARE(textbox::foreColor(w->questionText),
            std::uint32_t(colors::colorTable.color(0, colors::ShownColor)));
    }

    void wallpaperKeys()
    {
        QuizWindow *w = quizAt(1);
        auto *wallpaper = qobject_cast<WallpaperWindow *>(open(QStringLiteral("wallpaper")));
        wallpaper->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(wallpaper));
        wallpaper->tiles[0]->setFocus();
        QTest::keyClick(wallpaper->tiles[0], Qt::Key_Right);
        QVERIFY(wallpaper->tiles[1]->hasFocus());
        QTest::keyClick(wallpaper->tiles[1], Qt::Key_Down);
        QVERIFY(wallpaper->tiles[8]->hasFocus());
        QTest::keyClick(wallpaper->tiles[8], Qt::Key_End);
        QVERIFY(wallpaper->tiles[13]->hasFocus());
        const qint64 before = w->background().picture().cacheKey();
        QTest::keyClick(wallpaper->tiles[13], Qt::Key_Return);
        QVERIFY(w->background().picture().cacheKey() != before);
        QTest::keyClick(wallpaper->tiles[13], Qt::Key_Escape);
        QTRY_VERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("wallpaper")));
    }

    // What the character is asked to say reaches the screen reader as one
    // notice per command, read from a notification object (the offscreen
    // platform has no bus, so the notice is read where the bus reads it);
    // with the screen reader speaking, the character says nothing and no
    // character is needed.
    void announcements()
    {
        QuizWindow *w = quizAt(1);
        auto *announcer = w->findChild<access::Announcer *>();
        QVERIFY(announcer);
        QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(announcer);
        QCOMPARE(notice->role(), QAccessible::Notification);
        QVERIFY(inTree(QAccessible::queryAccessibleInterface(w), notice));
        announcer->flush();
        QSignalSpy notices(announcer, &access::Announcer::announced);
        spoken_.clear();
        w->sectionButtons[0]->click();
        QVERIFY(notices.wait());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Section (A) question 1"));
        QCOMPARE(notice->text(QAccessible::Name), QStringLiteral("Section (A) question 1"));
        QCOMPARE(spoken_, QStringList({ QStringLiteral("Section (A)"), QStringLiteral("question 1") }));

        QAction *silent = w->findChild<QAction *>(QStringLiteral("screenReaderSpeaksEntry"));
        QVERIFY(silent);
        QVERIFY(!silent->isChecked());
        silent->trigger();
        QVERIFY(access::screenReaderSpeaks());
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/talking-parlova/settings.ini");
        QVERIFY(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("access/screenReaderSpeaks")).toBool());

        notices.clear();
        spoken_.clear();
        w->nextButton->click();
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 2"));
        QVERIFY(spoken_.isEmpty());

        // Without a character: Next still moves and is announced, no message.
        w->characterControl->characters().unload(QStringLiteral("CharacterID"));
        QVERIFY(!w->character());
        notices.clear();
        w->nextButton->click();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("3"));
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 3"));
        QVERIFY(folder_->messages.messages.empty());
    }

    void shortcutsWindow()
    {
        QuizWindow *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QAction *entry = w->findChild<QAction *>(QStringLiteral("keyboardShortcutsEntry"));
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
