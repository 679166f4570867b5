#include "character/pcm_stream.h"

#include <algorithm>
#include <cmath>

namespace parlova {

namespace {
// Read samples are let go in steps of this many, once read.
constexpr qint64 kKeepPlayed = qint64(kSampleRate) * 5;
} // namespace

void PcmStream::push(const std::int16_t *samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
    // Loudness of every slice that is now complete.
    while (qint64(levels_.size() + 1) * kLevelSlice <= base_ + qint64(samples_.size())) {
        const auto begin = std::size_t(qint64(levels_.size()) * kLevelSlice - base_);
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
    const auto from = std::size_t(consumed_.load() - base_);
    const std::size_t n = std::min(max, samples_.size() - from);
    std::copy_n(samples_.begin() + std::ptrdiff_t(from), n, out);
    consumed_ += qint64(n);
    dropPlayed();
    return n;
}

void PcmStream::dropPlayed()
{
    // Never past the start of the last, incomplete loudness slice, whose
    // samples levelAt() and push() still read.
    const qint64 until = std::min(consumed_.load(), qint64(levels_.size()) * kLevelSlice);
    if (until - base_ < kKeepPlayed)
        return;
    samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(until - base_));
    base_ = until;
}

qint64 PcmStream::written() const
{
    std::lock_guard lock(mutex_);
    return base_ + qint64(samples_.size());
}

qint64 PcmStream::backlog() const
{
    std::lock_guard lock(mutex_);
    return base_ + qint64(samples_.size()) - consumed_.load();
}

bool PcmStream::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool PcmStream::isDrained() const
{
    std::lock_guard lock(mutex_);
    return finished_ && consumed_.load() >= base_ + qint64(samples_.size());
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
    const qint64 begin = qint64(slice) * kLevelSlice - base_;
    if (begin < 0 || begin >= qint64(samples_.size()))
        return 0;
    double sum = 0;
    for (auto i = std::size_t(begin); i < samples_.size(); ++i)
        sum += double(samples_[i]) * samples_[i];
    return float(std::sqrt(sum / double(samples_.size() - std::size_t(begin))));
}

} // namespace parlova
