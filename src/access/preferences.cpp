/*
 * Stores the screen-reader choice as one boolean in the user's INI settings, opening a fresh
 * QSettings object for each read and each write.
 */
#include "access/preferences.h"

#include "platform/user_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace parlova::access {

namespace {

const char kKey[] = "access/screenReaderSpeaks";

QSettings userSettings()
{
    return QSettings(userSettingsPath(), QSettings::IniFormat);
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
    // Writes through at once, so the next read, with its own QSettings, sees the new value.
    settings.sync();
}

} // namespace parlova::access
