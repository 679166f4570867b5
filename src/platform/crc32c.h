#pragma once
// CRC-32C (Castagnoli), the checksum the program keeps of its own windows
// module to tell a damaged install before loading it. Standard C++ only, so
// that the build can record the module's checksum with the same code
// (cmake/module_checksum.cpp). Uses the processor's CRC instruction where
// there is one (SSE 4.2): a 30 MB module in a few milliseconds.

#include <cstddef>
#include <cstdint>

namespace parlova {

// The CRC-32C of `size` bytes, continuing from `crc` (0 to start).
std::uint32_t crc32c(const void *data, std::size_t size, std::uint32_t crc = 0);

} // namespace parlova
