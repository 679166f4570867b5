#pragma once
// The user's own settings: one file, $XDG_CONFIG_HOME/talking-parlova/settings.ini
// (usually ~/.config/...). Preferences, the last opened bank and the review
// settings all live there; the program folder is never written.

#include <QString>

namespace parlova {

QString userSettingsPath();

// The most a settings file may hold. Ours are a few hundred bytes; a file
// of megabytes is not settings, and reading one (every part of the program
// reads the file again) took a 200 MB file 14 s and 800 MB at Yes.
inline constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// Sets the user's settings file aside when it is larger than
// kMaxSettingsBytes: renamed to "settings.ini.too-large" beside it (an
// older one of that name goes), so that the program starts with its default
// settings and the file is kept for the user. Returns the message for the
// user, empty when nothing was set aside. Call at start, before anything
// reads the settings.
QString setAsideOversizedSettings();

// Whether a settings file is small enough to read; when not, `problem` says
// so, naming the file (for the program folder's settings, which are never
// renamed).
bool settingsFileReadable(const QString &file, QString *problem = nullptr);

} // namespace parlova
