#include "access/preferences.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace parlova::access {

namespace {

const char kKey[] = "access/screenReaderSpeaks";

QSettings userSettings()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QSettings(QDir(config).filePath(QStringLiteral("talking-parlova/settings.ini")), QSettings::IniFormat);
}

} // namespace

bool screenReaderSpeaks()
{
    return userSettings().value(QLatin1String(kKey), false).toBool();
}

void setScreenReaderSpeaks(bool on)
{
    QSettings settings = userSettings();
    settings.setValue(QLatin1String(kKey), on);
    settings.sync();
}

} // namespace parlova::access
