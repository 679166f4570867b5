/*
 * Turns each row's HexCode text of a colour table into decimal components and a literal, paints a
 * framed cell per row into an off-screen picture, and reads the painted colour back into the
 * table. A pick maps a position in character units to a table row and applies that row's shown
 * colour to text boxes. PalettePicture turns character units into pixels with factors fixed at
 * construction and clips every fill to the image. Palette keeps its working values in public
 * fields shared by draw() and pick(), so a pick also reuses indices left by earlier picks. Every
 * step runs through skipOnFailure, so a failed step leaves its field as it was.
 */
#include "appearance/palette.h"

#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/metrics.h"
#include "platform/textbox.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova {

using colors::Cell;
using colors::ColorGrid;

namespace {

// Runs one step of a palette routine; a step that fails is skipped without a
// message and the routine goes on with the next one.
template <class Step> void skipOnFailure(Step &&step)
{
    // Only AppError is swallowed; any other exception still reaches the caller.
    try {
        step();
    } catch (const AppError &) {
    }
}

[[noreturn]] void overflow()
{
    throw AppError(err::Overflow, QStringLiteral("Overflow"));
}

std::int16_t toInt16(double value)
{
    // Written as a negated range test so that NaN, for which every comparison is false, also
    // overflows; 32767.0 passes, 32767.5 does not.
    if (!(value >= std::numeric_limits<std::int16_t>::min()
            && value <= std::numeric_limits<std::int16_t>::max()))
        overflow();
    // The cast truncates toward zero: -3.7 becomes -3.
    return static_cast<std::int16_t>(value);
}

QString cellText(const Cell &cell)
{
    // A string alternative is returned as is and a 32-bit integer as its decimal digits; any other
    // alternative gives empty text, which isEmpty() counts as an empty cell.
    if (const auto *s = std::get_if<QString>(&cell))
        return *s;
    if (const auto *n = std::get_if<std::int32_t>(&cell))
        return QString::number(*n);
    return {};
}

// A component in plain decimal: whole numbers without a fraction.
QString decimal(double value)
{
    // The 1e9 bound keeps the cast to long long in range; fractional or larger values fall through
    // to QString::number(double).
    if (value == std::floor(value) && std::abs(value) < 1e9)
        return QString::number(static_cast<long long>(value));
    return QString::number(value);
}

bool isEmpty(const Cell &cell)
{
    return cellText(cell).isEmpty();
}

// Two characters of text from position `from` (counted from 1) read as a
// hexadecimal number.
double hexPair(const QString &text, int from)
{
    bool ok = false;
    // Position `from` is 1-based, so hexPair("#FF8000", 2) reads "FF" = 255; non-hex or empty text
    // (a position past the end) makes toInt fail and raises TypeMismatch.
    const int value = text.mid(from - 1, 2).toInt(&ok, 16);
    if (!ok)
        throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
    return value;
}

QRgb toRgb(std::uint32_t color)
{
    // Colour values hold red in the low byte, green in the next and blue in the third, the reverse
    // of QRgb; 0x00FF8000 gives qRgb(0x00, 0x80, 0xFF). The top byte is dropped.
    return qRgb(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
        static_cast<int>((color >> 16) & 0xFFu));
}

// A colour for a text box: a missing box makes the step fail like any other.
QWidget *required(QWidget *box)
{
    // Inside skipOnFailure the ObjectNotSet error skips the step that would restyle the box.
    if (!box)
        throw AppError(err::ObjectNotSet, QStringLiteral("Object variable not set"));
    return box;
}

std::uint32_t asColor(std::int32_t value)
{
    // A bit-for-bit conversion: -1 becomes 0xFFFFFFFF.
    return static_cast<std::uint32_t>(value);
}

} // namespace

// ---------------------------------------------------------------------------
// PalettePicture

PalettePicture::PalettePicture(double widthTwips, double heightTwips, std::uint32_t background)
    : pxPerUnitX_(kCharWidthTwips / ScreenMetrics::current().twipsPerPixelX())
    , pxPerUnitY_(kCharHeightTwips / ScreenMetrics::current().twipsPerPixelY())
    , background_(background)
{
    // The image is created and filled with the background here, so a new picture starts fully
    // painted.
    setSizeTwips(widthTwips, heightTwips);
}

void PalettePicture::setSizeTwips(double widthTwips, double heightTwips)
{
    // Each side is at least one pixel, so a zero or negative size still gives a valid image and
    // the clipping in fillPixels has non-negative bounds.
    image_ = QImage(
        std::max(1, twipsToPxX(widthTwips)), std::max(1, twipsToPxY(heightTwips)), QImage::Format_RGB32);
    clear();
}

void PalettePicture::clear()
{
    // The background may be a system colour.
    image_.fill(colorFromValue(background_).rgb());
}

int PalettePicture::pixelX(double x) const
{
    // Rounds to the nearest pixel: at 8 pixels per unit, x = 1.5 gives 12.
    return static_cast<int>(std::lround(x * pxPerUnitX_));
}

int PalettePicture::pixelY(double y) const
{
    return static_cast<int>(std::lround(y * pxPerUnitY_));
}

void PalettePicture::fillPixels(int left, int top, int right, int bottom, std::uint32_t color)
{
    // After clipping, a box wholly outside the image leaves left > right or top > bottom and
    // nothing is drawn.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image_.width() - 1);
    bottom = std::min(bottom, image_.height() - 1);
    if (left > right || top > bottom)
        return;
    const QRgb rgb = toRgb(color);
    for (int y = top; y <= bottom; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a scanline can be filled as a QRgb array.
        auto *line = reinterpret_cast<QRgb *>(image_.scanLine(y));
        // right + 1 because both ends are inclusive.
        std::fill(line + left, line + right + 1, rgb);
    }
}

void PalettePicture::fillBox(double x1, double y1, double x2, double y2, std::uint32_t color)
{
    // Corners may come in either order. Each is rounded alone, so a cell from x 0 to 3 at 8 pixels
    // per unit covers pixels 0 to 24, sharing pixel 24 with the next cell.
    fillPixels(std::min(pixelX(x1), pixelX(x2)), std::min(pixelY(y1), pixelY(y2)),
        std::max(pixelX(x1), pixelX(x2)), std::max(pixelY(y1), pixelY(y2)), color);
}

void PalettePicture::drawBox(double x1, double y1, double x2, double y2, std::uint32_t color)
{
    const int left = std::min(pixelX(x1), pixelX(x2));
    const int right = std::max(pixelX(x1), pixelX(x2));
    const int top = std::min(pixelY(y1), pixelY(y2));
    const int bottom = std::max(pixelY(y1), pixelY(y2));
    // Each edge is clipped on its own, so a box partly outside still shows its visible edges;
    // corners are painted twice.
    fillPixels(left, top, right, top, color);
    fillPixels(left, bottom, right, bottom, color);
    fillPixels(left, top, left, bottom, color);
    fillPixels(right, top, right, bottom, color);
}

std::int32_t PalettePicture::point(double x, double y) const
{
    // Floor, not rounding: the pixel the position falls in. At 8 by 16 pixels per unit, (2, 0.5)
    // reads pixel (16, 8).
    const double px = std::floor(x * pxPerUnitX_);
    const double py = std::floor(y * pxPerUnitY_);
    // The negated test also rejects NaN.
    if (!(px >= 0 && py >= 0 && px < image_.width() && py < image_.height()))
        return -1;
    const QRgb rgb = image_.pixel(static_cast<int>(px), static_cast<int>(py));
    // Repacked with red in the low byte, the order toRgb reads.
    return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

QPointF PalettePicture::toUnits(QPointF pixels) const
{
    return { pixels.x() / pxPerUnitX_, pixels.y() / pxPerUnitY_ };
}

// ---------------------------------------------------------------------------
// Palette

int Palette::draw(ColorGrid &table, PalettePicture &picture)
{
    // Clears first so cells from an earlier, longer table do not remain.
    skipOnFailure([&] { picture.clear(); });
    cellLeft = 0;
    cellRow = 0;
    // Counts cells in the current row from 1; reaching 10 means nine are drawn and the next cell
    // starts a new row.
    int counter = 1;
    int drawn = 0;
    for (int i = 0; i < colors::kColorRows; ++i) {
        try {
            // An empty HexCode, or a row that cannot be read, ends the drawing; later rows are not
            // drawn.
            if (isEmpty(table.cell(i, colors::HexCode)))
                break;
        } catch (const AppError &) {
            break;
        }
        if (counter == 10) {
            cellLeft = 0;
            // If the row number overflows 16 bits the increment is skipped and cells overdraw the
            // last row.
            skipOnFailure([&] { cellRow = toInt16(cellRow + 1.0); });
            counter = 1;
        }
        // If this read fails, workColor keeps the previous row's value and that row's colour is
        // reused.
        skipOnFailure([&] { workColor = table.cell(i, colors::HexCode); });
        const QString work = cellText(workColor);
        // The first character is skipped and three pairs follow: "#FF8000" gives 255, 128 and 0. A
        // failed pair keeps the previous row's component.
        skipOnFailure([&] { redValue = hexPair(work, 2); });
        skipOnFailure([&] { greenValue = hexPair(work, 4); });
        skipOnFailure([&] { blueValue = hexPair(work, 6); });
        skipOnFailure([&] {
            // For 255, 128 and 0 this writes "255,128,0".
            table.setCell(i, colors::RgbText,
                decimal(redValue) + QLatin1Char(',') + decimal(greenValue) + QLatin1Char(',')
                    + decimal(blueValue));
        });
        skipOnFailure([&] {
            // The pairs keep the order of the text: "#FF8000" gives "&H00FF8000&".
            table.setCell(i, colors::LiteralText,
                QStringLiteral("&H00") + work.mid(1, 2) + work.mid(3, 2) + work.mid(5, 2) + QLatin1Char('&'));
        });
        // Captured before the last step moves cellLeft on.
        const double left = cellLeft;
        const double top = cellRow;
        skipOnFailure([&] {
            const auto fill
                = static_cast<std::uint32_t>(std::lround(redValue + 256 * greenValue + 65536 * blueValue));
            picture.fillBox(left, top, left + kCellWidth, top + 1, fill);
        });
        // Reads two units in and half a unit down, inside the fill and clear of the frame, so
        // ShownColor is the pixel value actually drawn.
        skipOnFailure([&] { table.setCell(i, colors::ShownColor, picture.point(left + 2, top + 0.5)); });
        skipOnFailure([&] { picture.drawBox(left, top, left + kCellWidth, top + 1, 0); });
        // A 16-bit overflow skips the move, so later cells overdraw the same place.
        skipOnFailure([&] { cellLeft = toInt16(cellLeft + double(kCellWidth)); });
        ++counter;
        // Counts every row reached, including rows whose steps failed.
        ++drawn;
    }
    return drawn;
}

int Palette::columnAt(double x)
{
    if (x < 0)
        return 0;
    // kCellsPerRow * kCellWidth = 27 is the right edge of the ninth cell.
    if (x >= kCellsPerRow * kCellWidth)
        return kNoCell;
    // x = 7.9 gives column 2.
    return static_cast<int>(std::floor(x / kCellWidth));
}

void Palette::pick(double x, double y, PickMode mode, const ColorGrid &table, const PickTargets &targets)
{
    // y = 2.7 gives row 2; row 2, column 4 then gives index 22.
    skipOnFailure([&] { pickRow = toInt16(std::floor(y)); });
    skipOnFailure([&] { pickColumn = static_cast<std::int16_t>(columnAt(x)); });
    skipOnFailure([&] {
        // Right of the ninth cell there is no cell to pick.
        pickIndex = pickColumn == kNoCell ? kNoCell : toInt16(pickRow * double(kCellsPerRow) + pickColumn);
    });

    // A read that fails here fails the step that called it.
    const auto shown = [&table](int row) { return asColor(table.color(row, colors::ShownColor)); };

    if (mode == PickMode::Background) {
        backColorIndex = pickIndex;
        // workColor keeps the background just applied for later use.
        skipOnFailure([&] { workColor = table.color(backColorIndex, colors::ShownColor); });
        skipOnFailure([&] {
            textbox::setBackColor(required(targets.preview), asColor(colors::cellAsColor(workColor)));
        });
        skipOnFailure([&] {
            textbox::setBackColor(required(targets.quizQuestion), asColor(colors::cellAsColor(workColor)));
        });
        skipOnFailure([&] {
            textbox::setBackColor(required(targets.quizAnswer), asColor(colors::cellAsColor(workColor)));
        });
    } else {
        foreColorIndex = pickIndex;
        skipOnFailure([&] { textbox::setForeColor(required(targets.preview), shown(foreColorIndex)); });
    }
    // Runs in both modes: the quiz boxes' text colour comes from foreColorIndex and the preview's
    // background from backColorIndex, so each pick also reapplies the colour the other mode last
    // set.
    skipOnFailure([&] { textbox::setForeColor(required(targets.quizQuestion), shown(foreColorIndex)); });
    skipOnFailure([&] { textbox::setForeColor(required(targets.quizAnswer), shown(foreColorIndex)); });
    skipOnFailure([&] { textbox::setBackColor(required(targets.preview), shown(backColorIndex)); });
}

} // namespace parlova
