#include "app/launch/windows_module.h"

#include "platform/crc32c.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <dlfcn.h>

namespace parlova {

namespace {

const QString kRepair = QStringLiteral(
    "Install Talking Parlova again to repair it (in a build folder, build it again: cmake --build)");

} // namespace

QString checkWindowsModule(const QString &path)
{
    const QString recordPath = path + QLatin1String(kWindowsModuleRecordSuffix);
    QFile record(recordPath);
    if (!record.open(QIODevice::ReadOnly))
        return QStringLiteral("the record of its size and checksum (\"%1\") is missing, so it cannot be checked. %2")
            .arg(recordPath, kRepair);
    const QList<QByteArray> fields = record.read(64).trimmed().split(' ');
    bool sizeOk = false;
    bool crcOk = false;
    const qint64 size = fields.value(0).toLongLong(&sizeOk);
    const quint32 crc = fields.value(1).toUInt(&crcOk, 16);
    if (fields.size() != 2 || !sizeOk || !crcOk)
        return QStringLiteral("the record of its size and checksum (\"%1\") is damaged. %2").arg(recordPath, kRepair);

    QFile module(path);
    if (!module.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read (%1)").arg(module.errorString());
    const QLocale c = QLocale::c();
    if (module.size() != size)
        return QStringLiteral("the file is damaged: it is %1 bytes long where the build made %2. %3")
            .arg(c.toString(module.size()), c.toString(size), kRepair);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 sum = 0;
    for (qint64 got; (got = module.read(block.data(), block.size())) > 0;)
        sum = crc32c(block.constData(), std::size_t(got), sum);
    if (sum != crc)
        return QStringLiteral("the file is damaged: its contents differ from what the build made (CRC-32C %1, "
                              "recorded %2). %3")
            .arg(sum, 8, 16, QLatin1Char('0'))
            .arg(crc, 8, 16, QLatin1Char('0'))
            .arg(kRepair);
    return {};
}

QString loadWindowsModule(const QString &path)
{
    const auto failed = [&path](const QString &cause) {
        return QStringLiteral("Cannot load the program's windows from \"%1\": %2.").arg(path, cause);
    };
    // dlopen() searches the library path for a bare name; the module is only
    // ever taken from the exact file named.
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return failed(QStringLiteral("the path is not absolute"));
    if (!file.exists())
        return failed(QStringLiteral("the file does not exist"));
    if (!file.isFile())
        return failed(QStringLiteral("it is not a file"));
    if (const QString damage = checkWindowsModule(path); !damage.isEmpty())
        return failed(damage);

    // The module's own symbols stay local, so nothing it holds can stand in
    // for the program's; what it uses of the program comes from the program.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *cause = dlerror();
        return failed(cause ? QString::fromLocal8Bit(cause) : QStringLiteral("unknown error"));
    }
    dlerror();
    auto entry = reinterpret_cast<WindowsModuleEntry>(dlsym(handle, kWindowsModuleEntry));
    if (!entry) {
        dlclose(handle);
        return failed(QStringLiteral("it is not a module of this program (no %1)").arg(QLatin1String(kWindowsModuleEntry)));
    }
    if (!entry(kWindowsModuleVersion)) {
        dlclose(handle);
        return failed(QStringLiteral("it belongs to another version of the program"));
    }
    // Never unloaded: its windows, types and resources are in use until exit.
    return {};
}

} // namespace parlova
