#pragma once
// The question bank file: an encrypted SQLCipher database with one table per
// section, each with the fields ID, Question and Answer, and a small
// description of its sections (bank_sections.h). Classic banks hold
// "ParlovaA" to "ParlovaD" and no description. This is the one place that
// talks to SQLCipher; the cursor and parlova-db go through it.
//
// Table names come only from the fixed list below or from the bank's own
// checked section list, and go into SQL quoted as identifiers; nothing typed
// by a user ever becomes SQL. The password goes only to sqlite3_key and
// never into a message.

#include "quiz/store/bank_sections.h"
#include "quiz/store/question_record.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace parlova {

// The section tables of a classic bank, in order.
const QStringList &sectionTables();
// The listed table that `name` names (letter case aside), or an empty string.
QString sectionTable(const QString &name);

// The password in a connect string such as ";pwd=secret". Parts are split at
// ';', keys compare without regard to case, and a value in braces ("{a;b}",
// with "}}" for a '}') may hold ';'. The first pwd wins; nullopt when none.
std::optional<QString> connectPassword(const QString &connect);
// The connect string for a password, braced when it would not read back.
QString connectString(const QString &password);

// The program's own bank: "Zentrademo.mdb" in the program's folder, and the
// connect string with the password from the settings (see storePassword()).
QString storeDatabaseName();
QString storeConnectString();

class QuestionBank {
public:
    // Opens an existing bank read-only. Never creates or changes a file.
    // Throws AppError(err::CannotOpenStore) that names the file and the cause.
    static std::unique_ptr<QuestionBank> open(const QString &file, const QString &password);
    ~QuestionBank();
    QuestionBank(const QuestionBank &) = delete;
    QuestionBank &operator=(const QuestionBank &) = delete;

    const QString &file() const { return file_; }
    // Whether the file at the bank's path is no longer the one opened (it was
    // replaced, changed or removed since).
    bool changedOnDisk() const;
    // Whether the bank holds the table (one of sectionTables()).
    bool hasTable(const QString &table) const;
    // The bank's identity and sections, read when it was opened.
    const BankInfo &info() const { return info_; }
    // Every row of a section table in ID order. NULL fields read as empty
    // text, an ID that is not a number as it is stored. Throws
    // AppError(err::CannotOpenStore) naming the file, the table and the cause.
    std::vector<QuestionRecord> readSection(const QString &table) const;

private:
    QuestionBank(sqlite3 *db, QString file);
    [[noreturn]] void fail(const QString &cause) const;

    sqlite3 *db_ { nullptr };
    QString file_;
    QString stamp_; // size and times of the file when opened
    BankInfo info_;
};

struct BankQuestion {
    qint64 id { 0 };
    QString question;
    QString answer;
};

struct BankSection {
    QString table; // see isSectionTableName()
    std::vector<BankQuestion> questions;
    QString title {}; // empty: defaultSectionTitle(table)
    QString language {}; // empty: "en"
};

// Writes a complete new bank to `file`: first into a temporary file in the
// same folder, then renamed into place, so a failure leaves any existing file
// as it was. The bank describes its sections in the order given, under
// `identity` (a new one when empty). Throws AppError naming the file and the
// cause.
void writeBank(const QString &file, const QString &password, const std::vector<BankSection> &sections,
    const QString &identity = {});

// Keys a raw SQLCipher connection as every bank is keyed: the password, and
// cipher settings pinned to SQLCipher 3's (releases whose defaults differ
// still read the file; those without the pragma ignore it) with 4096-byte
// pages, which read a large section about three times faster than the
// default 1024. With the sqlcipher shell: PRAGMA key = '...';
// PRAGMA cipher_page_size = 4096; then any query. Returns an SQLite code.
int keyBankConnection(sqlite3 *db, const QString &password);

// "Cannot open the question bank "<file>": <cause>."
QString cannotOpenMessage(const QString &file, const QString &cause);

} // namespace parlova
