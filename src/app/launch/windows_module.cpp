#include "app/launch/windows_module.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace parlova {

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
