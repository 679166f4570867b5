/*
 * An event filter on the whole application turns a plain Return or keypad Enter on an enabled push
 * button into one click. installReturnPressesButtons adds the filter at most once per application
 * and finds it again by its object name.
 */
#include "access/return_presses_button.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace parlova {

namespace {

class ReturnPressesButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *button = qobject_cast<QPushButton *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return with Ctrl, Alt or Shift stays free for shortcuts.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Any other key, a target that is not a push button, a Return held with a modifier, or a
        // disabled button passes on untouched.
        if (!button || !isReturn || !plain || !button->isEnabled())
            return QObject::eventFilter(watched, event);
        // A held key presses once, as a held Space does.
        if (!key->isAutoRepeat())
            button->click();
        // Auto-repeats are swallowed as well, so they neither click nor reach the button.
        return true;
    }
};

} // namespace

void installReturnPressesButtons(QCoreApplication *app)
{
    const QString name = QStringLiteral("parlova-return-presses-button");
    // The object name marks the filter as a direct child of app, so a second call finds it and
    // returns.
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new ReturnPressesButton(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace parlova
