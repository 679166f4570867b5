/*
 * Tiles a picture across a window. TiledBackground keeps a 16-bit tile stride, set by load(), and
 * a window extent in pixels, set by sizeStep(), and paintStep() copies the picture at every stride
 * through a BlockCopier. On a screen whose device pixel ratio is not 1, it paints a cached copy
 * resampled by tileForDensity() so that tile seams stay smooth. The file also resolves tile paths
 * case-insensitively, loads pictures, explains why a load failed and decodes a raw 24-bit picture
 * format.
 */
#include "background/tiled_background.h"

#include "platform/bitblt.h"
#include "platform/metrics.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QResource>
#include <QtEndian>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova {

namespace {

class BitBltCopier final : public BlockCopier {
public:
    void copy(QPainter &dest, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
        const QPixmap &tile) override
    {
        // Copies the tile's top-left width-by-height pixels to (x, y), replacing what is there.
        copyPixels(dest, x, y, width, height, tile, 0, 0, kSourceCopy);
    }
};

std::int16_t toInt16(long value)
{
    // Clamps instead of wrapping: 40000 becomes 32767.
    return static_cast<std::int16_t>(std::clamp<long>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// Whole twips and whole twips per pixel, as the size step takes them.
std::int32_t twipsToWholePixels(long twips, double twipsPerPixel)
{
    // Twips per pixel is rounded and kept at least 1, so the division cannot be by zero; integer
    // division truncates: 4820 twips at 15 gives 321.
    const long perPixel = std::max(1L, std::lround(twipsPerPixel));
    return static_cast<std::int32_t>(twips / perPixel);
}

} // namespace

TileSurface TileSurface::fitted(const QPixmap &picture, QSize storedTwips)
{
    return { picture, storedTwips, true };
}

TileSurface TileSurface::fixed(int widthTwips, int heightTwips)
{
    return { QPixmap(), QSize(widthTwips, heightTwips), false };
}

BlockCopier &BlockCopier::standard()
{
    static BitBltCopier copier;
    return copier;
}

void TiledBackground::load(const TileSurface &surface, QWidget *window)
{
    // A fitted surface with a picture takes the picture's pixel size as the stride; otherwise the
    // stored twips decide: 1000 twips at 15 per pixel gives 67.
    if (surface.autoSize && !surface.picture.isNull()) {
        // The surface has been told to fit its picture: its inner size is the
        // picture's, in pixels.
        state_.tileWidth = toInt16(surface.picture.width());
        state_.tileHeight = toInt16(surface.picture.height());
    } else {
        const ScreenMetrics &metrics = ScreenMetrics::current();
        state_.tileWidth = toInt16(std::lround(surface.storedTwips.width() / metrics.twipsPerPixelX()));
        state_.tileHeight = toInt16(std::lround(surface.storedTwips.height() / metrics.twipsPerPixelY()));
    }
    // The picture is replaced in both cases, a null one included.
    picture_ = surface.picture;
    // update() schedules a paint, while replaceTile() repaints at once.
    if (window)
        window->update();
}

void TiledBackground::setPicture(const QPixmap &picture)
{
    picture_ = picture;
}

void TiledBackground::replaceTile(const QPixmap &picture, QWidget *window)
{
    // Only the picture changes; the stride from the last load() stays.
    setPicture(picture);
    if (window)
        window->repaint();
}

void TiledBackground::sizeStep(const QWidget *window)
{
    // The window's outer size (frame, title bar and menu bar included) in
    // twips, as the window system reports it.
    const QRect frame = window->frameGeometry();
    const ScreenMetrics &metrics = ScreenMetrics::current();
    // Twips are rounded to whole numbers here, then divided again in the overload.
    sizeStep(static_cast<int>(std::lround(frame.width() * metrics.twipsPerPixelX())),
        static_cast<int>(std::lround(frame.height() * metrics.twipsPerPixelY())));
}

void TiledBackground::sizeStep(int outerWidthTwips, int outerHeightTwips)
{
    const ScreenMetrics &metrics = ScreenMetrics::current();
    state_.windowHeightPx = twipsToWholePixels(outerHeightTwips, metrics.twipsPerPixelY());
    state_.windowWidthPx = twipsToWholePixels(outerWidthTwips, metrics.twipsPerPixelX());
}

void TiledBackground::paintStep(QPainter &painter) const
{
    const std::int16_t tileWidth = state_.tileWidth;
    const std::int16_t tileHeight = state_.tileHeight;
    // A zero stride would make the loops below step by 0 forever.
    if (tileWidth < 1 || tileHeight < 1)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap &source = sourceFor(ratio);
    if (ratio == 1.0 || source.isNull()) {
        const std::int16_t bottom = toInt16(state_.windowHeightPx);
        const std::int16_t right = toInt16(state_.windowWidthPx);
        // The counters run in int so that the step past the last row or
        // column cannot wrap round; every position handed on fits 16 bits.
        for (int y = 0; y <= bottom; y += tileHeight) {
            for (int x = 0; x <= right; x += tileWidth)
                copier_->copy(painter, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), tileWidth,
                    tileHeight, source);
        }
        return;
    }
    // In the screen's own pixels: the same rows and columns, each block
    // source.size() apart, up to the window's extent at this density.
    painter.save();
    // From here on coordinates are device pixels.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    // The dense copy is the stride times the ratio, so blocks meet without gaps.
    const int blockWidth = source.width();
    const int blockHeight = source.height();
    // 500 pixels at ratio 1.5 become 750 device pixels.
    const int bottom = toInt16(std::lround(state_.windowHeightPx * ratio));
    const int right = toInt16(std::lround(state_.windowWidthPx * ratio));
    for (int y = 0; y <= bottom; y += blockHeight) {
        for (int x = 0; x <= right; x += blockWidth)
            copier_->copy(painter, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                toInt16(blockWidth), toInt16(blockHeight), source);
    }
    painter.restore();
}

const QPixmap &TiledBackground::sourceFor(qreal devicePixelRatio) const
{
    if (devicePixelRatio == 1.0 || picture_.isNull())
        return picture_;
    // The cached copy is reused only for the same ratio and the same picture, by cacheKey.
    if (denseRatio_ == devicePixelRatio && denseKey_ == picture_.cacheKey() && !dense_.isNull())
        return dense_;
    dense_ = tileForDensity(picture_, QSize(state_.tileWidth, state_.tileHeight), devicePixelRatio);
    denseRatio_ = devicePixelRatio;
    denseKey_ = picture_.cacheKey();
    return dense_;
}

QPixmap tileForDensity(const QPixmap &picture, QSize stride, qreal devicePixelRatio)
{
    // Returns a null pixmap for a null picture, an empty stride or a non-positive ratio.
    if (picture.isNull() || stride.isEmpty() || devicePixelRatio <= 0)
        return {};
    // A stride of 67 at ratio 1.5 gives 100.5, rounded to 101; each side is at least 1.
    const QSize block(std::max(1, int(std::lround(stride.width() * devicePixelRatio))),
        std::max(1, int(std::lround(stride.height() * devicePixelRatio))));
    // One stride of the picture, then three by three of it, scaled as a
    // whole and the middle kept: every edge pixel is then a mix of its
    // neighbours across the edge, as it is inside the picture.
    QImage period(stride, QImage::Format_ARGB32_Premultiplied);
    period.fill(Qt::transparent);
    {
        QPainter p(&period);
        p.drawPixmap(0, 0, picture);
    }
    QImage around(stride * 3, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&around);
        // Source mode copies pixels, transparency included, rather than blending them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                p.drawImage(x * stride.width(), y * stride.height(), period);
    }
    const QImage scaled = around.scaled(block * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The middle block of the scaled three-by-three keeps edges smoothed against their
    // wrapped-around neighbours.
    return QPixmap::fromImage(scaled.copy(QRect(QPoint(block.width(), block.height()), block)));
}

TilePreviewPicture::TilePreviewPicture(QPixmap picture)
    : picture_(std::move(picture))
{
}

void TilePreviewPicture::paint(QPainter &painter, const QRect &inner) const
{
    if (picture_.isNull())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setClipRect(inner, Qt::IntersectClip);
    if (ratio == 1.0) {
        painter.drawPixmap(inner.topLeft(), picture_);
    } else {
        // The picture is fixed at construction, so the ratio alone keys this cache.
        if (denseRatio_ != ratio || dense_.isNull()) {
            dense_ = tileForDensity(picture_, picture_.deviceIndependentSize().toSize(), ratio);
            denseRatio_ = ratio;
        }
        painter.scale(1.0 / ratio, 1.0 / ratio);
        // The position is scaled by the same ratio as the painter.
        painter.drawPixmap(
            QPoint(int(std::lround(inner.left() * ratio)), int(std::lround(inner.top() * ratio))), dense_);
    }
    painter.restore();
}

void TiledBackground::setCopier(BlockCopier *copier)
{
    // A null copier restores the shared standard one.
    copier_ = copier ? copier : &BlockCopier::standard();
}

QString resolveTilePath(const QString &relativePath, const QString &folder)
{
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes count as separators and empty parts are skipped: "\Tiles\5.jpg" gives "Tiles"
    // and "5.jpg".
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    QString path = folder;
    for (const QString &part : parts) {
        const QDir dir(path);
        if (!dir.exists())
            return {};
        QString found;
        // An exact name wins; otherwise the first case-insensitive match in the listing is taken.
        if (QFileInfo::exists(dir.filePath(part))) {
            found = part;
        } else {
            const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString &entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    found = entry;
                    break;
                }
            }
        }
        if (found.isEmpty())
            return {};
        path = dir.filePath(found);
    }
    // The result must be a file; a folder gives an empty path.
    return QFileInfo(path).isFile() ? path : QString();
}

QImage rawPicture(const QByteArray &data)
{
    constexpr qsizetype kHeader = 8;
    constexpr quint32 kMostSide = 4096;
    // Eight header bytes hold width then height, little-endian, followed by rows of 3-byte pixels
    // with no padding; a 2-by-2 picture must be exactly 8 + 12 = 20 bytes.
    if (data.size() < kHeader)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(data.constData());
    const quint32 height = qFromLittleEndian<quint32>(data.constData() + 4);
    // The 4096 cap keeps width * height * 3 well inside qsizetype.
    if (width == 0 || height == 0 || width > kMostSide || height > kMostSide
        || data.size() != kHeader + qsizetype(width) * qsizetype(height) * 3)
        return {};
    // The image only looks at the bytes; copy() gives it pixels of its own.
    return QImage(reinterpret_cast<const uchar *>(data.constData()) + kHeader, int(width), int(height),
        qsizetype(width) * 3, QImage::Format_RGB888)
        .copy();
}

QPixmap storedRawPicture(const QString &resource)
{
    const QImage image = rawPicture(QResource(resource).uncompressedData());
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

std::optional<QPixmap> loadTilePicture(const QString &relativePath, const QString &folder)
{
    // An empty folder means the program folder.
    const QString path = resolveTilePath(relativePath, folder.isEmpty() ? programFolder() : folder);
    if (path.isEmpty())
        return std::nullopt;
    QImageReader reader(path);
    // Embedded orientation data is ignored, so the picture is used as stored.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Converted once here to the screen's own format, so that a paint is a
    // plain copy.
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull())
        return std::nullopt;
    return pixmap;
}

QString tilePictureProblem(const QString &relativePath, const QString &folder)
{
    const QString base = folder.isEmpty() ? programFolder() : folder;
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The full wanted path, used in every message.
    const QString wanted = QDir(base).filePath(parts.join(QLatin1Char('/')));
    const auto problem = [&wanted](const QString &cause) {
        return QStringLiteral("Cannot load the tile picture \"%1\": %2.")
            .arg(QDir::toNativeSeparators(wanted), cause);
    };
    if (parts.isEmpty())
        return problem(QStringLiteral("no file name is given"));

    // Walk the path as resolveTilePath() does and name the first part missing.
    QString at = base;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QDir here(at);
        QString found;
        // When several entries match case-insensitively, the one with the exact name is preferred.
        for (const QString &entry : here.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (entry.compare(parts[i], Qt::CaseInsensitive) == 0 && (found.isEmpty() || entry == parts[i]))
                found = entry;
        const bool last = i + 1 == parts.size();
        // Any part before the last must be a folder.
        if (found.isEmpty() || (!last && !QFileInfo(here.filePath(found)).isDir()))
            return last ? problem(QStringLiteral("file not found"))
                        : problem(QStringLiteral("the folder \"%1\" does not exist")
                                      .arg(QDir::toNativeSeparators(here.filePath(parts[i]))));
        at = here.filePath(found);
    }
    if (QFileInfo(at).isDir())
        return problem(QStringLiteral("it is a folder, not a file"));
    QImageReader reader(at);
    reader.setAutoTransform(false);
    if (reader.read().isNull())
        return problem(QStringLiteral("it cannot be read as a picture (%1)").arg(reader.errorString()));
    // An empty string means no problem was found.
    return {};
}

QString tileFileName(int n)
{
    // Written with backslashes; resolveTilePath() splits on either separator.
    return QStringLiteral("\\Tiles\\%1.jpg").arg(n);
}

} // namespace parlova
