#include "character/pcm_stream.h"

#include <algorithm>
#include <cmath>

namespace parlova {

void PcmStream::push(const std::int16_t *samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
    // Loudness of every slice that is now complete.
    while ((levels_.size() + 1) * kLevelSlice <= samples_.size()) {
        const std::size_t begin = levels_.size() * kLevelSlice;
        double sum = 0;
        for (std::size_t i = begin; i < begin + kLevelSlice; ++i)
            sum += double(samples_[i]) * samples_[i];
        levels_.push_back(float(std::sqrt(sum / kLevelSlice)));
    }
}

void PcmStream::addEvent(const SpeechEvent &event)
{
    std::lock_guard lock(mutex_);
    // Keep events ordered by offset; engines report them in order already.
    auto at = std::upper_bound(events_.begin(), events_.end(), event.sample,
        [](qint64 s, const SpeechEvent &e) { return s < e.sample; });
    events_.insert(at, event);
}

void PcmStream::finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
}

std::size_t PcmStream::read(std::int16_t *out, std::size_t max)
{
    std::lock_guard lock(mutex_);
    const auto from = std::size_t(consumed_.load());
    const std::size_t n = std::min(max, samples_.size() - from);
    std::copy_n(samples_.begin() + std::ptrdiff_t(from), n, out);
    consumed_ += qint64(n);
    return n;
}

qint64 PcmStream::written() const
{
    std::lock_guard lock(mutex_);
    return qint64(samples_.size());
}

bool PcmStream::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool PcmStream::isDrained() const
{
    std::lock_guard lock(mutex_);
    return finished_ && std::size_t(consumed_.load()) >= samples_.size();
}

std::vector<SpeechEvent> PcmStream::eventsUpTo(qint64 sample, std::size_t &cursor) const
{
    std::lock_guard lock(mutex_);
    std::vector<SpeechEvent> out;
    while (cursor < events_.size() && events_[cursor].sample <= sample)
        out.push_back(events_[cursor++]);
    return out;
}

float PcmStream::levelAt(qint64 sample) const
{
    std::lock_guard lock(mutex_);
    if (sample < 0)
        return 0;
    const auto slice = std::size_t(sample / kLevelSlice);
    if (slice < levels_.size())
        return levels_[slice];
    // The last, incomplete slice.
    const std::size_t begin = slice * kLevelSlice;
    if (begin >= samples_.size())
        return 0;
    double sum = 0;
    for (std::size_t i = begin; i < samples_.size(); ++i)
        sum += double(samples_[i]) * samples_[i];
    return float(std::sqrt(sum / double(samples_.size() - begin)));
}

} // namespace parlova
