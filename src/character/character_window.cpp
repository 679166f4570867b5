#include "character/character_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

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

int CharacterWindow::pixelStep(qreal devicePixelRatio)
{
    return std::max(1, int(std::floor(devicePixelRatio + 0.5)));
}

void CharacterWindow::setFrame(const QImage &frame, const QRegion &shape)
{
    // Logical pixels per frame pixel: a whole number of screen pixels.
    const qreal ratio = devicePixelRatioF();
    const qreal scale = pixelStep(ratio) / ratio;
    const QSize wanted(int(std::ceil(frame.width() * scale)), int(std::ceil(frame.height() * scale)));
    if (wanted != size())
        setFixedSize(wanted);
    frame_ = frame;
    if (shape != shape_ || scale != shapeScale_) {
        shape_ = shape;
        shapeScale_ = scale;
        const QRegion shown = scale == 1.0 ? shape : QTransform::fromScale(scale, scale).map(shape);
        // An empty region would mean "no mask"; a frame with no pixels keeps
        // one transparent pixel instead.
        setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
    }
    update();
}

void CharacterWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const qreal ratio = devicePixelRatioF();
    const qreal scale = pixelStep(ratio) / ratio;
    if (scale == 1.0) {
        p.drawImage(0, 0, frame_);
        return;
    }
    // Nearest pixel, never smoothed: each frame pixel a block of screen pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(0, 0, frame_.width() * scale, frame_.height() * scale), frame_);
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
