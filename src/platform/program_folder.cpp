#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QSettings>

namespace parlova {

namespace {
QString &override_()
{
    static QString folder;
    return folder;
}
}  // namespace

QString programFolder()
{
    if (!override_().isEmpty())
        return override_();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString &folder)
{
    override_() = folder;
}

QString storePassword()
{
    if (qEnvironmentVariableIsSet("PARLOVA_DB_PASSWORD"))
        return qEnvironmentVariable("PARLOVA_DB_PASSWORD");
    const QSettings ini(programFolder() + QStringLiteral("/talking-parlova.ini"), QSettings::IniFormat);
    return ini.value(QStringLiteral("store/password")).toString();
}

}  // namespace parlova
