#include "file_safety.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace parlova::db {

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString inputWrittenOver(const QString &output, const QStringList &inputs)
{
    for (const QString &in : inputs)
        if (sameFile(output, in))
            return in;
    return {};
}

} // namespace parlova::db
