#pragma once
// Composed frames of a character, with their window shapes, kept for reuse
// within a byte cap: the least recently used go first. A frame is known by
// the layers composed (image, place), so frames that show the same picture
// share one entry however many of them an animation has.

#include "character/acs/acs_file.h"

#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace parlova {

struct ComposedFrame {
    QImage image;
    QRegion shape;
};

class FrameCache {
public:
    // Four composed frames of the largest size (2048 x 2048, 16 MB each), or
    // a thousand of a known character's 128 x 128.
    static constexpr std::size_t kDefaultBytes = std::size_t { 64 } << 20;

    using Key = std::vector<std::uint64_t>;

    explicit FrameCache(std::size_t byteLimit = kDefaultBytes)
        : limit_(byteLimit)
    {
    }

    // The key of a frame as drawn with `mouth` (its layers after the mouth
    // overlay is applied).
    static Key keyOf(const acs::Frame &frame, std::optional<acs::MouthType> mouth);

    // The entry for `key`, now the most recently used; nullptr if absent.
    std::shared_ptr<const ComposedFrame> find(const Key &key);
    // Keeps `frame` under `key` and drops the least recently used entries
    // beyond the cap. An entry larger than the whole cap is not kept.
    void insert(const Key &key, std::shared_ptr<const ComposedFrame> frame);

    // What an entry counts against the cap: its pixels, its rectangles and
    // its key.
    static std::size_t costOf(const Key &key, const ComposedFrame &frame);

    std::size_t bytes() const { return bytes_; }
    std::size_t limit() const { return limit_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Key key;
        std::shared_ptr<const ComposedFrame> frame;
        std::size_t cost;
    };
    std::size_t limit_;
    std::size_t bytes_ { 0 };
    std::list<Entry> entries_; // most recently used first
    std::map<Key, std::list<Entry>::iterator> index_;
};

} // namespace parlova
