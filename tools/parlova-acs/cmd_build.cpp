// parlova-acs build: a character from a JSON description and PNG pictures.
//
// {
//   "name": "Blocky", "description": "...", "language": 1033,
//   "width": 128, "height": 128, "guid": "{...}",
//   "voice": {"speed": 160, "pitch": 120, "gender": 2, "language": 1033, "age": 30, "style": "..."},
//   "balloon": {"lines": 2, "charsPerLine": 32, "font": "Sans", "fontHeight": -13},   (or false)
//   "images": {"id": "file.png", ...},          paths relative to the description
//   "sounds": {"id": "file.wav", ...},
//   "animations": [{"name": "RestPose", "transition": 2, "return": "",
//       "frames": [{"duration": 10, "images": [{"image": "id", "x": 0, "y": 0}],
//                   "sound": "id", "exit": -1, "branches": [{"frame": 0, "percent": 50}],
//                   "mouths": [{"type": 0, "image": "id", "x": 0, "y": 0, "replace": true}]}]}],
//   "states": {"Showing": ["Show"], ...}
// }
//
// The palette is made from the colours of all pictures (at most 255; index
// 255 is transparent); pixels less than half opaque are transparent.

#include "commands.h"

#include "character/acs/acs_palette.h"
#include "character/acs/acs_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <map>

namespace parlova::acstool {

namespace {

constexpr std::uint8_t Transparent = 255;

int intOf(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble())
        throw ToolError(std::string("\"") + key + "\" must be a number");
    return v.toInt();
}

std::string textOf(const QJsonObject &o, const char *key, const char *fallback = "")
{
    return o.value(QLatin1String(key)).toString(QString::fromUtf8(fallback)).toStdString();
}

acs::Guid guidOf(const QString &text)
{
    const QUuid u(text);
    if (u.isNull())
        throw ToolError("\"guid\" is not a GUID: " + text.toStdString());
    acs::Guid g;
    g.data1 = u.data1;
    g.data2 = u.data2;
    g.data3 = u.data3;
    std::copy(std::begin(u.data4), std::end(u.data4), g.data4);
    return g;
}

} // namespace

int runBuild(const QStringList &args)
{
    QFile specFile(args[0]);
    if (!specFile.open(QIODevice::ReadOnly))
        throw ToolError(args[0].toStdString() + ": cannot be read");
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(specFile.readAll(), &perr);
    if (!doc.isObject())
        throw ToolError(
            args[0].toStdString() + ": not a JSON object (" + perr.errorString().toStdString() + ")");
    const QJsonObject spec = doc.object();
    const QDir base = QFileInfo(args[0]).absoluteDir();

    acs::CharacterWriter w;
    acs::CharacterInfo &ci = w.info;
    ci.width = static_cast<std::uint16_t>(intOf(spec, "width", 0));
    ci.height = static_cast<std::uint16_t>(intOf(spec, "height", 0));
    ci.transparentIndex = Transparent;
    ci.id = guidOf(spec.value("guid").toString(QUuid::createUuid().toString()));
    ci.style = acs::style::StandardAnimations;
    ci.localized.push_back({ static_cast<std::uint16_t>(intOf(spec, "language", 0x0409)),
        textOf(spec, "name"), textOf(spec, "description"), textOf(spec, "extra") });
    if (spec.contains("voice")) {
        const QJsonObject v = spec["voice"].toObject();
        acs::VoiceInfo voice;
        voice.speed = v.contains("speed") ? static_cast<std::uint32_t>(intOf(v, "speed", 0))
                                          : acs::VoiceInfo::DefaultSpeed;
        voice.pitch = static_cast<std::uint16_t>(intOf(v, "pitch", acs::VoiceInfo::DefaultPitch));
        voice.hasExtra = true;
        voice.languageId = static_cast<std::uint16_t>(intOf(v, "language", 0x0409));
        voice.gender = static_cast<std::uint16_t>(intOf(v, "gender", 0));
        voice.age = static_cast<std::uint16_t>(intOf(v, "age", 30));
        voice.style = textOf(v, "style");
        ci.voice = voice;
    }
    if (spec.value("balloon") != QJsonValue(false)) {
        const QJsonObject b = spec["balloon"].toObject();
        acs::BalloonInfo balloon;
        balloon.lines = static_cast<std::uint8_t>(intOf(b, "lines", 2));
        balloon.charsPerLine = static_cast<std::uint8_t>(intOf(b, "charsPerLine", 32));
        balloon.fontName = textOf(b, "font", "Sans Serif");
        balloon.fontHeight = intOf(b, "fontHeight", -13);
        ci.balloon = balloon;
    }

    // Pictures: read them all, make one palette, then map each.
    const QJsonObject imageFiles = spec["images"].toObject();
    std::map<QString, QImage> pictures;
    std::vector<std::uint32_t> colours;
    for (auto it = imageFiles.begin(); it != imageFiles.end(); ++it) {
        const QString path = base.filePath(it.value().toString());
        QImage img(path);
        if (img.isNull())
            throw ToolError(path.toStdString() + ": not a readable picture");
        img = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) >= 128)
                    colours.push_back(img.pixel(x, y) & 0xFFFFFFu);
        pictures.emplace(it.key(), std::move(img));
    }
    ci.palette = acs::buildPalette(colours, 255);
    ci.palette.resize(256, 0);
    ci.palette[Transparent] = 0xFF00FF;
    std::vector<std::uint32_t> opaque(ci.palette.begin(), ci.palette.begin() + Transparent);
    acs::PaletteMapper mapper(opaque);
    std::map<QString, std::uint32_t> imageIndex;
    for (const auto &[id, img] : pictures) {
        acs::IndexedImage indexed;
        indexed.width = img.width();
        indexed.height = img.height();
        indexed.pixels.reserve(static_cast<std::size_t>(img.width()) * img.height());
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                indexed.pixels.push_back(qAlpha(p) >= 128 ? mapper.index(p) : Transparent);
            }
        imageIndex[id] = w.addImage(indexed);
    }
    auto imageOf = [&](const QJsonValue &v) {
        auto it = imageIndex.find(v.toString());
        if (it == imageIndex.end())
            throw ToolError("no image \"" + v.toString().toStdString() + "\" in \"images\"");
        return it->second;
    };

    std::map<QString, std::uint16_t> soundIndex;
    const QJsonObject soundFiles = spec["sounds"].toObject();
    for (auto it = soundFiles.begin(); it != soundFiles.end(); ++it) {
        QFile f(base.filePath(it.value().toString()));
        if (!f.open(QIODevice::ReadOnly))
            throw ToolError(f.fileName().toStdString() + ": cannot be read");
        const QByteArray wav = f.readAll();
        if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
            throw ToolError(f.fileName().toStdString() + ": not a WAVE file");
        soundIndex[it.key()] = w.addSound(std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }

    for (const QJsonValue &av : spec["animations"].toArray()) {
        const QJsonObject a = av.toObject();
        acs::Animation anim;
        anim.name = textOf(a, "name");
        anim.transition = static_cast<acs::Transition>(std::clamp(intOf(a, "transition", 2), 0, 2));
        anim.returnAnimation = textOf(a, "return");
        for (const QJsonValue &fv : a["frames"].toArray()) {
            const QJsonObject fo = fv.toObject();
            acs::Frame frame;
            frame.duration = static_cast<std::uint16_t>(intOf(fo, "duration", 10));
            frame.exitFrame = static_cast<std::int16_t>(intOf(fo, "exit", -1));
            for (const QJsonValue &iv : fo["images"].toArray()) {
                const QJsonObject io = iv.toObject();
                frame.images.push_back({ imageOf(io["image"]), static_cast<std::int16_t>(intOf(io, "x", 0)),
                    static_cast<std::int16_t>(intOf(io, "y", 0)) });
            }
            if (fo.contains("sound")) {
                auto it = soundIndex.find(fo["sound"].toString());
                if (it == soundIndex.end())
                    throw ToolError(
                        "no sound \"" + fo["sound"].toString().toStdString() + "\" in \"sounds\"");
                frame.audio = it->second;
            }
            for (const QJsonValue &bv : fo["branches"].toArray()) {
                const QJsonObject bo = bv.toObject();
                frame.branches.push_back({ static_cast<std::uint16_t>(intOf(bo, "frame", 0)),
                    static_cast<std::uint16_t>(intOf(bo, "percent", 100)) });
            }
            for (const QJsonValue &mv : fo["mouths"].toArray()) {
                const QJsonObject mo = mv.toObject();
                acs::MouthOverlay m;
                m.type = static_cast<acs::MouthType>(intOf(mo, "type", 0));
                m.replace = mo.value("replace").toBool(false);
                m.image = static_cast<std::uint16_t>(imageOf(mo["image"]));
                m.x = static_cast<std::int16_t>(intOf(mo, "x", 0));
                m.y = static_cast<std::int16_t>(intOf(mo, "y", 0));
                m.mouthX = static_cast<std::uint16_t>(intOf(mo, "centreX", 0));
                m.mouthY = static_cast<std::uint16_t>(intOf(mo, "centreY", 0));
                frame.mouths.push_back(m);
            }
            anim.frames.push_back(std::move(frame));
        }
        w.addAnimation(std::move(anim));
    }

    const QJsonObject states = spec["states"].toObject();
    for (auto it = states.begin(); it != states.end(); ++it) {
        acs::State s;
        s.name = it.key().toStdString();
        for (const QJsonValue &n : it.value().toArray())
            s.animations.push_back(n.toString().toStdString());
        ci.states.push_back(std::move(s));
    }
    w.save(args[1].toStdString());
    return 0;
}

} // namespace parlova::acstool
