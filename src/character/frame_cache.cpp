#include "character/frame_cache.h"

#include <QElapsedTimer>
#include <ctime>

namespace parlova {

FrameCache::Key FrameCache::keyOf(const acs::Frame &frame, std::optional<acs::MouthType> mouth)
{
    Key key;
    const std::vector<acs::FrameImage> layers = acs::frameLayers(frame, mouth);
    key.reserve(layers.size());
    for (const acs::FrameImage &l : layers)
        key.push_back(std::uint64_t { l.image } << 32 | std::uint64_t { std::uint16_t(l.x) } << 16
            | std::uint16_t(l.y));
    return key;
}

std::size_t FrameCache::costOf(const Key &key, const ComposedFrame &frame)
{
    return std::size_t(frame.image.sizeInBytes()) + std::size_t(frame.shape.rectCount()) * sizeof(QRect)
        + key.size() * sizeof(std::uint64_t) + sizeof(Entry);
}

std::shared_ptr<const ComposedFrame> FrameCache::find(const Key &key)
{
    const auto found = index_.find(key);
    if (found == index_.end())
        return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->frame;
}

void FrameCache::insert(const Key &key, std::shared_ptr<const ComposedFrame> frame)
{
    if (const auto found = index_.find(key); found != index_.end()) {
        bytes_ -= found->second->cost;
        entries_.erase(found->second);
        index_.erase(found);
    }
    const std::size_t cost = costOf(key, *frame);
    if (cost > limit_)
        return;
    entries_.push_front({ key, std::move(frame), cost });
    index_.emplace(key, entries_.begin());
    bytes_ += cost;
    while (bytes_ > limit_) {
        const Entry &last = entries_.back();
        bytes_ -= last.cost;
        index_.erase(last.key);
        entries_.pop_back();
    }
}

qint64 ComposePacer::threadTimeNs()
{
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec t {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
#endif
    // Without a thread clock, the steady clock: a loaded machine then paces
    // more often than needed, never less.
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.nsecsElapsed();
}

} // namespace parlova
