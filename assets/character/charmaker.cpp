// parlova-charmaker: draws Parla the parrot and writes the bundled
// character file.
//   parlova-charmaker OUT.acs [PREVIEW_DIR]
// With PREVIEW_DIR it also writes every frame there as PNG.

#include "parrot.h"

#include "character/acs/acs_palette.h"
#include "character/acs/acs_writer.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <map>

using namespace parlova;
using namespace parlova::charmaker;

namespace {

constexpr std::uint8_t Transparent = 255;

struct FrameSpec {
    FrameSpec(Pose p, std::uint16_t d, std::int16_t e = acs::Frame::ExitNone)
        : pose(p)
        , duration(d)
        , exit(e)
    {
    }
    Pose pose;
    std::uint16_t duration { 10 };
    std::int16_t exit { acs::Frame::ExitNone };
    std::vector<acs::Branch> branches;
    bool mouths { false };
    std::uint16_t audio { acs::Frame::NoAudio };
};

struct AnimationSpec {
    std::string name;
    acs::Transition transition { acs::Transition::None };
    std::vector<FrameSpec> frames;
};

// Mouth shapes as beak poses: closed, four widths, rounded medium, narrow.
Pose mouthPose(Pose p, int type)
{
    static const double open[acs::MouthTypeCount] = { 0, 7, 12, 18, 25, 15, 9 };
    static const double narrow[acs::MouthTypeCount] = { 0, 0, 0, 0, 0, 0.6, 1.0 };
    p.beakOpen = open[type];
    p.beakNarrow = narrow[type];
    return p;
}

// Pictures reduced to palette indices; alpha below one half is transparent
// (the dark outline keeps edges clean against any background).
class Painter {
public:
    void collect(const QImage &img)
    {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (qAlpha(p) >= 128)
                    colours_.push_back(unpremultiplied(p));
            }
    }
    void makePalette()
    {
        palette_ = acs::buildPalette(colours_, 255);
        colours_.clear();
        mapper_.emplace(palette_);
    }
    const std::vector<std::uint32_t> &palette() const { return palette_; }
    acs::IndexedImage index(const QImage &img)
    {
        acs::IndexedImage out;
        out.width = img.width();
        out.height = img.height();
        out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                out.pixels.push_back(qAlpha(p) >= 128 ? mapper_->index(unpremultiplied(p)) : Transparent);
            }
        return out;
    }

private:
    static std::uint32_t unpremultiplied(QRgb p) { return qUnpremultiply(p) & 0xFFFFFFu; }
    std::vector<std::uint32_t> colours_;
    std::vector<std::uint32_t> palette_;
    std::optional<acs::PaletteMapper> mapper_;
};

acs::IndexedImage crop(const acs::IndexedImage &img, QRect r)
{
    acs::IndexedImage out;
    out.width = r.width();
    out.height = r.height();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            out.pixels.push_back(img.at(x, y));
    return out;
}

acs::IndexedImage withHole(acs::IndexedImage img, QRect r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img.pixels[static_cast<std::size_t>(y) * img.width + x] = Transparent;
    return img;
}

// Adds each distinct picture once.
class ImageStore {
public:
    explicit ImageStore(acs::CharacterWriter &w)
        : w_(w)
    {
    }
    std::uint32_t add(const acs::IndexedImage &img)
    {
        const auto key = std::make_tuple(img.width, img.height, img.pixels);
        auto it = seen_.find(key);
        if (it != seen_.end())
            return it->second;
        const std::uint32_t i = w_.addImage(img);
        seen_.emplace(key, i);
        return i;
    }
    bool has(const acs::IndexedImage &img) const
    {
        return seen_.count(std::make_tuple(img.width, img.height, img.pixels)) != 0;
    }

private:
    acs::CharacterWriter &w_;
    std::map<std::tuple<int, int, std::vector<std::uint8_t>>, std::uint32_t> seen_;
};

// A short two-note chirp, 8-bit mono PCM at 22050 Hz.
std::vector<std::uint8_t> chirp()
{
    const int rate = 22050;
    std::vector<std::uint8_t> samples;
    double phase = 0;
    auto note = [&](double f0, double f1, double seconds) {
        const int n = static_cast<int>(seconds * rate);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double f = f0 + (f1 - f0) * t;
            phase += 2 * M_PI * f / rate;
            const double env = std::sin(M_PI * t);
            samples.push_back(static_cast<std::uint8_t>(128 + 70 * env * env * std::sin(phase)));
        }
    };
    note(2200, 3200, 0.09);
    note(3000, 2400, 0.05);
    note(2600, 3600, 0.11);
    std::vector<std::uint8_t> wav;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        wav.push_back(static_cast<std::uint8_t>(v));
        wav.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    put32(static_cast<std::uint32_t>(36 + samples.size()));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate);
    put16(1);
    put16(8);
    tag("data");
    put32(static_cast<std::uint32_t>(samples.size()));
    for (auto s : samples)
        wav.push_back(s);
    return wav;
}

std::vector<AnimationSpec> animations()
{
    const Pose rest;
    std::vector<AnimationSpec> out;

    out.push_back({ "RestPose", acs::Transition::None, { FrameSpec(rest, 10) } });
    out.back().frames[0].mouths = true;

    Pose speaking = rest;
    speaking.wing = 0.12;
    speaking.tail = -3;
    out.push_back({ "Speaking", acs::Transition::None, { FrameSpec(speaking, 10) } });
    out.back().frames[0].mouths = true;

    // Show: pops up from the feet, overshoots a little and settles.
    {
        AnimationSpec a { "Show", acs::Transition::None, {} };
        const double scales[] = { 0.15, 0.35, 0.6, 0.85, 1.08, 1.02, 0.97, 1.0 };
        for (std::size_t i = 0; i < std::size(scales); ++i) {
            Pose p = rest;
            p.scale = scales[i];
            p.wing = i < 5 ? 0.9 - 0.15 * i : 0.0;
            p.eyeOpen = i < 3 ? 0.3 : 1.0;
            a.frames.push_back({ p, 5 });
        }
        out.push_back(a);
    }
    // Hide: a little hop and shrinking away.
    {
        AnimationSpec a { "Hide", acs::Transition::None, {} };
        const double scales[] = { 1.0, 1.05, 0.9, 0.65, 0.4, 0.18 };
        for (std::size_t i = 0; i < std::size(scales); ++i) {
            Pose p = rest;
            p.scale = scales[i];
            p.wing = i >= 1 ? 0.6 + 0.1 * i : 0.0;
            p.eyeOpen = i >= 3 ? 0.2 : 1.0;
            a.frames.push_back({ p, 5 });
        }
        a.frames.push_back({ rest, 0, acs::Frame::ExitEnd }); // image-less end marker
        a.frames.back().pose.scale = -1;
        out.push_back(a);
    }
    // Greet: lifts a wing, waves twice with a chirp, and puts it back.
    {
        AnimationSpec a { "Greet", acs::Transition::ExitBranches, {} };
        auto wave = [&](double wing, double tilt, std::uint16_t d, std::int16_t exit) {
            Pose p = rest;
            p.wing = wing;
            p.headTilt = tilt;
            p.beakOpen = wing > 0.5 ? 8 : 0;
            p.lean = -2 * wing;
            a.frames.push_back({ p, d, exit });
        };
        wave(0.35, -3, 6, 6);
        wave(0.8, -6, 6, 6);
        a.frames.back().audio = 0;
        wave(1.0, -8, 10, 6);
        wave(0.75, -8, 10, 6);
        wave(1.0, -8, 10, 6);
        wave(0.75, -6, 10, 6);
        wave(0.35, -3, 6, acs::Frame::ExitNone);
        wave(0.0, 0, 10, acs::Frame::ExitEnd);
        out.push_back(a);
    }
    // Blink.
    {
        AnimationSpec a { "Blink", acs::Transition::None, {} };
        for (double e : { 0.45, 0.0, 0.45, 1.0 }) {
            Pose p = rest;
            p.eyeOpen = e;
            a.frames.push_back({ p, static_cast<std::uint16_t>(e == 0.0 ? 8 : 4) });
        }
        out.push_back(a);
    }
    // LookAround: looks left, then right, with a small turn of the head.
    {
        AnimationSpec a { "LookAround", acs::Transition::None, {} };
        auto look = [&](double x, double y, double tilt, std::uint16_t d) {
            Pose p = rest;
            p.look = QPointF(x, y);
            p.headTilt = tilt;
            a.frames.push_back({ p, d });
        };
        look(-0.5, 0, 2, 6);
        look(-1, 0.1, 4, 80);
        look(-0.3, 0, 1, 6);
        look(0.5, -0.2, -2, 6);
        look(1, -0.3, -4, 80);
        look(0.4, 0, -1, 6);
        look(0, 0, 0, 10);
        out.push_back(a);
    }
    // HeadTilt: a curious tilt with a blink in the middle.
    {
        AnimationSpec a { "HeadTilt", acs::Transition::None, {} };
        for (auto [tilt, eye, d] : { std::tuple { -6.0, 1.0, 6 }, { -12.0, 1.0, 60 }, { -12.0, 0.0, 6 },
                 { -12.0, 1.0, 50 }, { -6.0, 1.0, 6 }, { 0.0, 1.0, 10 } }) {
            Pose p = rest;
            p.headTilt = tilt;
            p.eyeOpen = eye;
            p.look = QPointF(0.3, -0.4);
            a.frames.push_back({ p, static_cast<std::uint16_t>(d) });
        }
        out.push_back(a);
    }
    // Doze: eyes close, head sinks, a long nap that loops until interrupted,
    // and a start back awake on the way out.
    {
        AnimationSpec a { "Doze", acs::Transition::ExitBranches, {} };
        auto doze = [&](double eye, double tilt, std::uint16_t d, std::int16_t exit) {
            Pose p = rest;
            p.eyeOpen = eye;
            p.headTilt = tilt;
            a.frames.push_back({ p, d, exit });
        };
        doze(0.5, 3, 20, 4);
        doze(0.15, 6, 20, 4);
        doze(0.0, 9, 150, 4);
        doze(0.0, 10, 150, 4);
        a.frames.back().branches = { { 2, 100 } }; // keep breathing slowly
        doze(1.0, 0, 10, acs::Frame::ExitEnd);
        out.push_back(a);
    }
    // Flap: wing beats for moving about the screen; loops.
    {
        AnimationSpec a { "Flap", acs::Transition::ExitBranches, {} };
        for (double w : { 0.3, 0.8, 1.0, 0.6 }) {
            Pose p = rest;
            p.wing = w;
            p.lean = 4;
            p.tail = 4;
            a.frames.push_back({ p, 5, 4 });
        }
        a.frames.back().branches = { { 0, 100 } };
        a.frames.push_back({ rest, 10, acs::Frame::ExitEnd });
        out.push_back(a);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fputs("usage: parlova-charmaker OUT.acs [PREVIEW_DIR]\n", stderr);
        return 1;
    }
    const std::vector<AnimationSpec> specs = animations();

    // Draw every picture first: the palette is fitted to all of them.
    Painter painter;
    std::map<const FrameSpec *, QImage> drawn;
    std::map<std::pair<const FrameSpec *, int>, QImage> mouths;
    for (const auto &a : specs)
        for (const auto &f : a.frames) {
            if (f.pose.scale <= 0)
                continue;
            drawn[&f] = drawParrot(f.pose);
            painter.collect(drawn[&f]);
            if (f.mouths)
                for (int t = 0; t < acs::MouthTypeCount; ++t) {
                    mouths[{ &f, t }] = drawParrot(mouthPose(f.pose, t));
                    painter.collect(mouths[{ &f, t }]);
                }
        }
    painter.makePalette();

    acs::CharacterWriter w;
    acs::CharacterInfo &ci = w.info;
    ci.id = acs::Guid { 0x5061726C, 0x6130, 0x4A2B, { 0x9C, 0x11, 0x50, 0x61, 0x72, 0x6C, 0x61, 0x31 } };
    ci.width = FrameSize;
    ci.height = FrameSize;
    ci.transparentIndex = Transparent;
    ci.style = acs::style::StandardAnimations | acs::style::SizeToText;
    ci.palette = painter.palette();
    ci.palette.resize(256, 0);
    ci.palette[Transparent] = 0xFF00FF;
    acs::VoiceInfo voice;
    voice.engine
        = acs::Guid { 0x5061726C, 0x6130, 0x4A2B, { 0x9C, 0x11, 0x65, 0x73, 0x70, 0x65, 0x61, 0x6B } };
    voice.mode = acs::Guid { 0x5061726C, 0x6130, 0x4A2B, { 0x9C, 0x11, 0x65, 0x73, 0x70, 0x65, 0x61, 0x01 } };
    voice.speed = 165;
    voice.pitch = 135;
    voice.hasExtra = true;
    voice.languageId = 0x0409;
    voice.gender = 1;
    voice.age = 30;
    voice.style = "Friendly";
    ci.voice = voice;
    acs::BalloonInfo balloon;
    balloon.lines = 2;
    balloon.charsPerLine = 28;
    balloon.fontName = "DejaVu Sans";
    ci.balloon = balloon;
    ci.localized = {
        { 0x0409, "Parla", "A friendly parrot who reads your questions aloud.", "" },
        { 0x0407, "Parla", "Ein freundlicher Papagei, der Ihnen die Fragen vorliest.", "" },
    };
    ci.states = {
        { "SHOWING", { "Show" } },
        { "HIDING", { "Hide" } },
        { "SPEAKING", { "Speaking" } },
        { "IDLINGLEVEL1", { "Blink", "LookAround" } },
        { "IDLINGLEVEL2", { "LookAround", "HeadTilt", "Blink" } },
        { "IDLINGLEVEL3", { "Doze" } },
        { "LISTENING", { "HeadTilt" } },
        { "HEARING", { "HeadTilt" } },
        { "GESTURINGLEFT", { "Greet" } },
        { "GESTURINGRIGHT", { "Greet" } },
        { "GESTURINGUP", { "Greet" } },
        { "GESTURINGDOWN", { "Greet" } },
        { "MOVINGLEFT", { "Flap" } },
        { "MOVINGRIGHT", { "Flap" } },
        { "MOVINGUP", { "Flap" } },
        { "MOVINGDOWN", { "Flap" } },
    };
    w.addSound(chirp());

    // Frames that keep the rest pose's body share it: they are stored as a
    // head patch over the body with a hole where the head goes, and the
    // mouth pictures replace that patch.
    const QRect head = headRect();
    ImageStore store(w);
    const acs::IndexedImage restPicture = painter.index(drawParrot(Pose {}));
    store.add(withHole(restPicture, head));
    const QPoint mc = mouthCentre();

    const QString previewDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!previewDir.isEmpty())
        QDir().mkpath(previewDir);

    for (const auto &spec : specs) {
        acs::Animation anim;
        anim.name = spec.name;
        anim.transition = spec.transition;
        for (std::size_t i = 0; i < spec.frames.size(); ++i) {
            const FrameSpec &fs = spec.frames[i];
            acs::Frame frame;
            frame.duration = fs.duration;
            frame.exitFrame = fs.exit;
            frame.branches = fs.branches;
            frame.audio = fs.audio;
            if (fs.pose.scale > 0) {
                const acs::IndexedImage picture = painter.index(drawn[&fs]);
                const acs::IndexedImage body = withHole(picture, head);
                if (fs.mouths || store.has(body)) {
                    frame.images.push_back({ store.add(crop(picture, head)),
                        static_cast<std::int16_t>(head.x()), static_cast<std::int16_t>(head.y()) });
                    frame.images.push_back({ store.add(body), 0, 0 });
                } else {
                    frame.images.push_back({ store.add(picture), 0, 0 });
                }
                if (!previewDir.isEmpty())
                    drawn[&fs].save(
                        QStringLiteral("%1/%2-%3.png").arg(previewDir).arg(spec.name.c_str()).arg(i));
            }
            if (fs.mouths)
                for (int t = 0; t < acs::MouthTypeCount; ++t) {
                    const acs::IndexedImage whole = painter.index(mouths[{ &fs, t }]);
                    // The mouth picture replaces the head patch only: nothing
                    // outside it may change.
                    const acs::IndexedImage a = withHole(whole, head);
                    const acs::IndexedImage b = withHole(painter.index(drawn[&fs]), head);
                    for (std::size_t k = 0; k < a.pixels.size(); ++k)
                        if (a.pixels[k] != b.pixels[k]) {
                            std::fprintf(stderr,
                                "parlova-charmaker: %s mouth %d changes pixel %zu,%zu outside the head "
                                "patch\n",
                                spec.name.c_str(), t, k % FrameSize, k / FrameSize);
                            return 1;
                        }
                    const acs::IndexedImage m = crop(whole, head);
                    frame.mouths.push_back(
                        { static_cast<acs::MouthType>(t), true, static_cast<std::uint16_t>(store.add(m)),
                            static_cast<std::int16_t>(head.x()), static_cast<std::int16_t>(head.y()),
                            static_cast<std::uint16_t>(mc.x()), static_cast<std::uint16_t>(mc.y()), {} });
                }
            anim.frames.push_back(std::move(frame));
        }
        w.addAnimation(std::move(anim));
    }
    try {
        w.save(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "parlova-charmaker: %s\n", e.what());
        return 1;
    }
    return 0;
}
