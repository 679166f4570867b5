#pragma once
// The tiled background of TermsWindow, QuizWindow, FontsColorsWindow and AboutWindow.
//
// Each of these windows holds a hidden tile surface with a small picture and
// covers its whole client area with copies of it. A window owns one
// TiledBackground and binds three steps to its own events:
//
//   // constructor, first thing of the window's load sequence:
//   background_.load(TileSurface::fitted(storedRawPicture(QStringLiteral(":/tiles/intro.rgb"))), this);
//
//   void resizeEvent(QResizeEvent *) override { background_.sizeStep(this); }
//   void paintEvent(QPaintEvent *) override { QPainter p(this); background_.paintStep(p); }
//
// The quiz window's surface is an empty picture box of 1500 x 1500 twips, so
// its stride comes from that size and not from the picture it shows later:
//
//   background_.load(TileSurface::fixed(1500, 1500), this);
//   background_.setPicture(loadTilePicture(QStringLiteral("\\tiles\\1.jpg")).value_or(QPixmap()));
//
// and it offers TileHost::replaceTile to the wallpaper window:
//
//   void replaceTile(const QPixmap &picture) override { background_.replaceTile(picture, this); }
//
// Pictures are decoded once (load, setPicture, replaceTile); a paint only
// copies blocks out of the held pixmap: no decoding, scaling or allocation.
//
// Resource pictures built with the program:
//   ":/tiles/intro.rgb"   100 x 100 raw pixels, TermsWindow and AboutWindow
//   ":/tiles/cfonts.jpg"  80 x 80, FontsColorsWindow
//   ":/wallpaper/N.jpg"   N = 1 ... 28, the wallpaper window's previews
// (the tile files themselves lie in <program folder>/tiles/1.jpg ... 28.jpg).

#include <QPixmap>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>

class QPainter;
class QWidget;

namespace parlova {

// One set per tiled window, owned by the window.
struct TileState {
    std::int32_t windowHeightPx { 0 }; // outer height in pixels (frame included); 0 until the first size step
    std::int32_t windowWidthPx { 0 }; // outer width in pixels (frame included); 0 until the first size step
    std::int16_t tileHeight { 0 }; // vertical stride and height of every copied block
    std::int16_t tileWidth { 0 }; // horizontal stride and width of every copied block
};

// The hidden picture control that holds a window's tile, as the window is
// stored: the picture it holds, its inner size in twips, and whether it is
// told to size itself to its picture before it is measured.
struct TileSurface {
    QPixmap picture;
    QSize storedTwips; // inner width x height in twips as stored with the window
    bool autoSize { false }; // sizes itself to its picture before measurement

    // A surface that fits its picture: the stride is the picture's size in
    // pixels, whatever outline the surface was stored with (TermsWindow,
    // AboutWindow, FontsColorsWindow).
    static TileSurface fitted(const QPixmap &picture, QSize storedTwips = {});
    // An empty surface of a fixed size in twips (QuizWindow: 1500 x 1500).
    static TileSurface fixed(int widthTwips, int heightTwips);
};

// Copies one block of the tile to the window. The real copier calls our
// copyPixels with kSourceCopy; tests put a recorder in its place.
class BlockCopier {
public:
    virtual ~BlockCopier() = default;
    // Copies the width x height block at (0, 0) of tile to (x, y) of dest.
    // The result is ignored by the painter.
    virtual void copy(QPainter &dest, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
        const QPixmap &tile)
        = 0;

    // The copier that draws through copyPixels.
    static BlockCopier &standard();
};

// Implemented by the quiz window; the wallpaper window reaches it through
// WindowRegistry::instance().find("quiz") and dynamic_cast, so it needs no link to
// the quiz window's code.
class TileHost {
public:
    virtual ~TileHost() = default;
    // Makes picture the quiz window's tile and repaints the window at once.
    // The stride does not change.
    virtual void replaceTile(const QPixmap &picture) = 0;

protected:
    TileHost() = default;
    TileHost(const TileHost &) = default;
    TileHost &operator=(const TileHost &) = default;
};

class TiledBackground {
public:
    TiledBackground() = default;

    // Tile load step: the surface fits its picture if it is told to, is
    // measured (tileWidth, tileHeight := its inner size in whole pixels,
    // through the current ScreenMetrics when it is given in twips), keeps its
    // picture, and the window (if given) is asked to repaint. A fitted
    // surface without a picture keeps its stored size.
    void load(const TileSurface &surface, QWidget *window = nullptr);

    // Makes picture the held tile without measuring again (the quiz window's
    // tile 1 at load). A null picture leaves a plain background.
    void setPicture(const QPixmap &picture);
    // setPicture, then an immediate full repaint of window (QWidget::repaint).
    void replaceTile(const QPixmap &picture, QWidget *window);

    // Size step: windowWidthPx / windowHeightPx := the window's outer size in
    // twips divided (whole-number division) by the twips per pixel, both
    // first rounded to whole numbers.
    void sizeStep(const QWidget *window);
    // The same from an outer size in twips.
    void sizeStep(int outerWidthTwips, int outerHeightTwips);

    // Paint step: rows y = 0, tileHeight, ... while y <= windowHeightPx; in
    // each, columns x = 0, tileWidth, ... while x <= windowWidthPx; a block of
    // tileWidth x tileHeight from the tile's (0, 0) copied to (x, y). Bounds
    // are taken as 16-bit values (larger windows are painted up to 32,767
    // pixels). The painter's clip leaves out what lies beyond the client area;
    // the part of a block beyond a smaller picture keeps the window's own
    // background. Does nothing while a stride is below one pixel (before the
    // load step, or a surface of no size).
    //
    // On a screen of more pixels per logical pixel (devicePixelRatio) a block
    // covers the same part of the window as at 1x, so the pattern keeps its
    // size: the block is tileForDensity() and the copies are made in the
    // screen's own pixels, one block every round(stride x ratio) of them, so
    // that blocks meet on whole pixels without a seam.
    void paintStep(QPainter &painter) const;

    const TileState &state() const { return state_; }
    const QPixmap &picture() const { return picture_; }

    // Tests record the block copies through this; nullptr restores standard().
    void setCopier(BlockCopier *copier);

private:
    // The block copies' source on a screen with devicePixelRatio pixels per
    // logical pixel, made once per picture and ratio.
    const QPixmap &sourceFor(qreal devicePixelRatio) const;

    TileState state_;
    QPixmap picture_;
    mutable QPixmap dense_;
    mutable qreal denseRatio_ { 0 };
    mutable qint64 denseKey_ { 0 };
    BlockCopier *copier_ { &BlockCopier::standard() };
};

// One block of a tile at a screen's density: the first stride (logical
// pixels) of the picture, scaled by devicePixelRatio to whole screen pixels
// (round(stride x ratio)) as if the picture repeated beyond its edges, so
// that copies side by side meet as smoothly as at 1x. Where the picture is
// smaller than the stride the block is transparent. The pixmap is in screen
// pixels (its own ratio is 1); a null picture gives a null pixmap.
QPixmap tileForDensity(const QPixmap &picture, QSize stride, qreal devicePixelRatio);

// A tile's preview picture: painted from the top left of a box, at the same
// size in logical pixels whatever the density of the painter's device (its
// pixels scaled as the background's are), so a preview shows the same part
// of the pattern at every scale. Keeps the picture at the last density it
// was painted at.
class TilePreviewPicture {
public:
    explicit TilePreviewPicture(QPixmap picture);
    // Paints into `inner`, clipped to it.
    void paint(QPainter &painter, const QRect &inner) const;
    const QPixmap &picture() const { return picture_; }

private:
    QPixmap picture_;
    mutable QPixmap dense_;
    mutable qreal denseRatio_ { 0 };
};

// Finds a tile file below folder, ignoring the case of every part of the
// relative path ("\\Tiles\\3.jpg" and "\\tiles\\3.jpg" name the same file;
// '\\' and '/' both separate). Returns the existing file's path, or an empty
// string when there is none.
QString resolveTilePath(const QString &relativePath, const QString &folder);

// Loads and decodes a tile file (resolved as above, below the program's folder
// unless another is given). nullopt when the file is missing or cannot be read
// as a picture.
std::optional<QPixmap> loadTilePicture(const QString &relativePath, const QString &folder = {});

// Why a tile file cannot be loaded, for the user: "Cannot load the tile
// picture "<path>": <cause>." naming a missing folder, a missing file or a
// file that is no readable picture. Empty when it loads. Meant for the path
// where loadTilePicture() has just failed; it reads the file again.
QString tilePictureProblem(const QString &relativePath, const QString &folder = {});

// A picture stored with the program (a ":/" resource) as raw pixels: width
// and height as little-endian 32-bit numbers, then the rows of red, green and
// blue bytes. It is read without Qt's image reader, whose first use in a run
// looks through every image plug-in and starts the PNG library: about 1.5 ms
// on the way to the terms window's first paint. A null pixmap when the data
// is not such a picture.
QPixmap storedRawPicture(const QString &resource);

// The same from the bytes themselves; a null image when they are not a
// picture of at most 4096 x 4096 in that form.
QImage rawPicture(const QByteArray &data);

// The wallpaper file of tile n as the program writes it: "\\Tiles\\<n>.jpg".
QString tileFileName(int n);

} // namespace parlova
