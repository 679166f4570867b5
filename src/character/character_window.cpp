#include "character/character_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTransform>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace parlova {

namespace {

// The character never takes the keyboard: a window system that activates it
// anyway (one that ignores "does not accept focus") hands it straight back
// to the window it stands above.
class HandBackActivation final : public QObject {
public:
    HandBackActivation(QWidget *toolWindow, QWidget *owner)
        : QObject(toolWindow)
        , owner_(owner)
    {
        toolWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && owner_ && owner_->isVisible())
            owner_->activateWindow();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> owner_;
};

} // namespace

void keepAbove(QWidget *toolWindow, QWidget *owner)
{
    if (!toolWindow || !owner)
        return;
    QWidget *top = owner->window();
    // Both need their window-system windows; the owner may not show yet.
    toolWindow->winId();
    top->winId();
    if (QWindow *handle = toolWindow->windowHandle())
        handle->setTransientParent(top->windowHandle());
    new HandBackActivation(toolWindow, top);
}

CharacterWindow::CharacterWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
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
