// Crafted character files against the character's drawing: window shapes
// the window system can take, composed frames kept within their cap, and
// loading refused with the cause and the limit named.

#include "character/character_control.h"
#include "character/frame_cache.h"
#include "character/window_shape.h"
#include "support/fake_speech.h"
#include "support/hostile_acs.h"
#include "support/test_character.h"

#include <QBitmap>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace parlova;
namespace hostile = parlova::testing::hostile;

namespace {

// Builds a premultiplied ARGB test frame in which each pixel the predicate accepts gets one fixed
// opaque colour and every other pixel is 0, so alpha is always either 255 or 0.
QImage argb(int w, int h, const std::function<bool(int, int)> &opaque)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, opaque(x, y) ? 0xFF336699u : 0u);
    return img;
}

// The region painted into a picture of the frame's size: 255 inside.
QImage rasterise(const QRegion &region, QSize size)
{
    // Unpainted pixels stay 0, so windowShape() can tell covered from uncovered with qGray() != 0.
    QImage out(size, QImage::Format_Grayscale8);
    out.fill(0);
    QPainter p(&out);
    for (const QRect &r : region)
        p.fillRect(r, Qt::white);
    return out;
}

// Returns an empty path if the file cannot be opened or is written short, and every caller checks
// for that before loading. WriteOnly truncates, so each data row overwrites the previous row's
// file of the same name.
QString save(const QString &dir, const QString &name, const hostile::Bytes &bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()))
            != qint64(bytes.size()))
        return {};
    return path;
}

} // namespace

class TestHostileCharacter : public QObject {
    Q_OBJECT

private:
    // One temporary directory is shared by all test functions and is removed with the test object.
    QTemporaryDir dir_;

private slots:
    // Runs before every other test function, and a failure here aborts the run.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void windowShape_data()
    {
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<int>("maxRects");
        QTest::addColumn<bool>("exact"); // the shape is exactly the opaque pixels

        // This is a filled disc of radius 14 (196 = 14 * 14) centred at 16,16.
        const QImage face
            = argb(32, 32, [](int x, int y) { return (x - 16) * (x - 16) + (y - 16) * (y - 16) < 196; });
        QTest::newRow("a face: exact") << face << kMaxShapeRects << true;
        QTest::newRow("nothing opaque")
            << argb(40, 30, [](int, int) { return false; }) << kMaxShapeRects << true;
        // A single opaque pixel in the top-right corner with a cap of one: the check at the end of
        // windowShape() requires the shape to be exactly that 1x1 rectangle.
        QTest::newRow("one pixel") << argb(40, 30, [](int x, int y) { return x == 39 && y == 0; }) << 1
                                   << true;
        const auto checker = [](int x, int y) { return (x + y) % 2 == 1; };
        // Each of the 64 rows holds 32 isolated opaque pixels, so an exact shape needs 64 * 32 =
        // 2048 rectangles. A cap of 2048 is just enough, while the cap of 100 in the next row
        // forces transparent pixels to be covered.
        QTest::newRow("checkerboard 64: exact under the cap") << argb(64, 64, checker) << 2048 << true;
        QTest::newRow("checkerboard 64: coarser") << argb(64, 64, checker) << 100 << false;
        // An exact shape here would need 2048 * 1024 rectangles, one per opaque pixel.
        QTest::newRow("checkerboard 2048") << argb(2048, 2048, checker) << kMaxShapeRects << false;
        // The fixed seed and the row-major order in which argb() calls the predicate make the
        // scattered pattern the same on every run. About one pixel in three inside x 21..289, y
        // 10..202 is opaque.
        QRandomGenerator noise(7);
        QImage scattered = argb(
            301, 203, [&](int x, int y) { return x > 20 && y > 9 && x < 290 && noise.bounded(3) == 0; });
        QTest::newRow("scattered pixels, odd size") << scattered << 50 << false;
        QTest::newRow("scattered pixels: bounding box") << scattered << 1 << false;
    }

    void windowShape()
    {
        QFETCH(QImage, frame);
        QFETCH(int, maxRects);
        QFETCH(bool, exact);
        // The rectangle cap is checked first, and the failure message prints the actual count.
        const QRegion shape = parlova::windowShape(frame, maxRects);
        QVERIFY2(shape.rectCount() <= maxRects, qPrintable(QString::number(shape.rectCount())));

        // Every opaque pixel must be covered; covered transparent pixels are counted in outside.
        const QImage covered = rasterise(shape, frame.size());
        QRect box;
        int outside = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const bool opaque = qAlpha(frame.pixel(x, y)) != 0;
                const bool in = qGray(covered.pixel(x, y)) != 0;
                if (opaque) {
                    // The union of 1x1 rectangles grows into the bounding box of the opaque
                    // pixels, and it stays empty for the "nothing opaque" row.
                    box |= QRect(x, y, 1, 1);
                    QVERIFY2(in, qPrintable(QStringLiteral("opaque pixel %1,%2 left out").arg(x).arg(y)));
                }
                outside += in && !opaque;
            }
        // Never more than the opaque pixels' bounding box.
        QVERIFY(box.contains(shape.boundingRect()) || shape.isEmpty());
        // Non-exact rows must cover some transparent pixel. This proves the cap really forced
        // coarsening, rather than the row passing with an exact shape.
        if (exact)
            QCOMPARE(outside, 0);
        else
            QVERIFY(outside > 0);
        // With one rectangle allowed, the only shape that covers every opaque pixel and stays
        // inside the bounding box is the box itself.
        if (maxRects == 1 && !box.isEmpty())
            QCOMPARE(shape, QRegion(box));
    }

    void frameCacheKeepsItsCap()
    {
        // A 64x64 ARGB32 frame is 64 * 64 * 4 = 16,384 bytes. Three of them plus 1000 gives a cap
        // of 50,152, so a fourth 64x64 frame forces an eviction.
        FrameCache cache(3 * 64 * 64 * 4 + 1000);
        const auto entry = [](int side) {
            auto f = std::make_shared<ComposedFrame>();
            f->image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            f->shape = QRegion(0, 0, side, side);
            return f;
        };
        for (std::uint64_t k = 0; k < 3; ++k)
            cache.insert({ k }, entry(64));
        QCOMPARE(cache.size(), std::size_t { 3 });
        QVERIFY(cache.find({ 0 })); // 0 is now the most recent: 1 goes first
        // The fourth entry pushes the cache past its cap, so the least recently used key, 1, must
        // go.
        cache.insert({ 3 }, entry(64));
        QVERIFY(cache.bytes() <= cache.limit());
        QVERIFY(!cache.find({ 1 }));
        QVERIFY(cache.find({ 0 }) && cache.find({ 2 }) && cache.find({ 3 }));
        // Larger than the whole cap: shown, never kept, nothing else lost.
        cache.insert({ 4 }, entry(200));
        QVERIFY(!cache.find({ 4 }));
        QCOMPARE(cache.size(), std::size_t { 3 });

        // Frames showing the same layers share a key, whatever the frame.
        acs::Frame a, b;
        // Both frames get identical layer lists but differ in duration. Changing one layer's x
        // afterwards must change the key.
        a.images = b.images = { { 1, -2, 3 }, { 0, 0, 0 } };
        b.duration = 99;
        QCOMPARE(FrameCache::keyOf(a, std::nullopt), FrameCache::keyOf(b, std::nullopt));
        b.images[0].x = 2;
        QVERIFY(FrameCache::keyOf(a, std::nullopt) != FrameCache::keyOf(b, std::nullopt));
    }

    void pacerHalvesSlowCompositions_data()
    {
        QTest::addColumn<qint64>("took"); // ms of processor time the last composition took
        QTest::addColumn<qint64>("askedAfter"); // ms after it ended, the next one is asked for
        QTest::addColumn<qint64>("wait"); // ms that one has to wait
        QTest::newRow("fast: never waits") << qint64(3) << qint64(0) << qint64(0);
        QTest::newRow("at the threshold") << qint64(4) << qint64(0) << qint64(4);
        QTest::newRow("slow: waits as long again") << qint64(40) << qint64(0) << qint64(40);
        QTest::newRow("slow, asked later") << qint64(40) << qint64(30) << qint64(10);
        QTest::newRow("slow, asked after the pause") << qint64(40) << qint64(40) << qint64(0);
    }

    void pacerHalvesSlowCompositions()
    {
        QFETCH(qint64, took);
        QFETCH(qint64, askedAfter);
        QFETCH(qint64, wait);
        // Times are in nanoseconds, and end is an arbitrary nonzero instant.
        constexpr qint64 ms = 1'000'000, end = 5000 * ms;
        ComposePacer pacer;
        // A fresh pacer has nothing to pace.
        QCOMPARE(pacer.waitAt(end), qint64(0));
        // The composition ending at end took took ms. The rows expect no wait below 4 ms, and
        // otherwise a pause as long as the composition minus the time already passed. For example,
        // 40 ms taken and asked 30 ms later leaves 40 - 30 = 10 ms.
        pacer.composed(end, took * ms);
        QCOMPARE(pacer.waitAt(end + askedAfter * ms), wait * ms);
        // A fast one after it lifts the pause.
        const qint64 next = end + (askedAfter + wait) * ms;
        pacer.composed(next, 1 * ms);
        QCOMPARE(pacer.waitAt(next), qint64(0));
        QVERIFY(ComposePacer::threadTimeNs() >= 0);
    }

    // The character plays a crafted file for a while: what the window shows
    // stays within the shape and cache budgets.
    void playsWithinBudgets_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("playMs");
        auto add = [](const char *name, const hostile::Bytes &b, int ms) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()))
                                << ms;
        };
        add("2048 checkerboard", hostile::checkerboard(2048), 200);
        add("5,000-frame loop of checkerboards", hostile::checkerLoop(5000, 2048), 1500);
        add("11,000 entries sharing a record", hostile::sharedRecord(11000, 5000), 1000);
    }

    void playsWithinBudgets()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, playMs);
        // The QByteArray is copied into hostile::Bytes through its iterator range.
        const QString path = save(dir_.path(), QStringLiteral("crafted.acs"), { file.begin(), file.end() });
        QVERIFY(!path.isEmpty());
        testing::ScopedFakeAgent fake;
        CharacterControl agent;
        agent.characters().load(QStringLiteral("CharacterID"), path);
        AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
        c->show();
        auto *window = c->characterWindow();
        int shapes = 0;
        // Time is advanced in 10 ms steps, so a 200 ms row makes 20 checks. The budgets must hold
        // at every step, not only at the end.
        for (int t = 0; t < playMs; t += 10) {
            fake.advance(10);
            QVERIFY2(window->mask().rectCount() <= kMaxShapeRects,
                qPrintable(QString::number(window->mask().rectCount())));
            QVERIFY(c->cachedFrameBytes() <= FrameCache::kDefaultBytes);
            // This counts the steps with a non-empty mask, so the test cannot pass with nothing
            // ever shaped.
            shapes += !window->mask().isEmpty();
        }
        QVERIFY(c->isVisibleNow());
        QVERIFY(shapes > 0);
        // Grabbing renders the window once more after the crafted frames, and the resulting
        // picture must match the window's size.
        const QImage shown = window->grab().toImage();
        QCOMPARE(shown.size(), window->size());
    }

    void refusedWithTheLimit_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("cause");
        auto add = [](const char *name, const hostile::Bytes &b, const QString &cause) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()))
                                << cause;
        };
        add("65,535 full-size layers", hostile::stackedLayers(65535, 2048),
            QStringLiteral("animation 0 (\"RestPose\"), frame 0: 65535 image layers (the limit is 64)"));
        const hostile::Bytes overlap = hostile::overlappingRecords(5000);
        add("overlapping records", overlap,
            QStringLiteral(
                "animation 1 (\"A1\"): animation records overlap (they would make more than the file's "
                "%1 bytes to read)")
                .arg(overlap.size()));
        // A valid small file is padded with zero bytes to one byte past the limit. The expected
        // message reads 67108865, so this row only matches while MaxFileBytes is 67,108,864.
        hostile::Bytes big = hostile::checkerboard(16);
        big.resize(acs::limits::MaxFileBytes + 1, 0);
        add("a file past the size limit", big,
            QStringLiteral("the file has 67108865 bytes (the limit is 67108864)"));
    }

    void refusedWithTheLimit()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, cause);
        const QString path = save(dir_.path(), QStringLiteral("refused.acs"), { file.begin(), file.end() });
        QVERIFY(!path.isEmpty());
        testing::ScopedFakeAgent fake;
        CharacterControl agent;
        // load() must throw AppError for each row; returning normally fails the test.
        try {
            agent.characters().load(QStringLiteral("CharacterID"), path);
            QFAIL("the file loads");
        } catch (const AppError &e) {
            QCOMPARE(e.number(), err::BadCharacterFile);
            // The whole description is compared, so both the file path and the exact cause, limit
            // included, must appear.
            QCOMPARE(e.description(),
                QStringLiteral("The character file %1 cannot be loaded: %2").arg(path, cause));
        }
        // A refused load must leave nothing registered under the ID.
        QVERIFY(!agent.characters().find(QStringLiteral("CharacterID")));
    }
};

// Generates main(), which runs every private slot, feeding each slot its _data rows.
QTEST_MAIN(TestHostileCharacter)
#include "tst_hostile_character.moc"
