#pragma once
// The character format's own compression: an LZ77 variant written as a bit
// stream, least-significant bit first, with literal runs and back references
// at four distance classes, ending with a 24-bit end marker and an 0xFF tail.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parlova::acs {

// Decompresses one block (leading 0x00 byte, bit stream, end marker, tail)
// into exactly `expectedSize` bytes. Throws FormatError with a short cause
// ("compressed data ends early", "back reference before the start", "more
// data than expected", "less data than expected", "does not start with
// 0x00"); callers prefix it with what was being decoded.
std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> block, std::size_t expectedSize);

// Same, into `out` (which must hold expectedSize bytes); avoids an
// allocation in hot loops.
void decompressInto(std::span<const std::uint8_t> block, std::span<std::uint8_t> out);

// Compresses `data` into a block that decompress() restores. `stride` is the
// row length of image data (0 for none): matches one row up are tried
// besides a hashed search of recent output. The block always carries the
// end marker and the three-byte 0xFF tail.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, std::size_t stride = 0);

} // namespace parlova::acs
