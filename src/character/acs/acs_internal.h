#pragma once
// Pieces shared by the reader and the writer: bounds-checked little-endian
// reading, UTF-16/UTF-8 conversion and the pixel row stride.

#include "character/acs/acs_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parlova::acs::detail {

// Image rows are padded to a multiple of four bytes.
inline std::size_t stride(std::size_t width)
{
    return (width + 3) & ~std::size_t { 3 };
}

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::u16string &in);
// UTF-8 to UTF-16 code units; invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view in);

// Reads little-endian values from one block of the file. Every read is
// checked against the block's end; running past it raises FormatError
// naming the block ("animation 3 (\"Greet\"), frame 2: ends early").
class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> block, std::string context)
        : block_(block)
        , context_(std::move(context))
    {
    }

    void setContext(std::string context) { context_ = std::move(context); }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return block_.size() - pos_; }

    std::uint8_t u8()
    {
        need(1);
        return block_[pos_++];
    }
    std::uint16_t u16()
    {
        need(2);
        const std::uint16_t v = static_cast<std::uint16_t>(block_[pos_] | (block_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t u32()
    {
        need(4);
        const std::uint32_t v = std::uint32_t { block_[pos_] } | (std::uint32_t { block_[pos_ + 1] } << 8)
            | (std::uint32_t { block_[pos_ + 2] } << 16) | (std::uint32_t { block_[pos_ + 3] } << 24);
        pos_ += 4;
        return v;
    }
    void skip(std::size_t n)
    {
        need(n);
        pos_ += n;
    }
    std::vector<std::uint8_t> blob(std::size_t n)
    {
        need(n);
        std::vector<std::uint8_t> out(block_.begin() + static_cast<std::ptrdiff_t>(pos_),
            block_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }
    // A count of items of at least minItemSize bytes each, checked against
    // what is left of the block so that no damaged count can make us
    // allocate more than the file holds.
    std::uint32_t count32(std::size_t minItemSize) { return checkCount(u32(), minItemSize); }
    std::uint16_t count16(std::size_t minItemSize)
    {
        return static_cast<std::uint16_t>(checkCount(u16(), minItemSize));
    }
    std::uint8_t count8(std::size_t minItemSize)
    {
        return static_cast<std::uint8_t>(checkCount(u8(), minItemSize));
    }

    // STRING: u32 count of UTF-16 units, the units, and a zero terminator
    // when the count is non-zero.
    std::string string()
    {
        const std::uint32_t n = u32();
        if (n == 0)
            return {};
        if (n > (remaining() - std::min<std::size_t>(remaining(), 2)) / 2)
            fail("a text runs past the end");
        std::u16string units(n, u'\0');
        for (auto &u : units)
            u = u16();
        u16(); // terminator
        return utf16ToUtf8(units);
    }

    [[noreturn]] void fail(const std::string &what) const { throw FormatError(context_ + ": " + what); }

private:
    void need(std::size_t n) const
    {
        if (n > block_.size() - pos_)
            fail("ends early");
    }
    std::uint32_t checkCount(std::uint32_t n, std::size_t minItemSize) const
    {
        if (minItemSize > 0 && n > remaining() / minItemSize)
            fail("count " + std::to_string(n) + " is larger than the data");
        return n;
    }

    std::span<const std::uint8_t> block_;
    std::size_t pos_ { 0 };
    std::string context_;
};

} // namespace parlova::acs::detail
