// The wallpaper window: its layout, and a click on a preview changing the
// quiz window's tile (here a stand-in quiz window registered as "quiz").

#include "appearance/wallpaper_window.h"
#include "background/tiled_background.h"
#include "platform/colors.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "support/fakes.h"

#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;

namespace {

// Tiles itself on the fixed 1500-twip stride like the quiz window.
class FakeQuiz final : public QWidget, public TileHost {
public:
    // Loads a fixed 1500-by-1500-twip surface, so the stride comes from the surface and not from
    // the picture; at the 15 twips per pixel set in initTestCase that is 100 pixels, which
    // clickChoosesTile checks survives every replacement.
    FakeQuiz()
    {
        background.load(TileSurface::fixed(1500, 1500), this);
        QPixmap start(100, 100);
        start.fill(Qt::red);
        // A plain red start picture, so any tile loaded by a click can be told apart from it.
        background.setPicture(start);
        // At the 100-pixel stride a 300x200 window holds three columns and two rows of blocks, so
        // point (110, 10) in clickChoosesTile lies 10 pixels into the second block.
        resize(300, 200);
    }
    // Counts the call before passing it on, so tests can see how often the wallpaper window
    // reached this window; badTileFileKeepsPicture expects it to stay at zero.
    void replaceTile(const QPixmap &picture) override
    {
        ++replacements;
        background.replaceTile(picture, this);
    }

    TiledBackground background;
    // Incremented in paintEvent; tests compare it before and after a click to prove a replacement
    // repaints exactly once and at once.
    int paints = 0;
    int replacements = 0;

protected:
    // Feeds every resize to the background, so it knows the window's size before it paints.
    void resizeEvent(QResizeEvent *) override { background.sizeStep(this); }
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        background.paintStep(painter);
    }
};

// Converts to RGB32 so pixels compare equal whatever format or alpha the pixmap was stored in.
QImage rgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each slot opens its windows through the registry and cleanup tears them down again, so every
// test starts with no window loaded and the program folder set to the built one.
class WallpaperTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::ScopedScreenMetrics> metrics_;
    // The built program folder holding the real tile files, read once from the environment and
    // restored before each test.
    QString programDir_;

private slots:
    void initTestCase()
    {
        // Test mode redirects standard locations, so nothing written lands in the user's real
        // folders.
        QStandardPaths::setTestModeEnabled(true);
        // 15 twips per pixel in both directions for the whole run; the layout rows and the
        // 100-pixel stride depend on it.
        metrics_ = std::make_unique<testing::ScopedScreenMetrics>(15, 15);
        programDir_ = qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
        QVERIFY(!programDir_.isEmpty());
        // Opening "quiz" builds a FakeQuiz, which is why the tests may static_cast the opened
        // widget back to it.
        WindowRegistry::instance().registerWindow(QStringLiteral("quiz"), [] { return new FakeQuiz; });
        WindowRegistry::instance().registerWindow(
            QStringLiteral("wallpaper"), [] { return new WallpaperWindow; });
    }
    void init() { setProgramFolder(programDir_); }
    void cleanup()
    {
        WindowRegistry::instance().closeAll();
        // Closed windows may be queued for deleteLater; flushing DeferredDelete destroys them now,
        // before the next test opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setProgramFolder({});
    }

    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("pixels");
        // Twips at 15 per pixel: 120 -> 8, 1000 -> 67, pitch 1080 -> 72.
        QTest::newRow("tile1") << "tile1" << QRect(8, 8, 67, 67);
        // Seven previews per row, so tile n sits at column (n-1)%7: tile 7 is column 6, at 120 + 6
        // * 1080 = 6600 twips, 440 pixels.
        QTest::newRow("tile7") << "tile7" << QRect(440, 8, 67, 67);
        QTest::newRow("tile8") << "tile8" << QRect(8, 80, 67, 67);
        // Tile 18 is index 17, row 2 and column 3: x = 120 + 3 * 1080 = 3360 twips, 224 pixels; y
        // = 120 + 2 * 1080 = 2280 twips, 152 pixels.
        QTest::newRow("tile18") << "tile18" << QRect(224, 152, 67, 67);
        QTest::newRow("tile28") << "tile28" << QRect(440, 224, 67, 67);
        QTest::newRow("exitButton") << "exitButton" << QRect(204, 296, 107, 19);
    }
    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, pixels);
        WallpaperWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Wallpaper settings  https://www.zentra.example/"));
        QCOMPARE(window.size(), QSize(525, 321));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(window.palette().color(QPalette::Window), colorFromValue(0x80000007));
        QCOMPARE(window.exitButton->text(), QStringLiteral("Exit"));
        auto *widget = window.findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), pixels);
    }

    // Each preview shows its tile's top-left corner, unscaled, inside the border.
    void previewsShowTheirTopLeft()
    {
        WallpaperWindow window;
        for (int n : { 1, 8, 28 }) {
            // Previews are held from zero, so tile n is tiles[n-1].
            TilePreview *preview = window.tiles[std::size_t(n - 1)];
            QCOMPARE(preview->objectName(), QStringLiteral("tile%1").arg(n));
            const QImage tile = rgb(QPixmap(QStringLiteral(":/wallpaper/%1.jpg").arg(n)));
            QCOMPARE(tile.size(), QSize(100, 100));
            const QImage shown = rgb(preview->grab());
            // Each point plus the 2-pixel border offset must still fall inside the 67-pixel
            // preview; 62 + 2 = 64 does.
            for (QPoint p : { QPoint(0, 0), QPoint(30, 17), QPoint(62, 62) })
                QCOMPARE(shown.pixel(p + QPoint(2, 2)), tile.pixel(p));
        }
    }

    void clickChoosesTile_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("first") << 1;
        QTest::newRow("end of the first row") << 7;
        QTest::newRow("start of the second row") << 8;
        QTest::newRow("last") << 28;
    }
    // A click loads tile N into the quiz window and repaints it at once on
    // its unchanged stride; the same click again does it again.
    void clickChoosesTile()
    {
        QFETCH(int, n);
        auto *quiz = static_cast<FakeQuiz *>(WindowRegistry::instance().open(QStringLiteral("quiz")));
        // Waiting for exposure lets the quiz window finish its first size step and paints before
        // they are counted.
        QVERIFY(QTest::qWaitForWindowExposed(quiz));
        auto *window
            = static_cast<WallpaperWindow *>(WindowRegistry::instance().open(QStringLiteral("wallpaper")));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const TileState before = quiz->background.state();
        // The lowercase folder name still finds the tile, since lookup ignores case.
        const QImage expected = rgb(*loadTilePicture(QStringLiteral("\\tiles\\%1.jpg").arg(n), programDir_));

        // The second click of the same tile must load and repaint again rather than being skipped
        // as unchanged.
        for (int click = 1; click <= 2; ++click) {
            const int paints = quiz->paints;
            QTest::mouseClick(window->tiles[std::size_t(n - 1)], Qt::LeftButton);
            QCOMPARE(quiz->replacements, click);
            // No event loop turn runs between the click and this check, so the repaint must happen
            // inside the click.
            QCOMPARE(quiz->paints, paints + 1);
            QCOMPARE(rgb(quiz->background.picture()), expected);
            QCOMPARE(quiz->background.state().tileWidth, before.tileWidth);
            QCOMPARE(quiz->background.state().tileHeight, before.tileHeight);
            // Choosing a tile leaves the wallpaper window open.
            QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("wallpaper")));
        }
        // The quiz window shows the new tile on its grid.
        const QImage shot = quiz->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // With a 100-pixel stride, x = 110 falls 10 pixels into the second block, so it shows
        // picture pixel (10, 10).
        QCOMPARE(shot.pixel(110, 10), expected.pixel(10, 10));
    }

    // Space on a focused preview is a click too.
    void keyboardChoosesTile()
    {
        auto *quiz = static_cast<FakeQuiz *>(WindowRegistry::instance().open(QStringLiteral("quiz")));
        auto *window
            = static_cast<WallpaperWindow *>(WindowRegistry::instance().open(QStringLiteral("wallpaper")));
        window->tiles[4]->setFocus();
        // tiles[4] is tile 5; the check below loads it with a capitalised folder name, the same
        // file through case-free lookup.
        QTest::keyClick(window->tiles[4], Qt::Key_Space);
        QCOMPARE(quiz->replacements, 1);
        QCOMPARE(rgb(quiz->background.picture()),
            rgb(*loadTilePicture(QStringLiteral("\\Tiles\\5.jpg"), programDir_)));
    }

    // A tile file that is missing or not a picture keeps the quiz window's
    // picture; nothing is repainted and nothing breaks; the user is told
    // which file and why.
    void badTileFileKeepsPicture()
    {
        // Collects the messages meant for the user so their titles and texts can be checked.
        testing::ScopedMessageLog log;
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Tiles")));
        // Tile 2 exists but holds text that is not a picture; tile 3 is never written, so it is
        // missing.
        QFile junk(dir.filePath(QStringLiteral("Tiles/2.jpg")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("GIF89a but not really");
        junk.close();
        setProgramFolder(dir.path());

        auto *quiz = static_cast<FakeQuiz *>(WindowRegistry::instance().open(QStringLiteral("quiz")));
        auto *window
            = static_cast<WallpaperWindow *>(WindowRegistry::instance().open(QStringLiteral("wallpaper")));
        // The cache key identifies the pixmap held, so an unchanged key shows the old picture was
        // kept.
        const qint64 before = quiz->background.picture().cacheKey();
        const int paints = quiz->paints;
        for (int n : { 2, 3 }) {
            QTest::mouseClick(window->tiles[std::size_t(n - 1)], Qt::LeftButton);
            QCOMPARE(quiz->replacements, 0);
            QCOMPARE(quiz->background.picture().cacheKey(), before);
            QCOMPARE(quiz->paints, paints);
        }
        // One message per failed click, in click order.
        QCOMPARE(log.messages.size(), std::size_t(2));
        QCOMPARE(log.messages[0].title, QStringLiteral("Talking Parlova 1.0"));
        // Only the start is fixed; the reason inside the parenthesis comes from the image reader.
        QVERIFY2(log.messages[0].text.startsWith(QStringLiteral("Cannot load the tile picture \"")
                     + QDir::toNativeSeparators(dir.filePath(QStringLiteral("Tiles/2.jpg")))
                     + QStringLiteral("\": it cannot be read as a picture (")),
            qPrintable(log.messages[0].text));
        QCOMPARE(log.messages[1].text,
            QStringLiteral("Cannot load the tile picture \"%1\": file not found.")
                .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Tiles/3.jpg")))));

        // Without the folder, the message names the folder.
        QVERIFY(QDir(dir.filePath(QStringLiteral("Tiles"))).removeRecursively());
        // tiles[3] is tile 4, looked up after the whole Tiles folder has been removed.
        QTest::mouseClick(window->tiles[3], Qt::LeftButton);
        QCOMPARE(log.messages.size(), std::size_t(3));
        QCOMPARE(log.messages[2].text,
            QStringLiteral("Cannot load the tile picture \"%1\": the folder \"%2\" does not exist.")
                .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Tiles/4.jpg"))),
                    QDir::toNativeSeparators(dir.filePath(QStringLiteral("Tiles")))));
    }

    // Without a quiz window a click does nothing; Exit closes the window.
    void withoutQuizWindow()
    {
        auto *window
            = static_cast<WallpaperWindow *>(WindowRegistry::instance().open(QStringLiteral("wallpaper")));
        // No quiz window is loaded, so the click has nothing to change and must not open one.
        QTest::mouseClick(window->tiles[0], Qt::LeftButton);
        QVERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("quiz")));
        QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("wallpaper")));
        // Exit must unload the window from the registry, not just hide it.
        QTest::mouseClick(window->exitButton, Qt::LeftButton);
        QVERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("wallpaper")));
    }
};

// Creates the application the widgets need and runs every private slot in turn.
QTEST_MAIN(WallpaperTest)
#include "tst_wallpaper.moc"
