#include "access/windows.h"

#include "access/accessible.h"
#include "access/keyboard.h"
#include "access/preferences.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

namespace parlova::access {

namespace {

struct Naming {
    const char *control;
    const char *name; // nullptr: keep the control's own
    const char *description; // nullptr: none
};

// Command keys of a window: each runs the control of that name as a click.
struct Binding {
    const char *control;
    const char *command;
    std::initializer_list<QKeyCombination> keys;
};

struct FormSetUp {
    const char *className;
    const char *title; // as the shortcut list names the window
    std::initializer_list<Naming> names;
    std::initializer_list<const char *> tabOrder;
    std::initializer_list<Binding> bindings;
};

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

const FormSetUp kForms[] = {
    { "parlova::frmFlash", "Quiz window",
        {
            { "Text6", "Title", nullptr },
            { "Text5", "Section", nullptr },
            { "Text4", "Question label", nullptr },
            { "Text3", "Question number", nullptr },
            { "Text1", "Question", nullptr },
            { "Text2", "Answer", nullptr },
            { "Picture1", nullptr, "Previous question" },
            { "Picture2", nullptr, "Show the answer" },
            { "Picture3", nullptr, "Next question" },
            { "Picture5", nullptr, "Close every window and end the program" },
            { "Combo1", "Select Question #", "Go to a question by its number" },
            { "Command1", nullptr, "Start Section A at its first question" },
            { "Command6", nullptr, "Start Section B at its first question" },
            { "Command4", nullptr, "Start Section C at its first question" },
            { "Command7", nullptr, "Start Section D at its first question" },
            { "Command3", nullptr, "Select a different character" },
            { "Command5", nullptr, "Change the font and colours of the question and answer" },
            { "Command9", nullptr, "Choose the quiz window's background picture" },
            { "Check1", nullptr, "Checked: the character speaks without its word balloon" },
            { "Check2", nullptr, "Show and speak each answer after its question" },
            { "Check3", nullptr, "Move to the next question every 30 seconds" },
            { "Frame5", "Sections", nullptr },
            { "Frame4", "Character and questions", nullptr },
            { "Frame3", "Turn ON / OFF", nullptr },
        },
        { "Text6", "Text5", "Text4", "Text3", "Text1", "Text2", "Picture1", "Picture2", "Picture3", "Command1",
            "Command6", "Command4", "Command7", "Option1(1)", "Option1(0)", "Command3", "Command5", "Command9",
            "Combo1", "Check1", "Check2", "Check3", "Picture5" },
        {
            { "Picture3", "Next question", { Qt::Key_PageDown, Ctrl | Qt::Key_Right } },
            { "Picture1", "Previous question", { Qt::Key_PageUp, Ctrl | Qt::Key_Left } },
            { "Picture2", "Show the answer", { Ctrl | Qt::Key_Return, Ctrl | Qt::Key_Enter } },
            { "Command1", "Section A", { Ctrl | Qt::Key_1 } },
            { "Command6", "Section B", { Ctrl | Qt::Key_2 } },
            { "Command4", "Section C", { Ctrl | Qt::Key_3 } },
            { "Command7", "Section D", { Ctrl | Qt::Key_4 } },
            { "Combo1", "Go to a question number (the list opens)", { Ctrl | Qt::Key_G } },
            { "Check2", "Show Answers on or off", { CtrlShift | Qt::Key_A } },
            { "Check3", "Auto Next on or off", { Ctrl | Qt::Key_T } },
            { "Check1", "Show Balloon on or off", { Ctrl | Qt::Key_B } },
            { "Option1(0)", "Show Character", { CtrlShift | Qt::Key_S } },
            { "Option1(1)", "Hide Character", { CtrlShift | Qt::Key_H } },
            { "Command3", "Select Agent", { Ctrl | Qt::Key_O } },
            { "Command5", "Fonts / Colors", { Ctrl | Qt::Key_F } },
            { "Command9", "Wallpaper", { CtrlShift | Qt::Key_B } },
            { "Picture5", "Exit", { Ctrl | Qt::Key_Q } },
        } },
    { "parlova::frmCFonts", "Fonts and colours window",
        {
            { "Text1", "Font size", nullptr },
            { "Text5", "Preview", nullptr },
            { "Picture1", "Palette", nullptr },
            { "Picture2", "Colour palette",
                "Arrow keys, Page Up and Page Down move through the colours; Return or Space picks one" },
            { "VScroll1", "Palette rows", nullptr },
            { "List1", "Fonts", "Choosing a font applies it to the question and answer" },
            { "cmdAction(1)", "Larger", "Make the text larger" },
            { "cmdAction(2)", "Smaller", "Make the text smaller" },
            { "cmdAction(0)", nullptr, "Bold on or off" },
            { "cmdAction(3)", nullptr, "Italic on or off" },
            { "Option1(0)", nullptr, "A picked colour becomes the background" },
            { "Option1(1)", nullptr, "A picked colour becomes the text colour" },
        },
        { "Option1(0)", "Option1(1)", "Picture2", "VScroll1", "Text1", "cmdAction(1)", "cmdAction(2)",
            "cmdAction(0)", "cmdAction(3)", "List1", "Text5", "Command1" },
        {
            { "cmdAction(0)", "Bold", { Ctrl | Qt::Key_B } },
            { "cmdAction(3)", "Italic", { Ctrl | Qt::Key_I } },
            { "cmdAction(1)", "Larger (+)", { Ctrl | Qt::Key_Plus, Ctrl | Qt::Key_Equal } },
            { "cmdAction(2)", "Smaller (-)", { Ctrl | Qt::Key_Minus } },
            { "Command1", "Exit", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::frmWallpaper", "Wallpaper window", { { "Command1", nullptr, "Close the window" } }, {},
        {
            { "Command1", "Exit", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::FrmAbout", "About window",
        {
            { "Picture1", "Zentra logo", nullptr },
            { "Picture3", "Zentra home page", "Opens the maker's home page" },
        },
        { "Label3", "Label4", "Label8", "Label6", "Label9", "Picture3", "Command1" },
        {
            { "Command1", "OK", { QKeyCombination(Qt::Key_Escape) } },
        } },
    { "parlova::frmIntro", "Terms window",
        {
            { "Text6", "Title", nullptr },
            { "Text1", "Terms of use", nullptr },
            { "Text2", "Do you agree to the above terms?", nullptr },
            { "Picture1", "Zentra logo", nullptr },
        },
        {}, {} },
};

// The pictures of the wallpapers, in tile order.
const char *const kTileNames[] = { "Marble", "Parchment", "Brushed metal", "Wood", "Linen", "Waves", "Bricks",
    "Stars", "Sand", "Granite", "Denim", "Ceramic", "Polka dots", "Clouds", "Grass", "Cork", "Slate",
    "Rice paper", "Argyle", "Pinstripe", "Water light", "Basket weave", "Floral", "Cobblestone", "Terracotta",
    "Frost", "Damask", "Honeycomb" };
constexpr int kTileCount = int(std::size(kTileNames));

QString keysText(std::initializer_list<QKeyCombination> keys)
{
    QStringList texts;
    for (const QKeyCombination key : keys)
        texts << QKeySequence(key).toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}

const FormSetUp *setUpFor(const QWidget *window)
{
    const QByteArray className = window->metaObject()->className();
    for (const FormSetUp &form : kForms)
        if (className == form.className)
            return &form;
    return nullptr;
}

QWidget *control(QWidget *window, const char *name)
{
    return window->findChild<QWidget *>(QString::fromLatin1(name));
}

void addDescription(QWidget *w, const QString &text)
{
    w->setAccessibleDescription(text);
}

void prepareQuizWindow(QMainWindow *window)
{
    // The announcer lives on the client area, where a screen reader looks
    // for the window's contents.
    new Announcer(window->centralWidget() ? window->centralWidget() : window);
    bindMenuBarKey(window);

    QMenu *help = nullptr;
    for (QAction *action : window->menuBar()->actions())
        if (action->menu() && action->text().remove(QLatin1Char('&')) == QLatin1String("Help"))
            help = action->menu();
    if (!help)
        help = window->menuBar()->addMenu(QStringLiteral("Help"));
    help->addSeparator();
    QAction *keys = help->addAction(QStringLiteral("Keyboard Shortcuts"));
    keys->setObjectName(QStringLiteral("mnuKeyboardShortcuts"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    keys->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(keys, &QAction::triggered, window, [window] { openShortcutsWindow(window); });
    window->addAction(keys);

    QAction *silent = help->addAction(QStringLiteral("Let the Screen Reader Speak"));
    silent->setObjectName(QStringLiteral("mnuScreenReaderSpeaks"));
    silent->setCheckable(true);
    silent->setChecked(screenReaderSpeaks());
    silent->setToolTip(QStringLiteral("The character stays silent; the screen reader reads what it would say"));
    QObject::connect(silent, &QAction::toggled, window, [](bool on) { setScreenReaderSpeaks(on); });
}

} // namespace

QString tileName(int n)
{
    if (n < 1 || n > kTileCount)
        return QStringLiteral("Tile %1").arg(n);
    return QString::fromLatin1(kTileNames[n - 1]);
}

void prepareWindow(QWidget *window)
{
    installAccessibleFactory();
    const FormSetUp *form = setUpFor(window);
    if (!form)
        return;
    if (!qobject_cast<QMainWindow *>(window))
        markRole(window, "window");

    for (const Naming &n : form->names) {
        QWidget *w = control(window, n.control);
        if (!w)
            continue;
        if (n.name)
            w->setAccessibleName(QString::fromUtf8(n.name));
        if (n.description)
            addDescription(w, QString::fromUtf8(n.description));
    }

    QWidget *previous = nullptr;
    for (const char *name : form->tabOrder) {
        QWidget *w = control(window, name);
        if (!w)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }

    QList<Command> commands;
    for (const Binding &b : form->bindings) {
        Command command;
        command.title = QString::fromUtf8(b.command);
        for (const QKeyCombination key : b.keys)
            command.keys << QKeySequence(key);
        QPointer<QWidget> target = control(window, b.control);
        command.run = [target] { activate(target); };
        if (target) {
            const QString keys = keysText(b.keys);
            const QString described = target->accessibleDescription();
            addDescription(target, described.isEmpty() ? keys : described + QStringLiteral(" (") + keys + QLatin1Char(')'));
        }
        commands << command;
    }
    bindCommands(window, commands);

    const QByteArray className = form->className;
    if (className == "parlova::frmFlash") {
        for (const char *panel : { "Frame5", "Frame4", "Frame3" })
            if (QWidget *w = control(window, panel))
                markRole(w, "group");
        if (auto *main = qobject_cast<QMainWindow *>(window))
            prepareQuizWindow(main);
    } else if (className == "parlova::frmWallpaper") {
        QList<QAbstractButton *> tiles;
        for (int n = 1; n <= kTileCount; ++n) {
            if (auto *tile = window->findChild<QAbstractButton *>(QStringLiteral("Picture%1").arg(n))) {
                tile->setAccessibleName(tileName(n));
                tile->setAccessibleDescription(QStringLiteral("Wallpaper tile %1").arg(n));
                tiles << tile;
            }
        }
        installButtonGrid(tiles, 7);
    } else if (className == "parlova::frmCFonts") {
        // The strip behind the option pair does nothing: no tab stop there.
        if (QWidget *strip = control(window, "Text2"))
            strip->setFocusPolicy(Qt::NoFocus);
    }
}

QList<ShortcutLine> shortcutLines()
{
    QList<ShortcutLine> lines;
    for (const FormSetUp &form : kForms) {
        const QString window = QString::fromLatin1(form.title);
        if (QByteArray(form.className) == "parlova::frmFlash") {
            lines << ShortcutLine { window, QStringLiteral("Tab, Shift+Tab"), QStringLiteral("Move between the controls") };
            lines << ShortcutLine { window, QStringLiteral("F10"), QStringLiteral("Open the menus") };
            lines << ShortcutLine { window, QStringLiteral("F1"), QStringLiteral("Keyboard Shortcuts") };
        }
        for (const Binding &b : form.bindings)
            lines << ShortcutLine { window, keysText(b.keys), QString::fromUtf8(b.command) };
        if (QByteArray(form.className) == "parlova::frmCFonts")
            lines << ShortcutLine { window, QStringLiteral("Arrows, Home, End, PgUp, PgDown; Return or Space"),
                QStringLiteral("Move through the colour palette; pick the colour") };
        if (QByteArray(form.className) == "parlova::frmWallpaper")
            lines << ShortcutLine { window, QStringLiteral("Arrows, Home, End; Return or Space"),
                QStringLiteral("Move through the tiles; choose the tile") };
        if (QByteArray(form.className) == "parlova::FrmAbout")
            lines << ShortcutLine { window, QStringLiteral("Tab; Return or Space"),
                QStringLiteral("Move to a link; open it") };
        if (QByteArray(form.className) == "parlova::frmIntro")
            lines << ShortcutLine { window, QStringLiteral("Alt+Y, Alt+N, Alt+A"), QStringLiteral("Yes, No, About") };
    }
    return lines;
}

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
    table->setHorizontalHeaderLabels({ QStringLiteral("Window"), QStringLiteral("Keys"), QStringLiteral("Command") });
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int row = 0; row < lines.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(lines[row].window));
        table->setItem(row, 1, new QTableWidgetItem(lines[row].keys));
        table->setItem(row, 2, new QTableWidgetItem(lines[row].command));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(640, 520);
    dialog->show();
    table->setFocus();
    open = dialog;
    return dialog;
}

void announce(QWidget *window, const QString &text)
{
    if (auto *announcer = window->findChild<Announcer *>())
        announcer->announce(text);
}

} // namespace parlova::access
