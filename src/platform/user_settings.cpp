#include "platform/user_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace parlova {

QString userSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("talking-parlova/settings.ini"));
}

} // namespace parlova
