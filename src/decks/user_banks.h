#pragma once
// Where a user's own banks live, and which bank the program opens.
//
// Imported banks go into $XDG_DATA_HOME/talking-parlova/; the last bank the
// user opened is remembered in $XDG_CONFIG_HOME/talking-parlova/
// settings.ini (key banks/last, see platform/user_settings.h) and opened at the next start. The
// bundled bank in the program folder is the default and is never written,
// nor remembered (so a moved program folder still finds its own).

#include "bank/bank_sections.h"

#include <QString>
#include <QStringList>

namespace parlova::decks {

// The folder for imported banks (created on demand by newImportedBankPath).
QString userBankFolder();
// The user's settings file.
QString userSettingsFile();

// The bank to open at start: the remembered one when it still exists,
// otherwise `bundled`.
QString startBank(const QString &bundled);
// Remembers `bank` as the one to open next time; the bundled bank (or an
// empty name) clears the memory.
void rememberBank(const QString &bank, const QString &bundled);

// A new file name in userBankFolder() for a bank imported from `source`:
// the source's base name, made safe, with a number added when taken.
// Creates the folder; empty when it cannot be created.
QString newImportedBankPath(const QString &source);

// The banks in userBankFolder(), where an earlier import of a deck is
// looked for when a newer version of it is imported.
QStringList importedBanks();

// One of the classic four (ParlovaA..ParlovaD) under its classic title. A
// bank of only these keeps the quiz window as it always was: each Section
// button stands for its own table, the go-to list holds 40 numbers and the
// timer starts again after question 40.
bool isClassicSection(const SectionInfo &section);
// What the user reads for a section: "Section A" for the classic four with
// their classic titles, otherwise the title itself.
QString sectionCaption(const SectionInfo &section);
// What the character says when a section opens: "Section (A)" for the
// classic four, otherwise the title.
QString sectionAnnouncement(const SectionInfo &section);

// The identity of a bank: the UUID its metadata holds, or for a bank from
// before named sections one made from its absolute path. Opens the bank
// read-only; throws AppError like QuestionBank::open.
QString bankIdentity(const QString &bank, const QString &password);

} // namespace parlova::decks
