#pragma once
// Decodes the sounds that character files carry (complete RIFF WAVE files:
// PCM 8 or 16 bit, or Microsoft ADPCM) to 16-bit mono at kSampleRate.

#include <cstdint>
#include <span>
#include <vector>

namespace parlova {

// A sound is cut after this long: a frame's sound lasts a second or two, and
// a file of a few megabytes at a low rate would otherwise decode to hundreds.
inline constexpr int kMaxSoundSeconds = 60;

// Empty when the file is not a WAVE file we can play; never reads past `wav`.
// At most kMaxSoundSeconds of it.
std::vector<std::int16_t> decodeWav(std::span<const std::uint8_t> wav);

// Linear resampling of mono samples from `rate` to kSampleRate.
std::vector<std::int16_t> resampleToOutput(const std::vector<std::int16_t> &in, int rate);

} // namespace parlova
