#pragma once
// The character's own window: frameless, no taskbar entry, never focused,
// shaped to the opaque pixels of the frame it shows. The user can drag it
// with the mouse. It stays above the window that owns it (keepAbove), and
// only above that one: a window the user opens later comes to the front over
// the character, which never covers it or the control that has the focus.

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace parlova {

// Keeps the character's window (or its balloon) above `owner`'s window, as
// its tool window, instead of above every window. Nothing when owner is null.
void keepAbove(QWidget *toolWindow, QWidget *owner);

class CharacterWindow final : public QWidget {
    Q_OBJECT

public:
    CharacterWindow();
    // Shows `frame` (the character's frame size) shaped by `shape`. On a
    // high-density screen each frame pixel becomes a whole number of screen
    // pixels (pixelStep()), drawn without smoothing, so the character stays
    // sharp.
    void setFrame(const QImage &frame, const QRegion &shape);
    const QImage &frame() const { return frame_; }
    // Screen pixels per frame pixel for a device pixel ratio: the nearest
    // whole number, at least 1 (1.25 gives 1, 1.5 and 2 give 2, 3 gives 3).
    static int pixelStep(qreal devicePixelRatio);

signals:
    void dragged(const QPoint &topLeft);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage frame_;
    QRegion shape_;
    qreal shapeScale_ { 1.0 };
    QPoint grab_;
    bool dragging_ { false };
};

} // namespace parlova
