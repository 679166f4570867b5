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
#include "learning/statistics_window.h"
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
#include <QChartView>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

const QString kPassword = QStringLiteral("test-password");

// init passes this one value both to the quiz folder and to writeBank, so the bank is written with
// the same password the folder was made with.
BankSection section(const QString &table, int count)
{
    // The question list starts empty and is filled in number order, so question k sits at index k
    // - 1.
    BankSection s { table, {} };
    for (int k = 1; k <= count; ++k)
        s.questions.push_back({ k, QStringLiteral("question %1").arg(k), QStringLiteral("answer %1").arg(k) });
    return s;
}

// True when iface is reachable from root by walking children: the tree a
// screen reader walks, not only the object itself.
bool inTree(QAccessibleInterface *root, QAccessibleInterface *iface, int depth = 0)
{
    // A null child ends that branch. The depth limit stops the walk below depth 12, so a cycle in
    // the tree or a control nested more than 13 levels down yields false rather than endless
    // recursion.
    if (!root || depth > 12)
        return false;
    // Pointer equality works because Qt hands out the same interface object each time the same
    // QObject is queried.
    if (root == iface)
        return true;
    for (int i = 0; i < root->childCount(); ++i)
        if (inTree(root->child(i), iface, depth + 1))
            return true;
    return false;
}

// Fails the test when the interface is null, has no action interface, or lacks the press action.
// Otherwise it runs the press action through the interface, the way a screen reader asks a control
// to act, rather than clicking the widget.
void press(QAccessibleInterface *iface)
{
    QVERIFY(iface);
    QAccessibleActionInterface *actions = iface->actionInterface();
    // The failure message carries the control's accessible name, so a data row that fails shows
    // which control lacked actions.
    QVERIFY2(actions, qPrintable(iface->text(QAccessible::Name) + " has no actions"));
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

// Each test function gets a fresh quiz folder and shell log from init, and cleanup closes every
// window before dropping them. quizAt is the one way the tests open the quiz window, so spoken_ is
// wired up exactly once per window.
class tst_accessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<QuizFolder> folder_;
    // Records the requests the windows make to open files or links. pressActions reads its
    // requests list instead of anything being launched. It is made anew in init and dropped in
    // cleanup.
    std::unique_ptr<ScopedShellLog> shell_;
    // The texts the quiz window asked its character to speak, in order. It is filled by the
    // connection made in quizAt and emptied in init, so each test sees only its own speech.
    QStringList spoken_;

    // Returns the quiz window the registry already has open. quizAt treats a null result as "not
    // open yet".
    QuizWindow *quiz() { return WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz")); }

    // Opens the named form through the registry and waits until it is on screen. It returns null
    // both when the registry gives nothing and when the window is not exposed in time, so a
    // caller's single QVERIFY catches either case.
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
        // Within one test the open quiz window is reused, and only its section and question are
        // reset. cleanup closes it, so the next test builds it again.
        QuizWindow *w = quiz();
        if (!w) {
            // Answers the character choice in advance with the folder's test character, so the
            // window opens with that character loaded.
            folder_->dialog.choose(folder_->character);
            w = qobject_cast<QuizWindow *>(open(QStringLiteral("quiz")));
            // The connection is made only when the window is first created, so each speak request
            // is appended once. Requests of any other kind are ignored.
            connect(w, &QuizWindow::characterRequest, this, [this](const AgentRequestInfo &info) {
                if (info.kind == AgentRequestInfo::Kind::Speak)
                    spoken_ << info.text;
            });
        }
        // Clicking the first section button opens section A. Then moveFirst and moveBy(n - 1)
        // place the window on question n: quizAt(5) moves 4 steps from question 1 and lands on 5,
        // which commandKeys checks before pressing anything.
        w->sectionButtons[0]->click();
        w->questions.moveFirst();
        w->questions.moveBy(n - 1);
        return w;
    }

private slots:
    void initTestCase()
    {
        // Test mode sends QStandardPaths locations to test directories. The settings file that
        // announcements reads under GenericConfigLocation is therefore a test file, not the
        // user's.
        QStandardPaths::setTestModeEnabled(true);
        // Done once for the whole run, before any window exists, so every later
        // queryAccessibleInterface call can go through the program's own interfaces.
        access::installAccessibleFactory();
        // Registers the forms so that WindowRegistry::open can build them from names such as
        // "quiz", "terms" or "wallpaper".
        registerWindows();
    }

    void init()
    {
        // Each test function gets its own quiz folder, which is removed again in cleanup.
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        // One section of 40 questions is enough for quizAt(5), the go-to list and the Next presses
        // in announcements.
        writeBank(folder_->bankPath(), kPassword,
            { section(QStringLiteral("ParlovaA"), 40) });
        // The other 27 tiles of the built program, for the wallpaper window.
        const QString builtTiles = qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/tiles/");
        // Copies tile pictures 2 through kTiles from the directory named by PARLOVA_PROGRAM_DIR.
        // If that variable is unset, the source path starts at "/tiles/" and the copies fail the
        // test here, not later in the wallpaper window.
        for (int n = 2; n <= WallpaperWindow::kTiles; ++n)
            QVERIFY(QFile::copy(builtTiles + QStringLiteral("%1.jpg").arg(n),
                folder_->filePath(QStringLiteral("tiles/%1.jpg").arg(n))));
        // Made after the folder and dropped before it in cleanup.
        shell_ = std::make_unique<ScopedShellLog>();
        // With the screen reader not speaking, the character speaks and spoken_ fills.
        // announcements switches this on, so both init and cleanup set it back.
        access::setScreenReaderSpeaks(false);
        spoken_.clear();
    }

    void cleanup()
    {
        // Windows are closed, and their deferred deletes delivered, before the shell log and the
        // folder they were opened on are dropped.
        WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        access::setScreenReaderSpeaks(false);
        shell_.reset();
        folder_.reset();
    }

    // Each row gives a form name, the objectName of a control in that form, the accessible role it
    // must report and its accessible name. A row is named "form control", for example "quiz
    // nextButton".
    void tree_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name"); // "*" : the control's own text

        // The role is stored as an int because the data column is declared as int, and tree()
        // compares it as int.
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
        // The announcer's name is only matched as a prefix, because later notices are appended to
        // it (see tree()).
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
        row("fonts-colours", "boldButton", QAccessible::CheckBox, "Bold");
        row("fonts-colours", "italicButton", QAccessible::CheckBox, "Italic");
    }

    void tree()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);

        // The quiz form is opened through quizAt so that it has its character and a section
        // showing. Every other form opens plainly through the registry.
        QWidget *window = form == QLatin1String("quiz") ? quizAt(1) : open(form);
        QVERIFY(window);
        // Every form's top level must report the Window role before its controls are checked.
        QCOMPARE(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
        auto *w = window->findChild<QWidget *>(control);
        QVERIFY2(w, qPrintable(control));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        // Rows with "*" are labels: the expected name is the label's own text, so a link is read
        // out as the words it shows.
        if (name == QLatin1String("*"))
            name = qobject_cast<QLabel *>(w)->text();
        // The announcer's name keeps growing as the window announces things, so it is retried
        // until it starts with the welcome text, not compared whole.
        if (control == QLatin1String("announcer"))
            // Once the window has settled; with what was said since.
            QTRY_VERIFY2(iface->text(QAccessible::Name).startsWith(name), qPrintable(iface->text(QAccessible::Name)));
        else
            QCOMPARE(iface->text(QAccessible::Name), name);
        // Being queryable is not enough: the control must also be reachable from the window's
        // interface, the path a screen reader takes.
        QVERIFY2(inTree(QAccessible::queryAccessibleInterface(window), iface), "not in the window's tree");
        // Controls that act must take focus and expose an action. Check boxes, including the Bold
        // and Italic buttons, must offer toggle; buttons and links must offer press.
        if (role == QAccessible::Button || role == QAccessible::Link || role == QAccessible::CheckBox) {
            QVERIFY(iface->state().focusable);
            QVERIFY(iface->actionInterface());
            QVERIFY(iface->actionInterface()->actionNames().contains(role == QAccessible::CheckBox
                    ? QAccessibleActionInterface::toggleAction()
                    : QAccessibleActionInterface::pressAction()));
        }
    }

    // Pressing through QAccessible does what a click does.
    void pressActions()
    {
        QuizWindow *w = quizAt(1);
        QAccessibleInterface *next = QAccessible::queryAccessibleInterface(w->nextButton);
        press(next);
        // One press of Next moves from question 1 to 2 and shows that question's text.
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("question 2"));
        press(QAccessible::queryAccessibleInterface(w->previousButton));
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        // The answer box stays hidden until Answer is pressed.
        QVERIFY(!w->answerText->isVisible());
        press(QAccessible::queryAccessibleInterface(w->answerButton));
        QVERIFY(w->answerText->isVisible());
        // Only the last three spoken texts are compared, skipping whatever was said while the
        // window opened. Each move speaks its question and the Answer press speaks the answer.
        QCOMPARE(spoken_.mid(spoken_.size() - 3),
            QStringList({ QStringLiteral("question 2"), QStringLiteral("question 1"), QStringLiteral("answer 1") }));

        // A hidden picture cannot be clicked, so it cannot be pressed either.
        w->nextButton->hide();
        // The press action is still offered and runs, but with the button hidden the question
        // number stays at 1.
        press(next);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        // Shown again so the quiz window is back as it was.
        w->nextButton->show();

        auto *about = qobject_cast<AboutWindow *>(open(QStringLiteral("about")));
        QVERIFY(about);
        press(QAccessible::queryAccessibleInterface(about->feedbackLink));
        press(QAccessible::queryAccessibleInterface(about->homePageBadge));
        // Exactly two shell requests, in the order pressed: the feedback link gives a mailto
        // address and the badge gives a web address.
        QCOMPARE(shell_->requests.size(), size_t(2));
        QVERIFY(shell_->requests[0].file.startsWith(QStringLiteral("mailto:")));
        QVERIFY(shell_->requests[1].file.startsWith(QStringLiteral("https://")));

        auto *wallpaper = qobject_cast<WallpaperWindow *>(open(QStringLiteral("wallpaper")));
        // The picture's cache key changes when a different picture is set, so it is taken before
        // the press and compared after.
        const qint64 before = w->background().picture().cacheKey();
        // tiles is indexed from zero, so index 22 is the 23rd tile.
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
        // The palette offers one list item per row of the colour table.
        QCOMPARE(grid->childCount(), colors::kColorRows);
        // These rows cover the first cell, a middle one and the last one, which paletteKeys
        // reaches with Ctrl+End. Each must round-trip: child(row) has that row's name, points back
        // to the grid as its parent and reports the same index.
        for (const int row : { 0, 108, 454 }) {
            QAccessibleInterface *cell = grid->child(row);
            QCOMPARE(cell->role(), QAccessible::ListItem);
            QCOMPARE(cell->text(QAccessible::Name), colors::colorTable.text(row, colors::ColorName));
            QCOMPARE(cell->parent(), grid);
            QCOMPARE(grid->indexOfChild(cell), row);
        }
        // Cell 108 is named Red in the table, so pressing it is expected to set that colour on
        // both boxes.
        QCOMPARE(grid->child(108)->text(QAccessible::Name), QStringLiteral("Red"));
        press(grid->child(108));
        // With the background option in its initial state, the pick colours the background of both
        // the question box and the answer box.
        QCOMPARE(textbox::backColor(w->questionText), std::uint32_t(0x0000FF));
        QCOMPARE(textbox::backColor(w->answerText), std::uint32_t(0x0000FF));
        // Selection follows the pick: the pressed cell is selected and the first cell is not.
        QVERIFY(grid->child(108)->state().selected);
        QVERIFY(!grid->child(0)->state().selected);
    }

    // Each row puts the focus on a control of the quiz window, which opens on question 5, presses
    // one key and gives the question number expected afterwards. The "Right alone" row checks that
    // a plain arrow key in a text box only moves the cursor and leaves the question at 5.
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
        QTest::newRow("keypad Enter on Next") << "nextButton" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 6;
        QTest::newRow("keypad Enter on Previous")
            << "previousButton" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 4;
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

        // Starting on question 5 leaves room to see moves both forward (6) and back (4), and
        // Ctrl+1 dropping to 1.
        QuizWindow *w = quizAt(5);
        // The answer box is hidden until answered, and a hidden widget cannot take focus, so it is
        // shown for the answer box row.
        w->answerText->show();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("5"));
        // The window must be active before setFocus can make the target the application's focus
        // widget. QTRY_COMPARE waits until it has.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *target = w->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->questionNumber->text(), QString::number(expected));
        // No key in the table may raise a message box. folder_->messages collects any that were
        // shown.
        QVERIFY(folder_->messages.messages.empty());
    }

    void toggles()
    {
        // Every toggle is typed with the focus in the question box, so these keys must work at the
        // window level and must not be consumed by the text box. Ctrl+Shift+A, Ctrl+T,
        // Ctrl+Shift+H and Ctrl+F each change one visible option, and Ctrl+F opens the fonts and
        // colours window.
        QuizWindow *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->questionText->setFocus();
        QTest::keyClick(w->questionText, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->showAnswersBox->isChecked());
        QVERIFY(w->answerText->isVisible());
        QTest::keyClick(w->questionText, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(w->autoNextBox->isChecked());
        // Turning on auto-next starts its timer straight away, not only on the next move.
        QVERIFY(w->autoNextTimer->isActive());
        QTest::keyClick(w->questionText, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->hideCharacterOption->isChecked());
        QTest::keyClick(w->questionText, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("fonts-colours")));
    }

    // Walks the focus chain from titleBox, keeping the names of widgets that accept Tab focus. It
    // stops on returning to the start or after 60 names, so a chain that never comes back still
    // ends. The names are then filtered down to the listed controls and compared in order: other
    // tab-focusable widgets are ignored, but each listed control must appear once and in this
    // order.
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
        // The palette's current cell starts at the first colour.
        QCOMPARE(fonts->paletteBox->currentCell(), 0);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Right);
        QTest::keyClick(fonts->paletteBox, Qt::Key_Down);
        // Right moves from cell 0 to 1, and Down then lands on 10. The test thereby expects rows
        // of nine cells.
        QCOMPARE(fonts->paletteBox->currentCell(), 10);
        // Ctrl+End goes to the last colour, cell 454.
        QTest::keyClick(fonts->paletteBox, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(fonts->paletteBox->currentCell(), 454);
        // The current cell scrolls into view.
        const QWidget *view = fonts->paletteBox->parentWidget();
        const QRect shown = fonts->paletteBox->cellRect(454).translated(fonts->paletteBox->pos());
        QVERIFY2(view->rect().contains(shown), "the last colour is out of view");
        // Return picks the current cell, which with the background option set colours the question
        // box's background.
        QTest::keyClick(fonts->paletteBox, Qt::Key_Return);
        const auto lightGreen = std::uint32_t(colors::colorTable.color(454, colors::ShownColor));
        QCOMPARE(textbox::backColor(w->questionText), lightGreen);
        // Ctrl+Home goes back to cell 0 and must scroll the palette to the top.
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
        // Right moves from tile 0 to 1. Down from 1 reaches 8 and End from 8 reaches 13, so the
        // test expects rows of seven tiles and End to stop at the end of the current row (7 to
        // 13).
        QTest::keyClick(wallpaper->tiles[0], Qt::Key_Right);
        QVERIFY(wallpaper->tiles[1]->hasFocus());
        QTest::keyClick(wallpaper->tiles[1], Qt::Key_Down);
        QVERIFY(wallpaper->tiles[8]->hasFocus());
        QTest::keyClick(wallpaper->tiles[8], Qt::Key_End);
        QVERIFY(wallpaper->tiles[13]->hasFocus());
        const qint64 before = w->background().picture().cacheKey();
        // Return chooses the focused tile at once; the check needs no retry, unlike the accessible
        // press in pressActions.
        QTest::keyClick(wallpaper->tiles[13], Qt::Key_Return);
        QVERIFY(w->background().picture().cacheKey() != before);
        // Escape closes the wallpaper window. The registry may report it as unloaded only later,
        // hence the retry.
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
        // Sends anything still waiting from the window's opening, so the spy sees only what the
        // section click causes.
        announcer->flush();
        QSignalSpy notices(announcer, &access::Announcer::announced);
        spoken_.clear();
        w->sectionButtons[0]->click();
        QVERIFY(notices.wait());
        // The character hears two separate texts, but the screen reader gets them as a single
        // notice joined into one sentence.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Section (A) question 1"));
        QCOMPARE(notice->text(QAccessible::Name), QStringLiteral("Section (A) question 1"));
        QCOMPARE(spoken_, QStringList({ QStringLiteral("Section (A)"), QStringLiteral("question 1") }));

        QAction *silent = w->findChild<QAction *>(QStringLiteral("screenReaderSpeaksEntry"));
        QVERIFY(silent);
        QVERIFY(!silent->isChecked());
        // Triggering the menu entry switches the setting on.
        silent->trigger();
        QVERIFY(access::screenReaderSpeaks());
        // Ticking the entry is confirmed.
        QVERIFY(notices.wait());
        QCOMPARE(notices.constLast().at(0).toString(), QStringLiteral("Let the Screen Reader Speak checked"));
        // The setting is also written to an INI file under the test-mode config location, so it
        // persists.
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/talking-parlova/settings.ini");
        QVERIFY(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("access/screenReaderSpeaks")).toBool());

        notices.clear();
        spoken_.clear();
        w->nextButton->click();
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 2"));
        // With the screen reader speaking, Next is announced but the character is asked to say
        // nothing.
        QVERIFY(spoken_.isEmpty());

        // Without a character: Next still moves and is announced, no message.
        w->characterControl->characters().unload(QStringLiteral("CharacterID"));
        QVERIFY(!w->character());
        notices.clear();
        w->nextButton->click();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("3"));
        QVERIFY(notices.wait());
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("question 3"));
        // Moving on without a character must not raise a message about it.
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
        // The first Escape closes the open menu, the second leaves the menu bar, so the F1 that
        // follows goes to the window.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTest::keyClick(w->menuBar(), Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_F1);
        QWidget *list = nullptr;
        // list is assigned inside the condition and retried until the active window is the
        // keyboard shortcuts window.
        QTRY_VERIFY((list = QApplication::activeWindow()) && list->objectName() == QLatin1String("KeyboardShortcuts"));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(
            list->findChild<QWidget *>(QStringLiteral("shortcutTable")));
        QCOMPARE(table->role(), QAccessible::Table);
        // The shortcuts table is reported to assistive technology as a table, with more than 20
        // rows.
        QVERIFY(table->tableInterface()->rowCount() > 20);
        list->close();
    }
    // Text the user only reads is read-only to assistive technology and to
    // the keyboard: typing changes nothing, and Tab moves on.
    void readOnlyText_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        // An empty "next" skips the Tab check, for controls with no fixed next stop.
        QTest::addColumn<QString>("next"); // where Tab goes, "" for no check
        QTest::newRow("terms title") << "terms" << "titleBox" << "termsBox";
        QTest::newRow("terms of use") << "terms" << "termsBox" << "agreeQuestion";
        QTest::newRow("terms question") << "terms" << "agreeQuestion" << "";
        QTest::newRow("quiz title") << "quiz" << "titleBox" << "";
        QTest::newRow("quiz section") << "quiz" << "sectionBox" << "";
        QTest::newRow("quiz question") << "quiz" << "questionText" << "answerText";
        QTest::newRow("font size") << "fonts-colours" << "sizeStatus" << "";
    }

    void readOnlyText()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(QString, next);

        QWidget *window = form == QLatin1String("quiz") ? quizAt(1) : open(form);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *w = window->findChild<QWidget *>(control);
        QVERIFY(w);
        // Shown because some listed controls, such as the answer box, are hidden until used.
        w->show();
        // Qt calls every line edit editable, a read-only one too.
        const QAccessible::State state = QAccessible::queryAccessibleInterface(w)->state();
        // Every listed control must be read-only to assistive technology. "Not editable" is
        // checked only for plain text edits, because line edits are reported editable regardless.
        QVERIFY(state.readOnly);
        if (qobject_cast<QPlainTextEdit *>(w))
            QVERIFY(!state.editable);
        // Reads the control's text as either a line edit or a plain text edit, so before and after
        // can be compared.
        const auto text = [w] {
            if (auto *line = qobject_cast<QLineEdit *>(w))
                return line->text();
            return qobject_cast<QPlainTextEdit *>(w)->toPlainText();
        };
        const QString before = text();
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        // Typing letters into the focused control must leave its text unchanged.
        QTest::keyClicks(w, QStringLiteral("Zq"));
        QCOMPARE(text(), before);
        if (!next.isEmpty()) {
            // The next control is shown, if it exists, so that Tab can land on it.
            if (QWidget *after = window->findChild<QWidget *>(next))
                after->show();
            // Tab must neither insert anything into the text nor stay in the control: the focus
            // must move to the named next control.
            QTest::keyClick(w, Qt::Key_Tab);
            QCOMPARE(text(), before);
            QCOMPARE(QApplication::focusWidget(), window->findChild<QWidget *>(next));
        }
    }

    // Bold and Italic switch the style: check boxes to assistive technology,
    // checked while the style is on, the change told on each click; they
    // still look like the plain buttons they are.
    void boldAndItalicState()
    {
        quizAt(1);
        auto *fonts = qobject_cast<FontsColorsWindow *>(open(QStringLiteral("fonts-colours")));
        QVERIFY(fonts);
        // Bold and Italic are each checked the same way.
        for (const auto index : { FontsColorsWindow::Bold, FontsColorsWindow::Italic }) {
            QPushButton *button = fonts->styleButtons[std::size_t(index)];
            // The widget itself is not checkable; only its accessible interface reports a check
            // box, with the on/off style as its state.
            QVERIFY(!button->isCheckable());
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(iface->role(), QAccessible::CheckBox);
            QVERIFY(iface->state().checkable);
            QVERIFY(!iface->state().checked);
            // A click turns the style on and the interface reports it checked. The button must not
            // stay drawn down.
            button->click();
            QVERIFY(iface->state().checked);
            QVERIFY(!button->isDown());
            // The toggle action from assistive technology turns the style off again.
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QVERIFY(!iface->state().checked);
        }
    }

    // What a pick or a new size does is read out in the window it happened in.
    void picksAreAnnounced()
    {
        QuizWindow *w = quizAt(1);
        auto *fonts = qobject_cast<FontsColorsWindow *>(open(QStringLiteral("fonts-colours")));
        auto *fontsNotice = fonts->findChild<access::Announcer *>();
        QVERIFY(fontsNotice);
        QCOMPARE(QAccessible::queryAccessibleInterface(fontsNotice)->role(), QAccessible::Notification);
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(fonts->paletteBox);
        // Cell 1 picked with the background option set. flush makes the announcer's text current
        // at once, without waiting for its timing.
        press(grid->child(1));
        fontsNotice->flush();
        QCOMPARE(fontsNotice->text(), QStringLiteral("GhostWhite picked as the background colour"));
        // Switching to the text colour option changes the wording from "background colour" to
        // "text colour".
        fonts->foreColorOption->setChecked(true);
        press(grid->child(108));
        fontsNotice->flush();
        QCOMPARE(fontsNotice->text(), QStringLiteral("Red picked as the text colour"));
        fonts->styleButtons[FontsColorsWindow::Larger]->click();
        fontsNotice->flush();
        // A size change announces exactly what the size status shows.
        QCOMPARE(fontsNotice->text(), fonts->sizeStatus->text());
        QVERIFY(fontsNotice->text().startsWith(QStringLiteral("FontSize = ")));

        auto *wallpaper = qobject_cast<WallpaperWindow *>(open(QStringLiteral("wallpaper")));
        auto *wallpaperNotice = wallpaper->findChild<access::Announcer *>();
        QVERIFY(wallpaperNotice);
        // Choosing a tile in code announces in the wallpaper window's own announcer. The quiz
        // window stays visible throughout.
        wallpaper->chooseTile(2);
        wallpaperNotice->flush();
        QCOMPARE(wallpaperNotice->text(), QStringLiteral("Parchment chosen as the wallpaper"));
        QVERIFY(w->isVisible());
    }

    // Checkable menu entries say whether they are ticked, and ticking one
    // from the menu is confirmed.
    void checkableMenuEntries()
    {
        // The menu holding the entry is its first associated object. If there is none, options is
        // null and the test fails on the next line.
        QuizWindow *w = quizAt(1);
        QMenu *options = w->stopSpeakingEntry->associatedObjects().isEmpty()
            ? nullptr
            : qobject_cast<QMenu *>(w->stopSpeakingEntry->associatedObjects().constFirst());
        QVERIFY(options);
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(options);
        // The entry's position among the menu's actions is also its index among the menu
        // interface's children.
        const int index = int(options->actions().indexOf(w->stopSpeakingEntry));
        QAccessibleInterface *entry = menu->child(index);
        QVERIFY(entry);
        QCOMPARE(entry->role(), QAccessible::MenuItem);
        QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("Stop speaking when I move on"));
        // The menu still finds the entry's place (a screen reader asks for it).
        QCOMPARE(menu->indexOfChild(entry), index);
        QCOMPARE(entry->parent(), menu);
        QVERIFY(entry->state().checkable);
        QVERIFY(!entry->state().checked);
        // Unticked, the entry's description reads "not checked"; ticked, the description is empty
        // and the checked state carries it.
        QCOMPARE(entry->text(QAccessible::Description), QStringLiteral("not checked"));

        auto *notice = w->findChild<access::Announcer *>();
        // Clears pending notices so the text read below is the one caused by the press.
        notice->flush();
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(w->stopSpeakingEntry->isChecked());
        QVERIFY(entry->state().checked);
        QCOMPARE(entry->text(QAccessible::Description), QString());
        notice->flush();
        QCOMPARE(notice->text(), QStringLiteral("Stop speaking when I move on checked"));
        // Triggering the action directly untoggles it and is confirmed just as a menu press is.
        w->stopSpeakingEntry->trigger();
        notice->flush();
        QCOMPARE(notice->text(), QStringLiteral("Stop speaking when I move on not checked"));
    }

    // F10 puts the keyboard focus on the menu bar while the menus are open,
    // so that moving between menus never hands it back to a window control;
    // closing the menus (Escape twice, or an entry chosen) brings it back.
    void menuBarKeepsTheFocus_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("Escape twice") << false;
        QTest::newRow("an entry chosen") << true;
    }

    void menuBarKeepsTheFocus()
    {
        // When choose is true, the menus are left by choosing an entry; when false, by pressing
        // Escape.
        QFETCH(bool, choose);

        QuizWindow *w = quizAt(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->questionText->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->questionText);
        QWidgetList focused;
        // Every focus change is recorded while the menus are open, so the test can check that the
        // question box never got the focus back.
        connect(qApp, &QApplication::focusChanged, this, [&focused](QWidget *, QWidget *now) { focused << now; });
        QTest::keyClick(w, Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget());
        // F10 opens the first menu.
        QCOMPARE(w->menuBar()->activeAction(), w->menuBar()->actions().constFirst());
        // Right goes File, Section, Study (whose first entry opens a
        // submenu); Left goes File, Help, Options.
        for (int i = 1; i <= (choose ? 2 : 3); ++i) {
            QTest::keyClick(QApplication::activePopupWidget(), choose ? Qt::Key_Left : Qt::Key_Right);
            if (!choose)
                QTRY_COMPARE(w->menuBar()->activeAction(), w->menuBar()->actions().at(std::min(i, 2)));
        }
        // No control of the window took the focus meanwhile.
        QVERIFY(!focused.contains(w->questionText));
        // Stops recording before the menus close, because the focus is then expected to return to
        // the question box.
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
        if (choose) {
            // Return chooses the entry highlighted in Options, which the check expects to be Stop
            // speaking.
            QTRY_COMPARE(w->menuBar()->activeAction()->text(), QStringLiteral("Options"));
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
            QTRY_VERIFY(w->stopSpeakingEntry->isChecked());
        } else {
            // Each open menu, submenu first, is closed with Escape. One more Escape then leaves
            // the menu bar.
            while (QApplication::activePopupWidget())
                QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTest::keyClick(w->menuBar(), Qt::Key_Escape);
        }
        // (The window's focus: the offscreen platform leaves no window
        // active once a menu has closed.)
        QTRY_COMPARE(w->focusWidget(), w->questionText);
    }

    // The go-to box keeps its name after a pick; the field in it has one.
    void goToBoxName()
    {
        // Picks the fourth item, index 3, by setting it and emitting activated, as a user's pick
        // would. That moves the quiz to question 4.
        QuizWindow *w = quizAt(1);
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(w->goToList);
        QCOMPARE(box->role(), QAccessible::ComboBox);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Select Question #"));
        w->goToList->setCurrentIndex(3);
        emit w->goToList->activated(3);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("4"));
        // The box keeps its own name after a pick; the picked number is its value.
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Select Question #"));
        QCOMPARE(box->text(QAccessible::Value), QStringLiteral("4"));
        // Two children: the second is the box's line edit, which carries the same name and holds
        // the focus within the box.
        QCOMPARE(box->childCount(), 2);
        QAccessibleInterface *field = box->child(1);
        QCOMPARE(field->object(), w->goToList->lineEdit());
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Select Question #"));
        QCOMPARE(box->indexOfChild(field), 1);
        QCOMPARE(box->focusChild(), field);
        QVERIFY(box->state().editable);
        // The box can be typed in and can open its list.
        QVERIFY(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    // The statistics window is a named window whose charts are lists of
    // their figures, reached with Tab, read with the arrow keys, and closed
    // with Esc or Ctrl+W.
    void statisticsWindow_data()
    {
        QTest::addColumn<int>("closeKey");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }

    void statisticsWindow()
    {
        QFETCH(int, closeKey);
        QFETCH(int, modifiers);

        // Builds figures for a month ending today. There are 30 days of reviews with only the last
        // at 5, and 1 question due each day. There are 8 weeks starting 7 × (i - 7) days from
        // today, so week 7 starts today and week 0 starts 49 days earlier. The last week has 3 of
        // 4 known questions recalled, and one section has 30 new, 5 learning and 5 known.
        learning::Statistics figures;
        const QDate today(2026, 3, 2);
        figures.todayStartMs = QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch();
        figures.reviewsPerDay.assign(30, 0);
        figures.reviewsPerDay.back() = 5;
        figures.duePerDay.assign(30, 1);
        figures.weeks.resize(8);
        for (std::size_t i = 0; i < figures.weeks.size(); ++i)
            figures.weeks[i].startMs = QDateTime(today.addDays(7 * (qint64(i) - 7)), QTime(0, 0)).toMSecsSinceEpoch();
        figures.weeks.back().knownReviews = 4;
        figures.weeks.back().knownRecalled = 3;
        figures.sections = { { QStringLiteral("Section A"), 30, 5, 5 } };

        // A QPointer turns null when the window is deleted; the final check relies on this to see
        // that the close key deleted it.
        QPointer<learning::StatisticsWindow> window = new learning::StatisticsWindow;
        window->showStatistics(figures, QStringLiteral("Zentrademo.mdb"));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(frame->role(), QAccessible::Window);
        // The window's accessible name carries the file name it shows.
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Statistics: Zentrademo.mdb - Talking Parlova 1.0"));
        // The summary has the focus first, so it is read as the window opens.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->summary));
        // The summary reads today's 5 grades from the last day and 1 due.
        QVERIFY(window->summary->text().contains(QStringLiteral("graded today 5, due today 1")));

        const QList<QChartView *> charts { window->chartReviews, window->chartDue, window->chartRetention,
            window->chartSections };
        // Every chart is a focusable list named by its chart's title, and none of its items has an
        // empty name.
        for (QChartView *chart : charts) {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(chart);
            QCOMPARE(list->role(), QAccessible::List);
            QCOMPARE(list->text(QAccessible::Name), chart->chart()->title());
            QVERIFY(list->state().focusable);
            QVERIFY(list->childCount() > 0);
            for (int i = 0; i < list->childCount(); ++i)
                QVERIFY(!list->child(i)->text(QAccessible::Name).isEmpty());
        }
        QAccessibleInterface *days = QAccessible::queryAccessibleInterface(window->chartReviews);
        // One item per day. Item 29, the last, is today with 5 grades.
        QCOMPARE(days->childCount(), 30);
        QCOMPARE(days->child(29)->text(QAccessible::Name), QStringLiteral("2 Mar: 5 grades"));
        // Item 7 is the last week: 3 of 4 recalled, shown as 75.0%.
        QCOMPARE(QAccessible::queryAccessibleInterface(window->chartRetention)->child(7)->text(QAccessible::Name),
            QStringLiteral("Week of 2 Mar: known questions 3 of 4 recalled (75.0%)"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window->chartSections)->child(0)->text(QAccessible::Name),
            QStringLiteral("Section A: 30 new, 5 learning, 5 known"));

        // Tab reaches each chart; the arrows move through its figures, each
        // told as the focus.
        QTest::keyClick(window->summary, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->chartReviews));
        // End goes to day 29 and Left to day 28, whose 0 grades is then the focused item.
        QTest::keyClick(window->chartReviews, Qt::Key_End);
        QTest::keyClick(window->chartReviews, Qt::Key_Left);
        QCOMPARE(days->focusChild()->text(QAccessible::Name), QStringLiteral("1 Mar: 0 grades"));
        QCOMPARE(days->indexOfChild(days->focusChild()), 28);
        // Each further Tab moves to the next chart in order, and after the last chart to the close
        // button.
        for (QChartView *chart : charts.mid(1)) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(chart));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->closeButton));

        // The close key is delivered straight to the sections chart, even though the focus has
        // moved on. The window must then close and be deleted.
        QTest::keyClick(window->chartSections, Qt::Key(closeKey), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!window);
    }

    // The focus shows: a focused box, chart or tile looks different from an
    // unfocused one.
    void focusShows_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        QTest::newRow("question box") << "quiz" << "questionText";
        QTest::newRow("quiz title") << "quiz" << "titleBox";
        QTest::newRow("terms Yes") << "terms" << "yesButton";
        QTest::newRow("about OK") << "about" << "okButton";
        QTest::newRow("wallpaper tile") << "wallpaper" << "tile9";
    }

    void focusShows()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);

        QWidget *window = form == QLatin1String("quiz") ? quizAt(1) : open(form);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *w = window->findChild<QWidget *>(control);
        QVERIFY(w);
        // Around the control, where a ring would be drawn.
        const QRect around = QRect(w->mapTo(window, QPoint()), w->size()).adjusted(-4, -4, 4, 4);
        // Processes events first so the repaint after a focus change is done before the grab.
        const auto look = [&] {
            QCoreApplication::processEvents();
            return window->grab(around).toImage();
        };
        // The window takes the focus and the control gives its up, so the first image shows the
        // control unfocused.
        window->setFocus();
        w->clearFocus();
        QTRY_VERIFY(!w->hasFocus());
        const QImage unfocused = look();
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
        const QImage focused = look();
        // Counts the pixels that differ between the two grabs. More than width plus height must
        // change: for a 100 by 30 area, at least 131 pixels.
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                changed += focused.pixel(x, y) != unfocused.pixel(x, y);
        // A ring all round: more than a few pixels.
        QVERIFY2(changed > (focused.width() + focused.height()), qPrintable(QString::number(changed)));
    }

    // The character stays above the window that owns it and not above every
    // window: the fonts, wallpaper and shortcut windows come to the front over it.
    void characterStaysBelowOpenedWindows()
    {
        QuizWindow *w = quizAt(1);
        QVERIFY(w->character());
        QList<QWidget *> characterWindows;
        // The character and its balloon are found by class name among the top-level widgets.
        // Exactly two must be found.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (QByteArray(top->metaObject()->className()) == "parlova::CharacterWindow"
                || QByteArray(top->metaObject()->className()) == "parlova::BalloonWindow")
                characterWindows << top;
        QCOMPARE(characterWindows.size(), 2);
        for (QWidget *top : characterWindows) {
            // Neither window stays above all others. Each is a transient child of the quiz window,
            // so it stays above that window only.
            QVERIFY(!top->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(top->windowHandle());
            QCOMPARE(top->windowHandle()->transientParent(), w->windowHandle());
        }
    }

    // F1's list names the review keys and Esc, and every command shows whole.
    void shortcutListShowsEveryWord()
    {
        QuizWindow *w = quizAt(1);
        auto *list = access::openShortcutsWindow(w);
        QVERIFY(list);
        auto *table = list->findChild<QTableWidget *>(QStringLiteral("shortcutTable"));
        QStringList keys;
        // Each row is read as "window|keys" from the first two columns, so one row can be looked
        // up as one string.
        for (int row = 0; row < table->rowCount(); ++row)
            keys << table->item(row, 0)->text() + QLatin1Char('|') + table->item(row, 1)->text();
        QVERIFY(keys.contains(QStringLiteral("Quiz window|1, 2, 3, 4")));
        QVERIFY(keys.contains(QStringLiteral("Quiz window|Esc")));
        QVERIFY(keys.contains(QStringLiteral("Statistics window|Esc, Ctrl+W")));
        QVERIFY(keys.contains(QStringLiteral("Keyboard Shortcuts window|Esc")));
        // Every cell of the three columns must show its whole text. The room is the cell width
        // less twice the focus frame margin and 2 more pixels. The text, word-wrapped at that
        // width, must fit both that width and the cell's height.
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < 3; ++column) {
                QTableWidgetItem *item = table->item(row, column);
                const QRect cell = table->visualItemRect(item);
                const int room = cell.width() - 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 2;
                const QRect needed = table->fontMetrics().boundingRect(
                    QRect(0, 0, room, 10000), Qt::TextWordWrap, item->text());
                QVERIFY2(needed.width() <= room && needed.height() <= cell.height(),
                    qPrintable(QStringLiteral("cut off: ") + item->text()));
            }
        }
        // The shortcuts window must be no wider than the screen's available area.
        QVERIFY(list->width() <= list->screen()->availableGeometry().width());
        // Escape in the table closes the list window.
        QTest::keyClick(table, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
    }

    // A notice said while its window is hidden, or before it was first
    // active, waits for it: a screen reader would drop or cut it off.
    void announcementWaitsForItsWindow()
    {
        QWidget window;
        // The window is never shown at first, so the notice cannot go out.
        auto *notice = new access::Announcer(&window);
        QSignalSpy said(notice, &access::Announcer::announced);
        notice->announce(QStringLiteral("Welcome"));
        // After 20 ms nothing has been announced, and the text waits in pending.
        QTest::qWait(20);
        QVERIFY(said.isEmpty());
        QCOMPARE(notice->pending(), QStringList({ QStringLiteral("Welcome") }));
        // Once the window is shown and active, the waiting notice goes out once. A notice given
        // afterwards goes out without waiting.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(said.size(), 1);
        QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("Welcome"));
        notice->announce(QStringLiteral("question 1"));
        QTRY_COMPARE(said.size(), 2);
    }

    // A hidden tree view (the file dialog's detail view while the list view
    // shows) gives assistive technology no cells: Qt 6.4's tree interface
    // makes a new, never freed object for every cell asked for, which turns
    // invalid once its row moves. Shown, the tree is Qt's own again.
    void hiddenTreeHasNoCells()
    {
        access::installAccessibleFactory();
        QStandardItemModel model;
        for (int row = 0; row < 5; ++row)
            model.appendRow(new QStandardItem(QStringLiteral("file %1").arg(row)));
        QWidget window;
        auto *tree = new QTreeView(&window);
        tree->setModel(&model);
        tree->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // While hidden, the tree reports its role but no children, and asking for a child gives
        // null.
        QAccessibleInterface *hidden = QAccessible::queryAccessibleInterface(tree);
        QCOMPARE(hidden->role(), QAccessible::Tree);
        QCOMPARE(hidden->childCount(), 0);
        QVERIFY(!hidden->child(3));
        // Shown, the tree reports rows once laid out; hidden again, it falls back to none. Both
        // steps are retried.
        tree->show();
        // (Qt's tree counts its rows once it has laid them out.)
        QTRY_VERIFY(QAccessible::queryAccessibleInterface(tree)->childCount() > 0);
        tree->hide();
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(tree)->childCount(), 0);
    }

    // The README lists every command key the windows bind.
    void readmeListsTheKeys()
    {
        // The README is found under PARLOVA_SOURCE_DIR. Each shortcut line must appear in it
        // verbatim as a Markdown table row: for the Esc key of the quiz window, "| Quiz window |
        // Esc |", then its command and a closing bar.
        QFile readme(qEnvironmentVariable("PARLOVA_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        for (const access::ShortcutLine &line : access::shortcutLines()) {
            const QString row = QStringLiteral("| %1 | %2 | %3 |").arg(line.window, line.keys, line.command);
            QVERIFY2(text.contains(row), qPrintable(QStringLiteral("README lacks: ") + row));
        }
    }
};

// Creates the application and runs each private slot as a test. init and cleanup run around every
// function, and a function with _data runs once for each of its rows.
QTEST_MAIN(tst_accessibility)
#include "tst_accessibility.moc"
