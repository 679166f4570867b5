/*
 * Opens, reads and writes encrypted question banks through SQLCipher. Opening checks the file
 * itself, then opens it read-only, keys it, and reads the schema and the bank's description under
 * a step budget and a memory ceiling. The connection is accepted only when the file's stamp is the
 * same before and after. readSection and readIdentities then read one section at a time under the
 * same limits and under size caps. writeBank validates all input first, writes the whole bank in
 * one transaction into a temporary file beside the target, then flushes it and renames it into
 * place; the connect string helpers parse and build the pwd part with brace quoting.
 */
#include "bank/question_bank.h"

#include "bank/bank_limits.h"
#include "bank/question_identity.h"
#include "platform/disk_flush.h"
#include "platform/errors.h"
#include "platform/program_folder.h"
#include "platform/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <QUuid>
#include <sqlcipher/sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace parlova {

namespace {

// Failures while writing a bank.
constexpr int kCannotWriteBank = 75;

// The plain SQLite header; an encrypted bank starts with random salt instead.
constexpr char kPlainHeader[] = "SQLite format 3";

QString nativePath(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

// Identifiers are quoted, with any quote doubled, though only listed table
// names ever reach here.
QByteArray quoteIdentifier(const QString &name)
{
    // Each quote is doubled inside the surrounding quotes, e.g. a"b becomes "a""b".
    QByteArray id = name.toUtf8();
    id.replace('"', "\"\"");
    return '"' + id + '"';
}

struct DbCloser {
    // Used by DbHandle, so a connection that was opened is closed on every early throw, even one
    // opened by a failed sqlite3_open_v2.
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

QString errorText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// An absolute path, so that SQLite never reads a name as a "file:" URI.
QByteArray sqlitePath(const QString &file)
{
    return QFile::encodeName(QFileInfo(file).absoluteFilePath());
}

QString missingPasswordCause()
{
    // When the program settings report a problem, it is given as the reason no password is set;
    // otherwise the cause says where a password can be set.
    const QString problem = programSettingsProblem();
    if (!problem.isEmpty())
        return QStringLiteral("no password is set: ") + problem;
    return QStringLiteral(
        "no password is set (store/password in talking-parlova.ini, or PARLOVA_DB_PASSWORD)");
}

} // namespace

const QStringList &sectionTables()
{
    static const QStringList tables { QStringLiteral("ParlovaA"), QStringLiteral("ParlovaB"),
        QStringLiteral("ParlovaC"), QStringLiteral("ParlovaD") };
    return tables;
}

QString sectionTable(const QString &name)
{
    // Matches letter case aside but returns the classic spelling; an unknown name gives an empty
    // string.
    for (const QString &t : sectionTables())
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

std::optional<QString> connectPassword(const QString &connect)
{
    const qsizetype n = connect.size();
    const auto partEnd = [&](qsizetype from) {
        const qsizetype semi = connect.indexOf(QLatin1Char(';'), from);
        return semi < 0 ? n : semi;
    };
    // Walks the key=value parts split by ';' and returns the value of the first pwd key, with the
    // key trimmed and compared letter case aside; std::nullopt when there is none. A value in
    // braces may hold ';', and }} stands for one '}': "Provider=x;pwd={a;b}}c}" gives a;b}c.
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && connect[j] != QLatin1Char('=') && connect[j] != QLatin1Char(';'))
            ++j;
        // A last part without '=' ends the scan.
        if (j == n)
            break;
        if (connect[j] == QLatin1Char(';')) { // a part without '=', such as "Access"
            i = j + 1;
            continue;
        }
        const QString key = connect.mid(i, j - i).trimmed();
        const qsizetype v = j + 1;
        qsizetype end = -1;
        QString value;
        if (v < n && connect[v] == QLatin1Char('{')) {
            qsizetype k = v + 1;
            while (k < n) {
                if (connect[k] == QLatin1Char('}')) {
                    if (k + 1 < n && connect[k + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        k += 2;
                        continue;
                    }
                    ++k;
                    // The closing brace counts only when the part ends right after it; otherwise
                    // end stays -1 and the whole part is taken as written, so pwd={ab}c gives
                    // {ab}c.
                    if (k == n || connect[k] == QLatin1Char(';'))
                        end = k;
                    break;
                }
                value += connect[k++];
            }
        }
        if (end < 0) { // plain value, or braces that do not close the part: taken as written
            end = partEnd(v);
            value = connect.mid(v, end - v);
        }
        if (key.compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0)
            return value;
        i = end + 1;
    }
    return std::nullopt;
}

QString connectString(const QString &password)
{
    // Braces are used only when a ';' would split the part or a leading '{' would be read as
    // quoting; e.g. a;b} becomes ;pwd={a;b}}}, which connectPassword reads back as a;b}.
    if (!password.contains(QLatin1Char(';')) && !password.startsWith(QLatin1Char('{')))
        return QStringLiteral(";pwd=") + password;
    QString braced = password;
    braced.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QStringLiteral(";pwd={") + braced + QLatin1Char('}');
}

QString bundledBankFile()
{
    return programFolder() + QStringLiteral("/Zentrademo.mdb");
}

QString bundledBankConnectString()
{
    return connectString(storePassword());
}

int keyBankConnection(sqlite3 *db, const QString &password)
{
    const QByteArray key = password.toUtf8();
    int rc = sqlite3_key(db, key.constData(), int(key.size()));
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            db, "PRAGMA cipher_compatibility = 3; PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    return rc;
}

QString cannotOpenMessage(const QString &file, const QString &cause)
{
    return QStringLiteral("Cannot open the question bank \"%1\": %2.").arg(nativePath(file), cause);
}

namespace {

QString fileStamp(const QString &file)
{
    // A missing file gives an empty stamp, which changedOnDisk always treats as a change.
    const QFileInfo fi(file);
    if (!fi.exists())
        return {};
    // The stamp combines size, modification, metadata-change and birth times, so a change in any
    // of them makes it differ.
    QString stamp = QStringLiteral("%1/%2/%3/%4")
                        .arg(fi.size())
                        .arg(fi.lastModified().toMSecsSinceEpoch())
                        .arg(fi.metadataChangeTime().toMSecsSinceEpoch())
                        .arg(fi.birthTime().toMSecsSinceEpoch());
#ifdef Q_OS_UNIX
    // A file renamed into place is another inode, even within a millisecond.
    struct stat st { };
    if (::stat(QFile::encodeName(file).constData(), &st) == 0)
        stamp += QStringLiteral("/%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#endif
    return stamp;
}

} // namespace

QuestionBank::QuestionBank(sqlite3 *db, QString file, QString stamp)
    : db_(db)
    , file_(std::move(file))
    , stamp_(std::move(stamp))
{
}

bool QuestionBank::changedOnDisk() const
{
    // An empty stamp always counts as changed; otherwise the file's stamp is taken again and
    // compared.
    return stamp_.isEmpty() || fileStamp(file_) != stamp_;
}

QuestionBank::~QuestionBank()
{
    // The connection handed to the constructor is closed here.
    sqlite3_close(db_);
}

void QuestionBank::fail(const QString &cause) const
{
    // Every failure after opening is reported as a failure to open the bank, under this file's
    // name.
    throw AppError(err::CannotOpenStore, cannotOpenMessage(file_, cause));
}

std::unique_ptr<QuestionBank> QuestionBank::open(const QString &file, const QString &password)
{
    return openFile(file, &password);
}

std::unique_ptr<QuestionBank> QuestionBank::openUnencrypted(const QString &file)
{
    return openFile(file, nullptr);
}

namespace {

// The cause of a failed read, for the codes a hostile or damaged file gives.
QString readFailure(sqlite3 *db)
{
    // The low byte of the extended code is the primary result code.
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("the file is damaged (%1)").arg(errorText(db));
    // An interrupted read is reported as the kQuerySteps step limit being reached.
    if (code == SQLITE_INTERRUPT)
        return QStringLiteral("reading takes more than %1 steps, the most one read may take")
            .arg(bank_limits::kQuerySteps);
    if (code == SQLITE_TOOBIG)
        return QStringLiteral("a value in it is longer than %1 bytes, far more than the %2 a field may hold")
            .arg(bank_limits::kEngineValueBytes)
            .arg(bank_limits::kFieldBytes);
    if (code == SQLITE_NOMEM)
        return QStringLiteral("reading it needs more than %1 MB of memory, the most one read may take")
            .arg(bank_limits::kReadMemoryBytes >> 20);
    return errorText(db);
}

// When set, it is called after each schema read and before the stamp is taken again; it is atomic,
// so another thread may set it while banks open.
std::atomic<void (*)(const QString &)> schemaReadHook { nullptr };

// Opens, keys and reads the schema and the bank's description, within the
// connection's limits, a step budget and a memory ceiling. Throws what
// `fail` throws.
DbHandle openConnection(const QString &file, const QString *password, BankInfo &described,
    const std::function<void(const QString &)> &fail)
{
    // The ceiling is held for the whole open, so the schema read and the metadata read both fall
    // under it.
    untrusted::MemoryCeiling ceiling(bank_limits::kReadMemoryBytes);
    sqlite3 *raw { nullptr };
    const int rc = sqlite3_open_v2(sqlitePath(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    DbHandle db(raw);
    // sqlite3_open_v2 may hand back a handle even when it fails; db already owns it, and its
    // message is used when there is one. fail must throw, since the code after it relies on that.
    if (rc != SQLITE_OK)
        fail(raw ? errorText(raw) : QStringLiteral("out of memory"));
    untrusted::limitConnection(db.get());
    if (password && keyBankConnection(db.get(), *password) != SQLITE_OK)
        fail(errorText(db.get()));

    // The key is only checked when the first page is read; the schema is
    // read here too, within the connection's limits.
    untrusted::StepBudget budget(db.get(), bank_limits::kQuerySteps);
    sqlite3_stmt *st { nullptr };
    // Counting sqlite_master reads the first page, which is where a wrong key first shows, as
    // SQLITE_NOTADB.
    int step = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    Statement probe(st);
    if (step == SQLITE_OK)
        step = sqlite3_step(st);
    if (step != SQLITE_ROW) {
        const int code = sqlite3_extended_errcode(db.get()) & 0xFF;
        if (code == SQLITE_NOTADB)
            fail(password ? QStringLiteral("wrong password or not a question bank")
                          : QStringLiteral("not a database file"));
        fail(readFailure(db.get()));
    }
    try {
        described = readBankInfo(db.get(), file);
    } catch (const BankInfoError &e) {
        // If the memory ceiling was reached, the cause is taken from the engine's error rather
        // than from the metadata fault it led to.
        fail(ceiling.reached() ? readFailure(db.get()) : e.cause);
    }
    return db;
}

} // namespace

void setBankSchemaReadHook(void (*hook)(const QString &file))
{
    schemaReadHook = hook;
}

std::unique_ptr<QuestionBank> QuestionBank::openFile(const QString &file, const QString *password)
{
    const auto fail
        = [&](const QString &cause) { throw AppError(err::CannotOpenStore, cannotOpenMessage(file, cause)); };
    // The checks on the path run before SQLite is touched, each with its own cause.
    if (file.isEmpty())
        fail(QStringLiteral("no file name is set"));
    const QFileInfo info(file);
    if (!info.exists())
        fail(QStringLiteral("file not found"));
    if (info.isDir())
        fail(QStringLiteral("it is a folder, not a file"));
    {
        QFile probe(file);
        if (!probe.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the file cannot be read (%1)").arg(probe.errorString()));
        if (probe.size() == 0)
            fail(QStringLiteral("the file is empty, not a question bank"));
        // The first 16 bytes are compared with the header string including its trailing NUL, 16
        // bytes in all. The check runs only when a password is expected.
        if (password && probe.read(16) == QByteArray(kPlainHeader, sizeof kPlainHeader))
            fail(QStringLiteral("it is a plain SQLite file, not an encrypted question bank"));
    }
    // An empty password is refused after the file checks, so a missing or unreadable file is
    // reported as such first.
    if (password && password->isEmpty())
        fail(missingPasswordCause());

    // The file's stamp (its inode included) is taken before opening and
    // compared once the schema is read: a bank renamed over this one while
    // it opened would otherwise be handed over as the file now at the path.
    constexpr int kAttempts = 3;
    // At most kAttempts opens. On a stamp mismatch, DbHandle closes the connection and the file is
    // opened again, and on the last attempt fail throws, so the loop only ever ends by returning
    // or throwing.
    for (int attempt = 1;; ++attempt) {
        const QString stamp = fileStamp(file);
        BankInfo described;
        DbHandle db = openConnection(file, password, described, fail);
        if (const auto hook = schemaReadHook.load())
            hook(file);
        if (fileStamp(file) == stamp) {
            // release() hands the connection to the bank, which closes it in its destructor.
            std::unique_ptr<QuestionBank> bank(new QuestionBank(db.release(), file, stamp));
            bank->info_ = std::move(described);
            return bank;
        }
        if (attempt == kAttempts)
            fail(QStringLiteral("the file changed each time it was opened (is another program writing it?)"));
    }
}

untrusted::TableKind QuestionBank::tableKind(const QString &table) const
{
    // Each call sets up its own ceiling and step budget on the open connection.
    untrusted::MemoryCeiling ceiling(bank_limits::kReadMemoryBytes);
    untrusted::StepBudget budget(db_, bank_limits::kQuerySteps);
    return untrusted::tableKind(db_, table, sectionColumns());
}

bool QuestionBank::hasTable(const QString &table) const
{
    return tableKind(table) == untrusted::TableKind::Table;
}

std::vector<QuestionRecord> QuestionBank::readSection(const QString &table) const
{
    using namespace bank_limits;
    // The section is looked up letter case aside; from here on the table name used is the one the
    // bank itself lists.
    const SectionInfo *section = info_.find(table);
    if (!section) {
        QStringList names;
        for (const SectionInfo &s : info_.sections)
            names << s.table;
        // The message lists at most eight section names, then ", ...".
        constexpr int kNamed = 8;
        const QString listed = names.size() <= kNamed
            ? names.join(u", ")
            : QStringList(names.mid(0, kNamed)).join(u", ") + QStringLiteral(", ...");
        fail(QStringLiteral("\"%1\" is not one of its sections (%2)").arg(table, listed));
    }
    const QString name = section->table;
    const untrusted::TableKind kind = tableKind(name);
    // For an unreadable table, the engine's failure is given beside the cause for its kind.
    if (kind == untrusted::TableKind::Unreadable)
        fail(QStringLiteral("%1 (%2)").arg(untrusted::notATableCause(kind, name), readFailure(db_)));
    if (kind != untrusted::TableKind::Table)
        fail(untrusted::notATableCause(kind, name, sectionColumns()));

    // The column names stay bare: SQLite reads an unknown "quoted" name as a
    // string literal, which would hide a missing column. One row past the
    // limit tells a section that is too long.
    const QByteArray sql = "SELECT ID, Question, Answer FROM " + quoteIdentifier(name) + " ORDER BY ID LIMIT "
        + QByteArray::number(kSectionRows + 1);
    untrusted::MemoryCeiling ceiling(kReadMemoryBytes);
    untrusted::StepBudget budget(db_, kQuerySteps);
    sqlite3_stmt *raw { nullptr };
    const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &raw, nullptr);
    Statement st(raw);
    const auto cannotRead = [&](const QString &cause) {
        fail(QStringLiteral("the table %1 cannot be read (%2)").arg(name, cause));
    };
    if (rc != SQLITE_OK)
        cannotRead(readFailure(db_));
    // Checked after preparing: the statement must read straight from the named table, so a view
    // standing in for a section is refused.
    if (!untrusted::readsStraightFrom(raw, name))
        fail(untrusted::notATableCause(untrusted::TableKind::View, name));

    static const char *const kFieldNames[] = { "ID", "question", "answer" };
    std::vector<QuestionRecord> rows;
    qint64 total = 0;
    const auto text = [&](int col) {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the count is that of the
        // text form; a NULL gives an empty string.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(raw, col));
        const qsizetype bytes = sqlite3_column_bytes(raw, col);
        // rows.size() + 1 is the number, counted from 1, of the record being read.
        if (bytes > kFieldBytes)
            fail(QStringLiteral("record %1 of %2: its %3 holds %4 bytes, more than the %5 a field may hold")
                     .arg(rows.size() + 1)
                     .arg(name, QLatin1String(kFieldNames[col]))
                     .arg(bytes)
                     .arg(kFieldBytes));
        total += bytes;
        return p ? QString::fromUtf8(p, bytes) : QString();
    };
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        // With LIMIT kSectionRows + 1, a row that arrives while kSectionRows are already held
        // means the section is too long.
        if (qsizetype(rows.size()) == kSectionRows)
            fail(QStringLiteral("the table %1 holds more than %2 questions, the most a section may hold")
                     .arg(name)
                     .arg(kSectionRows));
        QuestionRecord record { text(0), text(1), text(2) };
        // The running total already includes this row's three fields and is checked before the row
        // is kept.
        if (total > kSectionBytes)
            fail(QStringLiteral("the table %1 holds more than %2 bytes of text, the most a section may hold")
                     .arg(name)
                     .arg(kSectionBytes));
        rows.push_back(std::move(record));
    }
    if (step != SQLITE_DONE)
        cannotRead(readFailure(db_));
    // Identities are attached only when the bank lists them; otherwise each record's identity is
    // left as it was built.
    if (info_.listsQuestions)
        readIdentities(name, rows);
    return rows;
}

void QuestionBank::readIdentities(const QString &table, std::vector<QuestionRecord> &rows) const
{
    using namespace bank_limits;
    const QString &list = questionIdentityTable();
    // The section's rows by numeric ID (they come sorted; a crafted table
    // may not sort as numbers do, so they are sorted again, cheaply).
    std::vector<std::pair<qint64, std::size_t>> row;
    row.reserve(rows.size());
    // Rows whose ID is not a whole number can get no identity. E.g. IDs 10 and 3 sorted as text
    // come as (10,0),(3,1) and are sorted to (3,1),(10,0) for lower_bound.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        bool numeric = false;
        const qint64 id = rows[k].id.toLongLong(&numeric);
        if (numeric)
            row.emplace_back(id, k);
    }
    if (!std::is_sorted(row.begin(), row.end()))
        std::sort(row.begin(), row.end());
    // The table name is matched letter case aside, like the section lookup. LIMIT kSectionRows + 1
    // lets the loop tell when a list is too long.
    const QByteArray sql = "SELECT ID, Identity FROM " + quoteIdentifier(list)
        + " WHERE TableName = ?1 COLLATE NOCASE ORDER BY TableName, ID LIMIT " + QByteArray::number(kSectionRows + 1);
    untrusted::MemoryCeiling ceiling(kReadMemoryBytes);
    untrusted::StepBudget budget(db_, kQuerySteps);
    sqlite3_stmt *raw { nullptr };
    const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &raw, nullptr);
    Statement st(raw);
    const auto cannotRead = [&](const QString &cause) {
        fail(QStringLiteral("the identities of the questions of %1 cannot be read (%2)").arg(table, cause));
    };
    if (rc != SQLITE_OK)
        cannotRead(readFailure(db_));
    if (!untrusted::readsStraightFrom(raw, list))
        fail(untrusted::notATableCause(untrusted::TableKind::View, list));
    const QByteArray tableName = table.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the name, so the binding does not depend
    // on tableName's buffer.
    sqlite3_bind_text(raw, 1, tableName.constData(), int(tableName.size()), SQLITE_TRANSIENT);
    QSet<QString> seen;
    seen.reserve(qsizetype(rows.size()));
    int step;
    qsizetype listed = 0;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        if (++listed > kSectionRows)
            cannotRead(QStringLiteral("it lists more than %1 questions").arg(kSectionRows));
        // The ID's type and number first: reading a number as text converts it.
        const bool integer = sqlite3_column_type(raw, 0) == SQLITE_INTEGER;
        const qint64 number = sqlite3_column_int64(raw, 0);
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(raw, 1));
        const int bytes = sqlite3_column_bytes(raw, 1);
        // Text longer than kMaxQuestionIdentity bytes, or NULL, becomes an empty string, which
        // fails isQuestionIdentity below.
        const QString identity
            = bytes <= kMaxQuestionIdentity && p ? QString::fromUtf8(p, bytes) : QString();
        if (!isQuestionIdentity(identity)) {
            const auto *idText = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0));
            const QString id = idText ? QString::fromUtf8(idText, sqlite3_column_bytes(raw, 0)) : QString();
            fail(QStringLiteral("the identity listed for question %1 of %2 is not a question identity "
                                "(1 to %3 printable characters)")
                     .arg(id.left(20), table)
                     .arg(kMaxQuestionIdentity));
        }
        // An identity listed twice for the section fails the read, even when one of the two
        // matches no row.
        if (seen.contains(identity))
            fail(QStringLiteral("the identity \"%1\" is listed for two questions of %2").arg(identity, table));
        seen.insert(identity);
        // An identity for a question the section does not hold is left aside.
        const auto at = std::lower_bound(
            row.begin(), row.end(), number, [](const auto &r, qint64 n) { return r.first < n; });
        // Only an integer ID equal to a row's numeric ID attaches an identity; an ID stored as
        // text, such as '7', never does.
        if (integer && at != row.end() && at->first == number)
            rows[at->second].identity = identity;
    }
    if (step != SQLITE_DONE)
        cannotRead(readFailure(db_));
}

void writeBank(const QString &file, const QString &password, const std::vector<BankSection> &sections,
    const QString &identity, const std::function<bool()> &cancelled)
{
    const auto fail = [&](const QString &cause) {
        throw AppError(kCannotWriteBank,
            QStringLiteral("Cannot write the question bank \"%1\": %2.").arg(nativePath(file), cause));
    };
    // All input is checked before any file is created, so a refused bank leaves nothing behind.
    if (password.isEmpty())
        fail(missingPasswordCause());
    BankInfo info;
    // An empty identity gets a fresh one. Any other must parse as a UUID and is stored in QUuid's
    // lower-case form without braces, so braced or upper-case input is stored in one form.
    info.identity = identity.isEmpty() ? newBankIdentity() : identity;
    if (QUuid(info.identity).isNull())
        fail(QStringLiteral("the identity \"%1\" is not a UUID").arg(info.identity));
    info.identity = QUuid(info.identity).toString(QUuid::WithoutBraces);
    if (sections.size() > std::size_t(bank_limits::kMaxSections))
        fail(QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
    QStringList seen;
    for (const BankSection &s : sections) {
        if (!isSectionTableName(s.table))
            fail(QStringLiteral("\"%1\" is not a section table name (a letter, then letters, digits or _)")
                     .arg(s.table));
        // Duplicates are checked letter case aside.
        if (seen.contains(s.table, Qt::CaseInsensitive))
            fail(QStringLiteral("the section %1 is given twice").arg(s.table));
        seen << s.table;
        // A blank title falls back to defaultSectionTitle and an empty language to en; an empty
        // answer language stays empty, meaning the question's.
        SectionInfo section { s.table, s.title.trimmed().isEmpty() ? defaultSectionTitle(s.table) : s.title,
            s.language.isEmpty() ? QStringLiteral("en") : s.language, s.answerLanguage };
        if (section.title.size() > bank_limits::kMaxTitle)
            fail(QStringLiteral("the title of section %1 is longer than %2 characters")
                     .arg(s.table)
                     .arg(bank_limits::kMaxTitle));
        if (!isLanguageTag(section.language))
            fail(QStringLiteral("\"%1\" is not a language tag").arg(section.language));
        if (!section.answerLanguage.isEmpty() && !isLanguageTag(section.answerLanguage))
            fail(QStringLiteral("\"%1\" is not a language tag").arg(section.answerLanguage));
        info.sections.push_back(std::move(section));
    }
    // Each question's identity, when it has one, is given once in the bank.
    QSet<QString> identities;
    // Identities must be unique across the whole bank, not only within a section, matching the
    // unique index built below.
    for (const BankSection &s : sections)
        for (const BankQuestion &q : s.questions) {
            if (q.identity.isEmpty())
                continue;
            if (!isQuestionIdentity(q.identity))
                fail(QStringLiteral("%1, question %2: \"%3\" is not a question identity (1 to %4 printable "
                                    "characters)")
                         .arg(s.table)
                         .arg(q.id)
                         .arg(q.identity.left(bank_limits::kMaxQuestionIdentity + 1))
                         .arg(bank_limits::kMaxQuestionIdentity));
            if (identities.contains(q.identity))
                fail(QStringLiteral("%1, question %2: the identity \"%3\" is given to two questions")
                         .arg(s.table)
                         .arg(q.id)
                         .arg(q.identity));
            identities.insert(q.identity);
        }
    const auto writeIdentities = [&](sqlite3 *db) {
        // With no identity given, the identity table is not created at all.
        if (identities.isEmpty())
            return;
        const QByteArray list = quoteIdentifier(questionIdentityTable());
        // Kept in (TableName, ID) order, so a section's identities are read
        // in one sweep beside its rows; the index that keeps each identity
        // once is built after the rows, from a sort, rather than grown by
        // random inserts.
        const QByteArray create = "CREATE TABLE " + list
            + " (\"TableName\" TEXT NOT NULL COLLATE NOCASE, \"ID\" INTEGER NOT NULL, "
              "\"Identity\" TEXT NOT NULL, PRIMARY KEY (\"TableName\", \"ID\")) WITHOUT ROWID";
        if (sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(errorText(db));
        const QByteArray insert = "INSERT INTO " + list + " VALUES (?1, ?2, ?3)";
        sqlite3_stmt *raw { nullptr };
        if (sqlite3_prepare_v2(db, insert.constData(), int(insert.size()), &raw, nullptr) != SQLITE_OK)
            fail(errorText(db));
        Statement st(raw);
        for (const BankSection &s : sections) {
            const QByteArray table = s.table.toUtf8();
            for (const BankQuestion &q : s.questions) {
                if (q.identity.isEmpty())
                    continue;
                const QByteArray identity = q.identity.toUtf8();
                sqlite3_bind_text(raw, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(raw, 2, q.id);
                sqlite3_bind_text(raw, 3, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
                // A (TableName, ID) pair given twice fails here on the primary key.
                if (sqlite3_step(raw) != SQLITE_DONE)
                    fail(QStringLiteral("%1, question %2: %3").arg(s.table).arg(q.id).arg(errorText(db)));
                sqlite3_reset(raw);
            }
        }
        const QByteArray unique = "CREATE UNIQUE INDEX \"ParlovaQuestionIdentity\" ON " + list + " (\"Identity\")";
        if (sqlite3_exec(db, unique.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(errorText(db));
    };
    const QFileInfo target(file);
    // The folder's existence and the target's kind are checked before the temporary file is made
    // beside it.
    if (!target.absoluteDir().exists())
        fail(QStringLiteral("the folder \"%1\" does not exist").arg(nativePath(target.absolutePath())));
    if (target.isDir())
        fail(QStringLiteral("it is a folder"));

    // An empty file in the same folder, so that the rename below replaces the
    // bank in one step; SQLCipher fills it.
    QTemporaryFile temp(
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX.tmp"));
    // The file is closed at once because SQLite opens it again by name. QTemporaryFile still
    // removes it if this function leaves before setAutoRemove(false).
    if (!temp.open())
        fail(QStringLiteral("cannot create a temporary file beside it (%1)").arg(temp.errorString()));
    temp.close();
    const QString tempName = temp.fileName();
    // QTemporaryFile removes the file if we leave early; the journal is ours.
    struct JournalCleanup {
        QString path;
        // Runs on every exit, after a successful rename too.
        ~JournalCleanup() { QFile::remove(path); }
    } journal { tempName + QStringLiteral("-journal") };
    const temporary::RemoveOnSignal guard(tempName);

    {
        sqlite3 *raw { nullptr };
        const int rc
            = sqlite3_open_v2(sqlitePath(tempName).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK)
            fail(raw ? errorText(raw) : QStringLiteral("out of memory"));
        // exec throws through fail on any error; the uncommitted transaction then goes with the
        // connection, and the temporary file is removed.
        const auto exec = [&](const char *sql) {
            if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(errorText(db.get()));
        };
        if (keyBankConnection(db.get(), password) != SQLITE_OK)
            fail(errorText(db.get()));
        // The whole bank is written in one transaction: with SQLite's
        // default cache (2 MB) a large one spills pages to the file and
        // reads them back, each through the cipher, several times over.
        exec("PRAGMA cache_size = -65536");
        exec("BEGIN");
        for (const BankSection &s : sections) {
            const QByteArray id = quoteIdentifier(s.table);
            const QByteArray create = "CREATE TABLE " + id
                + " (\"ID\" INTEGER PRIMARY KEY, \"Question\" TEXT NOT NULL, "
                  "\"Answer\" TEXT NOT NULL)";
            exec(create.constData());
            const QByteArray insert
                = "INSERT INTO " + id + " (\"ID\", \"Question\", \"Answer\") VALUES (?1, ?2, ?3)";
            sqlite3_stmt *st { nullptr };
            if (sqlite3_prepare_v2(db.get(), insert.constData(), int(insert.size()), &st, nullptr)
                != SQLITE_OK)
                fail(errorText(db.get()));
            Statement stmt(st);
            for (const BankQuestion &q : s.questions) {
                // Cancellation is checked before each question; the throw drops the uncommitted
                // transaction and the temporary file with it.
                if (cancelled && cancelled())
                    throw AppError(err::Cancelled, QStringLiteral("The writing of \"%1\" was cancelled.").arg(nativePath(file)));
                const QByteArray question = q.question.toUtf8();
                const QByteArray answer = q.answer.toUtf8();
                // ID is the INTEGER PRIMARY KEY, so an ID repeated within a section fails the step
                // with SQLite's message.
                sqlite3_bind_int64(st, 1, q.id);
                sqlite3_bind_text(st, 2, question.constData(), int(question.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 3, answer.constData(), int(answer.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(st) != SQLITE_DONE)
                    fail(QStringLiteral("%1, question %2: %3")
                             .arg(s.table)
                             .arg(q.id)
                             .arg(errorText(db.get())));
                sqlite3_reset(st);
            }
        }
        // Metadata and identities are written in the same transaction as the rows, so the file
        // holds either all of them or none.
        if (writeBankInfo(db.get(), info) != SQLITE_OK)
            fail(errorText(db.get()));
        writeIdentities(db.get());
        exec("COMMIT");
        // The connection is released from db before it is closed, so a failed close is reported
        // and DbHandle does not close it again.
        if (sqlite3_close(db.release()) != SQLITE_OK)
            fail(QStringLiteral("the file could not be closed"));
    }

    // Keep the permissions of the bank being replaced; a new one is readable by all.
    const QFile::Permissions perms = target.exists()
        ? QFile::permissions(file)
        : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
            | QFile::ReadOther);
    // Permissions are set on the temporary file before the rename, so the bank appears at its path
    // with them already in place.
    QFile::setPermissions(tempName, perms);
    // The new file reaches the disk before its name does, and its name
    // before this returns: a power cut leaves the old bank or the new one.
    if (!flushToDisk(tempName))
        fail(QStringLiteral("the new file could not be flushed to the disk (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The rename stays within one folder, so it replaces the bank in one step.
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(file).constData()) != 0)
        fail(QStringLiteral("cannot rename the new file into place (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // After the rename the temporary name is gone; auto-removal is turned off so that
    // QTemporaryFile does not try to delete it.
    temp.setAutoRemove(false);
    // Flushing the folder makes the rename itself reach the disk; a failure here is reported even
    // though the new bank is already in place.
    if (!flushToDisk(target.absolutePath()))
        fail(QStringLiteral("the folder could not be flushed to the disk after the new file was renamed into "
                            "place (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace parlova
