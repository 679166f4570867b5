#include "platform/system_dir.h"

#include "platform/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstring>

namespace parlova {

namespace {

std::function<QString()> &provider_()
{
    static std::function<QString()> provider;
    return provider;
}

QString realSystemDirectory()
{
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs) {
        if (QFileInfo(dir + QStringLiteral("/msagent/chars")).isDir())
            return QDir::cleanPath(dir);
    }
    return programFolder();
}

}  // namespace

void setSystemDirectoryForTesting(std::function<QString()> provider)
{
    provider_() = std::move(provider);
}

unsigned GetWindowsDirectoryA(char *buffer, unsigned size)
{
    const QString dir = provider_() ? provider_()() : realSystemDirectory();
    const QByteArray bytes = dir.toLocal8Bit();
    if (bytes.isEmpty())
        return 0;
    const auto length = static_cast<unsigned>(bytes.size());
    if (buffer == nullptr || length + 1 > size)
        return length + 1;
    std::memcpy(buffer, bytes.constData(), length);
    buffer[length] = '\0';
    return length;
}

}  // namespace parlova
