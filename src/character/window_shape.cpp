#include "character/window_shape.h"

#include <algorithm>
#include <vector>

namespace parlova {

namespace {

// Opaque cells of a frame, `cell` x `cell` pixels each, row by row.
struct Cells {
    int columns { 0 };
    int rows { 0 };
    int cell { 1 };
    std::vector<std::uint8_t> opaque;
    QRect box; // the opaque pixels' bounding box
};

Cells pixelsOf(const QImage &frame)
{
    const QImage argb
        = frame.format() == QImage::Format_ARGB32_Premultiplied || frame.format() == QImage::Format_ARGB32
        ? frame
        : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Cells c { argb.width(), argb.height(), 1, {}, {} };
    c.opaque.resize(std::size_t(c.columns) * std::size_t(c.rows));
    int left = c.columns, right = -1, top = c.rows, bottom = -1;
    for (int y = 0; y < c.rows; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        std::uint8_t *out = c.opaque.data() + std::size_t(y) * std::size_t(c.columns);
        int first = c.columns, last = -1;
        for (int x = 0; x < c.columns; ++x) {
            out[x] = qAlpha(line[x]) != 0;
            if (out[x]) {
                first = std::min(first, x);
                last = x;
            }
        }
        if (last >= 0) {
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right >= 0)
        c.box = QRect(QPoint(left, top), QPoint(right, bottom));
    return c;
}

// The same cells twice as large.
Cells coarser(const Cells &c)
{
    Cells out { (c.columns + 1) / 2, (c.rows + 1) / 2, c.cell * 2, {}, c.box };
    out.opaque.assign(std::size_t(out.columns) * std::size_t(out.rows), 0);
    for (int y = 0; y < c.rows; ++y) {
        const std::uint8_t *in = c.opaque.data() + std::size_t(y) * std::size_t(c.columns);
        std::uint8_t *o = out.opaque.data() + std::size_t(y / 2) * std::size_t(out.columns);
        for (int x = 0; x < c.columns; ++x)
            o[x / 2] |= in[x];
    }
    return out;
}

// The opaque cells as banded rectangles (rows with the same runs share one
// band), in pixels clipped to the opaque pixels' bounding box; false when
// there are more than maxRects.
bool bands(const Cells &c, int maxRects, std::vector<QRect> &rects)
{
    rects.clear();
    std::vector<std::pair<int, int>> runs, previous; // [first, last] columns
    std::size_t bandStart = 0; // first rectangle of the open band
    for (int y = 0; y < c.rows; ++y) {
        runs.clear();
        const std::uint8_t *row = c.opaque.data() + std::size_t(y) * std::size_t(c.columns);
        for (int x = 0; x < c.columns;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < c.columns && row[x])
                ++x;
            runs.emplace_back(first, x - 1);
        }
        const int top = std::max(c.box.top(), y * c.cell);
        const int bottom = std::min(c.box.bottom(), (y + 1) * c.cell - 1);
        if (!runs.empty() && runs == previous && bandStart < rects.size()) {
            // The band grows downwards.
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(bottom);
            continue;
        }
        bandStart = rects.size();
        // Runs of opaque cells have opaque pixels, so none clips to nothing.
        for (const auto &[first, last] : runs)
            rects.emplace_back(QPoint(std::max(c.box.left(), first * c.cell), top),
                QPoint(std::min(c.box.right(), (last + 1) * c.cell - 1), bottom));
        if (rects.size() > std::size_t(maxRects))
            return false;
        previous.swap(runs);
    }
    return true;
}

} // namespace

QRegion windowShape(const QImage &frame, int maxRects)
{
    maxRects = std::max(1, maxRects);
    if (frame.isNull())
        return {};
    Cells cells = pixelsOf(frame);
    if (cells.box.isEmpty())
        return {};
    std::vector<QRect> rects;
    // One cell, the bounding box, always fits.
    while (!bands(cells, maxRects, rects))
        cells = coarser(cells);
    QRegion shape;
    shape.setRects(rects.data(), int(rects.size()));
    return shape;
}

} // namespace parlova
