#include "platform/program_folder.h"

#include "platform/user_settings.h"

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
    const QString file = programFolder() + QStringLiteral("/talking-parlova.ini");
    if (!settingsFileReadable(file))
        return {};
    const QSettings ini(file, QSettings::IniFormat);
    return ini.value(QStringLiteral("store/password")).toString();
}

QString programSettingsProblem()
{
    QString problem;
    settingsFileReadable(programFolder() + QStringLiteral("/talking-parlova.ini"), &problem);
    return problem;
}

}  // namespace parlova
