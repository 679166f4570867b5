#include "character/acs/acs_file.h"

#include "character/acs/acs_compression.h"
#include "character/acs/acs_internal.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

namespace parlova::acs {

using detail::ByteReader;

namespace {

constexpr std::uint32_t Signature = 0xABCDABC3u;
constexpr std::uint32_t SignatureAcf = 0xABCDABC4u;

struct Locator {
    std::uint32_t offset { 0 };
    std::uint32_t size { 0 };
};

Locator readLocator(ByteReader &r)
{
    Locator l;
    l.offset = r.u32();
    l.size = r.u32();
    return l;
}

// A reader over the block a locator names, after checking it lies in the file.
ByteReader blockReader(std::span<const std::uint8_t> file, Locator l, const std::string &what)
{
    if (l.offset > file.size() || l.size > file.size() - l.offset)
        throw FormatError(what + ": offset outside the file");
    return ByteReader(file.subspan(l.offset, l.size), what);
}

Guid readGuid(ByteReader &r)
{
    Guid g;
    g.data1 = r.u32();
    g.data2 = r.u16();
    g.data3 = r.u16();
    for (auto &b : g.data4)
        b = r.u8();
    return g;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "12 image layers (the limit is 64)"
[[noreturn]] void overLimit(
    const std::string &context, std::uint64_t amount, const char *what, std::uint64_t limit)
{
    throw FormatError(context + ": " + std::to_string(amount) + " " + what + " (the limit is "
        + std::to_string(limit) + ")");
}

// Pixels of an image placed at (x, y) that fall inside a width x height frame.
std::uint64_t clippedArea(const ImageEntry &image, int x, int y, int width, int height)
{
    const auto span = [](int at, int length, int limit) {
        return std::max(0, std::min(at + length, limit) - std::max(at, 0));
    };
    return std::uint64_t(span(x, image.width, width)) * std::uint64_t(span(y, image.height, height));
}

} // namespace

std::string Guid::toString() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
        data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

const LocalizedInfo *CharacterInfo::localizedFor(std::uint16_t languageId) const
{
    for (const auto &l : localized)
        if (l.languageId == languageId)
            return &l;
    for (const auto &l : localized)
        if ((l.languageId & 0x3FF) == (languageId & 0x3FF))
            return &l;
    for (const auto &l : localized)
        if ((l.languageId & 0x3FF) == 0x09)
            return &l;
    return localized.empty() ? nullptr : &localized.front();
}

std::string CharacterInfo::name(std::uint16_t languageId) const
{
    const LocalizedInfo *l = localizedFor(languageId);
    return l ? l->name : std::string();
}

std::uint32_t CharacterInfo::balloonStyleWord() const
{
    std::uint32_t word = 0;
    if (style & style::Balloon)
        word |= 1u;
    if (style & style::SizeToText)
        word |= 2u;
    if (!(style & style::NoAutoHide))
        word |= 4u;
    if (!(style & style::NoAutoPace))
        word |= 8u;
    if (balloon) {
        word |= static_cast<std::uint32_t>(balloon->charsPerLine) << 16;
        word |= static_cast<std::uint32_t>(balloon->lines) << 24;
    }
    return word;
}

const MouthOverlay *Frame::mouth(MouthType type) const
{
    for (const auto &m : mouths)
        if (m.type == type)
            return &m;
    return nullptr;
}

struct CharacterFile::Data {
    std::vector<std::uint8_t> bytes;
    CharacterInfo info;
    std::vector<Animation> animations;
    std::unordered_map<std::string, std::size_t> animationIndex; // lower-cased name
    std::vector<ImageEntry> images;
    std::vector<AudioEntry> sounds;

    // Decoded-image cache, least recently used at the back.
    mutable std::mutex cacheMutex;
    mutable std::list<std::pair<std::size_t, std::shared_ptr<const IndexedImage>>> lru;
    mutable std::unordered_map<std::size_t, decltype(lru)::iterator> cached;
    mutable std::size_t cacheBytes { 0 };
    std::size_t cacheLimit { 32u << 20 };

    void parse();
    // Pixels that composing `frame` touches: its layers and its largest
    // mouth overlay, each clipped to the frame (indices already checked).
    std::uint64_t framePixels(const Frame &frame) const;
    void checkFrame(const Frame &frame, std::size_t storedLayers, const std::string &context) const;
    void parseInfo(Locator where);
    void parseAnimations(Locator where);
    void parseImages(Locator where);
    void parseAudio(Locator where);
};

void CharacterFile::Data::parse()
{
    std::span<const std::uint8_t> file(bytes);
    if (file.empty())
        throw FormatError("the file is empty");
    if (file.size() >= 8 && file[0] == 0xD0 && file[1] == 0xCF && file[2] == 0x11 && file[3] == 0xE0
        && file[4] == 0xA1 && file[5] == 0xB1 && file[6] == 0x1A && file[7] == 0xE1)
        throw FormatError("not a character file of version 2 (an Agent 1.5 character is not supported)");
    if (file.size() < 4)
        throw FormatError("not a character file");
    ByteReader header(file, "header");
    const std::uint32_t sig = header.u32();
    if (sig == SignatureAcf)
        throw FormatError("not a character file (a web character description, .acf, is not supported)");
    if (sig != Signature)
        throw FormatError("not a character file");
    if (file.size() < 36)
        throw FormatError("header: the file ends early");
    const Locator infoLoc = readLocator(header);
    const Locator animLoc = readLocator(header);
    const Locator imageLoc = readLocator(header);
    const Locator audioLoc = readLocator(header);
    // Images and sounds first: animations are checked against their counts.
    parseImages(imageLoc);
    parseAudio(audioLoc);
    parseInfo(infoLoc);
    parseAnimations(animLoc);
}

void CharacterFile::Data::parseInfo(Locator where)
{
    std::span<const std::uint8_t> file(bytes);
    ByteReader r = blockReader(file, where, "character info");
    CharacterInfo &ci = info;
    ci.minorVersion = r.u16();
    ci.majorVersion = r.u16();
    const Locator localizedLoc = readLocator(r);
    ci.id = readGuid(r);
    ci.width = r.u16();
    ci.height = r.u16();
    if (ci.width == 0 || ci.height == 0)
        throw FormatError("character info: empty frame size " + std::to_string(ci.width) + " x "
            + std::to_string(ci.height));
    if (ci.width > MaxDimension || ci.height > MaxDimension)
        throw FormatError("character info: frame size " + std::to_string(ci.width) + " x "
            + std::to_string(ci.height) + " (the limit is " + std::to_string(MaxDimension) + " x "
            + std::to_string(MaxDimension) + ")");
    ci.transparentIndex = r.u8();
    ci.style = r.u32();
    ci.animationSetMajor = r.u16();
    ci.animationSetMinor = r.u16();

    if (ci.style & style::Voice) {
        r.setContext("character info: voice");
        VoiceInfo v;
        v.engine = readGuid(r);
        v.mode = readGuid(r);
        v.speed = r.u32();
        v.pitch = r.u16();
        v.hasExtra = r.u8() != 0;
        if (v.hasExtra) {
            v.languageId = r.u16();
            v.dialect = r.string();
            v.gender = r.u16();
            v.age = r.u16();
            v.style = r.string();
        }
        ci.voice = std::move(v);
    }
    if (ci.style & style::Balloon) {
        r.setContext("character info: balloon");
        BalloonInfo b;
        b.lines = r.u8();
        b.charsPerLine = r.u8();
        b.textColor = r.u32();
        b.fillColor = r.u32();
        b.borderColor = r.u32();
        b.fontName = r.string();
        b.fontHeight = static_cast<std::int32_t>(r.u32());
        b.fontWeight = r.u32();
        b.italic = r.u8() != 0;
        b.unknown = r.u8();
        ci.balloon = std::move(b);
    }

    r.setContext("character info: palette");
    const std::uint32_t colors = r.count32(4);
    if (colors > 256)
        throw FormatError("character info: palette has " + std::to_string(colors) + " colours (at most 256)");
    ci.palette.resize(colors);
    for (auto &c : ci.palette) {
        const std::uint8_t b = r.u8(), g = r.u8(), red = r.u8();
        r.u8();
        c = (std::uint32_t { red } << 16) | (std::uint32_t { g } << 8) | b;
    }

    r.setContext("character info: icon");
    if (r.u8() != 0) {
        IconInfo icon;
        icon.mask = r.blob(r.count32(1));
        icon.color = r.blob(r.count32(1));
        ci.icon = std::move(icon);
    }

    r.setContext("character info: states");
    const std::uint16_t stateCount = r.count16(6);
    ci.states.resize(stateCount);
    for (auto &s : ci.states) {
        s.name = r.string();
        const std::uint16_t n = r.count16(4);
        s.animations.reserve(n);
        for (std::uint16_t i = 0; i < n; ++i)
            s.animations.push_back(r.string());
    }

    std::size_t stateEntries = 0;
    for (const auto &s : ci.states)
        stateEntries += s.animations.size();
    if (stateEntries > limits::MaxStateEntries)
        overLimit("character info: states", stateEntries, "animation names under the states",
            limits::MaxStateEntries);

    ByteReader lr = blockReader(file, localizedLoc, "character info: names");
    const std::uint16_t localizedCount = lr.count16(14);
    ci.localized.resize(localizedCount);
    for (auto &l : ci.localized) {
        l.languageId = lr.u16();
        l.name = lr.string();
        l.description = lr.string();
        l.extra = lr.string();
    }
}

std::uint64_t CharacterFile::Data::framePixels(const Frame &frame) const
{
    std::uint64_t pixels = 0;
    for (const FrameImage &layer : frame.images)
        if (layer.image < images.size())
            pixels += clippedArea(images[layer.image], layer.x, layer.y, info.width, info.height);
    std::uint64_t overlay = 0;
    for (const MouthOverlay &m : frame.mouths)
        if (m.image < images.size())
            overlay = std::max(overlay, clippedArea(images[m.image], m.x, m.y, info.width, info.height));
    return pixels + overlay;
}

void CharacterFile::Data::checkFrame(
    const Frame &frame, std::size_t storedLayers, const std::string &context) const
{
    if (storedLayers > limits::MaxLayersPerFrame)
        overLimit(context, storedLayers, "image layers", limits::MaxLayersPerFrame);
    const std::uint64_t pixels = framePixels(frame);
    if (pixels > limits::MaxPixelsPerFrame)
        overLimit(context, pixels, "pixels to compose", limits::MaxPixelsPerFrame);
}

void CharacterFile::Data::parseAnimations(Locator where)
{
    std::span<const std::uint8_t> file(bytes);
    ByteReader list = blockReader(file, where, "animation list");
    // An entry is at least an empty string and a locator: 12 bytes.
    const std::uint32_t count = list.count32(12);
    if (count > limits::MaxAnimations)
        overLimit("animation list", count, "animations", limits::MaxAnimations);
    animations.resize(count);
    animationIndex.reserve(count);

    // Records already parsed, by where they lie: entries naming the same
    // record share its frames. The bytes of all records parsed may not
    // exceed the file's, so overlapping records cannot multiply the work.
    struct Parsed {
        std::size_t animation;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, Parsed> parsed;
    std::uint64_t recordBytes = 0;
    std::size_t frameTotal = 0;

    for (std::uint32_t a = 0; a < count; ++a) {
        Animation &anim = animations[a];
        anim.name = list.string();
        const Locator loc = readLocator(list);
        const std::string what = "animation " + std::to_string(a) + " (\"" + anim.name + "\")";
        ByteReader r = blockReader(file, loc, what);
        auto key = lowerAscii(anim.name);
        animationIndex.emplace(std::move(key), a); // a duplicate name keeps the first

        if (auto same = parsed.find({ loc.offset, loc.size }); same != parsed.end()) {
            const Animation &first = animations[same->second.animation];
            anim.recordName = first.recordName;
            anim.transition = first.transition;
            anim.returnAnimation = first.returnAnimation;
            anim.frames = first.frames;
            continue;
        }
        parsed.emplace(std::make_pair(loc.offset, loc.size), Parsed { a });

        anim.recordName = r.string();
        const std::uint8_t transition = r.u8();
        anim.transition = transition <= 2 ? static_cast<Transition>(transition) : Transition::None;
        anim.returnAnimation = r.string();
        // A frame is at least 10 bytes (no images, no branches, no overlays).
        const std::uint16_t frameCount = r.count16(10);
        frameTotal += frameCount;
        if (frameTotal > limits::MaxFrames)
            overLimit(what, frameTotal, "frames in all animations", limits::MaxFrames);
        std::vector<Frame> frames(frameCount);
        for (std::uint16_t f = 0; f < frameCount; ++f) {
            Frame &frame = frames[f];
            const std::string frameWhat = what + ", frame " + std::to_string(f);
            r.setContext(frameWhat);
            const std::uint16_t imageCount = r.count16(8);
            if (imageCount > limits::MaxLayersPerFrame)
                overLimit(frameWhat, imageCount, "image layers", limits::MaxLayersPerFrame);
            frame.images.reserve(imageCount);
            for (std::uint16_t i = 0; i < imageCount; ++i) {
                FrameImage fi;
                fi.image = r.u32();
                fi.x = static_cast<std::int16_t>(r.u16());
                fi.y = static_cast<std::int16_t>(r.u16());
                if (fi.image < images.size())
                    frame.images.push_back(fi);
            }
            frame.audio = r.u16();
            if (frame.audio != Frame::NoAudio && frame.audio >= sounds.size())
                frame.audio = Frame::NoAudio;
            frame.duration = r.u16();
            frame.exitFrame = static_cast<std::int16_t>(r.u16());
            if (frame.exitFrame >= 0 ? frame.exitFrame >= frameCount : frame.exitFrame < Frame::ExitEnd)
                frame.exitFrame = Frame::ExitNone;
            const std::uint8_t branchCount = r.count8(4);
            for (std::uint8_t b = 0; b < branchCount; ++b) {
                Branch br;
                br.targetFrame = r.u16();
                br.probability = r.u16();
                if (br.targetFrame < frameCount)
                    frame.branches.push_back(br);
            }
            const std::uint8_t mouthCount = r.count8(14);
            for (std::uint8_t m = 0; m < mouthCount; ++m) {
                MouthOverlay mo;
                const std::uint8_t type = r.u8();
                mo.replace = r.u8() != 0;
                mo.image = r.u16();
                r.u8();
                const bool hasRegion = r.u8() != 0;
                mo.x = static_cast<std::int16_t>(r.u16());
                mo.y = static_cast<std::int16_t>(r.u16());
                mo.mouthX = r.u16();
                mo.mouthY = r.u16();
                if (hasRegion)
                    mo.region = r.blob(r.count32(1));
                mo.type = static_cast<MouthType>(type);
                if (type < MouthTypeCount && mo.image < images.size() && !frame.mouth(mo.type))
                    frame.mouths.push_back(std::move(mo));
            }
            checkFrame(frame, imageCount, frameWhat);
        }
        recordBytes += r.position();
        if (recordBytes > bytes.size())
            throw FormatError(what + ": animation records overlap (they would make more than the file's "
                + std::to_string(bytes.size()) + " bytes to read)");
        anim.frames = FrameList(std::move(frames));
    }
}

void CharacterFile::Data::parseImages(Locator where)
{
    std::span<const std::uint8_t> file(bytes);
    ByteReader list = blockReader(file, where, "image list");
    const std::uint32_t count = list.count32(12);
    if (count > limits::MaxImages)
        overLimit("image list", count, "images", limits::MaxImages);
    images.resize(count);
    std::uint64_t pixels = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ImageEntry &e = images[i];
        const Locator loc = readLocator(list);
        e.checksum = list.u32();
        const std::string what = "image " + std::to_string(i);
        ByteReader r = blockReader(file, loc, what);
        r.u8(); // always 1
        e.width = r.u16();
        e.height = r.u16();
        if (e.width > MaxDimension || e.height > MaxDimension)
            throw FormatError(what + ": size " + std::to_string(e.width) + " x " + std::to_string(e.height)
                + " (the limit is " + std::to_string(MaxDimension) + " x " + std::to_string(MaxDimension)
                + ")");
        e.compressed = r.u8() != 0;
        e.dataSize = r.u32();
        e.dataOffset = static_cast<std::uint32_t>(loc.offset + r.position());
        r.skip(e.dataSize);
        const std::size_t expected = detail::stride(e.width) * e.height;
        if (!e.compressed && e.dataSize != expected)
            throw FormatError(what + ": raw pixel data has " + std::to_string(e.dataSize)
                + " bytes, expected " + std::to_string(expected));
        const std::uint32_t regionCompressed = r.u32();
        e.regionSize = r.u32();
        e.regionCompressed = regionCompressed != 0;
        e.regionStoredSize = e.regionCompressed ? regionCompressed : e.regionSize;
        e.regionOffset = static_cast<std::uint32_t>(loc.offset + r.position());
        r.skip(e.regionStoredSize);
        pixels += std::uint64_t { e.width } * e.height;
    }
    if (pixels > limits::MaxImagePixels)
        overLimit("image list", pixels, "pixels in all images", limits::MaxImagePixels);
}

void CharacterFile::Data::parseAudio(Locator where)
{
    std::span<const std::uint8_t> file(bytes);
    ByteReader list = blockReader(file, where, "audio list");
    const std::uint32_t count = list.count32(12);
    if (count > limits::MaxSounds)
        overLimit("audio list", count, "sounds", limits::MaxSounds);
    sounds.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        AudioEntry &e = sounds[i];
        const Locator loc = readLocator(list);
        e.checksum = list.u32();
        blockReader(file, loc, "sound " + std::to_string(i));
        e.offset = loc.offset;
        e.size = loc.size;
    }
}

CharacterFile::CharacterFile(std::unique_ptr<Data> data)
    : d_(std::move(data))
{
}
CharacterFile::CharacterFile(CharacterFile &&) noexcept = default;
CharacterFile &CharacterFile::operator=(CharacterFile &&) noexcept = default;
CharacterFile::~CharacterFile() = default;

CharacterFile CharacterFile::load(const std::filesystem::path &path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        throw FormatError(path.string() + ": " + ec.message());
    if (size > limits::MaxFileBytes)
        throw FormatError(path.string() + ": the file has " + std::to_string(size) + " bytes (the limit is "
            + std::to_string(limits::MaxFileBytes) + ")");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FormatError(path.string() + ": cannot be opened");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size())
        throw FormatError(path.string() + ": cannot be read");
    try {
        return fromBytes(std::move(bytes));
    } catch (const FormatError &e) {
        // The reader knows the bytes, not where they came from.
        throw FormatError(path.string() + ": " + e.what());
    }
}

CharacterFile CharacterFile::fromBytes(std::vector<std::uint8_t> bytes)
{
    if (bytes.size() > limits::MaxFileBytes)
        throw FormatError("the file has " + std::to_string(bytes.size()) + " bytes (the limit is "
            + std::to_string(limits::MaxFileBytes) + ")");
    auto d = std::make_unique<Data>();
    d->bytes = std::move(bytes);
    d->parse();
    return CharacterFile(std::move(d));
}

const CharacterInfo &CharacterFile::info() const
{
    return d_->info;
}
int CharacterFile::width() const
{
    return d_->info.width;
}
int CharacterFile::height() const
{
    return d_->info.height;
}
const std::vector<Animation> &CharacterFile::animations() const
{
    return d_->animations;
}

const Animation *CharacterFile::findAnimation(std::string_view name) const
{
    auto it = d_->animationIndex.find(lowerAscii(name));
    return it == d_->animationIndex.end() ? nullptr : &d_->animations[it->second];
}

std::vector<const Animation *> CharacterFile::stateAnimations(std::string_view state) const
{
    std::vector<const Animation *> out;
    for (const auto &s : d_->info.states) {
        if (!equalsNoCase(s.name, state))
            continue;
        for (const auto &name : s.animations)
            if (const Animation *a = findAnimation(name))
                out.push_back(a);
    }
    return out;
}

std::size_t CharacterFile::imageCount() const
{
    return d_->images.size();
}

const ImageEntry &CharacterFile::imageEntry(std::size_t index) const
{
    return d_->images.at(index);
}

IndexedImage CharacterFile::decodeImage(std::size_t index) const
{
    const ImageEntry &e = d_->images.at(index);
    const std::size_t stride = detail::stride(e.width);
    const std::size_t size = stride * e.height;
    std::span<const std::uint8_t> stored(d_->bytes.data() + e.dataOffset, e.dataSize);
    std::vector<std::uint8_t> raw;
    if (e.compressed) {
        try {
            raw = decompress(stored, size);
        } catch (const FormatError &err) {
            throw FormatError("image " + std::to_string(index) + ": " + err.what());
        }
        stored = raw;
    }
    IndexedImage img;
    img.width = e.width;
    img.height = e.height;
    img.pixels.resize(static_cast<std::size_t>(e.width) * e.height);
    // Rows are stored bottom-up and padded to four bytes. (An image with no
    // columns has no bytes at all to copy.)
    for (int y = 0; e.width > 0 && y < e.height; ++y)
        std::memcpy(img.pixels.data() + static_cast<std::size_t>(y) * e.width,
            stored.data() + static_cast<std::size_t>(e.height - 1 - y) * stride, e.width);
    return img;
}

std::shared_ptr<const IndexedImage> CharacterFile::image(std::size_t index) const
{
    Data &d = *d_;
    {
        std::lock_guard lock(d.cacheMutex);
        auto it = d.cached.find(index);
        if (it != d.cached.end()) {
            d.lru.splice(d.lru.begin(), d.lru, it->second);
            return it->second->second;
        }
    }
    auto img = std::make_shared<const IndexedImage>(decodeImage(index));
    std::lock_guard lock(d.cacheMutex);
    if (d.cached.find(index) == d.cached.end()) {
        d.lru.emplace_front(index, img);
        d.cached[index] = d.lru.begin();
        d.cacheBytes += img->pixels.size();
        while (d.cacheBytes > d.cacheLimit && d.lru.size() > 1) {
            auto &last = d.lru.back();
            d.cacheBytes -= last.second->pixels.size();
            d.cached.erase(last.first);
            d.lru.pop_back();
        }
    }
    return img;
}

std::vector<std::uint8_t> CharacterFile::imageRegion(std::size_t index) const
{
    const ImageEntry &e = d_->images.at(index);
    std::span<const std::uint8_t> stored(d_->bytes.data() + e.regionOffset, e.regionStoredSize);
    if (!e.regionCompressed)
        return { stored.begin(), stored.end() };
    // A region is a banded rectangle list of the opaque pixels: a row holds
    // at most one rectangle per two pixels (runs are apart), which bounds
    // what a damaged size may ask for.
    const std::size_t limit = 32 + 16 * (((std::size_t { e.width } + 1) / 2) * e.height + 1);
    if (e.regionSize > limit)
        throw FormatError("image " + std::to_string(index) + ": absurd region size");
    try {
        return decompress(stored, e.regionSize);
    } catch (const FormatError &err) {
        throw FormatError("image " + std::to_string(index) + " region: " + err.what());
    }
}

std::vector<FrameImage> frameLayers(const Frame &frame, std::optional<MouthType> mouth)
{
    std::vector<FrameImage> layers = frame.images;
    if (mouth) {
        if (const MouthOverlay *m = frame.mouth(*mouth)) {
            const FrameImage patch { m->image, m->x, m->y };
            if (m->replace && !layers.empty())
                layers.front() = patch;
            else
                layers.insert(layers.begin(), patch);
        }
    }
    return layers;
}

RgbaImage CharacterFile::composeFrame(
    const Animation &animation, std::size_t frame, std::optional<MouthType> mouth) const
{
    return composeFrame(animation.frames.at(frame), mouth);
}

RgbaImage CharacterFile::composeFrame(const Frame &frame, std::optional<MouthType> mouth) const
{
    // Frames of a loaded file were checked; one made by hand is checked here.
    d_->checkFrame(frame, frame.images.size(), "frame");
    const CharacterInfo &ci = d_->info;
    RgbaImage out;
    out.width = ci.width;
    out.height = ci.height;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0u);

    std::uint32_t colors[256];
    for (std::size_t i = 0; i < 256; ++i)
        colors[i] = 0xFF000000u | (i < ci.palette.size() ? ci.palette[i] : 0u);

    const std::vector<FrameImage> layers = frameLayers(frame, mouth);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (layer->image >= d_->images.size())
            continue;
        const auto img = image(layer->image);
        const int x0 = std::max(0, -static_cast<int>(layer->x));
        const int x1 = std::min(img->width, out.width - layer->x);
        const int y0 = std::max(0, -static_cast<int>(layer->y));
        const int y1 = std::min(img->height, out.height - layer->y);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t *src = img->pixels.data() + static_cast<std::size_t>(y) * img->width;
            std::uint32_t *dst = out.pixels.data() + static_cast<std::size_t>(y + layer->y) * out.width;
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t p = src[x];
                if (p != ci.transparentIndex)
                    dst[x + layer->x] = colors[p];
            }
        }
    }
    return out;
}

std::size_t CharacterFile::soundCount() const
{
    return d_->sounds.size();
}
const AudioEntry &CharacterFile::soundEntry(std::size_t index) const
{
    return d_->sounds.at(index);
}

std::span<const std::uint8_t> CharacterFile::soundData(std::size_t index) const
{
    const AudioEntry &e = d_->sounds.at(index);
    return std::span<const std::uint8_t>(d_->bytes).subspan(e.offset, e.size);
}

void CharacterFile::setCacheLimit(std::size_t bytes)
{
    std::lock_guard lock(d_->cacheMutex);
    d_->cacheLimit = bytes;
    while (d_->cacheBytes > d_->cacheLimit && !d_->lru.empty()) {
        auto &last = d_->lru.back();
        d_->cacheBytes -= last.second->pixels.size();
        d_->cached.erase(last.first);
        d_->lru.pop_back();
    }
}

std::size_t CharacterFile::cacheLimit() const
{
    std::lock_guard lock(d_->cacheMutex);
    return d_->cacheLimit;
}

std::size_t CharacterFile::cachedBytes() const
{
    std::lock_guard lock(d_->cacheMutex);
    return d_->cacheBytes;
}

std::span<const std::uint8_t> CharacterFile::bytes() const
{
    return d_->bytes;
}

} // namespace parlova::acs
