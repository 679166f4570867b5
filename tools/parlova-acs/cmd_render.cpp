#include "commands.h"

#include "character/acs/acs_file.h"

#include <QFileInfo>
#include <QImage>

namespace parlova::acstool {

int runRender(const QStringList &args)
{
    const acs::CharacterFile f = acs::CharacterFile::load(args[0].toStdString());
    const std::string name = args[1].toStdString();
    const acs::Animation *anim = f.findAnimation(name);
    if (!anim)
        throw ToolError("no animation \"" + name + "\" in " + args[0].toStdString());
    bool ok = false;
    const int frame = args[2].toInt(&ok);
    if (!ok || frame < 0 || static_cast<std::size_t>(frame) >= anim->frames.size())
        throw ToolError("animation \"" + anim->name + "\" has no frame " + args[2].toStdString() + " (it has "
            + std::to_string(anim->frames.size()) + ")");
    std::optional<acs::MouthType> mouth;
    if (args.size() > 4) {
        const int m = args[4].toInt(&ok);
        if (!ok || m < 0 || m >= acs::MouthTypeCount)
            throw ToolError("mouth type must be 0-6");
        mouth = static_cast<acs::MouthType>(m);
    }
    const acs::RgbaImage rgba = f.composeFrame(*anim, static_cast<std::size_t>(frame), mouth);
    QImage img(rgba.width, rgba.height, QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height; ++y)
        std::copy_n(rgba.pixels.data() + static_cast<std::size_t>(y) * rgba.width, rgba.width,
            reinterpret_cast<std::uint32_t *>(img.scanLine(y)));
    if (!img.save(args[3], "PNG"))
        throw ToolError(args[3].toStdString() + ": cannot be written");
    return 0;
}

} // namespace parlova::acstool
