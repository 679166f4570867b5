#include "commands.h"

#include "character/acs/acs_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace parlova::acstool {

int runInfo(const QStringList &args)
{
    const acs::CharacterFile f = acs::CharacterFile::load(args[0].toStdString());
    const acs::CharacterInfo &ci = f.info();
    QJsonObject o;
    o["name"] = QString::fromStdString(ci.name());
    if (const auto *l = ci.localizedFor(0x0409))
        o["description"] = QString::fromStdString(l->description);
    o["guid"] = QString::fromStdString(ci.id.toString());
    o["width"] = ci.width;
    o["height"] = ci.height;
    o["transparentIndex"] = ci.transparentIndex;
    o["style"] = QString("0x%1").arg(ci.style, 8, 16, QLatin1Char('0'));
    o["animations"] = static_cast<int>(f.animations().size());
    o["images"] = static_cast<int>(f.imageCount());
    o["sounds"] = static_cast<int>(f.soundCount());
    o["paletteColors"] = static_cast<int>(ci.palette.size());
    QJsonObject states;
    for (const auto &s : ci.states) {
        QJsonArray names;
        for (const auto &a : s.animations)
            names.append(QString::fromStdString(a));
        states[QString::fromStdString(s.name)] = names;
    }
    o["states"] = states;
    QJsonArray animationNames;
    for (const auto &a : f.animations())
        animationNames.append(QString::fromStdString(a.name));
    o["animationNames"] = animationNames;
    if (ci.voice) {
        QJsonObject v;
        if (ci.voice->speed != acs::VoiceInfo::DefaultSpeed)
            v["speed"] = static_cast<qint64>(ci.voice->speed);
        if (ci.voice->pitch != acs::VoiceInfo::DefaultPitch)
            v["pitch"] = ci.voice->pitch;
        if (ci.voice->hasExtra) {
            v["gender"] = ci.voice->gender;
            v["language"] = ci.voice->languageId;
            v["age"] = ci.voice->age;
            if (!ci.voice->style.empty())
                v["style"] = QString::fromStdString(ci.voice->style);
        }
        o["voice"] = v;
    }
    if (ci.balloon)
        o["balloonStyle"] = static_cast<qint64>(ci.balloonStyleWord());
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}

} // namespace parlova::acstool
