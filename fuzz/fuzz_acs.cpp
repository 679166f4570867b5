// Fuzz target for the character file reader: parse, then decode every image
// and region and compose the frames, plain and with each mouth overlay.
// A FormatError is the expected answer to a bad file; anything else (a
// crash, a sanitizer report, another exception) is a bug. Run with a time,
// memory and input size limit (scripts/fuzz-acs), so that parsing or decoding
// that is not linear in the input, or memory that runs away, is a finding.
//
// Composing is bounded by the reader per frame, not per file: a player shows
// one frame at a time and keeps what it composed. So each frame is composed
// once (entries sharing a record share their frames), and composing stops
// after kComposePixels pixels, about a second of a character at the largest
// frame size.

#include "character/acs/acs_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

using namespace parlova::acs;

namespace {
constexpr std::uint64_t kComposePixels = std::uint64_t { 16 } << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CharacterFile *file = nullptr;
    try {
        static std::optional<CharacterFile> f;
        f.reset();
        f.emplace(CharacterFile::fromBytes(std::vector<std::uint8_t>(data, data + size)));
        file = &*f;
    } catch (const FormatError &) {
        return 0;
    }
    file->setCacheLimit(1u << 20);
    const CharacterInfo &info = file->info();
    (void)info.name(0x0407);
    (void)info.balloonStyleWord();
    for (const auto &s : info.states)
        (void)file->stateAnimations(s.name);
    for (std::size_t i = 0; i < file->imageCount(); ++i) {
        try {
            (void)file->image(i);
        } catch (const FormatError &) {
        }
        try {
            (void)file->imageRegion(i);
        } catch (const FormatError &) {
        }
    }
    for (std::size_t i = 0; i < file->soundCount(); ++i) {
        const auto wav = file->soundData(i);
        volatile std::uint8_t sink = wav.empty() ? 0 : wav.back();
        (void)sink;
    }
    std::uint64_t composed = 0;
    const std::uint64_t canvas = std::uint64_t(file->width()) * std::uint64_t(file->height());
    const auto compose = [&](const Animation &anim, std::size_t f, std::optional<MouthType> mouth) {
        std::uint64_t cost = canvas;
        for (const auto &layer : frameLayers(anim.frames[f], mouth))
            cost += std::uint64_t(file->imageEntry(layer.image).width) * file->imageEntry(layer.image).height;
        if (composed + cost > kComposePixels)
            return;
        composed += cost;
        try {
            (void)file->composeFrame(anim, f, mouth);
        } catch (const FormatError &) {
        }
    };
    // Entries that share a record share one frame list: walk each list once
    // (walking every entry's frames is entries x frames, the cost the reader
    // avoids).
    std::unordered_set<const Frame *> seen;
    for (const auto &anim : file->animations()) {
        if (file->findAnimation(anim.name) == nullptr)
            __builtin_trap();
        if (anim.frames.empty() || !seen.insert(&anim.frames[0]).second)
            continue;
        for (std::size_t f = 0; f < anim.frames.size(); ++f) {
            compose(anim, f, std::nullopt);
            for (const auto &m : anim.frames[f].mouths)
                compose(anim, f, m.type);
        }
    }
    return 0;
}
