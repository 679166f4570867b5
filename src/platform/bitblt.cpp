#include "platform/bitblt.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace parlova {

int BitBlt(QPainter &dest, int x, int y, int width, int height, const QPixmap &source, int xSrc, int ySrc,
    std::uint32_t rop)
{
    if (rop != SRCCOPY || !dest.isActive() || source.isNull() || width <= 0 || height <= 0)
        return 0;
    // Clip the block to the source; what lies beyond it is not drawn.
    const int left = std::max(xSrc, 0);
    const int top = std::max(ySrc, 0);
    const int right = std::min(xSrc + width, source.width());
    const int bottom = std::min(ySrc + height, source.height());
    if (right <= left || bottom <= top)
        return 0;
    dest.drawPixmap(x + (left - xSrc), y + (top - ySrc), source, left, top, right - left, bottom - top);
    return 1;
}

} // namespace parlova
