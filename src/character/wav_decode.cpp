/*
 * Parses a RIFF WAVE buffer chunk by chunk, taking the format from "fmt " and the samples from
 * "data", then decodes 8- or 16-bit PCM or Microsoft ADPCM to mono by averaging channels. The
 * result is cut to kMaxSoundSeconds at the file's own rate and then linearly resampled to
 * kSampleRate. Other encodings, out-of-range formats and files without data give an empty vector.
 */
#include "character/wav_decode.h"

#include "character/pcm_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace parlova {

namespace {

// Little-endian reads; callers check that the bytes exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16)
        | (std::uint32_t(b[at + 3]) << 24);
}

struct Format {
    int tag { 0 };
    int channels { 0 };
    int rate { 0 };
    int blockAlign { 0 };
    int bits { 0 };
    std::vector<std::pair<int, int>> coefficients; // Microsoft ADPCM
};

std::vector<std::int16_t> decodePcm(const Format &f, std::span<const std::uint8_t> data)
{
    std::vector<std::int16_t> out;
    const int bytes = f.bits / 8;
    const std::size_t frame = std::size_t(bytes * f.channels);
    for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
        int sum = 0;
        for (int c = 0; c < f.channels; ++c) {
            const std::size_t p = at + std::size_t(c * bytes);
            // 8-bit samples are unsigned around 128 and are shifted to the 16-bit range: 200
            // becomes 72 << 8 = 18432.
            sum += bytes == 1 ? (int(data[p]) - 128) << 8 : int(std::int16_t(u16(data, p)));
        }
        // A trailing part-frame is never read, since the loop needs a whole frame.
        out.push_back(std::int16_t(sum / f.channels));
    }
    return out;
}

std::vector<std::int16_t> decodeMsAdpcm(const Format &f, std::span<const std::uint8_t> data)
{
    static constexpr int kMaxDelta = std::numeric_limits<int>::max() / 768;
    static constexpr int adaptation[16]
        = { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };
    std::vector<std::int16_t> out;
    const int ch = f.channels;
    const std::size_t block = std::size_t(f.blockAlign);
    // A block needs its header, 7 bytes per channel: a predictor index byte, then the delta and
    // two samples of 2 bytes each.
    if (ch < 1 || ch > 2 || block < std::size_t(7 * ch) || f.coefficients.empty())
        return out;
    // Every block starts from its own header; a last block too short for one is ignored.
    for (std::size_t at = 0; at + std::size_t(7 * ch) <= data.size(); at += block) {
        const std::size_t end = std::min(at + block, data.size());
        int coef1[2] {}, coef2[2] {}, delta[2] {}, s1[2] {}, s2[2] {};
        std::size_t p = at;
        for (int c = 0; c < ch; ++c) {
            // A predictor index past the table uses the last coefficient pair.
            const std::size_t predictor = std::min<std::size_t>(data[p++], f.coefficients.size() - 1);
            coef1[c] = f.coefficients[predictor].first;
            coef2[c] = f.coefficients[predictor].second;
        }
        for (int c = 0; c < ch; ++c, p += 2)
            delta[c] = std::int16_t(u16(data, p));
        for (int c = 0; c < ch; ++c, p += 2)
            s1[c] = std::int16_t(u16(data, p));
        for (int c = 0; c < ch; ++c, p += 2)
            s2[c] = std::int16_t(u16(data, p));
        auto put = [&](int left, int right) { out.push_back(std::int16_t((left + right) / 2)); };
        // The header's two samples come out oldest first; for mono ch - 1 is 0, so both halves of
        // the average are the same sample.
        put(s2[0], s2[ch - 1]);
        put(s1[0], s1[ch - 1]);
        int c = 0;
        int pending = 0;
        auto decode = [&](int nibble) {
            const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            // Example: s1 = 100, s2 = 50, coefficients 256 and 0, nibble 3, delta 16 give 100 + 3
            // * 16 = 148.
            int predicted = (s1[c] * coef1[c] + s2[c] * coef2[c]) / 256 + signedNibble * delta[c];
            predicted = std::clamp(predicted, -32768, 32767);
            s2[c] = s1[c];
            s1[c] = predicted;
            // A run of loud nibbles grows the step without end; held where
            // the products above still fit an int (the output clips long before).
            delta[c] = std::clamp(adaptation[nibble] * delta[c] / 256, 16, kMaxDelta);
            if (ch == 1) {
                put(predicted, predicted);
            } else if (c == 0) {
                pending = predicted;
            } else {
                put(pending, predicted);
            }
            // In stereo the nibbles alternate left, right; a pair is emitted once its right sample
            // is decoded.
            c = (c + 1) % ch;
        };
        // Each byte holds two samples, the high nibble first.
        for (; p < end; ++p) {
            decode(data[p] >> 4);
            decode(data[p] & 0x0F);
        }
    }
    return out;
}

} // namespace

std::vector<std::int16_t> resampleToOutput(const std::vector<std::int16_t> &in, int rate)
{
    // Returned unchanged when already at the output rate, empty, or given a rate of 0 or less.
    if (rate == kSampleRate || in.empty() || rate <= 0)
        return in;
    // Input samples per output sample: at twice kSampleRate the step is 2 and the output half as
    // long.
    const double step = double(rate) / kSampleRate;
    const auto n = std::size_t(double(in.size()) / step);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double pos = double(i) * step;
        const auto a = std::size_t(pos);
        // The last position repeats the final input sample instead of reading past the end.
        const std::size_t b = std::min(a + 1, in.size() - 1);
        const double t = pos - double(a);
        out[i] = std::int16_t(in[a] + (in[b] - in[a]) * t);
    }
    return out;
}

std::vector<std::int16_t> decodeWav(std::span<const std::uint8_t> wav)
{
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0
        || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return {};
    Format f;
    std::span<const std::uint8_t> data;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::uint32_t size = u32(wav, at + 4);
        const std::size_t body = at + 8;
        // Compared with the room left rather than adding to `body`, so a huge size cannot
        // overflow; a chunk running past the buffer ends the scan.
        if (size > wav.size() - body)
            break;
        const auto chunk = wav.subspan(body, size);
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && size >= 16) {
            f.tag = u16(chunk, 0);
            f.channels = u16(chunk, 2);
            f.rate = int(u32(chunk, 4));
            f.blockAlign = u16(chunk, 12);
            f.bits = u16(chunk, 14);
            if (f.tag == 2 && size >= 22) {
                const std::size_t count = u16(chunk, 20);
                for (std::size_t i = 0; i < count && 22 + 4 * i + 4 <= size; ++i)
                    f.coefficients.emplace_back(
                        std::int16_t(u16(chunk, 22 + 4 * i)), std::int16_t(u16(chunk, 24 + 4 * i)));
            }
        } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            data = chunk;
        }
        // Chunks are padded to an even length: a 5-byte chunk body is followed by one pad byte.
        at = body + size + (size & 1);
    }
    // Also rejects files with no "fmt " chunk, whose channels and rate stay 0.
    if (f.channels < 1 || f.channels > 8 || f.rate < 1000 || f.rate > 192000 || data.empty())
        return {};
    std::vector<std::int16_t> mono;
    if (f.tag == 1 && (f.bits == 8 || f.bits == 16))
        mono = decodePcm(f, data);
    else if (f.tag == 2 && f.bits == 4)
        mono = decodeMsAdpcm(f, data);
    // Cut at the file's own rate, before resampling, so the limit counts the input samples.
    const auto most = std::size_t(kMaxSoundSeconds) * std::size_t(f.rate);
    if (mono.size() > most)
        mono.resize(most);
    return resampleToOutput(mono, f.rate);
}

} // namespace parlova
