#pragma once
// The program's folder: where the question bank, the tiles, the settings file
// and the bundled characters lie.

#include <QString>

namespace parlova {

// The folder of the running executable, unless a test set another.
QString programFolder();
void setProgramFolder(const QString &folder);  // empty: back to the executable's

// The question bank's password: PARLOVA_DB_PASSWORD if set, else store/password
// of talking-parlova.ini in the program's folder, else empty. Never logged.
// A settings file past kMaxSettingsBytes (user_settings.h) is not read.
QString storePassword();
// Why the program folder's settings file was not read (too large), or empty.
QString programSettingsProblem();

}  // namespace parlova
