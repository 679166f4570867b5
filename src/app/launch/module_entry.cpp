// The entry of the windows module (see windows_module.h).

#include "app/application.h"
#include "app/launch/windows_module.h"
#include "bank/bank_prefetch.h"

#include <QCoreApplication>

#include <cstring>

extern "C" __attribute__((visibility("default"))) bool parlova_windows_start(const char *programVersion)
{
    if (!programVersion || std::strcmp(programVersion, parlova::kWindowsModuleVersion) != 0)
        return false;
    parlova::registerWindows();
    parlova::startBankPrefetch();
    // An opening still running at the end is waited for and dropped before
    // the program's objects go.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { parlova::bankPrefetch::discard(); });
    return true;
}
