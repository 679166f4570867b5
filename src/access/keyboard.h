#pragma once
// Keyboard helpers shared by the windows: moving through grids with the
// arrow keys, a visible focus ring for drawn controls, and window-wide
// command keys that a focused text box does not swallow.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

namespace parlova::access {

class CellGrid;

// Where a key moves the current cell of a grid of `count` cells laid out
// `columns` to a row, `pageRows` rows to a page: arrows by one cell or one
// row, Home and End to the ends of the row, Ctrl+Home and Ctrl+End to the
// first and last cell, Page Up and Page Down by a page in the same column.
// A move that would leave the grid stays where it is. With no current cell
// (-1) every moving key goes to the first cell. Returns -1 for any other key.
int gridStep(int key, Qt::KeyboardModifiers modifiers, int current, int count, int columns, int pageRows);

// The same keys move the focus between buttons laid out in a grid (in
// reading order); Return and Enter click the focused button, as Space does.
void installButtonGrid(const QList<QAbstractButton *> &cells, int columns);

// The keys on a CellGrid widget; Return, Enter and Space pick the current cell.
void installCellGridKeys(QWidget *grid, CellGrid *cells, int pageRows);

// Draws a ring around the widget while it has the focus, for widgets that
// draw no focus of their own.
void showFocusRing(QWidget *widget);

// The window's focused control shows its focus from the first moment, not
// only once a key was pressed in the window.
void showFocusAlways(QWidget *window);

// A command of a window reachable from the keyboard.
struct Command {
    QString title; // as the shortcut list names it
    QList<QKeySequence> keys;
    std::function<void()> run;
};

// Binds each command's keys in the window. Text boxes, lists and the like in
// the window hand these keys to the window instead of using them themselves.
void bindCommands(QWidget *window, const QList<Command> &commands);

// Clicks the control as the user would: nothing when it is hidden or
// disabled. Buttons, check boxes and option buttons are clicked; drawn
// buttons are pressed; a drop-down list takes the focus and opens.
void activate(QWidget *control);

// F10 opens the window's menu bar, as on other desktop programs.
void bindMenuBarKey(QWidget *window);

} // namespace parlova::access
