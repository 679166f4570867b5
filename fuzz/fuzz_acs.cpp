// Fuzz target for the character file reader: parse, then decode every image
// and region and compose every frame, plain and with each mouth overlay.
// A FormatError is the expected answer to a bad file; anything else (a
// crash, a sanitizer report, another exception) is a bug.

#include "character/acs/acs_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using namespace parlova::acs;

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
    for (const auto &anim : file->animations()) {
        if (file->findAnimation(anim.name) == nullptr)
            __builtin_trap();
        for (std::size_t f = 0; f < anim.frames.size(); ++f) {
            try {
                (void)file->composeFrame(anim, f);
                for (const auto &m : anim.frames[f].mouths)
                    (void)file->composeFrame(anim, f, m.type);
            } catch (const FormatError &) {
            }
        }
    }
    return 0;
}
