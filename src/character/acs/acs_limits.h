#pragma once
// What the character file reader accepts, in one place.
//
// Character files come from community sites and are hostile input. Every
// amount a file can ask for (memory, parsing work, pixels to compose) is
// bounded here, and a file past a limit is refused with a FormatError that
// names the cause and the limit ("animation 3 ("Greet"), frame 2: 70 image
// layers (the limit is 64)"). The values leave a wide margin over every
// character we know: the Microsoft characters (Genie, Merlin, Peedy, at most
// 128 x 160 pixels, 85 animations, 977 images, frames of 0-3 layers) and
// third-party ones of the same era.
//
// Besides these counts, parsing is linear in the file's size: an animation
// record that several entries of the animation list name is parsed once and
// its frames shared, and the records parsed may not add up to more bytes
// than the file has (records that overlap to multiply the work are
// refused).

#include <cstddef>
#include <cstdint>

namespace parlova::acs::limits {

// The whole file is held in memory. The Microsoft characters are 2-5 MB,
// most of it sounds; sixteen times the largest leaves room for long sounds
// and keeps the copy in memory small beside the rest of the program.
inline constexpr std::size_t MaxFileBytes = std::size_t { 64 } << 20;

// Largest frame or image side. The known characters are 128-225 pixels; a
// 2048 x 2048 frame already covers most of a screen and takes 16 MB composed.
inline constexpr int MaxDimension = 2048;

// Entries of the animation list. Peedy has 85; a hundred and ninety times as
// many keeps the names and their index under a few MB.
inline constexpr std::size_t MaxAnimations = 16384;

// Entries of the image list. Peedy has 977. Mouth overlays name images by a
// 16-bit number, and more than that many pictures is no character.
inline constexpr std::size_t MaxImages = 65536;

// Entries of the audio list: frames name sounds by a 16-bit number, 0xFFFF
// meaning "none", so no more than this many can ever be played.
inline constexpr std::size_t MaxSounds = 65535;

// Frames of all animations together, counting a shared record once. Peedy
// has about two thousand; each decoded frame costs about 100 bytes with its
// lists, so the limit keeps the decoded animations near 25 MB.
inline constexpr std::size_t MaxFrames = 262144;

// Image layers of one frame. The known characters use one to three; a frame
// of 65,535 stacked full-size layers would keep the window thread composing
// for minutes.
inline constexpr std::size_t MaxLayersPerFrame = 64;

// Pixels composed for one frame: the layers (and the largest mouth overlay),
// each clipped to the frame, added up. Two full layers of the largest frame:
// composing them takes about 15 ms, well inside the 100 ms most frames show
// (bench_acs, BM_Hostile8MB), and a known character needs under 50,000.
inline constexpr std::uint64_t MaxPixelsPerFrame = std::uint64_t { 2 } * MaxDimension * MaxDimension;

// Pixels of all images together (width x height, each image list entry
// counted). Peedy's 977 images hold about 20 million; decoding every image
// of a file at this limit takes well under a second.
inline constexpr std::uint64_t MaxImagePixels = std::uint64_t { 1 } << 26; // 67,108,864

// Animation names listed under the states, all states together. The known
// characters list under a hundred; state lookups run on the window thread
// at every show, speech and idle, so they must stay short.
inline constexpr std::size_t MaxStateEntries = 4096;

} // namespace parlova::acs::limits
