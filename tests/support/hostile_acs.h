#pragma once
// Crafted character files for the reader's, the character's and the
// program's tests and for the benchmarks: the shapes of file a hostile
// community site could offer, each made here by the writer and a few
// patches of its lists, never kept as a binary.
//
//   checkerboard     one frame of a side x side checkerboard (every other
//                    pixel transparent): a window shape of side²/2 pixels
//   checkerLoop      RestPose looping over `frames` frames of that picture,
//                    10 ms each, placed at 64 different places
//   sharedRecord     `entries` animation entries all naming one record of
//                    `frames` frames
//   stackedLayers    one frame of `layers` layers of a side x side image
//   overlappingRecords  two entries naming the same big record with sizes
//                    one byte apart, so that a naive reader parses it twice

#include "character/acs/acs_compression.h"
#include "character/acs/acs_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace parlova::testing::hostile {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t readU32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

inline void writeU32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

inline void appendU32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// A record's place in the file: offset and size.
using Locator = std::pair<std::uint32_t, std::uint32_t>;

// The locators of the animation list's entries, in order.
inline std::vector<Locator> animationRecords(const Bytes &file)
{
    std::size_t at = readU32(file, 12);
    const std::uint32_t count = readU32(file, at);
    at += 4;
    std::vector<Locator> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t units = readU32(file, at);
        at += 4 + (units ? 2 * std::size_t(units) + 2 : 0);
        out.emplace_back(readU32(file, at), readU32(file, at + 4));
        at += 8;
    }
    return out;
}

// Appends a new animation list naming the given records (entry i is called
// "A<i>", the first one "RestPose") and points the header at it.
inline void replaceAnimationList(Bytes &file, const std::vector<Locator> &records)
{
    const std::size_t at = file.size();
    appendU32(file, std::uint32_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string name = i == 0 ? std::string("RestPose") : "A" + std::to_string(i);
        appendU32(file, std::uint32_t(name.size()));
        for (char c : name) {
            file.push_back(std::uint8_t(c));
            file.push_back(0);
        }
        file.push_back(0);
        file.push_back(0);
        appendU32(file, records[i].first);
        appendU32(file, records[i].second);
    }
    writeU32(file, 12, std::uint32_t(at));
    writeU32(file, 16, std::uint32_t(file.size() - at));
}

// Appends a new audio list of `count` entries that all name the same few
// bytes, and points the header at it.
inline void replaceAudioList(Bytes &file, std::size_t count)
{
    const std::size_t at = file.size();
    appendU32(file, std::uint32_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        appendU32(file, 0); // the header's first bytes: any bytes are a sound to the reader
        appendU32(file, 4);
        appendU32(file, 0);
    }
    writeU32(file, 28, std::uint32_t(at));
    writeU32(file, 32, std::uint32_t(file.size() - at));
}

// Appends a new image list of `count` entries that all name image 0's
// record, and points the header at it.
inline void replaceImageList(Bytes &file, std::size_t count)
{
    const std::size_t old = readU32(file, 20);
    const std::uint32_t offset = readU32(file, old + 4), size = readU32(file, old + 8);
    const std::size_t at = file.size();
    appendU32(file, std::uint32_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        appendU32(file, offset);
        appendU32(file, size);
        appendU32(file, 0);
    }
    writeU32(file, 20, std::uint32_t(at));
    writeU32(file, 24, std::uint32_t(file.size() - at));
}

// Appends a compressed record of `image` without a region (a region is
// optional; the writer's would be megabytes for a checkerboard) and points
// image list entry `index` at it.
inline void replaceImage(Bytes &file, std::size_t index, const acs::IndexedImage &image)
{
    const std::size_t stride = (std::size_t(image.width) + 3) & ~std::size_t { 3 };
    std::vector<std::uint8_t> rows(stride * std::size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            rows[std::size_t(image.height - 1 - y) * stride + std::size_t(x)]
                = image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
    const std::vector<std::uint8_t> packed = acs::compress(rows, stride);
    const std::size_t at = file.size();
    file.push_back(1);
    file.push_back(std::uint8_t(image.width));
    file.push_back(std::uint8_t(image.width >> 8));
    file.push_back(std::uint8_t(image.height));
    file.push_back(std::uint8_t(image.height >> 8));
    file.push_back(1);
    appendU32(file, std::uint32_t(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    appendU32(file, 0);
    appendU32(file, 0);
    const std::size_t entry = readU32(file, 20) + 4 + 12 * index;
    writeU32(file, entry, std::uint32_t(at));
    writeU32(file, entry + 4, std::uint32_t(file.size() - at));
}

// A character of the given frame size with a grey palette, index 0
// transparent, one name and the states a player looks for.
inline acs::CharacterWriter writerOfSize(int width, int height)
{
    acs::CharacterWriter w;
    w.info.width = std::uint16_t(width);
    w.info.height = std::uint16_t(height);
    w.info.transparentIndex = 0;
    for (std::uint32_t i = 0; i < 256; ++i)
        w.info.palette.push_back(i * 0x010101u);
    w.info.localized = { { 0x0409, "Hostile", "A crafted character", "" } };
    w.info.states = { { "SHOWING", { "RestPose" } }, { "SPEAKING", { "RestPose" } } };
    return w;
}

inline acs::IndexedImage checkerImage(int side)
{
    acs::IndexedImage img { side, side, std::vector<std::uint8_t>(std::size_t(side) * side) };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.pixels[std::size_t(y) * side + x] = (x + y) % 2 ? 200 : 0;
    return img;
}

inline acs::IndexedImage filledImage(int width, int height, std::uint8_t colour = 128)
{
    return { width, height, std::vector<std::uint8_t>(std::size_t(width) * height, colour) };
}

inline acs::Frame frameOf(std::vector<acs::FrameImage> layers, std::uint16_t duration = 10)
{
    acs::Frame f;
    f.images = std::move(layers);
    f.duration = duration;
    return f;
}

inline acs::Animation animation(const std::string &name, std::vector<acs::Frame> frames)
{
    acs::Animation a;
    a.name = name;
    a.frames = acs::FrameList(std::move(frames));
    return a;
}

inline Bytes checkerboard(int side = 2048)
{
    auto w = writerOfSize(side, side);
    w.addImage(filledImage(1, 1));
    w.addAnimation(animation("RestPose", { frameOf({ { 0, 0, 0 } }) }));
    Bytes file = w.write();
    replaceImage(file, 0, checkerImage(side));
    return file;
}

// RestPose of `frames` frames, each showing the checkerboard 0-63 pixels to
// the right, for 10 ms; the last one branches back to the first.
inline Bytes checkerLoop(int frames = 5000, int side = 2048)
{
    auto w = writerOfSize(side, side);
    w.addImage(filledImage(1, 1));
    std::vector<acs::Frame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back(frameOf({ { 0, std::int16_t(i % 64), 0 } }, 1));
    list.back().branches = { { 0, 100 } };
    w.addAnimation(animation("RestPose", std::move(list)));
    Bytes file = w.write();
    replaceImage(file, 0, checkerImage(side));
    return file;
}

// `entries` animation entries, all naming RestPose's record of `frames`
// one-layer frames.
inline Bytes sharedRecord(int entries = 11000, int frames = 5000)
{
    auto w = writerOfSize(64, 64);
    w.addImage(filledImage(64, 64));
    std::vector<acs::Frame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back(frameOf({ { 0, 0, 0 } }));
    w.addAnimation(animation("RestPose", std::move(list)));
    Bytes file = w.write();
    const Locator rest = animationRecords(file).front();
    replaceAnimationList(file, std::vector<Locator>(std::size_t(entries), rest));
    return file;
}

// One frame of `layers` layers of a side x side opaque image.
inline Bytes stackedLayers(int layers = 65535, int side = 2048)
{
    auto w = writerOfSize(side, side);
    w.addImage(filledImage(1, 1));
    w.addAnimation(animation("RestPose",
        { frameOf(std::vector<acs::FrameImage>(std::size_t(layers), acs::FrameImage { 0, 0, 0 })) }));
    Bytes file = w.write();
    replaceImage(file, 0, filledImage(side, side));
    return file;
}

// RestPose's record of `frames` image-less frames named twice, the second
// time one byte longer (the file's next byte), so that both are parsed.
inline Bytes overlappingRecords(int frames = 5000)
{
    auto w = writerOfSize(16, 16);
    w.addImage(filledImage(16, 16));
    std::vector<acs::Frame> list(std::size_t(frames), frameOf({}));
    list.front().images = { { 0, 0, 0 } };
    w.addAnimation(animation("RestPose", std::move(list)));
    Bytes file = w.write();
    const Locator rest = animationRecords(file).front();
    replaceAnimationList(file, { rest, { rest.first, rest.second + 1 } });
    return file;
}

} // namespace parlova::testing::hostile
