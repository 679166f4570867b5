#pragma once
// Fitting true-colour pictures into the character's 8-bit palette: a
// median-cut palette over the colours used, refined by a few rounds of
// k-means, and a nearest-colour lookup.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace parlova::acs {

// A palette (entries 0x00RRGGBB) of at most maxColors entries for the given
// colours (0x00RRGGBB; the top byte is ignored). If the colours are no more
// than maxColors distinct values they are returned exactly.
std::vector<std::uint32_t> buildPalette(std::span<const std::uint32_t> colors, std::size_t maxColors);

// Nearest palette entry by weighted RGB distance, with a memo of colours
// already looked up.
class PaletteMapper {
public:
    explicit PaletteMapper(std::vector<std::uint32_t> palette);
    std::uint8_t index(std::uint32_t rgb);

private:
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> memo_;
};

} // namespace parlova::acs
