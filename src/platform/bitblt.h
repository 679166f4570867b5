#pragma once
// Our stand-in for the GDI block copy: copies a rectangle of a picture onto a
// painter's device, unscaled. Only kSourceCopy is known.

#include <cstdint>

class QPainter;
class QPixmap;

namespace parlova {

inline constexpr std::uint32_t kSourceCopy = 0x00CC0020u; // 13369376

// Copies the width x height block at (xSrc, ySrc) of source to (x, y) of the
// painter's device. The part of the block that lies outside source is left as
// the destination was. Returns nonzero when something was copied, 0 when the
// raster operation is unknown, the painter is inactive, the source is empty or
// the block lies wholly outside it. Never allocates for a raster pixmap.
int copyPixels(QPainter &dest, int x, int y, int width, int height, const QPixmap &source, int xSrc, int ySrc,
    std::uint32_t rop);

} // namespace parlova
