#include "character/acs/acs_compression.h"

#include "character/acs/acs_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace parlova::acs {

namespace {

// Reads the little-endian 64-bit window that starts at byte `byte` of the
// bit stream; bytes past the end read as zero. The caller checks afterwards
// that no bit beyond the stream was used.
inline std::uint64_t window(const std::uint8_t *src, std::size_t size, std::size_t byte)
{
    std::uint64_t v = 0;
    if (byte + 8 <= size) {
        std::memcpy(&v, src + byte, 8);
    } else if (byte < size) {
        std::uint8_t tmp[8] {};
        std::memcpy(tmp, src + byte, size - byte);
        std::memcpy(&v, tmp, 8);
    }
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// At least 56 valid bits starting at bit `pos`.
inline std::uint64_t peek(const std::uint8_t *src, std::size_t size, std::uint64_t pos)
{
    return window(src, size, static_cast<std::size_t>(pos >> 3)) >> (pos & 7);
}

[[noreturn]] void fail(const std::string &what)
{
    throw FormatError(what);
}

} // namespace

void decompressInto(std::span<const std::uint8_t> block, std::span<std::uint8_t> out)
{
    if (block.size() < 2)
        fail("compressed data is too short");
    if (block[0] != 0)
        fail("compressed data does not start with 0x00");
    const std::uint8_t *src = block.data() + 1;
    const std::size_t srcSize = block.size() - 1;
    const std::uint64_t totalBits = static_cast<std::uint64_t>(srcSize) * 8;
    std::uint8_t *const outBegin = out.data();
    std::uint8_t *o = outBegin;
    std::uint8_t *const outEnd = outBegin + out.size();
    std::uint64_t pos = 0;

    for (;;) {
        if (pos >= totalBits)
            fail("compressed data ends early");
        std::uint64_t w = peek(src, srcSize, pos);
        if ((w & 1) == 0) {
            // Literal runs are common: take as many as the window holds.
            int taken = 0;
            while ((w & 1) == 0 && taken < 6) {
                if (pos + 9 * static_cast<std::uint64_t>(taken + 1) > totalBits)
                    fail("compressed data ends early");
                if (o == outEnd)
                    fail("compressed data gives more than the expected " + std::to_string(out.size())
                        + " bytes");
                *o++ = static_cast<std::uint8_t>(w >> 1);
                w >>= 9;
                ++taken;
            }
            pos += 9 * static_cast<std::uint64_t>(taken);
            continue;
        }
        // Back reference: class prefix and distance field fit in 24 bits.
        std::uint32_t distance;
        std::size_t base = 2;
        if ((w & 2) == 0) {
            distance = static_cast<std::uint32_t>((w >> 2) & 0x3F) + 1;
            pos += 8;
        } else if ((w & 4) == 0) {
            distance = static_cast<std::uint32_t>((w >> 3) & 0x1FF) + 65;
            pos += 12;
        } else if ((w & 8) == 0) {
            distance = static_cast<std::uint32_t>((w >> 4) & 0xFFF) + 577;
            pos += 16;
        } else {
            const std::uint32_t field = static_cast<std::uint32_t>((w >> 4) & 0xFFFFF);
            pos += 24;
            if (field == 0xFFFFF) {
                if (pos > totalBits)
                    fail("compressed data ends early");
                break;
            }
            distance = field + 4673;
            base = 3;
        }
        // Length: k one-bits, a zero, then k bits.
        std::uint64_t lw = peek(src, srcSize, pos);
        const int k = std::countr_one(lw);
        if (k > 16)
            fail("compressed data has an invalid length code");
        std::size_t length = base;
        if (k == 0) {
            pos += 1;
        } else {
            const std::uint64_t v = (lw >> (k + 1)) & ((std::uint64_t { 1 } << k) - 1);
            length = base + ((std::size_t { 1 } << k) - 1) + static_cast<std::size_t>(v);
            pos += 2 * static_cast<std::uint64_t>(k) + 1;
        }
        if (pos > totalBits)
            fail("compressed data ends early");
        const std::size_t produced = static_cast<std::size_t>(o - outBegin);
        if (distance > produced)
            fail("compressed data refers back before its start");
        if (length > static_cast<std::size_t>(outEnd - o))
            fail("compressed data gives more than the expected " + std::to_string(out.size()) + " bytes");
        const std::uint8_t *from = o - distance;
        if (distance == 1) {
            std::memset(o, *from, length);
            o += length;
        } else if (distance >= 8) {
            // Copy in 8-byte steps; a source at least 8 back never overlaps a step.
            std::uint8_t *const stop = o + length;
            while (o + 8 <= stop) {
                std::memcpy(o, from, 8);
                o += 8;
                from += 8;
            }
            while (o < stop)
                *o++ = *from++;
        } else {
            for (std::size_t i = 0; i < length; ++i)
                *o++ = *from++;
        }
    }
    if (o != outEnd)
        fail("compressed data gives " + std::to_string(o - outBegin) + " bytes, expected "
            + std::to_string(out.size()));
}

std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> block, std::size_t expectedSize)
{
    std::vector<std::uint8_t> out(expectedSize);
    decompressInto(block, out);
    return out;
}

namespace {

class BitWriter {
public:
    void put(std::uint64_t value, int count)
    {
        acc_ |= (value & ((std::uint64_t { 1 } << count) - 1)) << fill_;
        fill_ += count;
        while (fill_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            fill_ -= 8;
        }
    }
    void ones(int count)
    {
        while (count > 0) {
            const int n = std::min(count, 32);
            put(0xFFFFFFFFu, n);
            count -= n;
        }
    }
    // Pads the last byte with 1-bits.
    void finish()
    {
        if (fill_ > 0)
            put(0xFF, 8 - fill_);
    }
    std::vector<std::uint8_t> &bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
    std::uint64_t acc_ { 0 };
    int fill_ { 0 };
};

constexpr std::size_t MaxLength = 4096; // length codes stay at k <= 11
constexpr std::size_t MaxDistance = 1053246; // 0xFFFFE + 4673; 0xFFFFF is the end marker
constexpr int HashBits = 15;
constexpr int ChainDepth = 24;

inline int lengthCodeBits(std::size_t e)
{
    int k = 0;
    while (((std::size_t { 2 } << k) - 1) <= e)
        ++k;
    return 2 * k + 1;
}

// Bits a back reference costs, or a large number if not encodable.
inline int referenceCost(std::size_t distance, std::size_t length)
{
    if (distance <= 64)
        return length >= 2 ? 8 + lengthCodeBits(length - 2) : 1000;
    if (distance <= 576)
        return length >= 2 ? 12 + lengthCodeBits(length - 2) : 1000;
    if (distance <= 4672)
        return length >= 2 ? 16 + lengthCodeBits(length - 2) : 1000;
    return length >= 3 ? 24 + lengthCodeBits(length - 3) : 1000;
}

void writeReference(BitWriter &bw, std::size_t distance, std::size_t length)
{
    std::size_t base = 2;
    bw.put(1, 1);
    if (distance <= 64) {
        bw.put(0, 1);
        bw.put(distance - 1, 6);
    } else if (distance <= 576) {
        bw.put(0b01, 2);
        bw.put(distance - 65, 9);
    } else if (distance <= 4672) {
        bw.put(0b011, 3);
        bw.put(distance - 577, 12);
    } else {
        bw.put(0b111, 3);
        bw.put(distance - 4673, 20);
        base = 3;
    }
    const std::size_t e = length - base;
    int k = 0;
    while (((std::size_t { 2 } << k) - 1) <= e)
        ++k;
    bw.ones(k);
    bw.put(0, 1);
    if (k > 0)
        bw.put(e - ((std::size_t { 1 } << k) - 1), k);
}

inline std::size_t matchLength(const std::uint8_t *a, const std::uint8_t *b, std::size_t limit)
{
    std::size_t n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

inline std::uint32_t hash3(const std::uint8_t *p)
{
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - HashBits);
}

} // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, std::size_t stride)
{
    BitWriter bw;
    bw.bytes().reserve(data.size() / 4 + 16);
    bw.bytes().push_back(0);
    const std::uint8_t *p = data.data();
    const std::size_t n = data.size();
    std::vector<std::int32_t> head(std::size_t { 1 } << HashBits, -1);
    std::vector<std::int32_t> prev(n, -1);
    auto insert = [&](std::size_t i) {
        if (i + 3 <= n) {
            const std::uint32_t h = hash3(p + i);
            prev[i] = head[h];
            head[h] = static_cast<std::int32_t>(i);
        }
    };

    std::size_t i = 0;
    while (i < n) {
        const std::size_t limit = std::min(MaxLength, n - i);
        std::size_t bestLen = 0, bestDist = 0;
        int bestSaving = 0;
        auto consider = [&](std::size_t dist) {
            if (dist == 0 || dist > i || dist > MaxDistance)
                return;
            const std::size_t len = matchLength(p + i, p + i - dist, limit);
            if (len < 2)
                return;
            const int saving = static_cast<int>(9 * len) - referenceCost(dist, len);
            if (saving > bestSaving) {
                bestSaving = saving;
                bestLen = len;
                bestDist = dist;
            }
        };
        consider(1);
        if (stride > 1)
            consider(stride);
        if (i + 3 <= n) {
            std::int32_t cand = head[hash3(p + i)];
            for (int depth = 0; cand >= 0 && depth < ChainDepth && bestLen < limit; ++depth) {
                consider(i - static_cast<std::size_t>(cand));
                cand = prev[static_cast<std::size_t>(cand)];
            }
        }
        if (bestLen >= 2) {
            writeReference(bw, bestDist, bestLen);
            for (std::size_t j = 0; j < bestLen; ++j)
                insert(i + j);
            i += bestLen;
        } else {
            bw.put(static_cast<std::uint64_t>(p[i]) << 1, 9);
            insert(i);
            ++i;
        }
    }
    bw.ones(24); // end marker
    bw.finish();
    for (int t = 0; t < 3; ++t)
        bw.bytes().push_back(0xFF);
    return std::move(bw.bytes());
}

} // namespace parlova::acs
