#pragma once
// Composed frames of a character, with their window shapes, kept for reuse
// within a byte cap: the least recently used go first. A frame is known by
// the layers composed (image, place), so frames that show the same picture
// share one entry however many of them an animation has.

#include "character/acs/acs_file.h"

#include <QImage>
#include <QRegion>
#include <QtGlobal>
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

// Paces compositions of new frames: after one that took long (kSlowNs or
// more of the window thread's processor time), the next waits as long again
// on the clock, showing the last picture meanwhile. However many large
// frames an animation has, composing them never keeps the window thread busy
// more than half the time, so it goes on painting and taking input. Times in
// nanoseconds.
class ComposePacer {
public:
    static constexpr qint64 kSlowNs = 4'000'000;

    // How long a new composition at `now` (a steady clock) has to wait; 0:
    // compose now.
    qint64 waitAt(qint64 now) const { return now < freeAt_ ? freeAt_ - now : 0; }
    // A composition that ended at `now` took `took` of processor time.
    void composed(qint64 now, qint64 took) { freeAt_ = took >= kSlowNs ? now + took : 0; }

    // The calling thread's processor time so far: what a composition costs,
    // whatever else the machine runs meanwhile.
    static qint64 threadTimeNs();

private:
    qint64 freeAt_ { 0 };
};

} // namespace parlova
