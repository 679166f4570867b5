#pragma once
// A small character file made with the writer, for the character's tests
// and benchmarks: a 32 x 32 yellow face whose mouth overlays are red bars of
// a height that grows with the mouth type (closed: none), and animations
// whose names say which state played them.
//
//   Show      (SHOWING)       3 frames of 100 ms, a sound on the first
//   Hide      (HIDING)        2 frames of 100 ms and an image-less end marker
//   RestPose  (SPEAKING)      1 frame with the seven mouth overlays
//   Blink     (IDLINGLEVEL1)  2 frames of 100 ms
//   Yawn      (IDLINGLEVEL2)  2 frames of 200 ms
//   Wave      (no state)      4 frames, left by exit branches 2 -> 1 -> 3(end)
//
// idleTestCharacterWriter() makes variants of it whose idle animations are
// long, loop, or have frames of zero length.

#include "character/acs/acs_writer.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace parlova::testing {

inline constexpr int kFaceSize = 32;
// Palette indices of the test face.
inline constexpr std::uint8_t kClear = 0, kInk = 1, kFace = 2, kMouth = 3, kLid = 4;
// The mouth's red bar starts at this row and is (type * 2) rows high.
inline constexpr int kMouthTop = 20;
inline constexpr int kMouthX = 16;

inline acs::IndexedImage faceImage(bool eyesShut)
{
    acs::IndexedImage img { kFaceSize, kFaceSize, std::vector<std::uint8_t>(kFaceSize * kFaceSize, kClear) };
    for (int y = 0; y < kFaceSize; ++y)
        for (int x = 0; x < kFaceSize; ++x) {
            const int dx = x - 16, dy = y - 16;
            if (dx * dx + dy * dy <= 14 * 14)
                img.pixels[std::size_t(y * kFaceSize + x)] = kFace;
        }
    for (int x : { 10, 11, 21, 22 })
        for (int y = 10; y < 13; ++y)
            img.pixels[std::size_t(y * kFaceSize + x)] = eyesShut ? kLid : kInk;
    return img;
}

inline acs::IndexedImage mouthImage(int type)
{
    acs::IndexedImage img { kFaceSize, kFaceSize, std::vector<std::uint8_t>(kFaceSize * kFaceSize, kClear) };
    const int rows = type == 0 ? 1 : type * 2;
    const std::uint8_t colour = type == 0 ? kInk : kMouth;
    for (int y = kMouthTop; y < kMouthTop + rows && y < kFaceSize; ++y)
        for (int x = 12; x < 21; ++x)
            img.pixels[std::size_t(y * kFaceSize + x)] = colour;
    return img;
}

// A mono 8-bit PCM WAVE file of `count` samples at 11025 Hz.
inline std::vector<std::uint8_t> testWav(int count)
{
    std::vector<std::uint8_t> w;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        w.push_back(std::uint8_t(v));
        w.push_back(std::uint8_t(v >> 8));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            w.push_back(std::uint8_t(t[i]));
    };
    tag("RIFF");
    put32(std::uint32_t(36 + count));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(11025);
    put32(11025);
    put16(1);
    put16(8);
    tag("data");
    put32(std::uint32_t(count));
    for (int i = 0; i < count; ++i)
        w.push_back(std::uint8_t(128 + ((i / 8) % 2 ? 60 : -60)));
    return w;
}

// A RIFF WAVE file around a format chunk body and the data.
inline std::vector<std::uint8_t> waveFile(
    const std::vector<std::uint8_t> &fmt, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> w;
    auto put32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            w.push_back(std::uint8_t(t[i]));
    };
    tag("RIFF");
    put32(4 + 8 + fmt.size() + 8 + data.size());
    tag("WAVE");
    tag("fmt ");
    put32(fmt.size());
    w.insert(w.end(), fmt.begin(), fmt.end());
    tag("data");
    put32(data.size());
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

inline void putLe(std::vector<std::uint8_t> &out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Mono PCM of `bits` (8 or 16) at `rate`, a sawtooth that never repeats a
// value within a second, so that a stretch of it tells where it came from.
inline std::vector<std::uint8_t> pcmWav(int bits, int rate, int count)
{
    std::vector<std::uint8_t> fmt;
    putLe(fmt, 1, 2);
    putLe(fmt, 1, 2);
    putLe(fmt, std::uint32_t(rate), 4);
    putLe(fmt, std::uint32_t(rate * bits / 8), 4);
    putLe(fmt, std::uint32_t(bits / 8), 2);
    putLe(fmt, std::uint32_t(bits), 2);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < count; ++i) {
        if (bits == 8)
            data.push_back(std::uint8_t(i * 7 % 251));
        else
            putLe(data, std::uint16_t(std::int16_t(i * 3 % 30011 - 15000)), 2);
    }
    return waveFile(fmt, data);
}

// Mono Microsoft ADPCM at `rate`: `blocks` blocks of 256 bytes (500 samples
// each) with the seven standard predictor pairs, the nibbles a fixed
// pseudo-random walk.
inline std::vector<std::uint8_t> adpcmWav(int rate, int blocks)
{
    constexpr int kBlock = 256;
    constexpr int kSamplesPerBlock = 2 + (kBlock - 7) * 2;
    const std::int16_t coefficients[7][2]
        = { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } };
    std::vector<std::uint8_t> fmt;
    putLe(fmt, 2, 2);
    putLe(fmt, 1, 2);
    putLe(fmt, std::uint32_t(rate), 4);
    putLe(fmt, std::uint32_t(rate * kBlock / kSamplesPerBlock), 4);
    putLe(fmt, kBlock, 2);
    putLe(fmt, 4, 2);
    putLe(fmt, 32, 2); // extra bytes
    putLe(fmt, kSamplesPerBlock, 2);
    putLe(fmt, 7, 2);
    for (const auto &c : coefficients) {
        putLe(fmt, std::uint16_t(c[0]), 2);
        putLe(fmt, std::uint16_t(c[1]), 2);
    }
    std::vector<std::uint8_t> data;
    std::uint32_t seed = 12345;
    for (int b = 0; b < blocks; ++b) {
        data.push_back(std::uint8_t(b % 7)); // predictor
        putLe(data, 64, 2); // delta
        putLe(data, std::uint16_t(std::int16_t(b * 40)), 2); // sample 1
        putLe(data, 0, 2); // sample 2
        for (int i = 0; i < kBlock - 7; ++i) {
            seed = seed * 1103515245u + 12345u;
            data.push_back(std::uint8_t(seed >> 16));
        }
    }
    return waveFile(fmt, data);
}

inline acs::CharacterWriter testCharacterWriter(bool withVoiceAndBalloon = true)
{
    using namespace acs;
    CharacterWriter w;
    CharacterInfo &info = w.info;
    info.width = kFaceSize;
    info.height = kFaceSize;
    info.transparentIndex = kClear;
    info.style = style::StandardAnimations | style::SizeToText;
    info.palette = { 0x00FF00FF, 0x00000000, 0x00FFD020, 0x00E02020, 0x00A07010 };
    if (withVoiceAndBalloon) {
        VoiceInfo voice;
        voice.speed = 150;
        voice.pitch = 100;
        voice.hasExtra = true;
        voice.languageId = 0x0409;
        voice.gender = 2;
        voice.age = 30;
        info.voice = voice;
        BalloonInfo balloon;
        balloon.lines = 2;
        balloon.charsPerLine = 28;
        balloon.fillColor = 0x00E1FFFF;
        balloon.fontName = "Sans Serif";
        info.balloon = balloon;
    }
    info.localized
        = { { 0x0409, "Parla", "A test face.", "" }, { 0x0407, "Parla DE", "Ein Testgesicht.", "" } };
    info.states = { { "SHOWING", { "SHOW" } }, { "HIDING", { "HIDE" } }, { "SPEAKING", { "RESTPOSE" } },
        { "IDLINGLEVEL1", { "BLINK" } }, { "IDLINGLEVEL2", { "YAWN" } } };

    const auto face = w.addImage(faceImage(false));
    const auto shut = w.addImage(faceImage(true));
    std::vector<std::uint32_t> mouths;
    for (int t = 0; t < 7; ++t)
        mouths.push_back(w.addImage(mouthImage(t), t % 2 == 0));
    const auto beep = w.addSound(testWav(2205));

    auto frame = [&](std::uint32_t image, std::uint16_t duration) {
        Frame f;
        f.images = { { image, 0, 0 } };
        f.duration = duration;
        return f;
    };
    Animation show { "Show", "", Transition::None, "",
        { frame(shut, 10), frame(face, 10), frame(face, 10) } };
    show.frames[0].audio = beep;
    w.addAnimation(show);

    Animation hide { "Hide", "", Transition::None, "", { frame(face, 10), frame(shut, 10), Frame {} } };
    hide.frames[2].duration = 0;
    hide.frames[2].exitFrame = Frame::ExitEnd;
    w.addAnimation(hide);

    Animation rest { "RestPose", "", Transition::None, "", { frame(face, 10) } };
    for (int t = 0; t < 7; ++t)
        rest.frames[0].mouths.push_back(MouthOverlay {
            MouthType(t), false, std::uint16_t(mouths[std::size_t(t)]), 0, 0, kMouthX, kMouthTop, {} });
    w.addAnimation(rest);

    w.addAnimation(Animation { "Blink", "", Transition::None, "", { frame(shut, 10), frame(face, 10) } });
    w.addAnimation(Animation { "Yawn", "", Transition::None, "", { frame(shut, 20), frame(face, 20) } });

    Animation wave { "Wave", "", Transition::ExitBranches, "",
        { frame(face, 10), frame(shut, 10), frame(face, 10), Frame {} } };
    wave.frames[2].exitFrame = 1;
    wave.frames[1].exitFrame = 3;
    wave.frames[3].duration = 0;
    wave.frames[3].exitFrame = Frame::ExitEnd;
    w.addAnimation(wave);
    return w;
}

// Test faces whose idle animations are hard on the idle schedule: one that
// plays for a minute, one that loops for ever (its speaking animation loops
// too, so it is still busy when the speech has ended), and one whose frames
// all last zero time and loop.
enum class IdleKind { Long, Looping, ZeroLength };

inline acs::CharacterWriter idleTestCharacterWriter(IdleKind kind)
{
    using namespace acs;
    CharacterWriter w = testCharacterWriter();
    // Images 0 and 1 are the open-eyed and the blinking face.
    auto frame = [](std::uint32_t image, std::uint16_t duration) {
        Frame f;
        f.images = { { image, 0, 0 } };
        f.duration = duration;
        return f;
    };
    Animation idle { "Idle", "", Transition::None, "", {} };
    std::string speaking = "RESTPOSE";
    switch (kind) {
    case IdleKind::Long:
        for (int i = 0; i < 600; ++i)
            idle.frames.push_back(frame(std::uint32_t(i % 2), 10)); // 60 s
        break;
    case IdleKind::Looping: {
        idle.frames = { frame(0, 30), frame(1, 20) };
        idle.frames[1].branches = { { 0, 100 } };
        Animation talk { "Talk", "", Transition::None, "", { frame(0, 15), frame(1, 15) } };
        talk.frames[1].branches = { { 0, 100 } };
        w.addAnimation(talk);
        speaking = "TALK";
        break;
    }
    case IdleKind::ZeroLength:
        idle.frames = { frame(0, 0), frame(1, 0) };
        idle.frames[1].branches = { { 0, 100 } };
        break;
    }
    w.addAnimation(idle);
    w.info.states = { { "SHOWING", { "SHOW" } }, { "HIDING", { "HIDE" } }, { "SPEAKING", { speaking } },
        { "IDLINGLEVEL1", { "IDLE" } }, { "IDLINGLEVEL2", { "IDLE" } }, { "IDLINGLEVEL3", { "IDLE" } } };
    return w;
}

// Writes the test character into `dir` and returns its path.
inline QString writeTestCharacter(const QString &dir, bool withVoiceAndBalloon = true)
{
    const QString path = dir + QStringLiteral("/parla.acs");
    testCharacterWriter(withVoiceAndBalloon).save(std::filesystem::path(path.toStdString()));
    return path;
}

} // namespace parlova::testing
