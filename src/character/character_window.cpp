#include "character/character_window.h"

#include <QMouseEvent>
#include <QPainter>

namespace parlova {

CharacterWindow::CharacterWindow()
    : QWidget(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // The character never keeps the program running and never takes the
    // keyboard from the window the user works in.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Character"));
}

void CharacterWindow::setFrame(const QImage &frame, const QRegion &shape)
{
    if (frame.size() != size())
        setFixedSize(frame.size());
    frame_ = frame;
    if (shape != shape_) {
        shape_ = shape;
        // An empty region would mean "no mask"; a frame with no pixels keeps
        // one transparent pixel instead.
        setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
    }
    update();
}

void CharacterWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, frame_);
}

void CharacterWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        grab_ = event->globalPosition().toPoint() - pos();
    }
}

void CharacterWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - grab_);
        emit dragged(pos());
    }
}

void CharacterWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

} // namespace parlova
