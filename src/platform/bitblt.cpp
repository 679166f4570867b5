#include "platform/bitblt.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace parlova {

int copyPixels(QPainter &dest, int x, int y, int width, int height, const QPixmap &source, int xSrc, int ySrc,
    std::uint32_t rop)
{
    if (rop != kSourceCopy || !dest.isActive() || source.isNull() || width <= 0 || height <= 0)
        return 0;
    // Positions and sizes are the destination's logical pixels; a source made
    // for a high-density screen holds devicePixelRatio pixels for each.
    const qreal ratio = source.devicePixelRatio();
    const QSizeF size = source.deviceIndependentSize();
    // Clip the block to the source; what lies beyond it is not drawn.
    const int left = std::max(xSrc, 0);
    const int top = std::max(ySrc, 0);
    const int right = std::min(xSrc + width, int(size.width()));
    const int bottom = std::min(ySrc + height, int(size.height()));
    if (right <= left || bottom <= top)
        return 0;
    if (ratio == 1.0)
        dest.drawPixmap(x + (left - xSrc), y + (top - ySrc), source, left, top, right - left, bottom - top);
    else
        dest.drawPixmap(QRectF(x + (left - xSrc), y + (top - ySrc), right - left, bottom - top), source,
            QRectF(left * ratio, top * ratio, (right - left) * ratio, (bottom - top) * ratio));
    return 1;
}

} // namespace parlova
