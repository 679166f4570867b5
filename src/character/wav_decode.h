#pragma once
// Decodes the sounds that character files carry (complete RIFF WAVE files:
// PCM 8 or 16 bit, or Microsoft ADPCM) to 16-bit mono at kSampleRate.

#include <cstdint>
#include <span>
#include <vector>

namespace parlova {

// Empty when the file is not a WAVE file we can play; never reads past `wav`.
std::vector<std::int16_t> decodeWav(std::span<const std::uint8_t> wav);

// Linear resampling of mono samples from `rate` to kSampleRate.
std::vector<std::int16_t> resampleToOutput(const std::vector<std::int16_t> &in, int rate);

} // namespace parlova
