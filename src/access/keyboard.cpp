#include "access/keyboard.h"

#include "access/accessible.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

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
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(shortcut, &QShortcut::activated, window, [main] {
        QMenuBar *bar = main->menuBar();
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
}

} // namespace parlova::access
