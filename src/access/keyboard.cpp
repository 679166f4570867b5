#include "access/keyboard.h"

#include "access/accessible.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace parlova::access {

namespace {

class ButtonGridKeys final : public QObject {
public:
    ButtonGridKeys(const QList<QAbstractButton *> &cells, int columns, QObject *parent)
        : QObject(parent)
        , columns_(columns)
    {
        for (QAbstractButton *cell : cells) {
            cells_ << cell;
            cell->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const int current = indexOf(watched);
        if (current < 0)
            return false;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            cells_[current]->click();
            return true;
        }
        const int next = gridStep(key->key(), key->modifiers(), current, int(cells_.size()), columns_, 1);
        if (next < 0)
            return false;
        if (cells_[next])
            cells_[next]->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    int indexOf(QObject *object) const
    {
        for (int i = 0; i < cells_.size(); ++i)
            if (cells_[i] == object)
                return i;
        return -1;
    }
    QList<QPointer<QAbstractButton>> cells_;
    int columns_;
};

class CellGridKeys final : public QObject {
public:
    CellGridKeys(CellGrid *cells, int pageRows, QObject *parent)
        : QObject(parent)
        , cells_(cells)
        , pageRows_(pageRows)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && cells_->currentCell() < 0 && cells_->cellCount() > 0)
            cells_->setCurrentCell(0);
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const int current = cells_->currentCell();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            if (current >= 0 && !key->isAutoRepeat())
                cells_->activateCell(current);
            return true;
        }
        const int next = gridStep(
            key->key(), key->modifiers(), current, cells_->cellCount(), cells_->columns(), pageRows_);
        if (next < 0)
            return false;
        cells_->setCurrentCell(next);
        return true;
    }

private:
    CellGrid *cells_;
    int pageRows_;
};

// A ring in two colours, so it shows on light and dark backgrounds alike.
// QFocusFrame follows its widget as it moves and resizes, stays out of the
// mouse's way and out of the accessible tree.
class FocusRing final : public QFocusFrame {
public:
    using QFocusFrame::QFocusFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.setPen(QPen(QColor(0, 0, 0), 1));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(QPen(QColor(255, 214, 0), 2));
        p.drawRect(r.adjusted(2, 2, -2, -2));
    }
};

class FocusRingWatcher final : public QObject {
public:
    explicit FocusRingWatcher(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusIn) {
            if (!ring_)
                ring_ = new FocusRing(widget->parentWidget());
            ring_->setWidget(widget);
            ring_->show();
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            if (ring_)
                ring_->setWidget(nullptr);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<FocusRing> ring_;
};

// Stops the window's command keys from being taken by the focused control:
// a control that wants a key says so with a ShortcutOverride event, which
// this filter leaves unanswered for the command keys.
class CommandKeyGuard final : public QObject {
public:
    CommandKeyGuard(QList<QKeySequence> keys, QObject *parent)
        : QObject(parent)
        , keys_(std::move(keys))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QKeySequence pressed(key->keyCombination());
            for (const QKeySequence &k : keys_)
                if (k.matches(pressed) == QKeySequence::ExactMatch) {
                    event->ignore();
                    return true;
                }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QKeySequence> keys_;
};

// F10 opens the first menu with the keyboard focus on the menu bar, as Alt
// does. Without it the window hands the focus back to its own control each
// time Left or Right closes one menu and opens the next, and a screen reader
// announces that control instead of the menu. When the menus are closed
// (an entry chosen, or Escape twice), the focus goes back where it was.
class MenuBarKeys final : public QObject {
public:
    explicit MenuBarKeys(QMenuBar *bar)
        : QObject(bar)
        , bar_(bar)
    {
        bar->installEventFilter(this);
    }

    void open()
    {
        if (bar_->actions().isEmpty())
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != bar_ && focus->window() == bar_->window())
            previous_ = focus;
        for (QAction *action : bar_->actions())
            if (QMenu *menu = action->menu())
                connect(menu, &QMenu::aboutToHide, this, &MenuBarKeys::checkLater, Qt::UniqueConnection);
        bar_->setFocus(Qt::MenuBarFocusReason);
        bar_->setActiveAction(bar_->actions().constFirst());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Escape on the bar itself ends its keyboard use.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusOut)
            checkLater();
        return false;
    }

private:
    void checkLater()
    {
        QTimer::singleShot(0, this, [this] {
            // The bar still holds the window's focus (whether or not the
            // window is active just now) and no menu is open.
            if (!previous_ || bar_->window()->focusWidget() != bar_ || bar_->activeAction()
                || QApplication::activePopupWidget())
                return;
            previous_->setFocus(Qt::MenuBarFocusReason);
            previous_ = nullptr;
        });
    }

    QMenuBar *bar_;
    QPointer<QWidget> previous_;
};

// Qt draws a focused button's frame only after the user pressed a key in
// the window (WA_KeyboardFocusChange), and clears that mark whenever the
// window shows or comes to the front; this keeps it set, so the first focus
// of a window (Yes, OK) shows too.
class FocusAlwaysShows final : public QObject {
public:
    explicit FocusAlwaysShows(QWidget *window)
        : QObject(window)
    {
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
            static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int gridStep(int key, Qt::KeyboardModifiers modifiers, int current, int count, int columns, int pageRows)
{
    if (count <= 0 || columns <= 0)
        return -1;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        return -1;
    }
    if (current < 0 || current >= count)
        return 0;
    const int rowStart = current - current % columns;
    int next = current;
    switch (key) {
    case Qt::Key_Left:
        next = current - 1;
        break;
    case Qt::Key_Right:
        next = current + 1;
        break;
    case Qt::Key_Up:
        next = current - columns;
        break;
    case Qt::Key_Down:
        next = current + columns;
        break;
    case Qt::Key_Home:
        next = ctrl ? 0 : rowStart;
        break;
    case Qt::Key_End:
        next = ctrl ? count - 1 : std::min(rowStart + columns, count) - 1;
        break;
    case Qt::Key_PageUp:
        next = current - columns * std::max(1, pageRows);
        while (next < 0)
            next += columns;
        break;
    case Qt::Key_PageDown:
        next = current + columns * std::max(1, pageRows);
        while (next >= count)
            next -= columns;
        break;
    default:
        break;
    }
    return next >= 0 && next < count ? next : current;
}

void installButtonGrid(const QList<QAbstractButton *> &cells, int columns)
{
    if (cells.isEmpty())
        return;
    new ButtonGridKeys(cells, columns, cells.first()->parentWidget());
}

void installCellGridKeys(QWidget *grid, CellGrid *cells, int pageRows)
{
    grid->setFocusPolicy(Qt::StrongFocus);
    grid->installEventFilter(new CellGridKeys(cells, pageRows, grid));
}

void showFocusAlways(QWidget *window)
{
    new FocusAlwaysShows(window);
}

void showFocusRing(QWidget *widget)
{
    new FocusRingWatcher(widget);
}

void activate(QWidget *control)
{
    if (!control || !control->isEnabled() || !control->isVisibleTo(control->window()))
        return;
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        combo->setFocus(Qt::ShortcutFocusReason);
        combo->showPopup();
        return;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return;
    }
    if (control->metaObject()->indexOfMethod("click()") >= 0)
        QMetaObject::invokeMethod(control, "click");
}

void bindCommands(QWidget *window, const QList<Command> &commands)
{
    QList<QKeySequence> all;
    for (const Command &command : commands) {
        for (const QKeySequence &key : command.keys) {
            auto *shortcut = new QShortcut(key, window);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, window, command.run);
            all << key;
        }
    }
    auto *guard = new CommandKeyGuard(all, window);
    for (QWidget *child : window->findChildren<QWidget *>())
        if (child->focusPolicy() != Qt::NoFocus)
            child->installEventFilter(guard);
}

void bindMenuBarKey(QWidget *window)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main)
        return;
    auto *keys = new MenuBarKeys(main->menuBar());
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(shortcut, &QShortcut::activated, keys, &MenuBarKeys::open);
}

} // namespace parlova::access
