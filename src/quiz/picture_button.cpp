#include "quiz/picture_button.h"

#include "access/accessible.h"
#include "access/keyboard.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace parlova {

QPixmap goldWordPicture(const QString &word, QSize size, qreal devicePixelRatio)
{
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::black);
    if (size.isEmpty())
        return picture;

    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());

    // A thin gold rule inside the edge, like an engraved plate.
    p.setPen(QPen(QColor(0x8a, 0x6a, 0x1e), 1.0));
    p.drawRect(area.adjusted(2.5, 2.5, -2.5, -2.5));

    QFont font(QStringLiteral("DejaVu Serif"));
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    font.setPixelSize(qMax(8, int(size.height() * 0.58)));
    // Long words shrink until they fit between the rules.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(word) > area.width() - 12)
        font.setPixelSize(font.pixelSize() - 1);

    QPainterPath text;
    const QFontMetricsF metrics(font);
    const qreal x = (area.width() - metrics.horizontalAdvance(word)) / 2;
    const qreal y = (area.height() + metrics.ascent() - metrics.descent()) / 2;
    text.addText(QPointF(x, y), font, word);

    // Shadow, then the letters in a gold gradient with a darker edge.
    p.fillPath(text.translated(1.2, 1.2), QColor(0x3a, 0x2a, 0x05));
    QLinearGradient gold(0, y - metrics.ascent(), 0, y + metrics.descent());
    gold.setColorAt(0.0, QColor(0xff, 0xf1, 0xa8));
    gold.setColorAt(0.45, QColor(0xe6, 0xb8, 0x3a));
    gold.setColorAt(0.55, QColor(0xc8, 0x92, 0x1c));
    gold.setColorAt(1.0, QColor(0xf5, 0xd2, 0x6a));
    p.fillPath(text, gold);
    p.setPen(QPen(QColor(0x7a, 0x55, 0x08), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);
    return picture;
}

QCursor pictureButtonPointer()
{
    constexpr int kSize = 32;
    // Drawn with the screen's pixels on a high-density screen.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap arrow(QSize(kSize, kSize) * ratio);
    arrow.setDevicePixelRatio(ratio);
    arrow.fill(Qt::transparent);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF shape[]
        = { { 1, 1 }, { 1, 22 }, { 6.5, 17 }, { 10.5, 26 }, { 14, 24.5 }, { 10, 16 }, { 17, 16 } };
    QLinearGradient gold(0, 0, 0, 26);
    gold.setColorAt(0, QColor(0xff, 0xee, 0x9a));
    gold.setColorAt(1, QColor(0xc8, 0x92, 0x1c));
    p.setBrush(gold);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawPolygon(shape, int(std::size(shape)));
    p.end();
    return QCursor(arrow, 1, 1);
}

PictureButton::PictureButton(const QString &word, QWidget *parent)
    : QWidget(parent)
    , word_(word)
{
    setCursor(pictureButtonPointer());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QString());
    setAccessibleName(word);
    // A push button for the keyboard and for screen readers.
    access::markPushButton(this);
    access::showFocusRing(this);
}

void PictureButton::click()
{
    if (isEnabled())
        emit clicked();
}

void PictureButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    picture_ = goldWordPicture(word_, size(), devicePixelRatioF());
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void PictureButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click
        = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit clicked();
}

void PictureButton::mouseDoubleClickEvent(QMouseEvent *)
{
    // A double click is one click: the first press and release clicked, and
    // the second press (which arrives as this event) is not armed, so its
    // release clicks nothing.
    pressed_ = false;
}

} // namespace parlova
