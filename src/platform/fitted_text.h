#pragma once
// Text from outside (an imported deck's title) in a control of fixed size:
// cut to fit with "…" at its end, never in the middle of a letter, and the
// whole of it as the tool tip and the accessible name, so that a mouse and a
// screen reader both have it. Fitted again whenever the control's size or
// font changes.

#include <QString>

class QAbstractButton;
class QLineEdit;

namespace parlova {

// Shows `text` in the box. When it does not fit, the box's accessible name
// becomes "`name`: <the whole text>" (name: the box's own accessible name
// when it fits, such as "Section").
void showFitted(QLineEdit *box, const QString &text);
// The same for a button; its accessible name is always the whole text.
void showFitted(QAbstractButton *button, const QString &text);

// The whole text last given to showFitted, or the control's text.
QString fullText(const QLineEdit *box);
QString fullText(const QAbstractButton *button);

} // namespace parlova
