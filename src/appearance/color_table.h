#pragma once
// The colour table: the 455 named colours that the fonts-and-colours window
// offers as its palette. colorTable lives for the whole program; the window
// refills it at every load (fillColorTable) and its palette drawing completes
// each row with the decimal text, the literal text and the colour that the
// drawn cell really shows.

#include <QString>
#include <array>
#include <cstdint>
#include <variant>

namespace parlova::colors {

// One cell of the table: empty, a text or a 32-bit signed integer.
using Cell = std::variant<std::monostate, QString, std::int32_t>;

// Columns of a row.
enum Column : int {
    ColorName = 0, // the colour's name, e.g. "Snow"
    RgbText = 1, // "255,250,250"
    HexCode = 2, // "#FFFAFA"
    LiteralText = 3, // "&H00FFFAFA&"
    ShownColor = 4, // colour read back from the drawn cell, red in the low byte
};

inline constexpr int kColorRows = 455;
inline constexpr int kColorColumns = 5;

// A fixed grid of variant cells, zero-based in both directions. Every access
// outside rows 0..454 or columns 0..4 throws AppError(err::SubscriptOutOfRange);
// nothing is clamped, wrapped or ignored.
class ColorGrid {
public:
    const Cell &cell(int row, int column) const;
    void setCell(int row, int column, Cell value);

    // The cell as text: empty reads as "", an integer as its decimal digits.
    QString text(int row, int column) const;
    // The cell as a 32-bit colour: empty reads as 0, an integer as itself, a
    // text only if it is a whole decimal number (else err::TypeMismatch).
    std::int32_t color(int row, int column) const;

    // Empties every cell (tests; the program never clears the table).
    void clear();

private:
    static std::size_t indexOf(int row, int column);
    std::array<Cell, static_cast<std::size_t>(kColorRows) * kColorColumns> cells_ {};
};

// Reads a cell as a colour the way ColorGrid::color does; shared with the
// palette's own colour field.
std::int32_t cellAsColor(const Cell &cell);

// The one table of the program. Starts with every cell empty.
extern ColorGrid colorTable;

// Writes ColorName and HexCode ("#" and six upper-case hex digits) of rows 0
// to 454 in row order from the constant list; leaves the other columns alone.
void fillColorTable();

} // namespace parlova::colors
