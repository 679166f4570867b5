#pragma once
// Colours as the layouts give them: 32-bit values with red in the low byte,
// green in the next and blue in the third; 0x80000000 + n names system colour n.

#include <QColor>
#include <cstdint>

namespace parlova {

inline constexpr std::uint32_t kSystemColorFlag = 0x80000000u;

// The classic Windows look of the system colours 0 to 24; others are grey.
QColor systemColor(int index);

// Converts a colour value (plain or system) to a QColor.
QColor colorFromValue(std::uint32_t value);

// The 32-bit value (red in the low byte) of an opaque QColor.
std::uint32_t colorValue(const QColor &color);

}  // namespace parlova
