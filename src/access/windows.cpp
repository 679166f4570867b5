/*
 * Applies accessibility set-up to a window from the kWindows table, looked up by the window's Qt
 * class name. For a match, prepareWindow names and describes the controls it finds by object name
 * and applies their Extra flags. It then chains the tab order, turns each Binding into a Command,
 * appends that command's keys to the control's description, and does extra work for the quiz,
 * wallpaper and fonts windows. shortcutLines reads the same table, so the keys that are bound and
 * the keys that are listed come from one place. announce forwards text to the first Announcer
 * found under a window.
 */
#include "access/windows.h"

#include "access/accessible.h"
#include "access/keyboard.h"
#include "access/preferences.h"

#include "platform/textbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace parlova::access {

namespace {

// What else a control needs, beyond its name.
enum Extra : unsigned {
    // Bit flags, combined with | in the table; applyExtras tests each bit separately, so any mix
    // works.
    None = 0,
    // Text the user only reads: read-only (a screen reader says so, typing
    // changes nothing), and Tab moves on instead of typing a tab.
    ReadOnly = 1,
    // Its text is read out when it changes (the font size after "+").
    Announced = 2,
    // A ring shows the focus: the control draws none that shows.
    FocusRing = 4,
};

// One accessibility entry. control is an object name searched anywhere under the window; a name
// that is not found is skipped silently.
struct Naming {
    const char *control;
    const char *name; // nullptr: keep the control's own
    const char *description; // nullptr: none
    // A mix of Extra bits; entries that leave it out get None.
    unsigned extra = None;
};

// Command keys of a window: each runs the control of that name as a click.
struct Binding {
    // Object name of the control the keys activate; the command is still bound and listed when no
    // such control exists.
    const char *control;
    const char *command;
    // Every combination here runs the same command; keysText joins their texts for the description
    // and the list.
    std::initializer_list<QKeyCombination> keys;
};

// Set-up for one window class. className must match what metaObject()->className() reports,
// namespace included, or the window gets nothing beyond the accessible factory.
struct WindowSetUp {
    const char *className;
    const char *title; // as the shortcut list names the window
    std::initializer_list<Naming> names;
    // Names are chained in this order by setTabOrder; absent names are skipped and the chain
    // continues past them.
    std::initializer_list<const char *> tabOrder;
    std::initializer_list<Binding> bindings;
};

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// setUpFor returns the first entry whose class matches, and the shortcut list shows the windows in
// this order.
const WindowSetUp kWindows[] = {
    { "parlova::QuizWindow", "Quiz window",
        {
            { "titleBox", "Title", nullptr, ReadOnly | FocusRing },
            { "sectionBox", "Section", nullptr, ReadOnly },
            { "questionLabel", "Question label", nullptr, ReadOnly },
            { "questionNumber", "Question number", nullptr, ReadOnly },
            { "questionText", "Question", nullptr, ReadOnly | FocusRing },
            { "answerText", "Answer", nullptr, ReadOnly | FocusRing },
            { "previousButton", nullptr, "Previous question" },
            { "answerButton", nullptr, "Show the answer" },
            { "nextButton", nullptr, "Next question" },
            { "exitButton", nullptr, "Close every window and end the program" },
            { "goToList", "Select Question #", "Go to a question by its number" },
            { "sectionButton1", nullptr, "Start Section A at its first question" },
            { "sectionButton2", nullptr, "Start Section B at its first question" },
            { "sectionButton3", nullptr, "Start Section C at its first question" },
            { "sectionButton4", nullptr, "Start Section D at its first question" },
            { "selectCharacterButton", nullptr, "Select a different character" },
            { "fontsColorsButton", nullptr, "Change the font and colours of the question and answer" },
            { "wallpaperButton", nullptr, "Choose the quiz window's background picture" },
            { "balloonBox", nullptr, "Checked: the character's words also show in its word balloon" },
            { "showAnswersBox", nullptr, "Show and speak each answer after its question" },
            { "autoNextBox", nullptr, "Move to the next question every 30 seconds" },
            { "sectionsPanel", "Sections", nullptr },
            { "characterPanel", "Character and questions", nullptr },
            { "switchesPanel", "Turn ON / OFF", nullptr },
        },
        { "titleBox", "sectionBox", "questionLabel", "questionNumber", "questionText", "answerText",
            "previousButton", "answerButton", "nextButton", "sectionButton1", "sectionButton2",
            "sectionButton3", "sectionButton4", "hideCharacterOption", "showCharacterOption",
            "selectCharacterButton", "fontsColorsButton", "wallpaperButton", "goToList", "balloonBox",
            "showAnswersBox", "autoNextBox", "exitButton" },
        {
            { "nextButton", "Next question", { Qt::Key_PageDown, Ctrl | Qt::Key_Right } },
            { "previousButton", "Previous question", { Qt::Key_PageUp, Ctrl | Qt::Key_Left } },
            { "answerButton", "Show the answer", { Ctrl | Qt::Key_Return, Ctrl | Qt::Key_Enter } },
            { "sectionButton1", "Section A", { Ctrl | Qt::Key_1 } },
            { "sectionButton2", "Section B", { Ctrl | Qt::Key_2 } },
            { "sectionButton3", "Section C", { Ctrl | Qt::Key_3 } },
            { "sectionButton4", "Section D", { Ctrl | Qt::Key_4 } },
            { "goToList", "Go to a question number (the list opens)", { Ctrl | Qt::Key_G } },
            { "showAnswersBox", "Show Answers on or off", { CtrlShift | Qt::Key_A } },
            { "autoNextBox", "Auto Next on or off", { Ctrl | Qt::Key_T } },
            { "balloonBox", "Show Balloon on or off", { Ctrl | Qt::Key_B } },
            { "showCharacterOption", "Show Character", { CtrlShift | Qt::Key_S } },
            { "hideCharacterOption", "Hide Character", { CtrlShift | Qt::Key_H } },
            { "selectCharacterButton", "Select Agent", { Ctrl | Qt::Key_O } },
            { "fontsColorsButton", "Fonts / Colors", { Ctrl | Qt::Key_F } },
            { "wallpaperButton", "Wallpaper", { CtrlShift | Qt::Key_B } },
            { "exitButton", "Exit", { Ctrl | Qt::Key_Q } },
        } },
    { "parlova::FontsColorsWindow", "Fonts and colours window",
        {
            { "sizeStatus", "Font size", nullptr, ReadOnly | Announced },
            { "preview", "Preview", nullptr },
            { "paletteFrame", "Palette", nullptr },
            { "paletteBox", "Colour palette",
                "Arrow keys, Page Up and Page Down move through the colours; Return or Space picks one" },
            { "paletteScroll", "Palette rows", nullptr },
            { "fontList", "Fonts", "Choosing a font applies it to the question and answer" },
            { "largerButton", "Larger", "Make the text larger" },
            { "smallerButton", "Smaller", "Make the text smaller" },
            { "boldButton", nullptr, "Bold on or off" },
            { "italicButton", nullptr, "Italic on or off" },
            { "backColorOption", nullptr, "A picked colour becomes the background" },
            { "foreColorOption", nullptr, "A picked colour becomes the text colour" },
        },
        { "backColorOption", "foreColorOption", "paletteBox", "paletteScroll", "sizeStatus", "largerButton",
            "smallerButton", "boldButton", "italicButton", "fontList", "preview", "exitButton" },
        {
            { "boldButton", "Bold", { Ctrl | Qt::Key_B } },
            { "italicButton", "Italic", { Ctrl | Qt::Key_I } },
            { "largerButton", "Larger (+)", { Ctrl | Qt::Key_Plus, Ctrl | Qt::Key_Equal } },
            { "smallerButton", "Smaller (-)", { Ctrl | Qt::Key_Minus } },
            { "exitButton", "Exit", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::WallpaperWindow", "Wallpaper window", { { "exitButton", nullptr, "Close the window" } }, {},
        {
            { "exitButton", "Exit", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::learning::StatisticsWindow", "Statistics window",
        {
            { "summary", nullptr, nullptr, FocusRing },
            { "closeButton", nullptr, "Close the window" },
        },
        { "summary", "chartReviews", "chartDue", "chartRetention", "chartSections", "closeButton" },
        {
            { "closeButton", "Close", { QKeyCombination(Qt::Key_Escape), Ctrl | Qt::Key_W } },
        } },
    { "parlova::AboutWindow", "About window",
        {
            { "logo", "Zentra logo", nullptr },
            { "homePageBadge", "Zentra home page", "Opens the maker's home page" },
        },
        { "homePageLink", "feedbackLink", "microsoftAgentLink", "characterSiteOneLink",
            "characterSiteTwoLink", "homePageBadge", "okButton" },
        {
            { "okButton", "OK", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::TermsWindow", "Terms window",
        {
            { "titleBox", "Title", nullptr, ReadOnly | FocusRing },
            { "termsBox", "Terms of use", nullptr, ReadOnly },
            { "agreeQuestion", "Do you agree to the above terms?", nullptr, ReadOnly },
            { "logo", "Zentra logo", nullptr },
        },
        {}, {} },
};

// The pictures of the wallpapers, in tile order.
const char *const kTileNames[] = { "Marble", "Parchment", "Brushed metal", "Wood", "Linen", "Waves", "Bricks",
    "Stars", "Sand", "Granite", "Denim", "Ceramic", "Polka dots", "Clouds", "Grass", "Cork", "Slate",
    "Rice paper", "Argyle", "Pinstripe", "Water light", "Basket weave", "Floral", "Cobblestone", "Terracotta",
    "Frost", "Damask", "Honeycomb" };
// Counted from the array (28 names), so adding a name extends both tileName and the tile search in
// prepareWindow.
constexpr int kTileCount = int(std::size(kTileNames));

// Renders each combination in the platform's own spelling and joins the texts with a comma and a
// space. A two-key binding gives two texts in one string; an empty list gives an empty string.
QString keysText(std::initializer_list<QKeyCombination> keys)
{
    QStringList texts;
    for (const QKeyCombination key : keys)
        texts << QKeySequence(key).toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}

// Linear scan by exact class name; returns nullptr for any class not in kWindows, which makes
// prepareWindow stop early.
const WindowSetUp *setUpFor(const QWidget *window)
{
    const QByteArray className = window->metaObject()->className();
    for (const WindowSetUp &setUp : kWindows)
        if (className == setUp.className)
            return &setUp;
    return nullptr;
}

// Searches recursively by object name, so controls nested in panels are found; the first match
// wins, and absence gives nullptr.
QWidget *control(QWidget *window, const char *name)
{
    return window->findChild<QWidget *>(QString::fromLatin1(name));
}

void addDescription(QWidget *w, const QString &text)
{
    w->setAccessibleDescription(text);
}

// Adds the quiz window's announcer, its menu-bar key, two Help entries and spoken confirmation of
// checkable menu entries. F1 is an action here, not one of the table's Commands.
void prepareQuizWindow(QMainWindow *window)
{
    // The announcer lives on the client area, where a screen reader looks
    // for the window's contents.
    new Announcer(window->centralWidget() ? window->centralWidget() : window);
    bindMenuBarKey(window);

    // Finds an existing Help menu by its text with the mnemonic ampersands removed, so "&Help"
    // matches. The last such menu wins, and one is appended to the bar when none exists.
    QMenu *help = nullptr;
    for (QAction *action : window->menuBar()->actions())
        if (action->menu() && action->text().remove(QLatin1Char('&')) == QLatin1String("Help"))
            help = action->menu();
    if (!help)
        help = window->menuBar()->addMenu(QStringLiteral("Help"));
    help->addSeparator();
    QAction *keys = help->addAction(QStringLiteral("Keyboard Shortcuts"));
    keys->setObjectName(QStringLiteral("keyboardShortcutsEntry"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    // Because the action is also added to the window below, this WindowShortcut lets F1 work while
    // the quiz window is active, not only while the menu is open.
    keys->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(keys, &QAction::triggered, window, [window] { openShortcutsWindow(window); });
    window->addAction(keys);

    QAction *silent = help->addAction(QStringLiteral("Let the Screen Reader Speak"));
    silent->setObjectName(QStringLiteral("screenReaderSpeaksEntry"));
    silent->setCheckable(true);
    // Starts from the stored setting, and each toggle writes it back at once through
    // setScreenReaderSpeaks.
    silent->setChecked(screenReaderSpeaks());
    silent->setToolTip(
        QStringLiteral("The character stays silent; the screen reader reads what it would say"));
    QObject::connect(silent, &QAction::toggled, window, [](bool on) { setScreenReaderSpeaks(on); });

    // A ticked or cleared menu entry is confirmed: the menu has closed by
    // then, and nothing else would say what changed.
    QList<QMenu *> menus;
    for (QAction *action : window->menuBar()->actions())
        if (action->menu())
            menus << action->menu();
    // An index loop, because menus grows during the walk: each submenu is appended and visited
    // later, at any depth. Only entries present at this point are hooked, and the screen-reader
    // entry added above is one of them.
    for (int i = 0; i < menus.size(); ++i) {
        for (QAction *action : menus[i]->actions()) {
            if (action->menu())
                menus << action->menu();
            else if (action->isCheckable())
                QObject::connect(action, &QAction::triggered, window, [window, action](bool on) {
                    // Example: ticking "Let the Screen Reader Speak" announces "Let the Screen
                    // Reader Speak checked". triggered carries the new state and fires on user
                    // activation, not on setChecked from code.
                    announce(window,
                        QString(action->text()).remove(QLatin1Char('&'))
                            + (on ? QStringLiteral(" checked") : QStringLiteral(" not checked")));
                });
        }
    }
}

// Each flag acts only on the widget types it names: ReadOnly on line edits and plain-text edits,
// Announced on line edits, FocusRing on any widget. A flag on another type has no effect.
void applyExtras(QWidget *w, unsigned extra)
{
    if (extra & ReadOnly) {
        if (auto *line = qobject_cast<QLineEdit *>(w))
            line->setReadOnly(true);
        if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
            text->setReadOnly(true);
            text->setTabChangesFocus(true);
        }
    }
    if (extra & Announced) {
        // Every textChanged is spoken, including changes made by code through setText, via
        // whichever announcer announce finds in the line's window.
        if (auto *line = qobject_cast<QLineEdit *>(w))
            QObject::connect(line, &QLineEdit::textChanged, line,
                [line](const QString &text) { announce(line->window(), text); });
    }
    if (extra & FocusRing)
        showFocusRing(w);
}

} // namespace

// Numbers are 1-based: tileName(1) is "Marble" and tileName(28) is "Honeycomb". Out of range,
// tileName(0) gives "Tile 0" and tileName(29) gives "Tile 29", instead of reading past the array.
QString tileName(int n)
{
    if (n < 1 || n > kTileCount)
        return QStringLiteral("Tile %1").arg(n);
    return QString::fromLatin1(kTileNames[n - 1]);
}

// The steps run in order. Names and descriptions come before keepComboName, so combos named by the
// table keep their names. They also come before the Binding loop, so the key texts extend the
// table's descriptions. A second call on the same window would add another Announcer and append
// the key texts again.
void prepareWindow(QWidget *window)
{
    installAccessibleFactory();
    const WindowSetUp *setUp = setUpFor(window);
    if (!setUp)
        return;
    if (!qobject_cast<QMainWindow *>(window))
        markRole(window, "window");

    showFocusAlways(window);
    // What the window says to a screen reader besides its controls' own
    // words; the quiz window's is on its client area (below).
    if (!qobject_cast<QMainWindow *>(window))
        new Announcer(window);

    for (const Naming &n : setUp->names) {
        QWidget *w = control(window, n.control);
        if (!w)
            continue;
        if (n.name)
            w->setAccessibleName(QString::fromUtf8(n.name));
        if (n.description)
            addDescription(w, QString::fromUtf8(n.description));
        applyExtras(w, n.extra);
    }
    // A named drop-down list keeps its name after a pick.
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        if (!combo->accessibleName().isEmpty())
            keepComboName(combo);

    // Chains consecutive controls that are found. For example, if hideCharacterOption were
    // missing, sectionButton4 would be linked straight to showCharacterOption.
    QWidget *previous = nullptr;
    for (const char *name : setUp->tabOrder) {
        QWidget *w = control(window, name);
        if (!w)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }

    QList<Command> commands;
    for (const Binding &b : setUp->bindings) {
        Command command;
        command.title = QString::fromUtf8(b.command);
        for (const QKeyCombination key : b.keys)
            command.keys << QKeySequence(key);
        // The lambda holds a QPointer, so a control deleted after set-up reaches activate as null,
        // never as a dangling pointer.
        QPointer<QWidget> target = control(window, b.control);
        command.run = [target] { activate(target); };
        // Example: previousButton, described "Previous question", becomes "Previous question ("
        // plus its two key texts plus ")". hideCharacterOption, which has no table description,
        // gets the key text alone.
        if (target) {
            const QString keys = keysText(b.keys);
            const QString described = target->accessibleDescription();
            addDescription(target,
                described.isEmpty() ? keys : described + QStringLiteral(" (") + keys + QLatin1Char(')'));
        }
        commands << command;
    }
    bindCommands(window, commands);

    const QByteArray className = setUp->className;
    if (className == "parlova::QuizWindow") {
        for (const char *panel : { "sectionsPanel", "characterPanel", "switchesPanel" })
            if (QWidget *w = control(window, panel))
                markRole(w, "group");
        // prepareQuizWindow needs a QMainWindow for its central widget and menu bar. A quiz class
        // that were not one would miss the Help entries, though it got an Announcer above.
        if (auto *main = qobject_cast<QMainWindow *>(window))
            prepareQuizWindow(main);
    } else if (className == "parlova::WallpaperWindow") {
        QList<QAbstractButton *> tiles;
        // Tiles are sought as tile1 to tile28. A missing number is skipped, so the grid gets only
        // the tiles that exist, still in number order.
        for (int n = 1; n <= kTileCount; ++n) {
            if (auto *tile = window->findChild<QAbstractButton *>(QStringLiteral("tile%1").arg(n))) {
                tile->setAccessibleName(tileName(n));
                tile->setAccessibleDescription(QStringLiteral("Wallpaper tile %1").arg(n));
                tiles << tile;
            }
        }
        installButtonGrid(tiles, 7);
        // The tile's own dotted frame is hard to see on a busy picture.
        for (QAbstractButton *tile : tiles)
            showFocusRing(tile);
    } else if (className == "parlova::FontsColorsWindow") {
        // The strip behind the option pair does nothing: no tab stop there.
        if (QWidget *strip = control(window, "optionStrip"))
            strip->setFocusPolicy(Qt::NoFocus);
        // Bold and Italic switch the preview's style: their state is the
        // preview's, which they keep in step with the quiz boxes.
        QPointer<QWidget> preview = control(window, "preview");
        // Each lambda checks the preview pointer first, so a deleted or absent preview reports the
        // style as off without calling textbox.
        if (auto *bold = qobject_cast<QAbstractButton *>(control(window, "boldButton")))
            markToggle(bold, [preview] { return preview && textbox::fontBold(preview); });
        if (auto *italic = qobject_cast<QAbstractButton *>(control(window, "italicButton")))
            markToggle(italic, [preview] { return preview && textbox::fontItalic(preview); });
    }
}

// Built from kWindows in table order. For each window it lists the fixed lines that no Binding
// covers: the quiz window's Tab, F10, F1, Esc and grade keys come before its bindings, and the
// palette, tile, link or Yes/No/About lines come after. One final line covers the shortcut list
// itself.
QList<ShortcutLine> shortcutLines()
{
    QList<ShortcutLine> lines;
    for (const WindowSetUp &setUp : kWindows) {
        const QString window = QString::fromLatin1(setUp.title);
        if (QByteArray(setUp.className) == "parlova::QuizWindow") {
            lines << ShortcutLine { window, QStringLiteral("Tab, Shift+Tab"),
                QStringLiteral("Move between the controls") };
            lines << ShortcutLine { window, QStringLiteral("F10"), QStringLiteral("Open the menus") };
            lines << ShortcutLine { window, QStringLiteral("F1"), QStringLiteral("Keyboard Shortcuts") };
            lines << ShortcutLine { window, QStringLiteral("Esc"),
                QStringLiteral("Close the open menu or list (in the menus, twice: back to the window)") };
            lines << ShortcutLine { window, QStringLiteral("1, 2, 3, 4"),
                QStringLiteral("In a review, once the answer shows: grade it Again, Hard, Good or Easy") };
        }
        // Uses the same keysText as the descriptions, so the list matches what a screen reader
        // reads for each control.
        for (const Binding &b : setUp.bindings)
            lines << ShortcutLine { window, keysText(b.keys), QString::fromUtf8(b.command) };
        if (QByteArray(setUp.className) == "parlova::FontsColorsWindow")
            lines << ShortcutLine { window,
                QStringLiteral("Arrows, Home, End, PgUp, PgDown; Return or Space"),
                QStringLiteral("Move through the colour palette; pick the colour") };
        if (QByteArray(setUp.className) == "parlova::WallpaperWindow")
            lines << ShortcutLine { window, QStringLiteral("Arrows, Home, End; Return or Space"),
                QStringLiteral("Move through the tiles; choose the tile") };
        if (QByteArray(setUp.className) == "parlova::AboutWindow")
            lines << ShortcutLine { window, QStringLiteral("Tab; Return or Space"),
                QStringLiteral("Move to a link; open it") };
        if (QByteArray(setUp.className) == "parlova::TermsWindow")
            lines << ShortcutLine { window, QStringLiteral("Alt+Y, Alt+N, Alt+A"),
                QStringLiteral("Yes, No, About") };
    }
    lines << ShortcutLine { QStringLiteral("Keyboard Shortcuts window"), QStringLiteral("Esc"),
        QStringLiteral("Close the list") };
    return lines;
}

// One dialog for the whole program. The static QPointer becomes null when the dialog is deleted on
// close, so the next call builds a new one. A call while it is open just raises and returns it,
// whatever owner is passed.
QWidget *openShortcutsWindow(QWidget *owner)
{
    static QPointer<QDialog> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("KeyboardShortcuts"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto *layout = new QVBoxLayout(dialog);
    const QList<ShortcutLine> lines = shortcutLines();
    auto *table = new QTableWidget(int(lines.size()), 3, dialog);
    table->setObjectName(QStringLiteral("shortcutTable"));
    table->setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    table->setHorizontalHeaderLabels(
        { QStringLiteral("Window"), QStringLiteral("Keys"), QStringLiteral("Command") });
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int row = 0; row < lines.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(lines[row].window));
        table->setItem(row, 1, new QTableWidgetItem(lines[row].keys));
        table->setItem(row, 2, new QTableWidgetItem(lines[row].command));
    }
    // Every word shows: the list is as wide as its longest lines where the
    // screen has the room, and the commands wrap onto more lines where it
    // has not (a small or high-density screen).
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    // Columns are sized to their contents before any stretch mode is set, so the sum below is the
    // table's natural width. Setting Stretch first would size the last column to the table
    // instead.
    table->resizeColumnsToContents();
    // wanted adds both frame edges and room for a vertical scroll bar to the column widths; the
    // layout's side margins are added once the layout is filled.
    int wanted = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < 3; ++column)
        wanted += table->columnWidth(column);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Only the command column stretches, so when the dialog is narrower than wanted it takes the
    // whole shortfall and wraps, while window and keys stay whole.
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    const QMargins margins = layout->contentsMargins();
    wanted += margins.left() + margins.right();
    // Falls back from the owner's screen to the primary screen, and to a 1024 by 768 area if there
    // is no screen at all.
    const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The width is the natural width capped at 90% of the area: wanted 900 on a 1920-wide area
    // stays 900, and on an 800-wide area becomes 720. The height is 560, or 90% of a shorter area.
    dialog->resize(std::min(wanted, room.width() * 9 / 10), std::min(560, room.height() * 9 / 10));
    dialog->show();
    table->setFocus();
    open = dialog;
    return dialog;
}

// Searches all descendants, so it reaches the quiz window's announcer on its central widget as
// well as the other windows' own. With no Announcer, the text is dropped.
void announce(QWidget *window, const QString &text)
{
    if (auto *announcer = window->findChild<Announcer *>())
        announcer->announce(text);
}

} // namespace parlova::access
