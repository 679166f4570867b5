// Writes a seed corpus for fuzz_acs: small characters from our writer that
// between them use every part of the format (voice, balloon, icon, several
// names, raw and compressed images, sounds, branches, exits, overlays), and
// the shapes of hostile file the reader budgets for, small enough to mutate:
// entries sharing one record, records overlapping, stacked layers, loops of
// scattered pixels.
//   fuzz_acs_seeds DIR

#include "character/acs/acs_writer.h"
#include "support/hostile_acs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace parlova::acs;

namespace {

// Fills a w by h image with a rough disc. Pixels where dx²+dy² exceeds w²/5 take the transparent
// index; the rest get a colour from 16 to 31, banded by x/3, y/4 and seed. For w = h = 24 the
// limit is 115, so the corner (0,0) at 288 is transparent and the centre is coloured. Because
// colours stay within 16 to 31, they never match the transparent index 0 or 255 that character()
// passes.
IndexedImage picture(int w, int h, int seed, std::uint8_t transparent)
{
    IndexedImage img;
    img.width = w;
    img.height = h;
    // The buffer is sized before the loop, so y * w + x always lands inside it, and the size_t
    // casts keep the products out of int arithmetic.
    img.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2, dy = y - h / 2;
            img.pixels[static_cast<std::size_t>(y) * w + x] = dx * dx + dy * dy > (w * w) / 5
                ? transparent
                : static_cast<std::uint8_t>((x / 3 + y / 4 + seed) % 16 + 16);
        }
    return img;
}

// Builds a short RIFF/WAVE byte string: the fixed header bytes followed by eight sample bytes
// alternating 128 and 188 (128 + 60 on odd i).
std::vector<std::uint8_t> wav()
{
    std::vector<std::uint8_t> w { 'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,
        0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        w.push_back(static_cast<std::uint8_t>(128 + (i % 2) * 60));
    return w;
}

// Between them, the three variants cover the format. Variant 0 has a voice with the extra part,
// two localized names and seven mouth overlays. Variant 1 has no voice, balloon, icon or sound and
// uses 0 as the transparent index. Variant 2 is 40 wide and has an icon and a Show animation that
// returns to RESTPOSE instead of taking exit branches.
CharacterWriter character(int variant)
{
    CharacterWriter w;
    CharacterInfo &ci = w.info;
    ci.width = static_cast<std::uint16_t>(variant == 2 ? 40 : 24);
    ci.height = 24;
    ci.transparentIndex = static_cast<std::uint8_t>(variant == 1 ? 0 : 255);
    // Each palette entry is i times 0x010203 kept to 24 bits, so the entries differ; index 2 gives
    // 0x020406.
    for (std::uint32_t i = 0; i < 256; ++i)
        ci.palette.push_back((i * 0x010203u) & 0xFFFFFFu);
    if (variant != 1) {
        VoiceInfo v;
        v.speed = 160;
        v.pitch = 130;
        v.hasExtra = variant == 0;
        v.languageId = 0x0409;
        v.gender = 2;
        v.style = "Seed";
        ci.voice = v;
        ci.balloon = BalloonInfo {};
        ci.balloon->fontName = "Sans";
    }
    if (variant == 2)
        ci.icon = IconInfo { { 1, 2, 3, 4 }, { 5, 6, 7, 8, 9 } };
    ci.localized = { { 0x0409, "Seed", "A seed", "" } };
    if (variant == 0)
        ci.localized.push_back({ 0x0407, "Saat", "Ein Samen", "a^^b" });
    ci.states = { { "SHOWING", { "SHOW" } }, { "SPEAKING", { "RESTPOSE" } },
        { "IDLINGLEVEL1", { "SHOW", "RESTPOSE" } } };

    const std::uint8_t t = ci.transparentIndex;
    // Image 0 is as wide as the character, so any frame using it spans the canvas; the second
    // addImage argument is true for image 0 and varies with the variant for the other two.
    w.addImage(picture(ci.width, 24, variant, t), true);
    w.addImage(picture(10, 6, variant + 3, t), variant != 1);
    w.addImage(picture(8, 5, variant + 5, t), variant == 0);
    if (variant != 1)
        w.addSound(wav());

    Animation rest;
    rest.name = "RestPose";
    Frame f;
    f.images = { { 1, 7, 3 }, { 0, 0, 0 } };
    // Variant 0 gets mouth types 0 through 6 and the others only 0 and 1, so fuzz_acs composes
    // this frame with seven or two extra overlays.
    for (int m = 0; m < (variant == 0 ? 7 : 2); ++m)
        f.mouths.push_back({ static_cast<MouthType>(m), m % 2 == 0, static_cast<std::uint16_t>(1 + m % 2),
            static_cast<std::int16_t>(7 + m % 3), 12, 12, 14, {} });
    rest.frames.push_back(f);
    w.addAnimation(rest);

    Animation show;
    show.name = "Show";
    show.transition = variant == 2 ? Transition::ReturnAnimation : Transition::ExitBranches;
    if (variant == 2)
        show.returnAnimation = "RESTPOSE";
    // Four frames step image 0 across the canvas, from offset (-4, 6) at i = 0 to (5, 0) at i = 3.
    // Each frame exits to the next and the last exits with -2; frame 2 also carries two branches.
    // Only frame 0 plays sound 0, and variant 1, which adds no sound, plays none.
    for (int i = 0; i < 4; ++i) {
        Frame s;
        s.images = { { 0, static_cast<std::int16_t>(i * 3 - 4), static_cast<std::int16_t>(6 - i * 2) } };
        s.audio = i == 0 && variant != 1 ? 0 : Frame::NoAudio;
        s.exitFrame = static_cast<std::int16_t>(i == 3 ? -2 : i + 1);
        if (i == 2)
            s.branches = { { 0, 25 }, { 3, 50 } };
        show.frames.push_back(s);
    }
    // A fifth, empty frame ending in ExitEnd closes the animation.
    show.frames.push_back(Frame { {}, Frame::NoAudio, 0, Frame::ExitEnd, {}, {} });
    w.addAnimation(show);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: fuzz_acs_seeds DIR\n", stderr);
        return 1;
    }
    std::filesystem::create_directories(argv[1]);
    const std::filesystem::path dir(argv[1]);
    // seed0.acs to seed2.acs go through CharacterWriter::save, while the hostile files below are
    // written as raw bytes by put.
    for (int v = 0; v < 3; ++v)
        character(v).save(dir / ("seed" + std::to_string(v) + ".acs"));
    namespace h = parlova::testing::hostile;
    const auto put = [&](const char *name, const h::Bytes &bytes) {
        std::FILE *f = std::fopen((dir / name).string().c_str(), "wb");
        // A failed open, a short write or a failed close ends the program with status 1 rather
        // than leaving a partial corpus unreported.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "fuzz_acs_seeds: cannot write %s\n", name);
            std::exit(1);
        }
    };
    put("shared-record.acs", h::sharedRecord(200, 50));
    put("overlapping-records.acs", h::overlappingRecords(300));
    put("stacked-layers.acs", h::stackedLayers(64, 48));
    put("checker-loop.acs", h::checkerLoop(40, 96));
    put("checkerboard.acs", h::checkerboard(256));
    // Full-size cases, so that mutations start from files of 100-530 KB.
    put("big-checker-loop.acs", h::checkerLoop(5000, 2048));
    put("big-shared-record.acs", h::sharedRecord(11000, 5000));
    put("big-stacked-layers.acs", h::stackedLayers(65535, 2048));
    return 0;
}
