#pragma once
// The user's own settings: one file, $XDG_CONFIG_HOME/talking-parlova/settings.ini
// (usually ~/.config/...). Preferences, the last opened bank and the review
// settings all live there; the program folder is never written.

#include <QString>

namespace parlova {

QString userSettingsPath();

} // namespace parlova
