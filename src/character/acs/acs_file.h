#pragma once
// Reader for Agent 2.0 character files (*.acs).
//
// A CharacterFile holds the whole file in memory and parses everything but
// the pixels when it is opened: header, character info (names, voice,
// balloon, palette, states), animations with their frames, and the image
// and audio lists. Pixels are decompressed on demand and kept in a bounded
// cache. The file is untrusted input: every offset, size, count and
// compressed stream is checked, and a bad file raises FormatError whose text
// names the cause ("not a character file", "image 12: compressed data ends
// early"). Nothing here reads outside the file's bytes or allocates more
// than the file can justify.
//
// Plain C++20 and the standard library only, so that it can be fuzzed and
// benchmarked on its own. Strings are returned as UTF-8.
//
// Indices inside animations are checked at load: after a successful load
// every frame image, mouth overlay image, audio index, branch target and
// exit frame is in range. Items of a damaged file that point out of range
// are dropped (image layers, overlays, branches) or neutralised (audio
// becomes NoAudio, an exit frame becomes ExitNone), as a player would skip
// them anyway.

#include "character/acs/acs_limits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace parlova::acs {

// Raised for every defect of a character file; what() names the cause.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Windows GUID as stored in the file.
struct Guid {
    std::uint32_t data1 { 0 };
    std::uint16_t data2 { 0 };
    std::uint16_t data3 { 0 };
    std::uint8_t data4[8] {};

    // "{C3B28D02-B254-11D0-B464-0080C7F5EE85}" (upper-case hex, braces).
    std::string toString() const;
    bool operator==(const Guid &) const = default;
};

// Style flags of the character info block.
namespace style {
inline constexpr std::uint32_t NoVoice = 0x00000010;
inline constexpr std::uint32_t Voice = 0x00000020; // voice block present
inline constexpr std::uint32_t BalloonOff = 0x00000100;
inline constexpr std::uint32_t Balloon = 0x00000200; // balloon block present
inline constexpr std::uint32_t SizeToText = 0x00010000;
inline constexpr std::uint32_t NoAutoHide = 0x00020000;
inline constexpr std::uint32_t NoAutoPace = 0x00040000;
inline constexpr std::uint32_t StandardAnimations = 0x00100000;
} // namespace style

// Speech settings of the character (present when style & style::Voice).
struct VoiceInfo {
    static constexpr std::uint32_t DefaultSpeed = 0xFFFFFFFFu; // "engine default"
    static constexpr std::uint16_t DefaultPitch = 0xFFFFu; // "engine default"

    Guid engine; // SAPI 4 engine id (identification only)
    Guid mode; // SAPI 4 voice id (identification only)
    std::uint32_t speed { DefaultSpeed }; // words per minute, or DefaultSpeed
    std::uint16_t pitch { DefaultPitch }; // base pitch in Hz, or DefaultPitch
    bool hasExtra { false }; // the five fields below were stored
    std::uint16_t languageId { 0 }; // Windows LANGID, e.g. 0x0409 English (US)
    std::string dialect;
    std::uint16_t gender { 0 }; // 0 neutral, 1 female, 2 male
    std::uint16_t age { 0 };
    std::string style; // e.g. "Business"
};

// Word balloon settings (present when style & style::Balloon).
// Colours are COLORREF values: 0x00BBGGRR (red in the low byte).
struct BalloonInfo {
    std::uint8_t lines { 2 };
    std::uint8_t charsPerLine { 32 };
    std::uint32_t textColor { 0x00000000 };
    std::uint32_t fillColor { 0x00E1FFFF };
    std::uint32_t borderColor { 0x00000000 };
    std::string fontName;
    std::int32_t fontHeight { -13 }; // LOGFONT height: negative = pixels
    std::uint32_t fontWeight { 400 };
    bool italic { false };
    std::uint8_t unknown { 0 }; // stored as read, written back as is
};

// The tray icon: two Windows DIBs kept as raw bytes.
struct IconInfo {
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> color;
};

// A state (e.g. "SHOWING", "IDLINGLEVEL1") and the animations that play it.
struct State {
    std::string name;
    std::vector<std::string> animations;
};

// Name and description of the character in one language.
struct LocalizedInfo {
    std::uint16_t languageId { 0x0409 };
    std::string name;
    std::string description;
    std::string extra;
};

struct CharacterInfo {
    std::uint16_t minorVersion { 1 };
    std::uint16_t majorVersion { 2 };
    Guid id;
    std::uint16_t width { 0 }; // size of every composed frame
    std::uint16_t height { 0 };
    std::uint8_t transparentIndex { 0 }; // palette index meaning "no pixel"
    std::uint32_t style { 0 }; // style:: flags
    std::uint16_t animationSetMajor { 2 };
    std::uint16_t animationSetMinor { 0 };
    std::optional<VoiceInfo> voice;
    std::optional<BalloonInfo> balloon;
    // Palette as stored, each entry 0x00RRGGBB (alpha byte zero). Indices at
    // or beyond its size draw black.
    std::vector<std::uint32_t> palette;
    std::optional<IconInfo> icon;
    std::vector<State> states;
    std::vector<LocalizedInfo> localized;

    // The localized entry for languageId: an exact match, else the same
    // primary language (langid & 0x3FF), else English, else the first entry;
    // nullptr when the file has none.
    const LocalizedInfo *localizedFor(std::uint16_t languageId) const;

    // The display name in languageId (see localizedFor); empty if none.
    std::string name(std::uint16_t languageId = 0x0409) const;

    // The balloon's initial style word as the Agent control reports it:
    // bit 0 balloon on, bit 1 size-to-text, bit 2 auto-hide, bit 3
    // auto-pace, bits 16-23 characters per line, bits 24-31 lines.
    std::uint32_t balloonStyleWord() const;
};

// One image layer of a frame: image index and where its top-left corner goes.
struct FrameImage {
    std::uint32_t image { 0 };
    std::int16_t x { 0 };
    std::int16_t y { 0 };
};

// A probability branch: after the frame, jump to targetFrame with this
// probability (percent).
struct Branch {
    std::uint16_t targetFrame { 0 };
    std::uint16_t probability { 0 };
};

// Mouth shapes of the overlays.
enum class MouthType : std::uint8_t {
    Closed = 0,
    WideOpen1 = 1, // slightly open
    WideOpen2 = 2,
    WideOpen3 = 3,
    WideOpen4 = 4, // widest
    Medium = 5, // rounded, half open
    Narrow = 6, // small rounded "oo"
};
inline constexpr int MouthTypeCount = 7;

// A mouth picture used for lip-sync on the frame that carries it.
struct MouthOverlay {
    MouthType type { MouthType::Closed };
    bool replace { false }; // takes the place of the frame's first (topmost) image
    std::uint16_t image { 0 };
    std::int16_t x { 0 };
    std::int16_t y { 0 };
    std::uint16_t mouthX { 0 }; // mouth centre (informative)
    std::uint16_t mouthY { 0 };
    std::vector<std::uint8_t> region; // optional region bytes, normally empty
};

struct Frame {
    static constexpr std::uint16_t NoAudio = 0xFFFF;
    static constexpr std::int16_t ExitNone = -1; // no exit branch: continue with the next frame
    static constexpr std::int16_t ExitEnd = -2; // exiting ends here

    std::vector<FrameImage> images; // first = topmost layer
    std::uint16_t audio { NoAudio }; // index into the audio list, or NoAudio
    std::uint16_t duration { 10 }; // hundredths of a second
    std::int16_t exitFrame { ExitNone }; // >= 0: frame to go to while exiting
    std::vector<Branch> branches;
    std::vector<MouthOverlay> mouths;

    // The overlay of the given type, or nullptr.
    const MouthOverlay *mouth(MouthType type) const;
};

// The frames of an animation, used like a std::vector<Frame>. Entries of the
// animation list that name the same record share one list: the reader parses
// a record once, however many entries point at it. Changing a shared list
// copies it first, so sharing is never visible.
class FrameList {
public:
    using value_type = Frame;
    using iterator = std::vector<Frame>::iterator;
    using const_iterator = std::vector<Frame>::const_iterator;

    FrameList() = default;
    FrameList(std::initializer_list<Frame> frames)
        : frames_(std::make_shared<std::vector<Frame>>(frames))
    {
    }
    explicit FrameList(std::vector<Frame> frames)
        : frames_(std::make_shared<std::vector<Frame>>(std::move(frames)))
    {
    }

    std::size_t size() const { return frames_ ? frames_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Frame &operator[](std::size_t i) const { return (*frames_)[i]; }
    const Frame &at(std::size_t i) const { return view().at(i); }
    const Frame &front() const { return frames_->front(); }
    const Frame &back() const { return frames_->back(); }
    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }

    Frame &operator[](std::size_t i) { return edit()[i]; }
    Frame &at(std::size_t i) { return edit().at(i); }
    Frame &front() { return edit().front(); }
    Frame &back() { return edit().back(); }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    void push_back(Frame frame) { edit().push_back(std::move(frame)); }
    void resize(std::size_t n) { edit().resize(n); }
    void reserve(std::size_t n) { edit().reserve(n); }
    void clear() { frames_.reset(); }

    // Whether both lists are the same one (entries naming one record).
    bool isSharedWith(const FrameList &other) const { return frames_ && frames_ == other.frames_; }

private:
    const std::vector<Frame> &view() const
    {
        static const std::vector<Frame> none;
        return frames_ ? *frames_ : none;
    }
    std::vector<Frame> &edit()
    {
        if (!frames_)
            frames_ = std::make_shared<std::vector<Frame>>();
        else if (frames_.use_count() > 1)
            frames_ = std::make_shared<std::vector<Frame>>(*frames_);
        return *frames_;
    }

    std::shared_ptr<std::vector<Frame>> frames_;
};

// How an animation is left when another one is requested.
enum class Transition : std::uint8_t {
    ReturnAnimation = 0, // play returnAnimation first
    ExitBranches = 1, // follow the frames' exit values
    None = 2,
};

struct Animation {
    std::string name; // as listed, e.g. "RestPose" (unique, case-insensitive)
    std::string recordName; // as in the record, normally upper case
    Transition transition { Transition::None };
    std::string returnAnimation; // only for Transition::ReturnAnimation
    FrameList frames;
};

// Where an image's pieces lie in the file (offsets absolute).
struct ImageEntry {
    std::uint32_t checksum { 0 };
    std::uint16_t width { 0 };
    std::uint16_t height { 0 };
    bool compressed { false };
    std::uint32_t dataOffset { 0 };
    std::uint32_t dataSize { 0 };
    std::uint32_t regionOffset { 0 };
    std::uint32_t regionStoredSize { 0 }; // bytes in the file
    std::uint32_t regionSize { 0 }; // bytes once decompressed
    bool regionCompressed { false };
};

// Where a sound (a complete RIFF WAVE file) lies in the file.
struct AudioEntry {
    std::uint32_t offset { 0 };
    std::uint32_t size { 0 };
    std::uint32_t checksum { 0 };
};

// 8-bit palette indices, top row first, `width` bytes per row (no padding).
struct IndexedImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A composed picture: top row first, one std::uint32_t per pixel as
// 0xAARRGGBB (the layout of QImage::Format_ARGB32; since alpha is only 0 or
// 255 it is also valid premultiplied). Transparent pixels are 0x00000000.
struct RgbaImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The layers composed for `frame` drawn with `mouth`, topmost first: the
// frame's images, with the mouth overlay of that type (if the frame has one)
// replacing the topmost image when its replace flag is set, else on top.
std::vector<FrameImage> frameLayers(const Frame &frame, std::optional<MouthType> mouth = std::nullopt);

class CharacterFile {
public:
    // Largest frame or image side accepted; larger is an absurd file.
    static constexpr int MaxDimension = limits::MaxDimension;

    // Reads and parses the file at path. Throws FormatError, its text the
    // path and then the cause ("…/amp.acs: not a character file of version
    // 2 …"; a missing or unreadable file says so). The file is read
    // within the budgets of acs_limits.h, each refused with its limit named.
    static CharacterFile load(const std::filesystem::path &path);

    // Parses a file already in memory (takes ownership of the bytes).
    static CharacterFile fromBytes(std::vector<std::uint8_t> bytes);

    CharacterFile(CharacterFile &&) noexcept;
    CharacterFile &operator=(CharacterFile &&) noexcept;
    ~CharacterFile();

    // Everything from the character info block.
    const CharacterInfo &info() const;

    // Frame size in pixels.
    int width() const;
    int height() const;

    // All animations in file order.
    const std::vector<Animation> &animations() const;

    // The animation of that name (case-insensitive), or nullptr.
    const Animation *findAnimation(std::string_view name) const;

    // The animations of a state (name case-insensitive, e.g. "Speaking" or
    // "IDLINGLEVEL1") that exist in the file; empty if the state is not
    // defined.
    std::vector<const Animation *> stateAnimations(std::string_view state) const;

    // Image list.
    std::size_t imageCount() const;
    const ImageEntry &imageEntry(std::size_t index) const; // throws std::out_of_range

    // Decompresses image `index` to palette indices, top row first. Throws
    // FormatError ("image 12: compressed data ends early") for a corrupt
    // stream, std::out_of_range for a bad index. Does not use the cache.
    IndexedImage decodeImage(std::size_t index) const;

    // Like decodeImage but served from, and kept in, the bounded cache.
    std::shared_ptr<const IndexedImage> image(std::size_t index) const;

    // The image's region (a Windows RGNDATA, decompressed if stored
    // compressed). Throws like decodeImage.
    std::vector<std::uint8_t> imageRegion(std::size_t index) const;

    // Composes frame `frame` of `animation` (an animation of this file) to
    // RGBA at the character's frame size: layers drawn from the last to the
    // first image, the transparent index leaving alpha 0. With a mouth type
    // whose overlay the frame carries, that overlay is applied (replacing
    // the topmost image if its replace flag is set, else drawn on top); a
    // type the frame lacks draws the frame plain. Throws FormatError if an
    // image used is corrupt, std::out_of_range for a bad frame number.
    RgbaImage composeFrame(
        const Animation &animation, std::size_t frame, std::optional<MouthType> mouth = std::nullopt) const;

    // The same for a frame given directly (e.g. one of animations()).
    RgbaImage composeFrame(const Frame &frame, std::optional<MouthType> mouth = std::nullopt) const;

    // Sounds: each a complete RIFF WAVE file, a view into the file's bytes
    // that lives as long as this object.
    std::size_t soundCount() const;
    const AudioEntry &soundEntry(std::size_t index) const; // throws std::out_of_range
    std::span<const std::uint8_t> soundData(std::size_t index) const; // throws std::out_of_range

    // Upper bound of the decoded-image cache in bytes (default 32 MiB); the
    // least recently used images are dropped beyond it.
    void setCacheLimit(std::size_t bytes);
    std::size_t cacheLimit() const;
    std::size_t cachedBytes() const;

    // The whole file as loaded.
    std::span<const std::uint8_t> bytes() const;

private:
    struct Data;
    explicit CharacterFile(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d_;
};

} // namespace parlova::acs
