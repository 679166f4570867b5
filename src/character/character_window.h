#pragma once
// The character's own window: frameless, always on top, no taskbar entry,
// never focused, shaped to the opaque pixels of the frame it shows. The user
// can drag it with the mouse.

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace parlova {

class CharacterWindow final : public QWidget {
    Q_OBJECT

public:
    CharacterWindow();
    // Shows `frame` (the character's frame size) shaped by `shape`.
    void setFrame(const QImage &frame, const QRegion &shape);
    const QImage &frame() const { return frame_; }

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
    QPoint grab_;
    bool dragging_ { false };
};

} // namespace parlova
