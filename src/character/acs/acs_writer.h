#pragma once
// Writer for Agent 2.0 character files: builds a complete, valid file from a
// character description and its images and sounds. Images are stored
// compressed with the format's own scheme (or raw on request) together with
// their banded region, so files of ours exercise the reader's
// decompression.

#include "character/acs/acs_file.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace parlova::acs {

class CharacterWriter {
public:
    // The character info to write. The writer derives what must agree with
    // the blocks it writes: style flags Voice/NoVoice and Balloon/BalloonOff
    // follow whether voice/balloon are set; the palette is padded with black
    // to 256 entries; version 2.1 and animation set 2.0 are written as set.
    CharacterInfo info;

    // Adds an image (palette indices, top row first) and returns its index.
    // With compress false the pixels are stored raw. Throws FormatError for
    // an empty image, one larger than CharacterFile::MaxDimension, or one
    // whose pixel count does not match width * height.
    std::uint32_t addImage(const IndexedImage &image, bool compress = true);

    // Adds a sound (a complete RIFF WAVE file) and returns its index.
    std::uint16_t addSound(std::vector<std::uint8_t> wav);

    // Adds an animation. The record name is the upper-cased name when
    // recordName is empty. Throws FormatError if an index it uses is out of
    // range (image, audio, branch target, exit frame), if the name is
    // already taken, or an overlay type repeats within a frame.
    void addAnimation(Animation animation);

    // Number of images, sounds and animations added so far.
    std::size_t imageCount() const { return images_.size(); }
    std::size_t soundCount() const { return sounds_.size(); }
    std::size_t animationCount() const { return animations_.size(); }

    // The whole file. Throws FormatError if the description is incomplete
    // (no frame size, no localized name).
    std::vector<std::uint8_t> write() const;

    // write() into a file: written beside it first and renamed into place, so
    // a failure never leaves a half-written character. Throws FormatError
    // naming the path on an I/O failure.
    void save(const std::filesystem::path &path) const;

private:
    struct StoredImage {
        IndexedImage pixels;
        bool compress { true };
    };
    std::vector<StoredImage> images_;
    std::vector<std::vector<std::uint8_t>> sounds_;
    std::vector<Animation> animations_;
};

// The banded RGNDATA (32-byte header and rectangles, y downwards) of the
// pixels that are not `transparentIndex`.
std::vector<std::uint8_t> buildRegion(const IndexedImage &image, std::uint8_t transparentIndex);

} // namespace parlova::acs
