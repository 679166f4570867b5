#pragma once
// What assistive technology (a screen reader through the desktop's
// accessibility bus) is told about the program's own drawn controls. Qt's
// standard widgets describe themselves; these do not, so each is marked here
// and a factory gives it the right role, name and actions:
//
//   markPushButton  a drawn picture that is clicked like a button: role push
//                   button, its accessible name as caption, "Press" calls its
//                   click() slot.
//   makeLink        a label that opens an address when clicked: role link,
//                   reachable with Tab, opened with Return or Space and by
//                   the "Press" action.
//   markToggle      a button that switches a setting on and off but is drawn
//                   as a plain button (Bold, Italic): role check box, checked
//                   while the setting is on, the new state told on each click.
//   keepComboName   a named drop-down list keeps its name: Qt names an
//                   editable one after the text in it ("4" after a pick).
//   CellGrid        a picture of cells (the colour palette): role list, one
//                   list item per cell named by the grid, "Press" picks it.
//   Announcer       a status object whose announcements (what the character
//                   says) reach the screen reader as notifications.
//
// Checkable menu entries ("Stop speaking when I move on") say whether they
// are ticked: Qt 6.4's bridge to the accessibility bus drops the checkable
// state, so a screen reader says "checked" of a ticked entry and nothing of
// a cleared one. The factory gives such entries the description "not
// checked" while they are cleared.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QTimer;

namespace parlova::access {

// Installs the factory once per process; every mark below installs it too.
void installAccessibleFactory();

void markPushButton(QWidget *button);
// A plain widget that is a top-level window ("window") or a panel that
// groups controls ("group"), which Qt would report as anonymous fillers.
void markRole(QWidget *widget, const char *role);
void makeLink(QLabel *label, std::function<void()> open);
void markToggle(QAbstractButton *button, std::function<bool()> isOn);
void keepComboName(QComboBox *combo);

// A widget drawn as a grid of cells that a user moves through and picks.
class CellGrid {
public:
    virtual ~CellGrid() = default;
    virtual int cellCount() const = 0;
    virtual int columns() const = 0;
    virtual QString cellName(int index) const = 0;
    // The cell's rectangle in the widget's own coordinates.
    virtual QRect cellRect(int index) const = 0;
    virtual int currentCell() const = 0;
    virtual void setCurrentCell(int index) = 0;
    virtual void activateCell(int index) = 0;
};

// Tells assistive technology that the grid's current cell changed (the
// focus moved inside the widget).
void notifyCurrentCell(QWidget *grid, int index);

// A status object in a window: announce() hands a text to the screen reader.
// Texts announced in one turn of the event loop are read as one notice,
// joined in order ("Section (A)" and the first question together).
//
// A screen reader drops a notice that arrives while its window is not yet
// on screen, and cuts off one that comes just before a window opens, closes
// or takes the focus (the welcome, said while the quiz window is still being
// loaded behind the terms window). So texts wait while their window is
// hidden, not yet active since it showed, or under a dialog, and go out once
// their window is active and the program's windows have kept still for a
// moment (kSettleMs).
class Announcer final : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);
    // The text last announced (what the notification object reads).
    QString text() const { return text_; }
    // Sends the texts waiting now instead of when the window is ready.
    void flush();
    // Texts waiting to be announced.
    QStringList pending() const { return pending_; }

signals:
    void announced(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool windowReady() const;
    void sendWhenReady();

    // How long the program's windows keep still before a notice goes out.
    static constexpr int kSettleMs = 300;

    QString text_;
    QStringList pending_;
    QTimer *timer_ { nullptr };
    bool activated_ { false }; // the window has been active since it last showed
    QElapsedTimer windowsChanged_; // since a window of the program last came, went or took the focus
};

} // namespace parlova::access
