#pragma once
// The colour palette of the fonts-and-colours window: a picture of 455
// framed cells, nine to a grid row, drawn once per load from colorTable into
// an off-screen image, and the pick that turns a mouse release over that
// picture into a colorTable row and applies its shown colour.
//
// Both parts are plain classes so that they run without a window: the
// window owns a PalettePicture (the persistent image of the palette box) and a
// Palette (its palette fields), and its handlers call draw() and pick().
//
// Palette coordinates are character units: 1 across is 120 twips and 1 down
// is 240 twips (8 x 16 pixels at 15 twips per pixel).

#include "appearance/color_table.h"

#include <QImage>
#include <QPointF>
#include <cstdint>

class QWidget;

namespace parlova {

inline constexpr double kCharWidthTwips = 120.0;
inline constexpr double kCharHeightTwips = 240.0;

// An off-screen picture addressed in character units. Pixels per unit follow
// the ScreenMetrics in force when the picture is made.
class PalettePicture {
public:
    PalettePicture(double widthTwips, double heightTwips, std::uint32_t background);

    // Resizes the image (its content is lost) and clears it.
    void setSizeTwips(double widthTwips, double heightTwips);
    // Fills the whole image with the background colour.
    void clear();
    // Fills the box with corners (x1, y1) and (x2, y2), both corners included.
    void fillBox(double x1, double y1, double x2, double y2, std::uint32_t color);
    // Outlines the same box one pixel wide.
    void drawBox(double x1, double y1, double x2, double y2, std::uint32_t color);
    // The colour of the image at (x, y), red in the low byte; -1 outside it.
    std::int32_t point(double x, double y) const;

    // Pixel position to character units and back.
    QPointF toUnits(QPointF pixels) const;
    double pixelsPerUnitX() const { return pxPerUnitX_; }
    double pixelsPerUnitY() const { return pxPerUnitY_; }

    const QImage &image() const { return image_; }

private:
    int pixelX(double x) const;
    int pixelY(double y) const;
    // Fills pixels left..right x top..bottom (inclusive), clipped to the image.
    void fillPixels(int left, int top, int right, int bottom, std::uint32_t color);

    double pxPerUnitX_;
    double pxPerUnitY_;
    std::uint32_t background_;
    QImage image_;
};

// The boxes that a pick restyles. Any of them may be missing (the quiz window
// closed): the steps that would change a missing box do nothing.
struct PickTargets {
    QWidget *preview { nullptr }; // the window's own preview box
    QWidget *quizQuestion { nullptr }; // the quiz window's question box
    QWidget *quizAnswer { nullptr }; // the quiz window's answer box
};

enum class PickMode { Background, Text };

// The palette fields of the window. Each step of draw() and pick() that
// fails (a table read outside 0..454, a text where a colour is expected, an
// overflow of a 16-bit field) is skipped and the next step runs.
class Palette {
public:
    // The index a pick gets when it lands right of the ninth cell.
    static constexpr std::int16_t kNoCell = -1;
    static constexpr int kCellsPerRow = 9;
    static constexpr int kCellWidth = 3; // character widths

    // While drawing: the HexCode text of the row being drawn. Later: the last
    // background colour applied.
    colors::Cell workColor;
    double redValue { 0 };
    double greenValue { 0 };
    double blueValue { 0 };
    std::int16_t cellLeft { 0 };
    std::int16_t cellRow { 0 };
    std::int16_t pickRow { 0 };
    std::int16_t pickColumn { 0 };
    std::int16_t pickIndex { 0 };
    std::int16_t backColorIndex { 0 };
    std::int16_t foreColorIndex { 0 };

    // Clears the picture and draws a cell for every row of table until the
    // first row without a HexCode, completing RgbText, LiteralText and
    // ShownColor (read back from the picture). Returns the cells drawn.
    int draw(colors::ColorGrid &table, PalettePicture &picture);

    // A mouse release at (x, y) in character units over the picture.
    void pick(double x, double y, PickMode mode, const colors::ColorGrid &table, const PickTargets &targets);

    // The grid column under x: floor(x / 3) for 0 <= x < 27, 0 left of the
    // picture, -1 (no cell) from 27 on.
    static int columnAt(double x);
};

} // namespace parlova
