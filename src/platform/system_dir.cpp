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

unsigned readSystemDirectory(char *buffer, unsigned size)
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

QString systemDirectory()
{
    constexpr unsigned kBufferSize = 145;
    QByteArray buffer(kBufferSize, '\0');
    unsigned length = readSystemDirectory(buffer.data(), kBufferSize);
    // A longer path does not fit: the call gives the size it needs, and it is
    // read again into a buffer of that size.
    if (length >= kBufferSize) {
        buffer = QByteArray(int(length) + 1, '\0');
        length = readSystemDirectory(buffer.data(), unsigned(buffer.size()));
        if (length >= unsigned(buffer.size()))
            length = 0;
    }
    QString dir = QString::fromLocal8Bit(buffer.left(int(length)));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char(kPathSeparator)))
        dir += QLatin1Char(kPathSeparator);
    return dir;
}

}  // namespace parlova
