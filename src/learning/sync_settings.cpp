/*
 * Reads and writes group "sync" of the user's settings file: the chosen progress folder, and a
 * device identity stored together with the identity of the machine it was made on. Each function
 * opens its own QSettings on userSettingsPath(), so nothing is held between calls.
 * deviceIdentity() returns the stored identity only when it is still valid for this machine;
 * otherwise it makes, stores and returns a new one.
 */
#include "learning/sync_settings.h"

#include "learning/journal_format.h"
#include "platform/user_settings.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QSysInfo>

namespace parlova::learning {

namespace {

const QString kFolderKey = QStringLiteral("sync/folder");
const QString kDeviceKey = QStringLiteral("sync/device");
const QString kMachineKey = QStringLiteral("sync/machine");

QString machineIdentity()
{
    // /etc/machine-id and the like; empty where the system has none.
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

} // namespace

QString progressFolder()
{
    const QSettings ini(userSettingsPath(), QSettings::IniFormat);
    return ini.value(kFolderKey).toString();
}

void setProgressFolder(const QString &folder)
{
    QSettings ini(userSettingsPath(), QSettings::IniFormat);
    // Removing the key rather than storing an empty value makes progressFolder() read back an
    // empty string, the same as when no folder was ever chosen.
    if (folder.isEmpty())
        ini.remove(kFolderKey);
    else
        ini.setValue(kFolderKey, folder);
}

QString deviceIdentity()
{
    QSettings ini(userSettingsPath(), QSettings::IniFormat);
    const QString device = ini.value(kDeviceKey).toString();
    const QString machine = machineIdentity();
    // The stored identity is kept only when the journal format accepts it, it has exactly 16
    // characters and the machine stored with it matches this one, so settings copied from another
    // machine fail the last test.
    if (journal::isDeviceIdentity(device.toStdString()) && device.size() == 16
        && ini.value(kMachineKey).toString() == machine)
        return device;
    QString made;
    QRandomGenerator *random = QRandomGenerator::system();
    // Two 32-bit random draws, each written as 8 lowercase hex digits padded with zeros (0x1a2b
    // gives "00001a2b"), make the 16 digits.
    for (int i = 0; i < 2; ++i)
        made += QStringLiteral("%1").arg(random->generate(), 8, 16, QLatin1Char('0'));
    ini.setValue(kDeviceKey, made);
    ini.setValue(kMachineKey, machine);
    // Writes both keys to the file at once rather than when ini is destroyed.
    ini.sync();
    return made;
}

} // namespace parlova::learning
