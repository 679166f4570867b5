#pragma once
// PcmStream: one sound on its way to the audio output (a synthesised speech,
// or a frame's sound effect) as 16-bit mono samples at kSampleRate, with the
// word and phoneme events of speech at their sample offsets.
//
// A producer (the speech worker thread) appends samples and events and then
// finishes the stream; the audio output reads from it on the GUI thread or
// the audio thread. The loudness of every 10 ms is kept for the mouth; the
// samples themselves are let go a few seconds after they have been read, so a
// long speech never sits whole in memory.

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace parlova {

inline constexpr int kSampleRate = 22050;
// Loudness is kept per slice of this many samples (10 ms).
inline constexpr int kLevelSlice = kSampleRate / 100;

struct SpeechEvent {
    enum class Kind { Word, Phoneme, Sentence };
    Kind kind { Kind::Word };
    qint64 sample { 0 }; // offset from the start of the stream
    int textPosition { 0 }; // Word: index of the word's first character in the text (UTF-16 units)
    int textLength { 0 }; // Word: its length
    QString phoneme; // Phoneme: the engine's mnemonic
};

class PcmStream {
public:
    // Producer side (any thread).
    void push(const std::int16_t *samples, std::size_t count);
    void addEvent(const SpeechEvent &event);
    void finish();

    // Consumer side. read() copies up to max samples not yet read.
    std::size_t read(std::int16_t *out, std::size_t max);
    qint64 consumed() const { return consumed_.load(); }
    qint64 written() const;
    // Samples written but not yet read.
    qint64 backlog() const;
    bool isFinished() const;
    // Finished and every sample read.
    bool isDrained() const;

    // Events at or before the sample offset, from index `cursor` on; the
    // cursor moves past the ones returned.
    std::vector<SpeechEvent> eventsUpTo(qint64 sample, std::size_t &cursor) const;
    // RMS loudness (in sample units) of the 10 ms slice holding the offset;
    // 0 past what was written.
    float levelAt(qint64 sample) const;

private:
    mutable std::mutex mutex_;
    void dropPlayed();

    std::vector<std::int16_t> samples_; // from offset base_ on
    qint64 base_ { 0 };
    std::vector<float> levels_; // one per complete slice
    std::vector<SpeechEvent> events_;
    bool finished_ { false };
    std::atomic<qint64> consumed_ { 0 };
};

} // namespace parlova
