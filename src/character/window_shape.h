#pragma once
// The shape of the character's window: the opaque pixels of the frame it
// shows, as a region the window system can take.
//
// A window shape goes to the window system as one list of rectangles. A
// frame of scattered pixels (a 2048 x 2048 checkerboard is two million
// rectangles, a 16 MB request) is more than an X server accepts, and the
// connection breaks. So a shape of more than kMaxShapeRects rectangles is
// made coarser: the opaque pixels are gathered into cells of 2 x 2, 4 x 4,
// ... pixels, a cell counting as opaque when any of its pixels is, until the
// rectangles fit; at worst the shape is the opaque pixels' bounding box. A
// coarser shape always covers every opaque pixel; only the transparent
// pixels between them show.

#include <QImage>
#include <QRegion>

namespace parlova {

// At most this many rectangles per shape: 64 KB as an X11 request (8 bytes
// a rectangle), well inside the core protocol's 256 KB request size, and
// more than the drawn characters need (the bundled one under 200).
inline constexpr int kMaxShapeRects = 8192;

// The opaque pixels (alpha not 0) of `frame` as a region of at most
// `maxRects` rectangles (at least 1), made coarser as described above.
QRegion windowShape(const QImage &frame, int maxRects = kMaxShapeRects);

} // namespace parlova
