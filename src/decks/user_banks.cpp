/*
 * Finds the user's bank folder and settings file, names new imported banks and picks the bank to
 * open at start. startBank and rememberBank share the kLastBank key: rememberBank stores an
 * absolute path, or removes the key for the bundled or an empty bank, and startBank reads it back.
 * newImportedBankPath and importedBanks both work inside userBankFolder(). The caption and
 * announcement helpers add the "Section" wording only when isClassicSection accepts the section.
 */
#include "decks/user_banks.h"

#include "bank/question_bank.h"
#include "platform/user_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace parlova::decks {

namespace {

const QString kLastBank = QStringLiteral("banks/last");

bool sameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

bool isClassicSection(const SectionInfo &section)
{
    return sectionTables().contains(section.table) && section.title == defaultSectionTitle(section.table);
}

QString userBankFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/talking-parlova");
}

QString userSettingsFile()
{
    return userSettingsPath();
}

QString startBank(const QString &bundled)
{
    const QSettings settings(userSettingsFile(), QSettings::IniFormat);
    const QString last = settings.value(kLastBank).toString();
    // A remembered path that is empty or no longer names a file falls back to the bundled bank, so
    // a deleted or moved bank is not an error.
    return !last.isEmpty() && QFileInfo(last).isFile() ? last : bundled;
}

void rememberBank(const QString &bank, const QString &bundled)
{
    QSettings settings(userSettingsFile(), QSettings::IniFormat);
    // The comparison uses absolute paths, so a relative and an absolute name of the bundled bank
    // both clear the memory.
    if (bank.isEmpty() || sameFile(bank, bundled))
        settings.remove(kLastBank);
    else
        settings.setValue(kLastBank, QFileInfo(bank).absoluteFilePath());
}

QString newImportedBankPath(const QString &source)
{
    const QString folder = userBankFolder();
    if (!QDir().mkpath(folder))
        return {};
    QString base = QFileInfo(source).completeBaseName();
    // Letters of any script stay; what a file name should not hold goes.
    static const QRegularExpression unsafe(QStringLiteral("[\\x00-\\x1F/\\\\:*?\"<>|]+"));
    // Each run of unwanted characters becomes one underscore: a base name "a:?b" becomes "a_b".
    base.replace(unsafe, QStringLiteral("_"));
    base = base.trimmed().left(80);
    // A name that comes out empty, or that would start with a dot, gets "bank" in front: ".x"
    // becomes "bank.x".
    if (base.isEmpty() || base.startsWith(u'.'))
        base.prepend(QStringLiteral("bank"));
    QString candidate = folder + u'/' + base + QStringLiteral(".mdb");
    // Numbering starts at 2: when "Deck.mdb" exists, "Deck (2).mdb" is tried, then "Deck (3).mdb",
    // until a free name is found.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + u'/' + base + QStringLiteral(" (%1).mdb").arg(n);
    return candidate;
}

QStringList importedBanks()
{
    const QDir folder(userBankFolder());
    QStringList out;
    for (const QString &name :
        folder.entryList({ QStringLiteral("*.mdb") }, QDir::Files | QDir::Readable, QDir::Name))
        out << folder.filePath(name);
    return out;
}

QString sectionCaption(const SectionInfo &section)
{
    return isClassicSection(section) ? QStringLiteral("Section ") + section.title : section.title;
}

QString sectionAnnouncement(const SectionInfo &section)
{
    return isClassicSection(section) ? QStringLiteral("Section (") + section.title + u')' : section.title;
}

QString bankIdentity(const QString &bank, const QString &password)
{
    return QuestionBank::open(bank, password)->info().identity;
}

} // namespace parlova::decks
