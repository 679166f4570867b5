#pragma once
// The user's folders (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME) moved into a temporary folder, one subfolder each, so that
// a test that starts the whole program touches none of the real user's files
// and can see everything the program writes there.

#include <QFile>
#include <QTemporaryDir>

namespace parlova::testing {

inline void useUserFoldersIn(const QTemporaryDir &home)
{
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qputenv(name, QFile::encodeName(home.filePath(QString::fromLatin1(name))));
}

} // namespace parlova::testing
