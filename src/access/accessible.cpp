#include "access/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace parlova::access {

namespace {

const char kRoleProperty[] = "parlovaAccessRole";

// What a link label does when it is opened; a child of the label, so it
// lives exactly as long as the label.
class LinkOpener final : public QObject {
public:
    LinkOpener(QLabel *label, std::function<void()> open)
        : QObject(label)
        , open_(std::move(open))
    {
        setObjectName(QStringLiteral("parlovaLinkOpener"));
        label->installEventFilter(this);
    }
    void open() const
    {
        if (open_)
            open_();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> open_;
};

// Return and Space press a drawn button that has the focus, as they press
// a standard one.
class ButtonKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat()
                && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
                && key->modifiers() == Qt::NoModifier) {
                QMetaObject::invokeMethod(watched, "click");
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

class PushButtonInterface final : public QAccessibleWidget {
public:
    explicit PushButtonInterface(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return QStringList { pressAction() } << QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            // Pressed only where it could be clicked.
            if (widget()->isEnabled() && widget()->isVisibleTo(widget()->window()))
                QMetaObject::invokeMethod(widget(), "click");
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return { QStringLiteral("Space") };
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

class LinkInterface final : public QAccessibleWidget {
public:
    explicit LinkInterface(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Link)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (const auto *label = qobject_cast<const QLabel *>(widget()))
                return label->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList { pressAction() } << QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (auto *opener = widget()->findChild<LinkOpener *>(QString(), Qt::FindDirectChildrenOnly))
                opener->open();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

class GridInterface;

// One cell of a CellGrid; it has no object of its own.
class CellInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CellInterface(QWidget *grid, CellGrid *cells, int index)
        : grid_(grid)
        , cells_(cells)
        , index_(index)
    {
    }
    bool isValid() const override { return grid_ && index_ < cells_->cellCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return cells_->cellName(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = cells_->cellRect(index_);
        return QRect(grid_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        if (isValid() && cells_->currentCell() == index_) {
            s.selected = true;
            s.focused = grid_->hasFocus();
        }
        if (!grid_ || !grid_->isVisible())
            s.invisible = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == pressAction()) {
            cells_->setCurrentCell(index_);
            cells_->activateCell(index_);
        } else if (name == setFocusAction()) {
            grid_->setFocus(Qt::OtherFocusReason);
            cells_->setCurrentCell(index_);
        }
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return { QStringLiteral("Return") };
        return {};
    }

private:
    QPointer<QWidget> grid_;
    CellGrid *cells_;
    int index_;
};

class GridInterface final : public QAccessibleWidget {
public:
    GridInterface(QWidget *w, CellGrid *cells)
        : QAccessibleWidget(w, QAccessible::List)
        , cells_(cells)
    {
    }
    ~GridInterface() override
    {
        for (const QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return cells_->cellCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= cells_->cellCount())
            return nullptr;
        if (const auto it = children_.constFind(index); it != children_.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *cell = new CellInterface(widget(), cells_, index);
        children_.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = children_.constBegin(); it != children_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < cells_->cellCount(); ++i)
            if (cells_->cellRect(i).contains(local))
                return child(i);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        if (widget()->hasFocus() && cells_->currentCell() >= 0)
            return child(cells_->currentCell());
        return nullptr;
    }

private:
    CellGrid *cells_;
    mutable QHash<int, QAccessible::Id> children_;
};

class AnnouncerInterface final : public QAccessibleWidget {
public:
    explicit AnnouncerInterface(Announcer *w)
        : QAccessibleWidget(w, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const Announcer *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (auto *announcer = qobject_cast<Announcer *>(w))
        return new AnnouncerInterface(announcer);
    const QByteArray role = w->property(kRoleProperty).toByteArray();
    if (role == "button")
        return new PushButtonInterface(w);
    if (role == "link")
        return new LinkInterface(w);
    if (role == "window")
        return new QAccessibleWidget(w, QAccessible::Window);
    if (role == "group")
        return new QAccessibleWidget(w, QAccessible::Grouping);
    if (auto *cells = dynamic_cast<CellGrid *>(w))
        return new GridInterface(w, cells);
    return nullptr;
}

// A control marked after something already asked for its interface (a
// name set before the mark sends a name change) would keep the plain one:
// that one is dropped, and the next query goes through the factory.
void dropCachedInterface(QWidget *w)
{
    if (QAccessibleInterface *cached = QAccessible::queryAccessibleInterface(w))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

} // namespace

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void markPushButton(QWidget *button)
{
    installAccessibleFactory();
    button->setProperty(kRoleProperty, QByteArrayLiteral("button"));
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(new ButtonKeys(button));
    dropCachedInterface(button);
}

void makeLink(QLabel *label, std::function<void()> open)
{
    installAccessibleFactory();
    label->setProperty(kRoleProperty, QByteArrayLiteral("link"));
    label->setFocusPolicy(Qt::StrongFocus);
    new LinkOpener(label, std::move(open));
    dropCachedInterface(label);
}

void markRole(QWidget *widget, const char *role)
{
    installAccessibleFactory();
    widget->setProperty(kRoleProperty, QByteArray(role));
    dropCachedInterface(widget);
}

void notifyCurrentCell(QWidget *grid, int index)
{
    if (index < 0)
        return;
    QAccessibleEvent selection(grid, QAccessible::Selection);
    selection.setChild(index);
    QAccessible::updateAccessibility(&selection);
    if (grid->hasFocus()) {
        QAccessibleEvent focus(grid, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

Announcer::Announcer(QWidget *parent)
    : QWidget(parent)
    , timer_(new QTimer(this))
{
    installAccessibleFactory();
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A one-pixel object that draws nothing: a screen reader only reads an
    // object that is showing.
    setGeometry(0, 0, 1, 1);
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &Announcer::flush);
}

void Announcer::announce(const QString &text)
{
    const QString said = text.simplified();
    if (said.isEmpty())
        return;
    pending_ << said;
    timer_->start();
}

void Announcer::flush()
{
    timer_->stop();
    if (pending_.isEmpty())
        return;
    text_ = pending_.join(QLatin1Char(' '));
    pending_.clear();
    // A notification is read when it starts showing (that is how Orca reads
    // desktop notifications); the name change keeps the bus's copy current.
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent hide(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hide);
    QAccessibleEvent show(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&show);
    emit announced(text_);
}

} // namespace parlova::access
