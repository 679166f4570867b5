#pragma once
// The plain message box with an OK button alone. Tests replace the box so
// that they can read what would have been shown instead of blocking on it.

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace parlova {

inline const QString kProgramTitle = QStringLiteral("Talking Parlova 1.0");

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void ok(QWidget *parent, const QString &title, const QString &text) = 0;

    static MessageBoxes &current();
    static void setCurrent(std::unique_ptr<MessageBoxes> boxes);  // nullptr: real boxes
};

// The box the real seam shows: OK alone, the text always as plain text.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, const QString &title, const QString &text);

// Shows text with the OK button alone, titled with the program's title.
void showMessage(QWidget *parent, const QString &text, const QString &title = kProgramTitle);

}  // namespace parlova
