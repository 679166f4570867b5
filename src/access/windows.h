#pragma once
// Keyboard and screen-reader set-up of the program's five windows, kept in
// tables here so that each window only calls prepareWindow(this) at the end
// of its construction: accessible names and descriptions, the tab order,
// the command keys, and for the quiz window its Help menu entries and the
// announcer that carries what the character says.

#include <QList>
#include <QString>

class QWidget;

namespace parlova::access {

// Applies the set-up for the window (recognised by its class).
void prepareWindow(QWidget *window);

// One line of the keyboard shortcut list.
struct ShortcutLine {
    QString window;
    QString keys;
    QString command;
};
QList<ShortcutLine> shortcutLines();

// Opens the "Keyboard Shortcuts" window (one at a time).
QWidget *openShortcutsWindow(QWidget *owner);

// Hands what the character says in the window to the screen reader.
void announce(QWidget *window, const QString &text);

// The accessible name of wallpaper tile n (1 ... 28), after its picture.
QString tileName(int n);

} // namespace parlova::access
