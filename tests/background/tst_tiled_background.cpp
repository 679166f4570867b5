// The tiled background: the grid of block copies, the strides, the size step,
// replacing the picture, tile files looked up without regard to case, and
// the pictures the build draws.

#include "background/tiled_background.h"
#include "platform/program_folder.h"
#include "support/fakes.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <QtTest>
#include <vector>

using namespace parlova;

namespace {

struct Copy {
    int x, y, width, height;
    qint64 picture;
};

class RecordingCopier final : public BlockCopier {
public:
    void copy(QPainter &, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
        const QPixmap &tile) override
    {
        copies.push_back({ x, y, width, height, tile.cacheKey() });
    }
    std::vector<Copy> copies;
};

QPixmap solid(int width, int height, QColor color)
{
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// Paints once into a scratch image and returns the copies made.
std::vector<Copy> paintRecorded(TiledBackground &background)
{
    RecordingCopier recorder;
    background.setCopier(&recorder);
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    background.paintStep(painter);
    background.setCopier(nullptr);
    return recorder.copies;
}

// A window that counts its paints and tiles itself like the real ones.
class TiledWindow : public QWidget {
public:
    TiledBackground background;
    int paints = 0;

protected:
    void resizeEvent(QResizeEvent *) override { background.sizeStep(this); }
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        background.paintStep(painter);
    }
};

// Mean absolute difference between column a of one image and column b of
// another (rows likewise when byRow).
double lineDifference(const QImage &image, int a, int b, bool byRow)
{
    double sum = 0;
    const int n = byRow ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        const QRgb p = byRow ? image.pixel(i, a) : image.pixel(a, i);
        const QRgb q = byRow ? image.pixel(i, b) : image.pixel(b, i);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
    return sum / n;
}

// Mean absolute difference per channel between two images of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The background painted on a screen of `ratio` pixels per logical pixel,
// `logical` pixels large; the image has the screen's pixels.
QImage renderAt(const TiledBackground &background, qreal ratio, QSize logical)
{
    QImage screen((QSizeF(logical) * ratio).toSize(), QImage::Format_RGB32);
    screen.setDevicePixelRatio(ratio);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    background.paintStep(painter);
    painter.end();
    screen.setDevicePixelRatio(1.0);
    return screen;
}

} // namespace

class TiledBackgroundTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void grid_data()
    {
        QTest::addColumn<int>("widthPx");
        QTest::addColumn<int>("heightPx");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("533x400, last row on the outer edge") << 533 << 400 << 100 << 6 << 5;
        QTest::newRow("before any size step") << 0 << 0 << 100 << 1 << 1;
        QTest::newRow("exact multiple") << 300 << 200 << 100 << 4 << 3;
        QTest::newRow("smaller than one tile") << 99 << 1 << 100 << 1 << 1;
        QTest::newRow("80 pixel stride") << 640 << 480 << 80 << 9 << 7;
        // Positions are 16-bit: the grid stops at 32,767 instead of wrapping round.
        QTest::newRow("wider than 16 bits") << 40000 << 0 << 100 << 328 << 1;
        QTest::newRow("last column at 32,767") << 32767 << 0 << 1 << 32768 << 1;
    }
    void grid()
    {
        QFETCH(int, widthPx);
        QFETCH(int, heightPx);
        QFETCH(int, tile);
        QFETCH(int, columns);
        QFETCH(int, rows);
        testing::ScopedScreenMetrics metrics(15, 15);
        TiledBackground background;
        background.load(TileSurface::fitted(solid(tile, tile, Qt::red)));
        if (widthPx || heightPx)
            background.sizeStep(widthPx * 15, heightPx * 15);
        QCOMPARE(background.state().windowWidthPx, widthPx);
        QCOMPARE(background.state().windowHeightPx, heightPx);

        const std::vector<Copy> copies = paintRecorded(background);
        QCOMPARE(int(copies.size()), columns * rows);
        // Rows outer, columns inner; every block a whole tile from the origin.
        for (int i = 0; i < int(copies.size()); ++i) {
            const Copy &c = copies[std::size_t(i)];
            QCOMPARE(c.x, (i % columns) * tile);
            QCOMPARE(c.y, (i / columns) * tile);
            QCOMPARE(c.width, tile);
            QCOMPARE(c.height, tile);
        }
        QVERIFY(copies.back().x <= std::min(widthPx, 32767));
        if (widthPx == 533)
            QCOMPARE(copies.back().y, 400);
    }

    void quizStride_data()
    {
        QTest::addColumn<double>("twipsPerPixel");
        QTest::addColumn<int>("stride");
        QTest::newRow("15 twips per pixel") << 15.0 << 100;
        QTest::newRow("12 twips per pixel") << 12.0 << 125;
    }
    // The quiz window's stride comes from its empty 1500-twip surface and
    // stays whatever picture it holds or is given later.
    void quizStride()
    {
        QFETCH(double, twipsPerPixel);
        QFETCH(int, stride);
        testing::ScopedScreenMetrics metrics(twipsPerPixel, twipsPerPixel);
        TiledWindow window;
        window.background.load(TileSurface::fixed(1500, 1500), &window);
        QCOMPARE(window.background.state().tileWidth, stride);
        QCOMPARE(window.background.state().tileHeight, stride);
        QVERIFY(window.background.picture().isNull());

        for (const QPixmap &picture :
            { solid(100, 100, Qt::red), solid(60, 40, Qt::green), solid(300, 200, Qt::blue) }) {
            window.background.setPicture(picture);
            QCOMPARE(window.background.state().tileWidth, stride);
            QCOMPARE(window.background.state().tileHeight, stride);
            window.background.sizeStep(int(stride * 3 * twipsPerPixel), int(stride * twipsPerPixel));
            const std::vector<Copy> copies = paintRecorded(window.background);
            QCOMPARE(int(copies.size()), 4 * 2);
            QCOMPARE(copies[1].x, stride);
            QCOMPARE(copies[1].width, stride);
            QCOMPARE(copies[1].picture, picture.cacheKey());
        }
    }

    // The fonts-and-colours surface is stored smaller than its picture but is
    // told to fit it before it is measured.
    void fittedSurfaceMeasuresItsPicture()
    {
        testing::ScopedScreenMetrics metrics(15, 15);
        TiledBackground background;
        background.load(TileSurface::fitted(solid(80, 80, Qt::yellow), QSize(615, 615)));
        QCOMPARE(background.state().tileWidth, 80);
        QCOMPARE(background.state().tileHeight, 80);
        QCOMPARE(background.state().windowWidthPx, 0);
        QCOMPARE(background.state().windowHeightPx, 0);

        // Without a picture it keeps its stored outline.
        TiledBackground empty;
        empty.load(TileSurface::fitted(QPixmap(), QSize(615, 600)));
        QCOMPARE(empty.state().tileWidth, 41);
        QCOMPARE(empty.state().tileHeight, 40);
    }

    void sizeStepDropsTheRemainder_data()
    {
        QTest::addColumn<double>("twipsPerPixel");
        QTest::addColumn<int>("widthTwips");
        QTest::addColumn<int>("heightTwips");
        QTest::addColumn<int>("widthPx");
        QTest::addColumn<int>("heightPx");
        QTest::newRow("15") << 15.0 << 7995 << 6014 << 533 << 400;
        QTest::newRow("12") << 12.0 << 7999 << 4811 << 666 << 400;
        // 1440 / 110 dpi = 13.09 twips per pixel, taken as 13.
        QTest::newRow("13.09") << 1440.0 / 110 << 1309 << 1300 << 100 << 100;
    }
    void sizeStepDropsTheRemainder()
    {
        QFETCH(double, twipsPerPixel);
        QFETCH(int, widthTwips);
        QFETCH(int, heightTwips);
        QFETCH(int, widthPx);
        QFETCH(int, heightPx);
        testing::ScopedScreenMetrics metrics(twipsPerPixel, twipsPerPixel);
        TiledBackground background;
        background.sizeStep(widthTwips, heightTwips);
        QCOMPARE(background.state().windowWidthPx, widthPx);
        QCOMPARE(background.state().windowHeightPx, heightPx);
    }

    // A shown window records its outer size and paints the whole grid; the
    // standard copier really draws the tile, and the part of a block beyond
    // a smaller picture keeps the window's background.
    void windowPaintsTheGrid()
    {
        testing::ScopedScreenMetrics metrics(15, 15);
        QImage tile(20, 10, QImage::Format_RGB32);
        tile.fill(Qt::blue);
        tile.setPixel(0, 0, qRgb(255, 0, 0));
        TiledWindow window;
        window.background.load(TileSurface::fixed(450, 300), &window); // 30 x 20 stride
        window.background.setPicture(QPixmap::fromImage(tile));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.resize(95, 65);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.background.state().windowWidthPx >= 95);
        QVERIFY(window.background.state().windowHeightPx >= 65);

        const QImage shot = window.grab().toImage();
        for (int y = 0; y < 60; y += 20) {
            for (int x = 0; x < 90; x += 30) {
                QCOMPARE(shot.pixel(x, y), qRgb(255, 0, 0));
                QCOMPARE(shot.pixel(x + 5, y + 5), qRgb(0, 0, 255));
                QCOMPARE(shot.pixel(x + 25, y + 5), qRgb(255, 255, 255)); // beyond the picture's width
                QCOMPARE(shot.pixel(x + 5, y + 15), qRgb(255, 255, 255)); // beyond its height
            }
        }
        // The last row and column, cut off by the window's edge.
        QCOMPARE(shot.pixel(90, 60), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(92, 62), qRgb(0, 0, 255));
    }

    // On a screen of 1.25, 1.5 or 2 pixels per logical pixel a tile covers
    // the same part of the window as at 1x (the pattern keeps its size), and
    // the blocks meet without a seam: the change from one column (or row) of
    // screen pixels to the next is no larger where two blocks meet than it is
    // across the picture. Measured on a wallpaper the program ships.
    void highDensityKeepsThePattern_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("picture");
        for (const double ratio : { 1.0, 1.25, 1.5, 2.0 })
            for (const char *picture : { ":/wallpaper/1.jpg", ":/wallpaper/14.jpg", ":/wallpaper/27.jpg" })
                QTest::addRow("%s at %g", picture, ratio) << ratio << QString::fromLatin1(picture);
    }

    void highDensityKeepsThePattern()
    {
        QFETCH(double, ratio);
        QFETCH(QString, picture);
        testing::ScopedScreenMetrics metrics(15, 15);
        const QPixmap tile(picture);
        QVERIFY(!tile.isNull());
        TiledBackground background;
        background.load(TileSurface::fixed(1500, 1500)); // the quiz window's 100 x 100 stride
        background.setPicture(tile);
        background.sizeStep(400 * 15, 300 * 15);
        const QImage once = renderAt(background, 1.0, QSize(400, 300));
        const QImage dense = renderAt(background, ratio, QSize(400, 300));

        const int block = int(std::lround(100 * ratio));
        for (const bool byRow : { false, true }) {
            const int lines = byRow ? dense.height() : dense.width();
            std::vector<double> steps;
            double atSeams = 0;
            for (int i = 1; i < lines; ++i) {
                const double step = lineDifference(dense, i - 1, i, byRow);
                steps.push_back(step);
                if (i % block == 0)
                    atSeams = std::max(atSeams, step);
            }
            std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
            const double median = steps[steps.size() / 2];
            QVERIFY2(atSeams <= 2.0 * median + 1.0,
                qPrintable(QStringLiteral("%1: a step of %2 where blocks meet, %3 typically")
                        .arg(byRow ? "rows" : "columns")
                        .arg(atSeams)
                        .arg(median)));
        }

        // The same picture at the same place: the dense screen brought back
        // to logical pixels looks as the 1x screen does.
        const QImage back = dense.scaled(once.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = meanDifference(back, once);
        QVERIFY2(difference < 12.0, qPrintable(QString::number(difference)));
    }

    // A tile's preview shows the same part of its picture at every density.
    void previewShowsTheSameAtEveryDensity_data()
    {
        QTest::addColumn<double>("ratio");
        for (const double ratio : { 1.25, 1.5, 2.0 })
            QTest::addRow("%g", ratio) << ratio;
    }

    void previewShowsTheSameAtEveryDensity()
    {
        QFETCH(double, ratio);
        const TilePreviewPicture preview(QPixmap(QStringLiteral(":/wallpaper/14.jpg")));
        const QRect inner(2, 2, 60, 40);
        const auto render = [&](qreal r) {
            QImage image((QSizeF(64, 44) * r).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(r);
            image.fill(Qt::white);
            QPainter painter(&image);
            preview.paint(painter, inner);
            painter.end();
            return image;
        };
        const QImage once = render(1.0);
        const QImage back = render(ratio).scaled(once.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = meanDifference(back.copy(inner.adjusted(1, 1, -1, -1)), once.copy(inner.adjusted(1, 1, -1, -1)));
        QVERIFY2(difference < 12.0, qPrintable(QString::number(difference)));
        // Nothing drawn outside the box.
        QCOMPARE(once.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(back.pixel(63, 43), qRgb(255, 255, 255));
    }

    // Replacing the picture repaints at once on the same grid.
    void replaceTileRepaintsAtOnce()
    {
        testing::ScopedScreenMetrics metrics(15, 15);
        TiledWindow window;
        window.background.load(TileSurface::fixed(1500, 1500), &window);
        window.background.setPicture(solid(100, 100, Qt::red));
        window.resize(250, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto stride = window.background.state();

        const int paintsBefore = window.paints;
        const QPixmap bigger = solid(160, 120, Qt::green);
        window.background.replaceTile(bigger, &window);
        QCOMPARE(window.paints, paintsBefore + 1); // synchronously, not on the next event loop turn
        QCOMPARE(window.background.state().tileWidth, stride.tileWidth);
        QCOMPARE(window.background.state().tileHeight, stride.tileHeight);
        QCOMPARE(window.background.picture().cacheKey(), bigger.cacheKey());
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.pixel(150, 110), qRgb(0, 255, 0));
    }

    void tileFiles_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("found");
        QTest::newRow("wallpaper form") << "\\Tiles\\3.jpg" << true;
        QTest::newRow("start-up form") << "\\tiles\\3.jpg" << true;
        QTest::newRow("forward slashes, any case") << "/TILES/3.JPG" << true;
        QTest::newRow("missing file") << "\\Tiles\\29.jpg" << false;
        QTest::newRow("folder, not a file") << "\\Tiles" << false;
        QTest::newRow("empty") << "" << false;
    }
    void tileFiles()
    {
        QFETCH(QString, relative);
        QFETCH(bool, found);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tiles")));
        QVERIFY(solid(100, 100, Qt::cyan).save(dir.filePath(QStringLiteral("tiles/3.jpg")), "JPEG"));

        const QString path = resolveTilePath(relative, dir.path());
        QCOMPARE(!path.isEmpty(), found);
        if (found)
            QCOMPARE(path, dir.filePath(QStringLiteral("tiles/3.jpg")));
        const std::optional<QPixmap> picture = loadTilePicture(relative, dir.path());
        QCOMPARE(picture.has_value(), found);
        if (found)
            QCOMPARE(picture->size(), QSize(100, 100));
    }

    void unreadableTileFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tiles")));
        QFile file(dir.filePath(QStringLiteral("tiles/4.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a picture");
        file.close();
        QVERIFY(!resolveTilePath(tileFileName(4), dir.path()).isEmpty());
        QVERIFY(!loadTilePicture(tileFileName(4), dir.path()).has_value());

        // The program's folder is the default place.
        setProgramFolder(dir.path());
        QVERIFY(!loadTilePicture(tileFileName(4)).has_value());
        setProgramFolder({});
    }

    // The raw form of the windows' own tiles: two little-endian sizes, then
    // rows of red, green and blue; anything else is no picture.
    void rawPictures_data()
    {
        const auto raw = [](quint32 width, quint32 height, qsizetype pixelBytes) {
            QByteArray data(8, '\0');
            qToLittleEndian<quint32>(width, data.data());
            qToLittleEndian<quint32>(height, data.data() + 4);
            for (qsizetype i = 0; i < pixelBytes; ++i)
                data.append(char(i % 3 == 0 ? 0x10 * (i / 3 + 1) : i % 3 == 1 ? 0x80 : 0xff));
            return data;
        };
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QSize>("size");
        QTest::newRow("2 x 1") << raw(2, 1, 6) << QSize(2, 1);
        QTest::newRow("1 x 3") << raw(1, 3, 9) << QSize(1, 3);
        QTest::newRow("a byte short") << raw(2, 1, 5) << QSize();
        QTest::newRow("a byte over") << raw(2, 1, 7) << QSize();
        QTest::newRow("no width") << raw(0, 1, 0) << QSize();
        QTest::newRow("header only") << raw(1, 1, 0) << QSize();
        QTest::newRow("header cut") << QByteArray(7, '\1') << QSize();
        QTest::newRow("sizes past the limit, bytes to match them") << raw(65536, 65536, 0) << QSize();
        QTest::newRow("sizes that overflow 32 bits") << raw(0xffffffffu, 0xffffffffu, 3) << QSize();
    }

    void rawPictures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QSize, size);
        const QImage image = rawPicture(data);
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid()) {
            QCOMPARE(image.size(), size);
            // Row by row, left to right, in the order the bytes came.
            QCOMPARE(image.pixelColor(0, 0), QColor(0x10, 0x80, 0xff));
            const QPoint second = size.width() > 1 ? QPoint(1, 0) : QPoint(0, 1);
            QCOMPARE(image.pixelColor(second), QColor(0x20, 0x80, 0xff));
            // The image keeps its own copy of the pixels.
            data.fill('\0');
            QCOMPARE(image.pixelColor(0, 0), QColor(0x10, 0x80, 0xff));
        }
    }

    // The pictures the build draws: the windows' own tiles as resources, the
    // 28 wallpapers in the program folder and as previews, each seamless and
    // each clearly unlike the others.
    void builtPictures()
    {
        QCOMPARE(storedRawPicture(QStringLiteral(":/tiles/intro.rgb")).size(), QSize(100, 100));
        QCOMPARE(QImage(QStringLiteral(":/tiles/cfonts.jpg")).size(), QSize(80, 80));

        const QString programDir = qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
        QVERIFY(!programDir.isEmpty());
        std::vector<QImage> tiles;
        for (int n = 1; n <= 28; ++n) {
            const std::optional<QPixmap> tile = loadTilePicture(tileFileName(n), programDir);
            QVERIFY2(tile.has_value(), qPrintable(tileFileName(n)));
            QCOMPARE(tile->size(), QSize(100, 100));
            QCOMPARE(QImage(QStringLiteral(":/wallpaper/%1.jpg").arg(n)).size(), QSize(100, 100));
            tiles.push_back(tile->toImage().convertToFormat(QImage::Format_RGB32));
        }
        for (const QImage &extra :
            { storedRawPicture(QStringLiteral(":/tiles/intro.rgb")).toImage(), QImage(QStringLiteral(":/tiles/cfonts.jpg")) })
            tiles.push_back(extra.convertToFormat(QImage::Format_RGB32));

        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const QImage &t = tiles[i];
            const int last = t.width() - 1;
            // Across the wrap the picture changes no more than it does between
            // neighbouring lines inside it.
            double inside = 0;
            for (int k = 0; k < last; ++k)
                inside = std::max(
                    inside, std::max(lineDifference(t, k, k + 1, false), lineDifference(t, k, k + 1, true)));
            const double seamX = lineDifference(t, last, 0, false);
            const double seamY = lineDifference(t, last, 0, true);
            QVERIFY2(seamX <= inside * 1.25 + 4 && seamY <= inside * 1.25 + 4,
                qPrintable(QStringLiteral("picture %1: seam %2/%3, inside %4")
                               .arg(i + 1)
                               .arg(seamX)
                               .arg(seamY)
                               .arg(inside)));
        }
        for (std::size_t i = 0; i < 28; ++i) {
            for (std::size_t j = i + 1; j < 28; ++j) {
                double diff = 0;
                for (int y = 0; y < 100; y += 2)
                    for (int x = 0; x < 100; x += 2) {
                        const QRgb p = tiles[i].pixel(x, y);
                        const QRgb q = tiles[j].pixel(x, y);
                        diff += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                            + std::abs(qBlue(p) - qBlue(q));
                    }
                QVERIFY2(diff / 2500 > 20,
                    qPrintable(QStringLiteral("tiles %1 and %2 look alike").arg(i + 1).arg(j + 1)));
            }
        }
    }
};

QTEST_MAIN(TiledBackgroundTest)
#include "tst_tiled_background.moc"
