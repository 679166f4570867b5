// The colour table, the palette grid and the fonts-and-colours window.

#include "appearance/color_table.h"
#include "appearance/fonts_colors_window.h"
#include "appearance/palette.h"
#include "platform/errors.h"
#include "platform/textbox.h"
#include "platform/window_registry.h"
#include "support/fakes.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using namespace parlova;
using colors::colorTable;

namespace {

// Colour value (red in the low byte) of a table row's hex digits "RRGGBB".
std::uint32_t rgbOf(const char *hex)
{
    // Parses the six hex digits as one number; a string that is not hex gives 0 because the ok
    // flag is not checked.
    const uint v = QString::fromLatin1(hex).toUInt(nullptr, 16);
    // Swaps the outer bytes so red lands in the low byte. For example, "FFDEAD" becomes 0xADDEFF:
    // FF moves to bits 0-7, DE stays in bits 8-15 and AD moves to bits 16-23.
    return ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16);
}

// The colours that the table rows and pick cases below expect, each in the same red-low layout
// that the text boxes report.
const std::uint32_t kSnow = rgbOf("FFFAFA");
const std::uint32_t kGhostWhite = rgbOf("F8F8FF");
const std::uint32_t kNavajoWhite = rgbOf("FFDEAD");
const std::uint32_t kBlack = 0;
const std::uint32_t kLightGreen = rgbOf("90EE90");
const std::uint32_t kWhite = 0xFFFFFF;
// Red in the red-low layout. The pick fixture gives the quiz boxes this text colour, so any pick
// that leaves their text alone can be seen by it still being red.
const std::uint32_t kRed = 0x0000FF;

// Runs one table access and returns the AppError number it raised, or 0 when nothing was thrown.
// Exceptions of any other type pass through to the test.
int errorOf(const std::function<void()> &access)
{
    try {
        access();
    } catch (const AppError &e) {
        return e.number();
    }
    return 0;
}

// The quiz window as this window sees it: a window named "quiz" with the
// question box questionText and the answer box answerText, Arial 14.25 on
// white, 8000 x 2000 twips (at 96 DPI) with a scroll bar always there.
QWidget *makeFakeQuiz()
{
    // The boxes are 533 x 133 pixels, which is 8000 / 15 and 2000 / 15 rounded down at the 15
    // twips per pixel set in initTestCase.
    auto *quiz = new QWidget;
    for (const char *name : { "questionText", "answerText" }) {
        auto *box = new QPlainTextEdit(quiz);
        box->setObjectName(QString::fromLatin1(name));
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->resize(533, 133);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(14.25);
        box->setFont(font);
        textbox::setBackColor(box, kWhite);
        textbox::setForeColor(box, kBlack);
    }
    return quiz;
}

// Returns null when the registry finds no window named "quiz" or the window has no child of that
// name. quizWindowClosed relies on the window being absent.
QWidget *quizBox(const char *name)
{
    QWidget *quiz = WindowRegistry::instance().find(QStringLiteral("quiz"));
    return quiz ? quiz->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
}

// Delivers pending deferred deletes so that windows closed with deleteLater are really destroyed.
// Otherwise the next open could still meet the old window and its state.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Covers the colour table's contents and bounds, the drawing and hit-testing of the palette grid,
// and the fonts-and-colours window driven through its widgets against a fake quiz window.
class TestFontsColors : public QObject {
    Q_OBJECT

private:
    // Kept for the whole run, so every test sees 15 x 15 twips per pixel (96 DPI) unless it sets
    // its own scope, as drawPalette does.
    std::unique_ptr<testing::ScopedScreenMetrics> metrics_;

    // qobject_cast gives null if the registry's window is not a FontsColorsWindow; loadState
    // checks for that.
    FontsColorsWindow *openFonts()
    {
        return qobject_cast<FontsColorsWindow *>(
            WindowRegistry::instance().open(QStringLiteral("fonts-colours")));
    }

    // A freshly drawn table and the boxes a pick restyles.
    struct PickFixture {
        // Width and height are in twips. At 15 twips per pixel that is 234 x 1280 pixels, the same
        // height the window's palette box has after load.
        PalettePicture picture { 3510, 19200, 0x80000005 };
        Palette palette;
        QPlainTextEdit preview;
        QPlainTextEdit quiz1;
        QPlainTextEdit quiz2;

        // Filling the table and then drawing it sets every row's shown colour, which the picks
        // read.
        PickFixture()
        {
            colors::fillColorTable();
            palette.draw(colorTable, picture);
            // As the window's load leaves them.
            palette.backColorIndex = 12;
            // workColor is the last background colour applied. A background pick that misses every
            // cell reapplies it, so here it is NavajoWhite.
            palette.workColor = colorTable.color(12, colors::ShownColor);
            palette.foreColorIndex = 26;
            // The preview starts NavajoWhite on black and the quiz boxes white on red. Any box a
            // pick leaves alone keeps these values.
            textbox::setBackColor(&preview, kNavajoWhite);
            textbox::setForeColor(&preview, kBlack);
            for (QWidget *box : { static_cast<QWidget *>(&quiz1), static_cast<QWidget *>(&quiz2) }) {
                textbox::setBackColor(box, kWhite);
                textbox::setForeColor(box, kRed);
            }
        }
        // The order is the preview, then the two quiz boxes; pickWithoutQuizBoxes passes nulls for
        // the last two.
        PickTargets targets() { return { &preview, &quiz1, &quiz2 }; }
    };

private slots:
    void initTestCase()
    {
        // Sends any paths the code under test takes from QStandardPaths to test locations instead
        // of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        metrics_ = std::make_unique<testing::ScopedScreenMetrics>(15, 15);
        registerFontsColorsWindow();
        // The factory builds a new fake quiz window each time the registry loads "quiz".
        WindowRegistry::instance().registerWindow(QStringLiteral("quiz"), makeFakeQuiz);
    }

    // Each test begins with a freshly loaded quiz window, because the window's buttons and quizBox
    // both look it up by name.
    void init() { WindowRegistry::instance().load(QStringLiteral("quiz")); }

    void cleanup()
    {
        // Closing every window and then flushing deletes makes the next openFonts build a new
        // window in its load state.
        WindowRegistry::instance().closeAll();
        flushDeletes();
    }

    // --- Colour table ------------------------------------------------------

    void tableStartsEmpty()
    {
        // The table has rows 0 to 454. After clear, both the first and the last row read as an
        // empty name and colour 0.
        colorTable.clear();
        QCOMPARE(colorTable.text(0, colors::ColorName), QString());
        QCOMPARE(colorTable.color(0, colors::ShownColor), 0);
        QCOMPARE(colorTable.color(454, colors::ShownColor), 0);
    }

    // Names are stored exactly as listed, including lower-case, shortened, numbered, "grey" and
    // "gray" spellings, so the rows are compared text for text.
    void tableRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hex");
        QTest::newRow("first") << 0 << "Snow"
                               << "#FFFAFA";
        QTest::newRow("start background") << 12 << "NavajoWhite"
                                          << "#FFDEAD";
        QTest::newRow("start text") << 26 << "Black"
                                    << "#000000";
        QTest::newRow("lower-case name") << 22 << "lavender"
                                         << "#E6E6FA";
        QTest::newRow("shortened name") << 71 << "MedSpringGreen"
                                        << "#00FA9A";
        QTest::newRow("shortened name 2") << 79 << "LtGoldenrodYello"
                                          << "#FAFAD2";
        QTest::newRow("second name of a colour") << 128 << "Snow1"
                                                 << "#FFFAFA";
        QTest::newRow("NavajoWhite4") << 151 << "NavajoWhite4"
                                      << "#8B795E";
        QTest::newRow("DarkGoldenrod4") << 311 << "DarkGoldenrod4"
                                        << "#8B6508";
        QTest::newRow("grey spelling") << 446 << "grey71"
                                       << "#B5B5B5";
        QTest::newRow("gray spelling") << 447 << "gray81"
                                       << "#CFCFCF";
        QTest::newRow("last") << 454 << "LightGreen"
                              << "#90EE90";
    }

    void tableRows()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, hex);
        // Filled again in every data row, because other tests clear or change cells.
        colors::fillColorTable();
        QCOMPARE(colorTable.text(row, colors::ColorName), name);
        QCOMPARE(colorTable.text(row, colors::HexCode), hex);
    }

    // Every row needs a name and a "#" plus six upper-case hex digits.
    void tableIsComplete()
    {
        colors::fillColorTable();
        const QRegularExpression hexCode(QStringLiteral("^#[0-9A-F]{6}$"));
        QSet<QString> distinct;
        for (int row = 0; row < colors::kColorRows; ++row) {
            QVERIFY2(!colorTable.text(row, colors::ColorName).isEmpty(), qPrintable(QString::number(row)));
            const QString hex = colorTable.text(row, colors::HexCode);
            QVERIFY2(hexCode.match(hex).hasMatch(), qPrintable(hex));
            distinct.insert(hex);
        }
        // Only 412 distinct codes over 455 rows, so 43 rows repeat another row's colour. Row 128
        // Snow1, for example, has Snow's #FFFAFA.
        QCOMPARE(distinct.size(), 412);
    }

    // Valid rows are 0 to 454 and valid columns 0 to 4. Each case steps one past either end.
    void tableBounds_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("row 455") << 455 << 0;
        QTest::newRow("row -1") << -1 << 0;
        QTest::newRow("column 5") << 0 << 5;
        QTest::newRow("column -1") << 454 << -1;
    }

    void tableBounds()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        // Reading text, reading a colour and writing a cell all raise the same SubscriptOutOfRange
        // error.
        QCOMPARE(errorOf([&] { colorTable.cell(row, column); }), err::SubscriptOutOfRange);
        QCOMPARE(errorOf([&] { colorTable.color(row, column); }), err::SubscriptOutOfRange);
        QCOMPARE(
            errorOf([&] { colorTable.setCell(row, column, QStringLiteral("x")); }), err::SubscriptOutOfRange);
        // The last row and last column are the far corner that must still be reachable without an
        // error.
        QCOMPARE(errorOf([&] { colorTable.cell(454, 4); }), 0);
    }

    // fillColorTable writes only the name and hex columns; a drawn row's RgbText and ShownColor
    // survive a refill.
    void fillLeavesDrawnColumns()
    {
        colorTable.setCell(5, colors::RgbText, QStringLiteral("kept"));
        colorTable.setCell(5, colors::ShownColor, 77);
        colors::fillColorTable();
        QCOMPARE(colorTable.text(5, colors::RgbText), QStringLiteral("kept"));
        QCOMPARE(colorTable.color(5, colors::ShownColor), 77);
    }

    // --- Palette drawing -----------------------------------------------------

    void drawPalette_data()
    {
        // 15 twips per pixel is 96 DPI and 12 is 120 DPI; the grid must map the same way at both.
        QTest::addColumn<double>("twipsPerPixel");
        QTest::newRow("96 dpi") << 15.0;
        QTest::newRow("120 dpi") << 12.0;
    }

    void drawPalette()
    {
        QFETCH(double, twipsPerPixel);
        // Replaces the suite-wide 15 x 15 metrics for this test only.
        testing::ScopedScreenMetrics metrics(twipsPerPixel, twipsPerPixel);
        colorTable.clear();
        colors::fillColorTable();
        PalettePicture picture(3510, 19200, 0x80000005);
        Palette palette;
        // draw returns the number of rows drawn. With nine cells per grid row, 455 cells fill grid
        // rows 0 to 50, and row 50 holds only cells 450 to 454.
        QCOMPARE(palette.draw(colorTable, picture), 455);
        QCOMPARE(palette.cellRow, std::int16_t(50));

        // Every row completed from its own hex code, the shown colour read
        // back from the drawn picture.
        for (int row = 0; row < colors::kColorRows; ++row) {
            const QString hex = colorTable.text(row, colors::HexCode);
            // Each row's expected shown colour comes from its own hex code, so repeated colours
            // are checked as well.
            const std::uint32_t value = rgbOf(qPrintable(hex.mid(1)));
            QCOMPARE(colorTable.color(row, colors::ShownColor), std::int32_t(value));
            // The literal keeps the hex digits in RRGGBB order behind "&H00", even though the
            // stored colour has red in the low byte.
            QCOMPARE(colorTable.text(row, colors::LiteralText), QStringLiteral("&H00") + hex.mid(1) + '&');
        }
        // RgbText is decimal "R,G,B": #8B795E gives 139,121,94.
        QCOMPARE(colorTable.text(151, colors::RgbText), QStringLiteral("139,121,94"));
        QCOMPARE(colorTable.text(311, colors::RgbText), QStringLiteral("139,101,8"));
        QCOMPARE(colorTable.text(26, colors::RgbText), QStringLiteral("0,0,0"));
        QCOMPARE(colorTable.text(0, colors::LiteralText), QStringLiteral("&H00FFFAFA&"));
        const std::int32_t snow = colorTable.color(0, colors::ShownColor);
        // Snow is FF FA FA, so red 255 sits in the low byte and green and blue, 250 each, above
        // it.
        QCOMPARE(snow & 0xFF, 255);
        QCOMPARE((snow >> 8) & 0xFF, 250);
        QCOMPARE((snow >> 16) & 0xFF, 250);

        // The picture: cell at grid row 50, column 4 is LightGreen with a black
        // border; column 5 of that row and everything below row 50 are bare.
        const double ux = picture.pixelsPerUnitX();
        // ux and uy are pixels per grid unit. A cell is 3 units wide and 1 unit tall.
        const double uy = picture.pixelsPerUnitY();
        const QImage &image = picture.image();
        // 3510 and 19200 twips divide by the pixel size: 234 x 1280 at 15, and 293 x 1600 (292.5
        // rounded) at 12.
        QCOMPARE(image.size(), QSize(qRound(3510 / twipsPerPixel), qRound(19200 / twipsPerPixel)));
        // at takes grid units, converts them to pixels and drops the alpha byte before comparing.
        const auto at = [&](double x, double y) { return image.pixel(int(x * ux), int(y * uy)) & 0xFFFFFF; };
        // Column 4 of grid row 50 spans x 12 to 15. Its middle, at 13.5 and 50.5, is cell 50 * 9 +
        // 4 = 454, LightGreen.
        QCOMPARE(at(12 + 1.5, 50.5), QColor(0x90, 0xEE, 0x90).rgb() & 0xFFFFFF);
        QCOMPARE(at(12, 50.5), 0u); // shared border line
        QCOMPARE(at(13.5, 50), 0u); // top border
        // x 16.5 lies in column 5 of row 50, where cell 455 would be, but the table has no such
        // row.
        QCOMPARE(at(16.5, 50.5), 0xFFFFFFu); // no cell: bare white picture
        QCOMPARE(at(1.5, 52), 0xFFFFFFu);
        // Nine cells of 3 units end at x 27, so x 28 is past the grid.
        QCOMPARE(at(28, 0.5), 0xFFFFFFu); // right of the ninth cell
    }

    // Refilling first restores rows that earlier tests changed.
    void drawPaletteStopsAndSkips()
    {
        colors::fillColorTable();
        // Row 10 has no hex code: the drawing stops there. Row 1 has a bad red
        // pair: that step is skipped and the red of row 0 stays.
        colorTable.setCell(10, colors::HexCode, QString());
        colorTable.setCell(1, colors::HexCode, QStringLiteral("#ZZ0000"));
        colorTable.setCell(11, colors::ShownColor, 1234);
        PalettePicture picture(3510, 19200, 0x80000005);
        Palette palette;
        // Drawing stops at the first empty hex code, so rows 0 to 9 are drawn and 10 is returned.
        QCOMPARE(palette.draw(colorTable, picture), 10);
        // "#ZZ0000" fails at its red pair. Row 0's red FF carries over and green and blue are 00,
        // so the colour is 0x0000FF, 255.
        QCOMPARE(colorTable.color(1, colors::ShownColor), 255);
        QCOMPARE(colorTable.text(1, colors::RgbText), QStringLiteral("255,0,0"));
        QCOMPARE(colorTable.color(9, colors::ShownColor), std::int32_t(rgbOf("FFEBCD")));
        // Row 11 lies past the stop and keeps the shown colour written before the draw.
        QCOMPARE(colorTable.color(11, colors::ShownColor), 1234);
        // Restores rows 1 and 10 so that later tests see the full table.
        colors::fillColorTable();
    }

    // --- Pick ----------------------------------------------------------------

    void pick_data()
    {
        // Positions are in grid units. index is the expected pickIndex, and the last four columns
        // give the boxes' colours afterwards.
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("previewBack");
        QTest::addColumn<uint>("previewFore");
        QTest::addColumn<uint>("quizBack");
        QTest::addColumn<uint>("quizFore");

        // Background picks also give the quiz boxes row 26's text colour.
        QTest::newRow("back x 2.99") << 2.99 << 0.5 << true << 0 << kSnow << kBlack << kSnow << kBlack;
        // x 2.99 is still column 0; x 3 is the first position of column 1. At y 0 the pick gives
        // index 1.
        QTest::newRow("back x 3") << 3.0 << 0.0 << true << 1 << kGhostWhite << kBlack << kGhostWhite
                                  << kBlack;
        QTest::newRow("back x 26.99")
            << 26.99 << 0.99 << true << 8 << rgbOf("FFEFD5") << kBlack << rgbOf("FFEFD5") << kBlack;
        // x -4 at y 2.5 gives 18, column 0 of grid row 2, just as a pick inside the picture would.
        QTest::newRow("back left of picture")
            << -4.0 << 2.5 << true << 18 << rgbOf("F0FFF0") << kBlack << rgbOf("F0FFF0") << kBlack;
        QTest::newRow("back last cell")
            << 14.0 << 50.5 << true << 454 << kLightGreen << kBlack << kLightGreen << kBlack;
        // No cell: the last background colour applied (row 12 after a load)
        // goes to every background.
        QTest::newRow("back row 50 column 5")
            << 15.0 << 50.5 << true << 455 << kNavajoWhite << kBlack << kNavajoWhite << kBlack;
        // y 60.2 gives index 540 (60 * 9), and y -0.5 gives -9. Both fall outside the table and
        // take the NavajoWhite fallback.
        QTest::newRow("back below grid")
            << 1.0 << 60.2 << true << 540 << kNavajoWhite << kBlack << kNavajoWhite << kBlack;
        QTest::newRow("back above picture")
            << 1.0 << -0.5 << true << -9 << kNavajoWhite << kBlack << kNavajoWhite << kBlack;
        // Past column 8 the index is -1 whatever the row.
        QTest::newRow("back right of ninth cell")
            << 27.0 << 1.0 << true << -1 << kNavajoWhite << kBlack << kNavajoWhite << kBlack;

        // Text picks: the preview's background is set again from row 12, the
        // quiz boxes' backgrounds stay.
        QTest::newRow("text x 3") << 3.0 << 0.5 << false << 1 << kNavajoWhite << kGhostWhite << kWhite
                                  << kGhostWhite;
        // x 12, y 50 is the left border of cell 454 and still picks it.
        QTest::newRow("text last cell")
            << 12.0 << 50.0 << false << 454 << kNavajoWhite << kLightGreen << kWhite << kLightGreen;
        // No cell: no text colour changes.
        QTest::newRow("text row 50 column 5")
            << 17.9 << 50.5 << false << 455 << kNavajoWhite << kBlack << kWhite << kRed;
        // x 5 at y 51 gives 51 * 9 + 1 = 460, outside the table, so every text colour stays as it
        // was.
        QTest::newRow("text below grid")
            << 5.0 << 51.0 << false << 460 << kNavajoWhite << kBlack << kWhite << kRed;
        QTest::newRow("text right of ninth cell")
            << 28.5 << 0.5 << false << -1 << kNavajoWhite << kBlack << kWhite << kRed;
    }

    void pick()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, background);
        QFETCH(int, index);
        QFETCH(uint, previewBack);
        QFETCH(uint, previewFore);
        QFETCH(uint, quizBack);
        QFETCH(uint, quizFore);

        PickFixture f;
        // The fixture's shown colours come from the table as the fixture drew it. The test builds
        // a new fixture for every data row.
        f.palette.pick(x, y, background ? PickMode::Background : PickMode::Text, colorTable, f.targets());
        QCOMPARE(int(f.palette.pickIndex), index);
        // The chosen mode's index takes the pick index, even when that index is outside the table.
        QCOMPARE(int(background ? f.palette.backColorIndex : f.palette.foreColorIndex), index);
        // The other mode's index keeps its load value: 26 for text, or 12 for background.
        QCOMPARE(int(background ? f.palette.foreColorIndex : f.palette.backColorIndex), background ? 26 : 12);
        QCOMPARE(textbox::backColor(&f.preview), previewBack);
        QCOMPARE(textbox::foreColor(&f.preview), previewFore);
        for (QWidget *box : { static_cast<QWidget *>(&f.quiz1), static_cast<QWidget *>(&f.quiz2) }) {
            QCOMPARE(textbox::backColor(box), quizBack);
            QCOMPARE(textbox::foreColor(box), quizFore);
        }
    }

    // Traces a sequence of picks that shows how out-of-range indices affect the picks that follow.
    void pickOutOfRangeLasts()
    {
        PickFixture f;
        // A text index outside the table: later background picks leave the
        // quiz boxes' text colour alone until a text pick lands on a cell.
        f.palette.pick(20, 50.5, PickMode::Text, colorTable, f.targets());
        // A background pick on Snow; the quiz text stays red because the text index is out of
        // range.
        f.palette.pick(0, 0, PickMode::Background, colorTable, f.targets());
        QCOMPARE(textbox::backColor(&f.quiz1), kSnow);
        QCOMPARE(textbox::foreColor(&f.quiz1), kRed);
        // A text pick on cell 1 makes the text index valid again, and the quiz text becomes
        // GhostWhite.
        f.palette.pick(3, 0, PickMode::Text, colorTable, f.targets());
        QCOMPARE(textbox::foreColor(&f.quiz2), kGhostWhite);

        // A background index outside the table: the preview's background is
        // no longer set from it, and the next out-of-range background pick
        // applies the last colour applied (Snow), not row 12's.
        f.palette.pick(1, 70, PickMode::Background, colorTable, f.targets());
        QCOMPARE(textbox::backColor(&f.quiz1), kSnow);
        // The preview is set to red by hand to show that the next text pick leaves its background
        // alone while the background index is out of range.
        textbox::setBackColor(&f.preview, kRed);
        f.palette.pick(3, 1, PickMode::Text, colorTable, f.targets());
        QCOMPARE(textbox::backColor(&f.preview), kRed);
        // A background pick on cell 454 brings the background index back into the table and
        // applies LightGreen.
        f.palette.pick(14, 50.5, PickMode::Background, colorTable, f.targets());
        QCOMPARE(textbox::backColor(&f.preview), kLightGreen);
        QCOMPARE(int(f.palette.backColorIndex), 454);
    }

    void pickWithoutQuizBoxes()
    {
        PickFixture f;
        // Null quiz targets are accepted and only the preview changes: cell 1 gives GhostWhite,
        // then cell 0 gives Snow text.
        f.palette.pick(3, 0, PickMode::Background, colorTable, { &f.preview, nullptr, nullptr });
        QCOMPARE(textbox::backColor(&f.preview), kGhostWhite);
        f.palette.pick(0, 0, PickMode::Text, colorTable, { &f.preview, nullptr, nullptr });
        QCOMPARE(textbox::foreColor(&f.preview), kSnow);
    }

    // --- The window ----------------------------------------------------------

    void loadState()
    {
        FontsColorsWindow *form = openFonts();
        QVERIFY(form);
        QCOMPARE(
            form->windowTitle(), QStringLiteral("Talking Parlova  V.1.0    internet - www.zentra.example"));
        // The tiled background uses 80 x 80 tiles.
        QCOMPARE(form->size(), QSize(561, 456));
        QCOMPARE(form->background().state().tileWidth, std::int16_t(80));
        QCOMPARE(form->background().state().tileHeight, std::int16_t(80));

        // Status, preview, indices, option pair, scroll bar.
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 8.25"));
        QCOMPARE(form->boldShown, std::int16_t(0));
        // boldShown is 0 when not bold and -1 when bold, as buttons checks.
        QCOMPARE(textbox::fontSize(form->preview), 12.0);
        QVERIFY(!textbox::fontBold(form->preview));
        QCOMPARE(textbox::backColor(form->preview), kNavajoWhite);
        QCOMPARE(textbox::foreColor(form->preview), kBlack);
        QCOMPARE(int(form->paletteFields().backColorIndex), 12);
        QCOMPARE(int(form->paletteFields().foreColorIndex), 26);
        QVERIFY(form->backColorOption->isChecked());
        QVERIFY(!form->foreColorOption->isChecked());
        QCOMPARE(form->paletteScroll->value(), 0);
        // The scroll bar runs 0 to 43 in steps of one grid row, with a page of 10 rows; scrolling
        // checks the pixel offsets.
        QCOMPARE(form->paletteScroll->maximum(), 43);
        QCOMPARE(form->paletteScroll->singleStep(), 1);
        QCOMPARE(form->paletteScroll->pageStep(), 10);
        QCOMPARE(form->paletteBox->y(), 0);
        // 19200 twips at 15 per pixel gives 1280 pixels.
        QCOMPARE(form->paletteBox->height(), 1280);

        // The font list: every screen font, alphabetically; the preview shows
        // the first in that font.
        const QStringList fonts = screenFontNames();
        QCOMPARE(form->fontList->count(), fonts.size());
        for (const QString &name : fonts)
            QCOMPARE(form->fontList->findItems(name, Qt::MatchExactly).size(), 1);
        QVERIFY(form->fontList->count() > 0);
        for (int i = 1; i < form->fontList->count(); ++i)
            QVERIFY(QString::compare(form->fontList->item(i - 1)->text(), form->fontList->item(i)->text(),
                        Qt::CaseInsensitive)
                <= 0);
        const QString first = form->fontList->item(0)->text();
        // The preview shows the first font's name, set in that font.
        QCOMPARE(form->preview->toPlainText(), first);
        QCOMPARE(textbox::fontName(form->preview), first);

        // The quiz boxes are not touched by the load.
        QCOMPARE(textbox::fontSize(quizBox("questionText")), 14.25);
        // The quiz boxes keep the fake window's Arial 14.25 on white.
        QCOMPARE(textbox::backColor(quizBox("answerText")), kWhite);
    }

    void scrolling()
    {
        FontsColorsWindow *form = openFonts();
        // Each scroll value moves the box up 16 pixels, one grid unit: 43 gives -688.
        form->paletteScroll->setValue(43);
        QCOMPARE(form->paletteBox->y(), -43 * 16);
        // A page step back goes from 43 to 33 (-528 pixels), and a single step from 33 to 32
        // (-512).
        form->paletteScroll->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(form->paletteScroll->value(), 33);
        QCOMPARE(form->paletteBox->y(), -33 * 16);
        form->paletteScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(form->paletteBox->y(), -32 * 16);
    }

    void pickWithTheMouse()
    {
        // Checks that mouse releases on the palette box pick colours, and that the option buttons
        // choose which colour a pick sets.
        FontsColorsWindow *form = openFonts();
        // Right button, grid row 1 column 2 (table row 11, PeachPuff); the
        // position is in pixels: 8 x 16 per character unit.
        QTest::mouseRelease(form->paletteBox, Qt::RightButton, Qt::ShiftModifier, QPoint(6 * 8 + 3, 16 + 5));
        const std::uint32_t peachPuff = rgbOf("FFDAB9");
        QCOMPARE(textbox::backColor(form->preview), peachPuff);
        QCOMPARE(textbox::backColor(quizBox("questionText")), peachPuff);
        QCOMPARE(textbox::backColor(quizBox("answerText")), peachPuff);

        // Choosing "Forecolor" changes nothing by itself; the next pick sets
        // text colours. Scrolled, the picture still maps its own positions.
        form->foreColorOption->click();
        QCOMPARE(textbox::foreColor(form->preview), kBlack);
        // Scrolling moves the box, but mouse positions are in the box's own coordinates. Pixel
        // (98, 802) is 12.25 by 50.125 units, cell 454, LightGreen.
        form->paletteScroll->setValue(43);
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(4 * 3 * 8 + 2, 50 * 16 + 2));
        QCOMPARE(textbox::foreColor(form->preview), kLightGreen);
        QCOMPARE(textbox::foreColor(quizBox("answerText")), kLightGreen);
        // A text pick leaves the preview's background PeachPuff.
        QCOMPARE(textbox::backColor(form->preview), peachPuff);
    }

    void buttons_data()
    {
        // presses lists style-button indices: 0 Bold, 1 +, 2 - and 3 Italic. The quiz boxes start
        // at quizStart.
        QTest::addColumn<double>("quizStart");
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("previewSize");
        QTest::addColumn<double>("quizSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");

        // Bold rewrites the status from the preview's size and adds " Bold"; a second Bold clears
        // both.
        QTest::newRow("bold") << 14.25 << QList<int> { 0 } << "FontSize = 12 Bold" << 12.0 << 14.25 << true
                              << false;
        QTest::newRow("bold twice") << 14.25 << QList<int> { 0, 0 } << "FontSize = 12" << 12.0 << 14.25
                                    << false << false;
        // + adds 2 points to the preview (12 to 14) and 3 to the quiz boxes (14.25 to 17.25); -
        // takes 2 from each.
        QTest::newRow("plus") << 14.25 << QList<int> { 1 } << "FontSize = 14" << 14.0 << 17.25 << false
                              << false;
        QTest::newRow("bold then plus")
            << 14.25 << QList<int> { 0, 1 } << "FontSize = 14 Bold" << 14.0 << 17.25 << true << false;
        QTest::newRow("minus") << 14.25 << QList<int> { 2 } << "FontSize = 10" << 10.0 << 12.25 << false
                               << false;
        // Italic leaves the status at its load text.
        QTest::newRow("italic keeps status")
            << 14.25 << QList<int> { 3 } << "FontSize = 8.25" << 12.0 << 14.25 << false << true;
        QTest::newRow("italic after bold")
            << 14.25 << QList<int> { 0, 3 } << "FontSize = 12 Bold" << 12.0 << 14.25 << true << true;
        // The preview goes 10, 8, 6, 4, 2 and stays at 2, while the quiz boxes drop 2 each time,
        // from 14.25 down to 2.25.
        QTest::newRow("minus down to two")
            << 14.25 << QList<int> { 2, 2, 2, 2, 2, 2 } << "FontSize = 2" << 2.0 << 2.25 << false << false;
        // 2.25 - 2 would be 0.25: sizes stay at 1 point or more.
        QTest::newRow("minus never below one")
            << 14.25 << QList<int> { 2, 2, 2, 2, 2, 2, 2 } << "FontSize = 2" << 2.0 << 1.0 << false << false;
        QTest::newRow("three to one")
            << 3.0 << QList<int> { 2 } << "FontSize = 10" << 10.0 << 1.0 << false << false;
        QTest::newRow("one back to two")
            << 3.0 << QList<int> { 2, 2 } << "FontSize = 8" << 8.0 << 2.0 << false << false;
        // 2.5 minus 2 would be 0.5 and is raised to 1, so the next + gives 4.
        QTest::newRow("plus from quarter points")
            << 2.5 << QList<int> { 2, 1 } << "FontSize = 12" << 12.0 << 4.0 << false << false;
        // "+" never grows a box past where a line fits (far below this);
        // "-" comes down from there as usual.
        QTest::newRow("plus stops at the largest size")
            << kLargestFontSize - 1.5 << QList<int> { 1, 1, 2 } << "FontSize = 14" << 14.0
            << kLargestFontSize - 3.5 << false << false;
    }

    void buttons()
    {
        QFETCH(double, quizStart);
        QFETCH(QList<int>, presses);
        QFETCH(QString, status);
        QFETCH(double, previewSize);
        QFETCH(double, quizSize);
        QFETCH(bool, bold);
        QFETCH(bool, italic);

        FontsColorsWindow *form = openFonts();
        // Set before any press, so each case starts from its own quiz size.
        for (const char *name : { "questionText", "answerText" })
            textbox::setFontSize(quizBox(name), quizStart);
        for (int index : presses)
            form->styleButtons[static_cast<std::size_t>(index)]->click();

        QCOMPARE(form->sizeStatus->text(), status);
        QCOMPARE(textbox::fontSize(form->preview), previewSize);
        QCOMPARE(textbox::fontBold(form->preview), bold);
        QCOMPARE(textbox::fontItalic(form->preview), italic);
        QCOMPARE(form->boldShown, std::int16_t(bold ? -1 : 0));
        for (const char *name : { "questionText", "answerText" }) {
            QCOMPARE(textbox::fontSize(quizBox(name)), quizSize);
            QCOMPARE(textbox::fontBold(quizBox(name)), bold);
            QCOMPARE(textbox::fontItalic(quizBox(name)), italic);
        }
    }

    // "+" stops where a line of text still fits the question box: at that
    // size a letter shows whole in the box, a little past it it is cut off.
    void plusStopsWhereALineFits_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::newRow("regular") << false;
        QTest::newRow("bold") << true;
    }

    // Draws a "W" at the largest fitting size and just past it, then checks that + clamps to that
    // size.
    void plusStopsWhereALineFits()
    {
        QFETCH(bool, bold);
        FontsColorsWindow *form = openFonts();
        auto *question = qobject_cast<QPlainTextEdit *>(quizBox("questionText"));
        QVERIFY(question);
        // The quiz window is shown, so its viewport has a real size to grab and measure.
        question->window()->resize(600, 200);
        question->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(question->window()));
        question->setPlainText(QStringLiteral("W"));
        textbox::setFontBold(question, bold);
        // The helper's result must fall in a believable range before the pixel checks rely on it.
        const double largest = largestFittingFontSize(question);
        QVERIFY2(largest > 20 && largest < 200, qPrintable(QString::number(largest)));

        // ink renders the box at the given size and returns the bounding rectangle of dark pixels
        // (grey below 128) together with the whole viewport.
        const auto ink = [&](double points) {
            textbox::setFontSize(question, points);
            const QImage shot = question->viewport()->grab().toImage();
            QRect found;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (qGray(shot.pixel(x, y)) < 128)
                        found |= QRect(x, y, 1, 1);
            return std::make_pair(found, shot.rect());
        };
        const auto [whole, area] = ink(largest);
        // At the largest size the letter's ink must lie at least one pixel inside every edge.
        QVERIFY2(!whole.isEmpty() && area.adjusted(1, 1, -1, -1).contains(whole),
            qPrintable(QStringLiteral("at %1 pt the letter spans rows %2-%3 of %4")
                           .arg(largest)
                           .arg(whole.top())
                           .arg(whole.bottom())
                           .arg(area.height())));
        const auto [cut, area2] = ink(largest * 1.3);
        // At 1.3 times that size the letter must touch the bottom or right edge, or leave the view
        // entirely.
        QVERIFY2(cut.isEmpty() || cut.bottom() >= area2.bottom() || cut.right() >= area2.right(),
            qPrintable(QStringLiteral("at %1 pt the letter still fits").arg(largest * 1.3)));

        // "+" takes the box to that size and no further; the preview, in
        // its own steps, no further either.
        textbox::setFontSize(question, largest - 1);
        form->styleButtons[FontsColorsWindow::Larger]->click();
        QCOMPARE(textbox::fontSize(question), largest);
        for (int i = 0; i < 100; ++i)
            form->styleButtons[FontsColorsWindow::Larger]->click();
        QCOMPARE(textbox::fontSize(question), largest);
        QVERIFY(textbox::fontSize(form->preview) <= largest);
        // The preview steps by 2, so it ends within one step below the limit.
        QVERIFY(textbox::fontSize(form->preview) > largest - 2);
        form->styleButtons[FontsColorsWindow::Smaller]->click();
        // - still takes 2 from the limit.
        QCOMPARE(textbox::fontSize(question), largest - 2);
    }

    void fontChoice()
    {
        FontsColorsWindow *form = openFonts();
        form->styleButtons[FontsColorsWindow::Bold]->click(); // bold
        form->styleButtons[FontsColorsWindow::Larger]->click(); // +
        // Pixel (1, 1) is well inside cell 0, so the background becomes Snow.
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(1, 1)); // Snow background
        const int last = form->fontList->count() - 1;
        const QString name = form->fontList->item(last)->text();
        // Choosing the last font gives all three boxes that name, while their bold state, sizes
        // and Snow backgrounds stay.
        form->fontList->setCurrentRow(last);

        QCOMPARE(form->preview->toPlainText(), name);
        for (QWidget *box :
            { static_cast<QWidget *>(form->preview), quizBox("questionText"), quizBox("answerText") }) {
            QCOMPARE(textbox::fontName(box), name);
            QVERIFY(textbox::fontBold(box));
            QCOMPARE(textbox::backColor(box), kSnow);
        }
        QCOMPARE(textbox::fontSize(form->preview), 14.0);
        // The answer box went from 14.25 to 17.25 with the one +.
        QCOMPARE(textbox::fontSize(quizBox("answerText")), 17.25);
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 14 Bold"));
    }

    // A font applies when a name is chosen (a click, or a key that moves the
    // selection); focus arriving in the list, which makes its first row
    // current, applies nothing.
    void fontListAppliesOnlyAChoice()
    {
        FontsColorsWindow *form = openFonts();
        QVERIFY(form->fontList->count() >= 3);
        const QString preview = form->preview->toPlainText();
        const QString quizFont = textbox::fontName(quizBox("questionText"));

        // Focus arriving makes row 0 current but must not apply the font.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(form->fontList, &focusIn);
        QCOMPARE(form->fontList->currentRow(), 0);
        QCOMPARE(textbox::fontName(quizBox("questionText")), quizFont);
        QCOMPARE(form->preview->toPlainText(), preview);

        const auto clickRow = [form](int row) {
            const QRect place = form->fontList->visualItemRect(form->fontList->item(row));
            QTest::mouseClick(form->fontList->viewport(), Qt::LeftButton, {}, place.center());
        };
        const auto applied = [form] {
            const QString name = form->fontList->currentItem()->text();
            return form->preview->toPlainText() == name && textbox::fontName(quizBox("questionText")) == name
                && textbox::fontName(quizBox("answerText")) == name;
        };
        // Clicking the row that is already current still counts as a choice and applies it.
        clickRow(0); // the current row, not yet chosen
        QVERIFY(applied());
        // A key that moves the selection applies the new row, and so does a click on another row.
        QTest::keyClick(form->fontList, Qt::Key_Down);
        QCOMPARE(form->fontList->currentRow(), 1);
        QVERIFY(applied());
        clickRow(2);
        QCOMPARE(form->fontList->currentRow(), 2);
        QVERIFY(applied());
    }

    void reopening()
    {
        FontsColorsWindow *form = openFonts();
        form->styleButtons[FontsColorsWindow::Bold]->click(); // all three bold
        form->styleButtons[FontsColorsWindow::Italic]->click(); // all three italic
        form->foreColorOption->click();
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(1, 1)); // text colour Snow
        form->paletteScroll->setValue(20);

        // Opening while open only brings it forward.
        QCOMPARE(openFonts(), form);
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 12 Bold"));
        QCOMPARE(form->paletteScroll->value(), 20);

        form->exitButton->click();
        // Exit unloads the window. The colours it set in the quiz boxes remain after it is
        // deleted.
        QVERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("fonts-colours")));
        flushDeletes();
        QCOMPARE(textbox::foreColor(quizBox("questionText")), kSnow);

        form = openFonts();
        QVERIFY(form);
        // A new window starts from its load state again: status 8.25, the background option,
        // scroll at 0, regular upright preview and text index 26.
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 8.25"));
        QVERIFY(form->backColorOption->isChecked());
        QCOMPARE(form->paletteScroll->value(), 0);
        QVERIFY(!textbox::fontBold(form->preview));
        QVERIFY(!textbox::fontItalic(form->preview));
        QCOMPARE(int(form->paletteFields().foreColorIndex), 26);

        // The quiz boxes kept their styles: the next Bold makes them regular
        // and the preview bold.
        form->styleButtons[FontsColorsWindow::Bold]->click();
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 12 Bold"));
        QVERIFY(textbox::fontBold(form->preview));
        QVERIFY(!textbox::fontBold(quizBox("questionText")));
        form->styleButtons[FontsColorsWindow::Italic]->click();
        QVERIFY(textbox::fontItalic(form->preview));
        QVERIFY(!textbox::fontItalic(quizBox("answerText")));

        // The first background pick gives the quiz boxes row 26's text colour.
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(textbox::foreColor(quizBox("questionText")), kBlack);
        QCOMPARE(textbox::backColor(quizBox("questionText")), kSnow);
    }

    void quizWindowClosed()
    {
        FontsColorsWindow *form = openFonts();
        // The quiz window is closed before any control is used; each control must then act on the
        // preview alone.
        WindowRegistry::instance().close(QStringLiteral("quiz"));
        flushDeletes();
        form->styleButtons[FontsColorsWindow::Bold]->click();
        form->styleButtons[FontsColorsWindow::Larger]->click();
        form->styleButtons[FontsColorsWindow::Smaller]->click();
        form->styleButtons[FontsColorsWindow::Italic]->click();
        form->fontList->setCurrentRow(0);
        // Pixel (25, 1) is 3.125 units, column 1 of grid row 0, so the background becomes
        // GhostWhite.
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(25, 1));
        form->foreColorOption->click();
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(1, 1));
        // The preview went 12, 14 and back to 12, and it is still bold.
        QCOMPARE(form->sizeStatus->text(), QStringLiteral("FontSize = 12 Bold"));
        QVERIFY(textbox::fontItalic(form->preview));
        QCOMPARE(textbox::backColor(form->preview), kGhostWhite);
        QCOMPARE(textbox::foreColor(form->preview), kSnow);
    }

    // Writes a picture of the window for a person to look at when
    // PARLOVA_SCREENSHOT_DIR names a folder.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("PARLOVA_SCREENSHOT_DIR");
        // Skipped unless the variable names a folder, because nothing here checks the pictures'
        // contents.
        if (dir.isEmpty())
            QSKIP("PARLOVA_SCREENSHOT_DIR is not set");
        FontsColorsWindow *form = openFonts();
        QVERIFY(form->grab().save(dir + QStringLiteral("/fonts-colours.png")));
        form->styleButtons[FontsColorsWindow::Bold]->click();
        // Pixel (98, 194) is 12.25 by 12.125 units: column 4 of grid row 12, which is cell 112.
        QTest::mouseRelease(form->paletteBox, Qt::LeftButton, {}, QPoint(8 * 3 * 4 + 2, 16 * 12 + 2));
        QVERIFY(form->grab().save(dir + QStringLiteral("/fonts-colours-after.png")));
        // The quiz window is loaded by init, so find returns it here.
        QVERIFY(WindowRegistry::instance()
                    .find(QStringLiteral("quiz"))
                    ->grab()
                    .save(dir + QStringLiteral("/quiz-boxes.png")));
    }
};

// Supplies main, which runs each private slot, calling init before and cleanup after every test.
QTEST_MAIN(TestFontsColors)
#include "tst_fonts_colors.moc"
