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
//   CellGrid        a picture of cells (the colour palette): role list, one
//                   list item per cell named by the grid, "Press" picks it.
//   Announcer       a status object whose announcements (what the character
//                   says) reach the screen reader as notifications.

#include <QString>
#include <QWidget>
#include <functional>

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
class Announcer final : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);
    // The text last announced (what the notification object reads).
    QString text() const { return text_; }
    // Sends the texts waiting now instead of at the end of this turn.
    void flush();

signals:
    void announced(const QString &text);

private:
    QString text_;
    QStringList pending_;
    QTimer *timer_ { nullptr };
};

} // namespace parlova::access
