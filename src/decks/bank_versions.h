#pragma once
// A bank kept in a synced folder and changed on two computers at once: the
// synchronising engine keeps both versions, the one that won under the
// bank's own name and the other as a conflict copy beside it
// ("Deutsch.sync-conflict-20261214-004321-6X3MUNA.mdb" from Syncthing,
// "Deutsch (conflicted copy 2026-12-14 004321).mdb" from Nextcloud and
// ownCloud, "Deutsch (Anna's conflicted copy 2026-12-14).mdb" from
// Dropbox). Before such a bank opens, the learner is shown every version
// (when it changed, how many questions it holds) and asked which to keep.
// The one kept takes the bank's name; every other is renamed beside it to
// "Deutsch (not kept 2026-12-14 004321).mdb", so nothing is lost and the
// question is not asked again. "Decide Later" changes nothing.

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

namespace parlova::decks {

// Whether `name` is an engine's conflict copy of the file named `bankName`
// (both file names, without folders).
bool isConflictCopyOf(const QString &name, const QString &bankName);
// The conflict copies beside `bank`, by name.
QStringList conflictCopiesOf(const QString &bank);

struct BankVersion {
    QString file;
    QDateTime changed;
    int questions { -1 }; // -1: the version cannot be read (error says why)
    QString error;
};
// What the learner is shown of a version; opens it read-only with password.
BankVersion describeBankVersion(const QString &file, const QString &password);

// The name a version that is not kept takes beside the bank (a number
// added while the name is taken).
QString notKeptName(const QString &bank, const QDateTime &changed);

// Asks which version of `bank` to keep when conflict copies lie beside it
// and does what the learner chose. Returns false only when renaming failed
// (the learner was told why; the files are as they were or as far as the
// renames went, each version whole under some name).
bool settleBankVersions(QWidget *parent, const QString &bank, const QString &password);

} // namespace parlova::decks
