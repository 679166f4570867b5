#include "character/acs/acs_writer.h"

#include "character/acs/acs_compression.h"
#include "character/acs/acs_internal.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_set>

namespace parlova::acs {

namespace {

class ByteWriter {
public:
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v)
    {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
    void string(std::string_view utf8)
    {
        const std::u16string units = detail::utf8ToUtf16(utf8);
        u32(static_cast<std::uint32_t>(units.size()));
        if (units.empty())
            return;
        for (char16_t u : units)
            u16(static_cast<std::uint16_t>(u));
        u16(0);
    }
    void guid(const Guid &g)
    {
        u32(g.data1);
        u16(g.data2);
        u16(g.data3);
        for (auto b : g.data4)
            u8(b);
    }
    void locator(std::size_t offset, std::size_t size)
    {
        u32(static_cast<std::uint32_t>(offset));
        u32(static_cast<std::uint32_t>(size));
    }
    void patchLocator(std::size_t at, std::size_t offset, std::size_t size)
    {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<std::uint8_t>(offset >> (8 * i));
            out[at + 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
    }
    std::size_t size() const { return out.size(); }

    std::vector<std::uint8_t> out;
};

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Pixel rows as stored: bottom-up, padded to four bytes.
std::vector<std::uint8_t> storedRows(const IndexedImage &img)
{
    const std::size_t stride = detail::stride(img.width);
    std::vector<std::uint8_t> rows(stride * img.height, 0);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(rows.data() + static_cast<std::size_t>(img.height - 1 - y) * stride,
            img.pixels.data() + static_cast<std::size_t>(y) * img.width, img.width);
    return rows;
}

} // namespace

std::vector<std::uint8_t> buildRegion(const IndexedImage &image, std::uint8_t transparentIndex)
{
    struct Rect {
        std::int32_t left, top, right, bottom;
    };
    std::vector<Rect> rects;
    std::vector<std::pair<int, int>> prevRuns;
    std::size_t bandStart = 0; // first rectangle of the band that may still grow
    for (int y = 0; y < image.height; ++y) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < image.width;) {
            if (image.at(x, y) == transparentIndex) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width && image.at(x, y) != transparentIndex)
                ++x;
            runs.emplace_back(start, x);
        }
        if (!runs.empty() && runs == prevRuns) {
            // Same runs as the row above: the band grows one row taller.
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].bottom = y + 1;
        } else {
            bandStart = rects.size();
            for (auto [l, r] : runs)
                rects.push_back({ l, y, r, y + 1 });
        }
        prevRuns = std::move(runs);
    }
    Rect bound { 0, 0, 0, 0 };
    if (!rects.empty()) {
        bound = rects.front();
        for (const auto &r : rects) {
            bound.left = std::min(bound.left, r.left);
            bound.top = std::min(bound.top, r.top);
            bound.right = std::max(bound.right, r.right);
            bound.bottom = std::max(bound.bottom, r.bottom);
        }
    }
    ByteWriter w;
    w.u32(32);
    w.u32(1);
    w.u32(static_cast<std::uint32_t>(rects.size()));
    w.u32(static_cast<std::uint32_t>(rects.size() * 16));
    for (std::int32_t v : { bound.left, bound.top, bound.right, bound.bottom })
        w.u32(static_cast<std::uint32_t>(v));
    for (const auto &r : rects)
        for (std::int32_t v : { r.left, r.top, r.right, r.bottom })
            w.u32(static_cast<std::uint32_t>(v));
    return std::move(w.out);
}

std::uint32_t CharacterWriter::addImage(const IndexedImage &image, bool compress)
{
    if (image.width <= 0 || image.height <= 0 || image.width > CharacterFile::MaxDimension
        || image.height > CharacterFile::MaxDimension)
        throw FormatError("image " + std::to_string(images_.size()) + ": bad size "
            + std::to_string(image.width) + " x " + std::to_string(image.height));
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        throw FormatError(
            "image " + std::to_string(images_.size()) + ": pixel count does not match its size");
    images_.push_back({ image, compress });
    return static_cast<std::uint32_t>(images_.size() - 1);
}

std::uint16_t CharacterWriter::addSound(std::vector<std::uint8_t> wav)
{
    if (sounds_.size() >= Frame::NoAudio)
        throw FormatError("too many sounds");
    sounds_.push_back(std::move(wav));
    return static_cast<std::uint16_t>(sounds_.size() - 1);
}

void CharacterWriter::addAnimation(Animation animation)
{
    const std::string what = "animation \"" + animation.name + "\"";
    if (animation.name.empty())
        throw FormatError("an animation needs a name");
    for (const auto &a : animations_)
        if (upperAscii(a.name) == upperAscii(animation.name))
            throw FormatError(what + ": the name is already taken");
    if (animation.frames.size() > 0xFFFF)
        throw FormatError(what + ": too many frames");
    const std::size_t frameCount = animation.frames.size();
    for (std::size_t f = 0; f < frameCount; ++f) {
        const Frame &frame = animation.frames[f];
        const std::string at = what + ", frame " + std::to_string(f) + ": ";
        for (const auto &fi : frame.images)
            if (fi.image >= images_.size())
                throw FormatError(at + "no image " + std::to_string(fi.image));
        if (frame.audio != Frame::NoAudio && frame.audio >= sounds_.size())
            throw FormatError(at + "no sound " + std::to_string(frame.audio));
        if (frame.exitFrame >= 0 && static_cast<std::size_t>(frame.exitFrame) >= frameCount)
            throw FormatError(at + "exit frame out of range");
        if (frame.branches.size() > 255 || frame.mouths.size() > MouthTypeCount)
            throw FormatError(at + "too many branches or mouth overlays");
        for (const auto &b : frame.branches)
            if (b.targetFrame >= frameCount)
                throw FormatError(at + "branch target out of range");
        bool seen[MouthTypeCount] {};
        for (const auto &m : frame.mouths) {
            const auto t = static_cast<std::size_t>(m.type);
            if (t >= MouthTypeCount || seen[t])
                throw FormatError(at + "mouth overlay types must be 0-6, each at most once");
            seen[t] = true;
            if (m.image >= images_.size())
                throw FormatError(at + "no image " + std::to_string(m.image) + " for a mouth overlay");
        }
    }
    if (animation.recordName.empty())
        animation.recordName = upperAscii(animation.name);
    animations_.push_back(std::move(animation));
}

std::vector<std::uint8_t> CharacterWriter::write() const
{
    if (info.width == 0 || info.height == 0)
        throw FormatError("the character has no frame size");
    if (info.localized.empty() || info.localized.front().name.empty())
        throw FormatError("the character has no name");
    ByteWriter w;
    // Header, patched at the end.
    w.u32(0xABCDABC3u);
    for (int i = 0; i < 8; ++i)
        w.u32(0);

    // Animation records, in list order.
    std::vector<std::pair<std::size_t, std::size_t>> animAt;
    for (const auto &a : animations_) {
        const std::size_t start = w.size();
        w.string(a.recordName);
        w.u8(static_cast<std::uint8_t>(a.transition));
        w.string(a.transition == Transition::ReturnAnimation ? a.returnAnimation : std::string());
        w.u16(static_cast<std::uint16_t>(a.frames.size()));
        for (const auto &f : a.frames) {
            w.u16(static_cast<std::uint16_t>(f.images.size()));
            for (const auto &fi : f.images) {
                w.u32(fi.image);
                w.i16(fi.x);
                w.i16(fi.y);
            }
            w.u16(f.audio);
            w.u16(f.duration);
            w.i16(f.exitFrame);
            w.u8(static_cast<std::uint8_t>(f.branches.size()));
            for (const auto &b : f.branches) {
                w.u16(b.targetFrame);
                w.u16(b.probability);
            }
            w.u8(static_cast<std::uint8_t>(f.mouths.size()));
            for (const auto &m : f.mouths) {
                w.u8(static_cast<std::uint8_t>(m.type));
                w.u8(m.replace ? 1 : 0);
                w.u16(m.image);
                w.u8(0);
                w.u8(m.region.empty() ? 0 : 1);
                w.i16(m.x);
                w.i16(m.y);
                w.u16(m.mouthX);
                w.u16(m.mouthY);
                if (!m.region.empty()) {
                    w.u32(static_cast<std::uint32_t>(m.region.size()));
                    w.bytes(m.region);
                }
            }
        }
        animAt.emplace_back(start, w.size() - start);
    }

    // Image records.
    std::vector<std::pair<std::size_t, std::size_t>> imageAt;
    for (const auto &img : images_) {
        const std::size_t start = w.size();
        const std::vector<std::uint8_t> rows = storedRows(img.pixels);
        const std::vector<std::uint8_t> region = buildRegion(img.pixels, info.transparentIndex);
        w.u8(1);
        w.u16(static_cast<std::uint16_t>(img.pixels.width));
        w.u16(static_cast<std::uint16_t>(img.pixels.height));
        if (img.compress) {
            const std::vector<std::uint8_t> packed = compress(rows, detail::stride(img.pixels.width));
            w.u8(1);
            w.u32(static_cast<std::uint32_t>(packed.size()));
            w.bytes(packed);
            const std::vector<std::uint8_t> packedRegion = acs::compress(region);
            w.u32(static_cast<std::uint32_t>(packedRegion.size()));
            w.u32(static_cast<std::uint32_t>(region.size()));
            w.bytes(packedRegion);
        } else {
            w.u8(0);
            w.u32(static_cast<std::uint32_t>(rows.size()));
            w.bytes(rows);
            w.u32(0);
            w.u32(static_cast<std::uint32_t>(region.size()));
            w.bytes(region);
        }
        imageAt.emplace_back(start, w.size() - start);
    }

    // Sounds.
    std::vector<std::pair<std::size_t, std::size_t>> soundAt;
    for (const auto &s : sounds_) {
        soundAt.emplace_back(w.size(), s.size());
        w.bytes(s);
    }

    // The three lists.
    const std::size_t animList = w.size();
    w.u32(static_cast<std::uint32_t>(animations_.size()));
    for (std::size_t i = 0; i < animations_.size(); ++i) {
        w.string(animations_[i].name);
        w.locator(animAt[i].first, animAt[i].second);
    }
    const std::size_t imageList = w.size();
    w.u32(static_cast<std::uint32_t>(images_.size()));
    for (const auto &[at, size] : imageAt) {
        w.locator(at, size);
        w.u32(0); // checksum: readers ignore it
    }
    const std::size_t audioList = w.size();
    w.u32(static_cast<std::uint32_t>(sounds_.size()));
    for (const auto &[at, size] : soundAt) {
        w.locator(at, size);
        w.u32(0);
    }

    // Character info, closed by the localized names.
    const std::size_t infoAt = w.size();
    std::uint32_t styleFlags
        = info.style & ~(style::Voice | style::NoVoice | style::Balloon | style::BalloonOff);
    styleFlags |= info.voice ? style::Voice : style::NoVoice;
    styleFlags |= info.balloon ? style::Balloon : style::BalloonOff;
    w.u16(info.minorVersion);
    w.u16(info.majorVersion);
    const std::size_t localizedLocator = w.size();
    w.locator(0, 0);
    w.guid(info.id);
    w.u16(info.width);
    w.u16(info.height);
    w.u8(info.transparentIndex);
    w.u32(styleFlags);
    w.u16(info.animationSetMajor);
    w.u16(info.animationSetMinor);
    if (const auto &v = info.voice) {
        w.guid(v->engine);
        w.guid(v->mode);
        w.u32(v->speed);
        w.u16(v->pitch);
        w.u8(v->hasExtra ? 1 : 0);
        if (v->hasExtra) {
            w.u16(v->languageId);
            w.string(v->dialect);
            w.u16(v->gender);
            w.u16(v->age);
            w.string(v->style);
        }
    }
    if (const auto &b = info.balloon) {
        w.u8(b->lines);
        w.u8(b->charsPerLine);
        w.u32(b->textColor);
        w.u32(b->fillColor);
        w.u32(b->borderColor);
        w.string(b->fontName);
        w.u32(static_cast<std::uint32_t>(b->fontHeight));
        w.u32(b->fontWeight);
        w.u8(b->italic ? 1 : 0);
        w.u8(b->unknown);
    }
    if (info.palette.size() > 256)
        throw FormatError("the palette has more than 256 colours");
    w.u32(256);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t c = i < info.palette.size() ? info.palette[i] : 0;
        w.u8(static_cast<std::uint8_t>(c));
        w.u8(static_cast<std::uint8_t>(c >> 8));
        w.u8(static_cast<std::uint8_t>(c >> 16));
        w.u8(0);
    }
    if (const auto &icon = info.icon) {
        w.u8(1);
        w.u32(static_cast<std::uint32_t>(icon->mask.size()));
        w.bytes(icon->mask);
        w.u32(static_cast<std::uint32_t>(icon->color.size()));
        w.bytes(icon->color);
    } else {
        w.u8(0);
    }
    w.u16(static_cast<std::uint16_t>(info.states.size()));
    for (const auto &s : info.states) {
        w.string(upperAscii(s.name));
        w.u16(static_cast<std::uint16_t>(s.animations.size()));
        for (const auto &a : s.animations)
            w.string(upperAscii(a));
    }
    const std::size_t localizedAt = w.size();
    w.u16(static_cast<std::uint16_t>(info.localized.size()));
    for (const auto &l : info.localized) {
        w.u16(l.languageId);
        w.string(l.name);
        w.string(l.description);
        w.string(l.extra);
    }
    const std::size_t end = w.size();
    if (end > 0xFFFFFFFFull)
        throw FormatError("the character is too large for the file format");
    w.patchLocator(localizedLocator, localizedAt, end - localizedAt);

    w.patchLocator(4, infoAt, end - infoAt);
    w.patchLocator(12, animList, imageList - animList);
    w.patchLocator(20, imageList, audioList - imageList);
    w.patchLocator(28, audioList, infoAt - audioList);
    return std::move(w.out);
}

void CharacterWriter::save(const std::filesystem::path &path) const
{
    const std::vector<std::uint8_t> bytes = write();
    std::filesystem::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw FormatError(path.string() + ": cannot be written");
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw FormatError(path.string() + ": cannot be written (" + ec.message() + ")");
    }
}

} // namespace parlova::acs
