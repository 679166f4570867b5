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
//
// A bank is read as data from a stranger: only real tables (no views, no
// virtual tables, triggers never run), within the limits of bank_limits.h,
// each refused with a message naming the file, the cause and the limit.

#include "bank/bank_sections.h"
#include "bank/question_record.h"
#include "bank/untrusted_sqlite.h"

#include <QString>
#include <QStringList>
#include <functional>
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
QString bundledBankFile();
QString bundledBankConnectString();

class QuestionBank {
public:
    // Opens an existing bank read-only. Never creates or changes a file. A
    // file replaced while it opens is opened again, so the bank is always
    // the file its stamp describes. Throws AppError(err::CannotOpenStore)
    // that names the file and the cause.
    static std::unique_ptr<QuestionBank> open(const QString &file, const QString &password);
    // The same reading rules on a plain (unencrypted) SQLite file, for the
    // fuzzer and tests, which cannot make encrypted pages worth reading out of
    // random bytes. The program itself never opens a plain file.
    static std::unique_ptr<QuestionBank> openUnencrypted(const QString &file);
    ~QuestionBank();
    QuestionBank(const QuestionBank &) = delete;
    QuestionBank &operator=(const QuestionBank &) = delete;

    const QString &file() const { return file_; }
    // Whether the file at the bank's path is no longer the one opened (it was
    // replaced, changed or removed since).
    bool changedOnDisk() const;
    // Whether the bank holds the table (one of sectionTables()) as a real
    // table: a view or virtual table of that name is not one.
    bool hasTable(const QString &table) const;
    // The bank's identity and sections, read when it was opened.
    const BankInfo &info() const { return info_; }
    // What the name stands for in the bank (see untrusted::tableKind).
    untrusted::TableKind tableKind(const QString &table) const;
    // Every row of a section table in ID order. NULL fields read as empty
    // text, an ID that is not a number as it is stored. Each carries the
    // identity the bank lists for it, or none. Throws
    // AppError(err::CannotOpenStore) naming the file, the table and the
    // cause: no such real table, a damaged file, or a limit of
    // bank_limits.h passed (a field, the rows or bytes of the section, the
    // steps of the query).
    std::vector<QuestionRecord> readSection(const QString &table) const;

private:
    QuestionBank(sqlite3 *db, QString file, QString stamp);
    static std::unique_ptr<QuestionBank> openFile(const QString &file, const QString *password);
    [[noreturn]] void fail(const QString &cause) const;
    // Sets the identity of each row the bank lists one for.
    void readIdentities(const QString &table, std::vector<QuestionRecord> &rows) const;

    sqlite3 *db_ { nullptr };
    QString file_;
    QString stamp_; // size, times and inode of the file, taken before it was opened
    BankInfo info_;
};

struct BankQuestion {
    qint64 id { 0 };
    QString question;
    QString answer;
    QString identity {}; // empty: the bank lists none for it (see question_identity.h)
};

struct BankSection {
    QString table; // see isSectionTableName()
    std::vector<BankQuestion> questions;
    QString title {}; // empty: defaultSectionTitle(table)
    QString language {}; // of the questions; empty: "en"
    QString answerLanguage {}; // of the answers; empty: as the questions
};

// Writes a complete new bank to `file`: first into a temporary file in the
// same folder, then renamed into place, so a failure leaves any existing file
// as it was. The bank describes its sections in the order given, under
// `identity` (a new one when empty), with the identities its questions
// carry (each a question identity given once in the bank; questions without
// one are not listed). Throws AppError naming the file and the cause.
// The new file and its folder are flushed to the disk around the rename, so
// a crash or power cut at any moment leaves the old bank or the new one,
// whole. The temporary file (and its "-journal") is removed on every way out,
// a signal handled by temporary::cleanUpOnSignals included. `cancelled`, when
// set, is asked between questions; true stops the writing (AppError with
// err::Cancelled) and leaves nothing.
void writeBank(const QString &file, const QString &password, const std::vector<BankSection> &sections,
    const QString &identity = {}, const std::function<bool()> &cancelled = {});

// Keys a raw SQLCipher connection as every bank is keyed: the password, and
// cipher settings pinned to SQLCipher 3's (releases whose defaults differ
// still read the file; those without the pragma ignore it) with 4096-byte
// pages, which read a large section about three times faster than the
// default 1024. With the sqlcipher shell: PRAGMA key = '...';
// PRAGMA cipher_page_size = 4096; then any query. Returns an SQLite code.
int keyBankConnection(sqlite3 *db, const QString &password);

// "Cannot open the question bank "<file>": <cause>."
QString cannotOpenMessage(const QString &file, const QString &cause);

// For tests: called on the opening thread once a bank's schema and
// description are read, before the file's stamp is checked again; nullptr
// for none. A test replaces the file here to see it reopened.
void setBankSchemaReadHook(void (*hook)(const QString &file));

} // namespace parlova
