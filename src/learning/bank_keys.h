#pragma once
// The keys of a bank's questions (section, identity and place in the
// section), kept in the progress file beside the grades, so that a bank is
// not read and hashed again at every start of the program: at 100,000
// questions the bank's key derivation, decryption and hashing take about
// half a second, the kept keys a few milliseconds.
//
// An entry stands for one version of one bank file, told by a stamp: its
// size, modification and status-change times to the nanosecond, device and
// inode, and a hash of its first page (SQLite rewrites that page at every
// change of the file, and SQLCipher salts every new file afresh). Any other
// version reads the bank again and replaces the entry. The keys are only a
// faster way to what the bank holds: a damaged, foreign or oversized entry
// is read as no entry, and a failure to keep one costs nothing but time.
// At most kBankKeyFiles files are kept, the oldest entry going first.

#include "learning/review_session.h"

#include <QString>
#include <optional>
#include <vector>

namespace parlova::learning {

class ProgressStore;

// Bank files whose keys are kept.
inline constexpr int kBankKeyFiles = 8;
// The largest entry kept and read back: 800,000 questions (eight full
// sections of 100,000) at 41 bytes each (a derived identity is a UUID of 36
// characters), and their names. A larger bank is read afresh at every run.
inline constexpr qint64 kBankKeyBytes = 8 * 100'000 * 41 + 64 * 1024;

struct BankKeys {
    struct Section {
        QString table;
        std::vector<ReviewQuestion> questions; // without their texts
    };
    QString identity; // bankIdentity() of the file
    std::vector<Section> sections;

    bool operator==(const BankKeys &) const;
};

// The stamp of the file as it is now; empty when it cannot be read.
QString bankFileStamp(const QString &file);
// The kept keys of the file when they were kept for this stamp.
std::optional<BankKeys> loadBankKeys(const ProgressStore &store, const QString &file, const QString &stamp);
// Whether keys are kept for the stamp (without reading them).
bool hasBankKeys(const ProgressStore &store, const QString &file, const QString &stamp);
// Keeps the keys for the stamp, in a transaction of their own; nothing is
// kept when the progress file cannot take them.
void saveBankKeys(ProgressStore &store, const QString &file, const QString &stamp, const BankKeys &keys);

} // namespace parlova::learning
