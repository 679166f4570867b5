/*
 * Computes CRC-32C either with a 256-entry table built at compile time from the reflected
 * polynomial, or, on x86-64 processors with SSE 4.2, with the CRC instruction eight bytes at a
 * time. crc32c() inverts the running value before and after either path, so passing an earlier
 * result as crc continues the checksum over further bytes.
 */
#include "platform/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace parlova {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78; // reflected Castagnoli

// Each entry is its byte run through eight rounds of division by the polynomial, lowest bit first.
constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

std::uint32_t bytewise(const unsigned char *p, std::size_t size, std::uint32_t c)
{
    // Each byte picks a table entry through the low byte of the running value XOR the byte, then
    // shifts the running value right by one byte.
    while (size--)
        c = kTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t hardware(const unsigned char *p, std::size_t size, std::uint32_t c)
{
    std::uint64_t c64 = c;
    while (size >= 8) {
        std::uint64_t word;
        // memcpy loads the eight bytes whatever the alignment of p.
        std::memcpy(&word, p, 8);
        c64 = _mm_crc32_u64(c64, word);
        p += 8;
        size -= 8;
    }
    c = std::uint32_t(c64);
    while (size--)
        c = _mm_crc32_u8(c, *p++);
    return c;
}

bool hasHardware()
{
    // The static holds the result, so the processor is queried only on the first call.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

std::uint32_t crc32c(const void *data, std::size_t size, std::uint32_t crc)
{
    const auto *p = static_cast<const unsigned char *>(data);
    // Starting from the inverted value: a crc of 0 begins the computation at 0xFFFFFFFF.
    std::uint32_t c = ~crc;
#if defined(__x86_64__)
    if (hasHardware())
        return ~hardware(p, size, c);
#endif
    return ~bytewise(p, size, c);
}

} // namespace parlova
