#include "platform/user_settings.h"

#include "platform/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace parlova {

namespace {

// Where this run keeps its settings instead, when an oversized file could
// not be set aside.
QString &stand_in()
{
    static QString path;
    return path;
}

QString usualSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("talking-parlova/settings.ini"));
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

} // namespace

QString userSettingsPath()
{
    return stand_in().isEmpty() ? usualSettingsPath() : stand_in();
}

bool settingsFileReadable(const QString &file, QString *problem)
{
    const QFileInfo info(file);
    if (!info.exists() || info.size() <= kMaxSettingsBytes)
        return true;
    if (problem)
        *problem = QStringLiteral("The settings file \"%1\" is %2, far larger than settings ever are (at most %3), so "
                                  "it was not read.")
                       .arg(QDir::toNativeSeparators(file), sizeText(info.size()), sizeText(kMaxSettingsBytes));
    return false;
}

QString setAsideOversizedSettings()
{
    const QString file = usualSettingsPath();
    QString problem;
    if (settingsFileReadable(file, &problem))
        return {};
    const QString aside = file + QStringLiteral(".too-large");
    QFile::remove(aside);
    if (!QFile::rename(file, aside)) {
        // Kept out of the way all the same: this run's settings live in its
        // private folder and go with it.
        const QString folder = temporary::runFolder();
        if (!folder.isEmpty())
            stand_in() = folder + QStringLiteral("/settings.ini");
        return problem
            + QStringLiteral(" It could not be set aside either, so this run starts with the default settings and "
                             "keeps none of its changes; move the file away to keep them again.");
    }
    return problem
        + QStringLiteral(" It is kept as \"%1\", and the program starts with its default settings.")
              .arg(QDir::toNativeSeparators(aside));
}

} // namespace parlova
