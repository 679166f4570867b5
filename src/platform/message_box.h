#pragma once
// The plain message box with an OK button alone, and the box that offers a
// few buttons. Tests replace the boxes so that they can read what would have
// been shown, and answer, instead of blocking on them.

#include <QString>
#include <QStringList>
#include <memory>

class QMessageBox;
class QWidget;

namespace parlova {

inline const QString kProgramTitle = QStringLiteral("Talking Parlova 1.0");

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void ok(QWidget *parent, const QString &title, const QString &text) = 0;
    // The index of the button pressed; the last button is Escape's
    // (Cancel, "Decide Later"), and -1 means the box was closed.
    virtual int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons) = 0;

    static MessageBoxes &current();
    static void setCurrent(std::unique_ptr<MessageBoxes> boxes);  // nullptr: real boxes
};

// The box the real seam shows: OK alone, the text always as plain text.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, const QString &title, const QString &text);

// Shows text with the OK button alone, titled with the program's title.
void showMessage(QWidget *parent, const QString &text, const QString &title = kProgramTitle);
// Offers the buttons under the text; the index of the one pressed, -1 for none.
int askChoice(QWidget *parent, const QString &text, const QStringList &buttons, const QString &title = kProgramTitle);

}  // namespace parlova
