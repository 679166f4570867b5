#pragma once
// Something small kept per card id, for millions of ids: each id and its
// value are written one after another into blocks of 1 MB ([length, 2
// bytes][the id][the value]), found through an open-addressing table of
// 8-byte slots (the record's place and 24 bits of the id's hash, so most
// misses never look at an id). Per card: the id's length + 2 + the value's
// size, and 8 bytes per slot at a load of 3/8 to 3/4.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace parlova::schedule {

template <typename Value> class CardTable {
    static_assert(std::is_trivially_copyable_v<Value>);

public:
    // Where a card's value is kept.
    using Place = std::uint64_t;

    // The card's place; `added` true when the id was not there before (its
    // value is then `initial`).
    Place find(std::string_view id, const Value &initial, bool &added)
    {
        if ((count_ + 1) * 4 > slots_.size() * 3)
            grow();
        const std::uint64_t hash = hashOf(id);
        const std::uint64_t tag = hash >> 40;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                const Place place = append(id, initial);
                slots_[i] = (tag << 40) | (place - valueOffset(id.size()) + 1);
                ++count_;
                added = true;
                return place;
            }
            if ((slot >> 40) == tag) {
                const std::uint64_t record = (slot & kOffsetMask) - 1;
                if (idAt(record) == id) {
                    added = false;
                    return record + valueOffset(id.size());
                }
            }
        }
    }

    Value get(Place place) const
    {
        Value v;
        std::memcpy(&v, at(place), sizeof v);
        return v;
    }
    void set(Place place, const Value &v) { std::memcpy(at(place), &v, sizeof v); }

    std::size_t size() const { return count_; }

private:
    static constexpr std::size_t kBlockSize = 1 << 20;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << 40) - 1;

    static std::uint64_t valueOffset(std::size_t idLength) { return 2 + idLength; }

    static std::uint64_t hashOf(std::string_view id)
    {
        // FNV-1a, then mixed so the high bits (the tag) depend on every byte.
        std::uint64_t h = 14695981039346656037ull;
        for (const char c : id)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }

    char *at(std::uint64_t offset) const
    {
        return blocks_[std::size_t(offset / kBlockSize)].get() + offset % kBlockSize;
    }

    std::string_view idAt(std::uint64_t record) const
    {
        std::uint16_t length;
        std::memcpy(&length, at(record), 2);
        return { at(record) + 2, length };
    }

    // Writes the record and returns its value's place. A record never spans
    // two blocks.
    Place append(std::string_view id, const Value &value)
    {
        const std::size_t size = 2 + id.size() + sizeof value;
        if (blocks_.empty() || used_ + size > kBlockSize) {
            blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
            used_ = 0;
        }
        const std::uint64_t record = (blocks_.size() - 1) * kBlockSize + used_;
        const auto length = static_cast<std::uint16_t>(id.size());
        std::memcpy(at(record), &length, 2);
        std::memcpy(at(record) + 2, id.data(), id.size());
        std::memcpy(at(record) + 2 + id.size(), &value, sizeof value);
        used_ += size;
        return record + valueOffset(id.size());
    }

    void grow()
    {
        std::vector<std::uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t i = std::size_t(hashOf(idAt((slot & kOffsetMask) - 1))) & mask;
            while (slots_[i] != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ { 0 };
    std::vector<std::uint64_t> slots_;
    std::size_t count_ { 0 };
};

} // namespace parlova::schedule
