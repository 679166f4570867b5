#include "access/accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace parlova::access {

namespace {

const char kRoleProperty[] = "parlovaAccessRole";

// The helper objects below have no meta-object of their own, so
// findChild<T *>() would take any child for one: they are found by name.
template <typename T>
T *helperOf(const QObject *owner, const char *name)
{
    return static_cast<T *>(owner->findChild<QObject *>(QLatin1String(name), Qt::FindDirectChildrenOnly));
}

// What a link label does when it is opened; a child of the label, so it
// lives exactly as long as the label.
class LinkOpener final : public QObject {
public:
    static constexpr char kName[] = "parlovaLinkOpener";
    LinkOpener(QLabel *label, std::function<void()> open)
        : QObject(label)
        , open_(std::move(open))
    {
        setObjectName(QLatin1String(kName));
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
            // Enter on the keypad comes with the keypad modifier.
            if (!key->isAutoRepeat()
                && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                    || key->key() == Qt::Key_Space)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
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
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } << QAccessibleWidget::actionNames();
    }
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
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } << QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (auto *opener = helperOf<LinkOpener>(widget(), LinkOpener::kName))
                opener->open();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// A button that switches a setting: a check box to assistive technology,
// checked while the setting is on.
class ToggleInterface final : public QAccessibleWidget {
public:
    ToggleInterface(QWidget *w, std::function<bool()> isOn)
        : QAccessibleWidget(w, QAccessible::CheckBox)
        , isOn_(std::move(isOn))
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = isOn_ && isOn_();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget()))
                return button->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return { toggleAction(), setFocusAction() }; }
    void doAction(const QString &name) override
    {
        if (name == toggleAction() || name == pressAction()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget()); button && button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == toggleAction())
            return { QStringLiteral("Space") };
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    std::function<bool()> isOn_;
};

// Qt's own interface of an editable drop-down list; on Linux it takes the
// text in the box as its name, so a box named "Select Question #" is called
// "4" after a pick. This one keeps the given name and reports the text as
// the value.
class NamedComboInterface final : public QAccessibleWidget {
public:
    explicit NamedComboInterface(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
    int childCount() const override { return combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child->object() == combo()->view())
            return 0;
        if (combo()->isEditable() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (combo()->isEditable()
            && combo()->lineEdit()->rect().contains(combo()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // The box is its line edit's focus proxy: the focus is in the line edit.
        return combo()->isEditable() ? child(1) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }
    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == showMenuAction() || name == pressAction())
            return { QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText) };
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// A checkable entry of a menu: what Qt's own entry reports (same role, so
// the menu still finds its place among its entries), with its checkable
// state, and "not checked" as description while it is cleared (Qt 6.4's
// bus bridge drops the checkable state; see accessible.h).
class CheckableEntryInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CheckableEntryInterface(QMenu *menu, QAction *action)
        : menu_(menu)
        , action_(action)
    {
    }
    bool isValid() const override { return menu_ && action_; }
    QObject *object() const override { return action_; }
    QWindow *window() const override
    {
        if (!menu_)
            return nullptr;
        if (QWindow *w = menu_->windowHandle())
            return w;
        const QWidget *native = menu_->nativeParentWidget();
        return native ? native->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(menu_.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return QString(action_->text()).remove(QLatin1Char('&'));
        case QAccessible::Description:
            return action_->isChecked() ? QString() : QStringLiteral("not checked");
        case QAccessible::Accelerator:
            return action_->shortcut().toString(QKeySequence::NativeText);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !menu_->isVisible() || !action_->isVisible();
        s.focused = menu_->activeAction() == action_;
        s.disabled = !action_->isEnabled();
        s.checkable = true;
        s.checked = action_->isChecked();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

// A tree view while it is hidden: nothing to read, and no cells. Qt 6.4's
// own interface of a tree view makes a new accessible object for a cell
// each time one is asked for (each selection event asks) and never frees
// it; once the model moves or drops that row the object is invalid but
// still known to the accessibility bus, and every later question about it
// prints "Accessible invalid". The file dialog's detail view, hidden unless
// the user switches to it, selects the typed file name with every key.
// While a tree view shows, Qt's interface serves it.
class HiddenTreeInterface final : public QAccessibleWidget {
public:
    explicit HiddenTreeInterface(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Tree)
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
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
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(grid_.data());
    }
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

void dropCachedInterface(QWidget *w);

// Switches a tree view between its hidden interface and Qt's own as it
// hides and shows; a child of the view.
class TreeVisibility final : public QObject {
public:
    static constexpr char kName[] = "parlovaTreeVisibility";
    explicit TreeVisibility(QTreeView *view)
        : QObject(view)
    {
        setObjectName(QLatin1String(kName));
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once the view is shown or hidden in full: the next question about
        // it gets the interface that fits.
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [view = static_cast<QWidget *>(watched)] { dropCachedInterface(view); });
        return QObject::eventFilter(watched, event);
    }
};

// What a toggle asks to know whether it is on; a child of the button.
class ToggleState final : public QObject {
public:
    static constexpr char kName[] = "parlovaToggleState";
    ToggleState(QAbstractButton *button, std::function<bool()> isOn)
        : QObject(button)
        , isOn(std::move(isOn))
    {
        setObjectName(QLatin1String(kName));
    }
    std::function<bool()> isOn;
};

QAccessibleInterface *entryInterface(QAction *action)
{
    if (!action->isCheckable())
        return nullptr;
    for (QObject *owner : action->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(owner))
            return new CheckableEntryInterface(menu, action);
    return nullptr;
}

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object)
        return nullptr;
    if (auto *action = qobject_cast<QAction *>(object))
        return entryInterface(action);
    if (!object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (auto *announcer = qobject_cast<Announcer *>(w))
        return new AnnouncerInterface(announcer);
    const QByteArray role = w->property(kRoleProperty).toByteArray();
    if (role == "button")
        return new PushButtonInterface(w);
    if (role == "link")
        return new LinkInterface(w);
    if (role == "toggle")
        if (auto *state = helperOf<ToggleState>(w, ToggleState::kName))
            return new ToggleInterface(w, state->isOn);
    if (role == "combo")
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return new NamedComboInterface(combo);
    if (auto *tree = qobject_cast<QTreeView *>(w)) {
        if (!helperOf<TreeVisibility>(tree, TreeVisibility::kName))
            new TreeVisibility(tree);
        if (!tree->isVisible())
            return new HiddenTreeInterface(tree);
    }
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

void markToggle(QAbstractButton *button, std::function<bool()> isOn)
{
    installAccessibleFactory();
    button->setProperty(kRoleProperty, QByteArrayLiteral("toggle"));
    new ToggleState(button, std::move(isOn));
    dropCachedInterface(button);
    // Told after the click has done its work (connected after the window's own).
    QObject::connect(button, &QAbstractButton::clicked, button, [button] {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    });
}

void keepComboName(QComboBox *combo)
{
    installAccessibleFactory();
    combo->setProperty(kRoleProperty, QByteArrayLiteral("combo"));
    dropCachedInterface(combo);
    // The line edit inside is where the focus is, and the list drops down
    // from it: they carry the name too.
    if (combo->lineEdit() && combo->lineEdit()->accessibleName().isEmpty())
        combo->lineEdit()->setAccessibleName(combo->accessibleName());
    if (combo->view()->accessibleName().isEmpty())
        combo->view()->setAccessibleName(combo->accessibleName());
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
    // object that is showing. It shows with its first notice, or a screen
    // reader would read an empty one as its window opens.
    setGeometry(0, 0, 1, 1);
    hide();
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &Announcer::sendWhenReady);
    activated_ = window()->isActiveWindow();
    window()->installEventFilter(this);
    windowsChanged_.start();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        windowsChanged_.restart();
        if (!pending_.isEmpty())
            timer_->start(0);
    });
}

bool Announcer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            activated_ = true;
            windowsChanged_.restart();
            if (!pending_.isEmpty())
                timer_->start(0);
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Show:
            windowsChanged_.restart();
            break;
        case QEvent::Hide:
            activated_ = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Announcer::windowReady() const
{
    const QWidget *w = window();
    if (!w->isVisible() || !activated_)
        return false;
    const QWidget *modal = QApplication::activeModalWidget();
    return !modal || modal == w;
}

void Announcer::announce(const QString &text)
{
    const QString said = text.simplified();
    if (said.isEmpty())
        return;
    pending_ << said;
    timer_->start(0);
}

void Announcer::sendWhenReady()
{
    if (!windowReady())
        return;
    // The window system settles a change of windows in steps (the quiz
    // window comes, the terms window goes, the quiz window is deactivated
    // and activated once more); a screen reader cuts off what it reads at
    // each step. The notice goes once the windows have kept still a moment.
    const qint64 wait = kSettleMs - windowsChanged_.elapsed();
    if (wait > 0) {
        timer_->start(int(wait));
        return;
    }
    flush();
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
    if (isHidden()) {
        show(); // tells that it shows
    } else {
        QAccessibleEvent hidden(this, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hidden);
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    emit announced(text_);
}

} // namespace parlova::access
