#include "platform/colors.h"

#include <array>

namespace parlova {

QColor systemColor(int index)
{
    // Windows 2000 "Windows Standard" scheme, as 0xRRGGBB.
    static constexpr std::array<std::uint32_t, 25> kScheme = {
        0xD4D0C8,  // 0 scroll bar
        0x3A6EA5,  // 1 desktop
        0x0A246A,  // 2 active caption
        0x808080,  // 3 inactive caption
        0xD4D0C8,  // 4 menu
        0xFFFFFF,  // 5 window
        0x000000,  // 6 window frame
        0x000000,  // 7 menu text
        0x000000,  // 8 window text
        0xFFFFFF,  // 9 caption text
        0xD4D0C8,  // 10 active border
        0xD4D0C8,  // 11 inactive border
        0x808080,  // 12 application workspace
        0x0A246A,  // 13 highlight
        0xFFFFFF,  // 14 highlight text
        0xD4D0C8,  // 15 button face
        0x808080,  // 16 button shadow
        0x808080,  // 17 grey text
        0x000000,  // 18 button text
        0xD4D0C8,  // 19 inactive caption text
        0xFFFFFF,  // 20 button highlight
        0x404040,  // 21 3-D dark shadow
        0xD4D0C8,  // 22 3-D light
        0x000000,  // 23 info text
        0xFFFFE1,  // 24 info background
    };
    if (index < 0 || index >= static_cast<int>(kScheme.size()))
        return QColor(0x80, 0x80, 0x80);
    return QColor::fromRgb(kScheme[static_cast<std::size_t>(index)]);
}

QColor colorFromValue(std::uint32_t value)
{
    if (value & kSystemColorFlag)
        return systemColor(static_cast<int>(value & 0xFFu));
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

std::uint32_t colorValue(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | (static_cast<std::uint32_t>(rgb.green()) << 8) |
           (static_cast<std::uint32_t>(rgb.blue()) << 16);
}

}  // namespace parlova
