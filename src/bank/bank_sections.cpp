/*
 * Reads and writes the description a bank keeps of itself: an identity and an ordered list of
 * section tables, each with a title and a question language and, optionally, an answer language.
 * readBankInfo falls back to four fixed sections when neither metadata table exists. Otherwise it
 * insists that every table it reads is a real table. It checks each listed row and throws
 * BankInfoError with a short cause on the first one that fails. writeBankInfo creates the two
 * metadata tables and fills them in list order, returning an SQLite result code instead of
 * throwing.
 */
#include "bank/bank_sections.h"

#include "bank/untrusted_sqlite.h"

#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <sqlcipher/sqlite3.h>

#include <memory>

namespace parlova {

namespace {

const QString kInfoTable = QStringLiteral("ParlovaBank");
const QString kSectionsTable = QStringLiteral("ParlovaSections");
const QString kQuestionsTable = QStringLiteral("ParlovaQuestions");

struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Ids made from a bank's path live in their own namespace, so they never
// meet the random ones.
const QUuid kPathNamespace(QStringLiteral("6f1c2d9e-7a4b-4c3e-9f0a-51d2b8e4a7c3"));

// A NULL column gives a null QString. The length comes from sqlite3_column_bytes, so the UTF-8 is
// read by its stored byte count and not up to the first zero byte.
QString columnText(sqlite3_stmt *st, int col)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, col)) : QString();
}

[[noreturn]] void fail(const QString &cause)
{
    throw BankInfoError { cause };
}

[[noreturn]] void unreadable(sqlite3 *db)
{
    // Masking the extended code keeps its primary part, so variants such as a corrupt-index code
    // still count as SQLITE_CORRUPT and are reported as a damaged file.
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    const QString why = QString::fromUtf8(sqlite3_errmsg(db));
    fail(QStringLiteral("its section list cannot be read (%1)")
             .arg(code == SQLITE_CORRUPT || code == SQLITE_NOTADB
                     ? QStringLiteral("the file is damaged (%1)").arg(why)
                     : why));
}

// A read of one of the metadata tables, checked as SQLite compiled it.
Statement prepare(sqlite3 *db, const QByteArray &sql, const QString &table)
{
    sqlite3_stmt *raw { nullptr };
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        unreadable(db);
    // The statement is owned before the table check, so it is finalized when fail() throws.
    Statement st(raw);
    if (!untrusted::readsStraightFrom(raw, table))
        fail(QStringLiteral("%1 is not a table (only tables are read)").arg(table));
    return st;
}

// Only real tables are read: a view could compute anything, a virtual
// table run a module's code.
void requireTable(sqlite3 *db, const QString &name, const QStringList &columns)
{
    const untrusted::TableKind kind = untrusted::tableKind(db, name, columns);
    if (kind != untrusted::TableKind::Table)
        fail(untrusted::notATableCause(kind, name, columns));
}

} // namespace

const QStringList &sectionColumns()
{
    static const QStringList columns { QStringLiteral("ID"), QStringLiteral("Question"), QStringLiteral("Answer") };
    return columns;
}

// Matching ignores case. The pointer points into sections and stays valid only while that list is
// not changed.
const SectionInfo *BankInfo::find(const QString &table) const
{
    for (const SectionInfo &s : sections)
        if (s.table.compare(table, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

} // namespace

// The checks on a bank's names are written out rather than as regular
// expressions: the bank is read while the terms window is up, and a pattern
// would bring half a megabyte of the regular expression engine into memory
// for a few short checks.
bool isSectionTableName(const QString &name)
{
    // For example, "Verbs_2" passes. "2Verbs", "sqlite_stat1" and any case of the three metadata
    // names are refused.
    if (name.isEmpty() || name.size() > bank_limits::kMaxTableName || !isAsciiLetter(name.front()))
        return false;
    if (!std::all_of(name.begin(), name.end(), [](QChar c) { return isAsciiLetterOrDigit(c) || c == u'_'; }))
        return false;
    if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    return name.compare(kInfoTable, Qt::CaseInsensitive) != 0
        && name.compare(kSectionsTable, Qt::CaseInsensitive) != 0
        && name.compare(kQuestionsTable, Qt::CaseInsensitive) != 0;
}

bool isLanguageTag(const QString &tag)
{
    // A language of two or three letters, then subtags of one to eight
    // letters or digits, each after a hyphen.
    if (tag.size() > bank_limits::kMaxLanguageTag)
        return false;
    // An empty tag splits into one empty part, which the two-to-three-letter rule then refuses.
    // "pt-BR" passes, while "en-" fails on its empty subtag. The length check above bounds the
    // split.
    const QStringList parts = tag.split(u'-');
    const QString &language = parts.front();
    if (language.size() < 2 || language.size() > 3
        || !std::all_of(language.begin(), language.end(), isAsciiLetter))
        return false;
    return std::all_of(parts.begin() + 1, parts.end(), [](const QString &subtag) {
        return !subtag.isEmpty() && subtag.size() <= 8
            && std::all_of(subtag.begin(), subtag.end(), isAsciiLetterOrDigit);
    });
}

QString languagePairText(const QString &question, const QString &answer)
{
    // ("de", "") and ("de", "de") both give "de", while ("de", "en") gives "de/en".
    // parseLanguagePair reads this form back.
    return answer.isEmpty() || answer == question ? question : question + u'/' + answer;
}

bool parseLanguagePair(const QString &text, QString *question, QString *answer)
{
    // Only the first slash divides the text, so "de/en/fr" leaves "en/fr" as the answer, which
    // fails the tag check. On failure neither output is written.
    const qsizetype slash = text.indexOf(u'/');
    const QString q = slash < 0 ? text : text.left(slash);
    const QString a = slash < 0 ? QString() : text.mid(slash + 1);
    if (!isLanguageTag(q) || (slash >= 0 && !isLanguageTag(a)))
        return false;
    *question = q;
    *answer = a == q ? QString() : a;
    return true;
}

QString defaultSectionTitle(const QString &table)
{
    // ParlovaA to ParlovaD are titled by their letter.
    const QLatin1String classic("Parlova");
    // "ParlovaB" gives "B". "ParlovaE" and "parlovaA" keep their whole name, because the prefix
    // match is case-sensitive.
    if (table.size() == classic.size() + 1 && table.startsWith(classic) && table.back() >= u'A'
        && table.back() <= u'D')
        return table.right(1);
    return table;
}

BankInfo classicBankInfo(const QString &file)
{
    BankInfo info;
    // The same absolute path always yields the same identity, so the identity of a classic bank
    // changes if its file is moved.
    info.identity = QUuid::createUuidV5(kPathNamespace, QFileInfo(file).absoluteFilePath())
                        .toString(QUuid::WithoutBraces);
    for (const char *t : { "ParlovaA", "ParlovaB", "ParlovaC", "ParlovaD" }) {
        const QString table = QString::fromLatin1(t);
        info.sections.push_back({ table, defaultSectionTitle(table), QStringLiteral("en") });
    }
    return info;
}

BankInfo readBankInfo(sqlite3 *db, const QString &file)
{
    // The fallback applies only when both tables are missing. If one exists without the other,
    // requireTable fails on the missing one.
    if (untrusted::tableKind(db, kInfoTable) == untrusted::TableKind::Missing
        && untrusted::tableKind(db, kSectionsTable) == untrusted::TableKind::Missing)
        return classicBankInfo(file);
    requireTable(db, kInfoTable, { QStringLiteral("Key"), QStringLiteral("Value") });
    requireTable(db, kSectionsTable,
        { QStringLiteral("Position"), QStringLiteral("TableName"), QStringLiteral("Title"),
            QStringLiteral("Language") });

    BankInfo info;
    info.described = true;
    {
        // With no identity row the identity stays empty, which QUuid reads as null, so the bank is
        // refused. A braced UUID is accepted and stored without braces.
        Statement st = prepare(db, "SELECT Value FROM \"ParlovaBank\" WHERE Key = 'identity'", kInfoTable);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            info.identity = columnText(st.get(), 0);
        else if (rc != SQLITE_DONE)
            unreadable(db);
        const QUuid id(info.identity);
        if (id.isNull())
            fail(QStringLiteral("its identity is missing or not a UUID"));
        info.identity = id.toString(QUuid::WithoutBraces);
    }

    // Banks written before answers had a language of their own lack the column.
    const bool answerLanguages
        = untrusted::isRealTable(db, kSectionsTable, { QStringLiteral("AnswerLanguage") });
    // Asking for one row beyond the maximum is enough to detect an over-long list without reading
    // the whole table.
    Statement st = prepare(db,
        QByteArray("SELECT TableName, Title, Language") + (answerLanguages ? ", AnswerLanguage" : "")
            + " FROM \"ParlovaSections\" ORDER BY Position LIMIT "
            + QByteArray::number(bank_limits::kMaxSections + 1),
        kSectionsTable);
    QSet<QString> seen;
    int step;
    while ((step = sqlite3_step(st.get())) == SQLITE_ROW) {
        // The count is checked before the row is added, so the extra row itself fails the bank.
        if (int(info.sections.size()) == bank_limits::kMaxSections)
            fail(QStringLiteral("it lists more than %1 sections").arg(bank_limits::kMaxSections));
        SectionInfo s { columnText(st.get(), 0), columnText(st.get(), 1), columnText(st.get(), 2),
            answerLanguages ? columnText(st.get(), 3) : QString() };
        if (!isSectionTableName(s.table))
            fail(QStringLiteral("its section list names \"%1\", which is not a section table name")
                     .arg(s.table.left(bank_limits::kMaxTableName)));
        // Lower-casing makes "Verbs" and "VERBS" duplicates, which matches the NOCASE uniqueness
        // that writeBankInfo declares.
        if (seen.contains(s.table.toLower()))
            fail(QStringLiteral("its section list names %1 twice").arg(s.table));
        seen.insert(s.table.toLower());
        if (s.title.size() > bank_limits::kMaxTitle)
            fail(QStringLiteral("the title of section %1 is longer than %2 characters")
                     .arg(s.table)
                     .arg(bank_limits::kMaxTitle));
        // A blank or all-whitespace title shows the table name instead.
        if (s.title.trimmed().isEmpty())
            s.title = s.table;
        if (!isLanguageTag(s.language))
            fail(QStringLiteral("the language of section %1 is not a language tag").arg(s.table));
        if (!s.answerLanguage.isEmpty() && !isLanguageTag(s.answerLanguage))
            fail(QStringLiteral("the language of the answers of section %1 is not a language tag")
                     .arg(s.table));
        // An answer language equal to the question language is cleared, so an empty value always
        // means "same as the question".
        if (s.answerLanguage == s.language)
            s.answerLanguage.clear();
        // Each listed section must exist as a real table with ID, Question and Answer.
        requireTable(db, s.table, sectionColumns());
        info.sections.push_back(std::move(s));
    }
    if (step != SQLITE_DONE)
        unreadable(db);
    // The question identity table is optional, but when it exists it must be a real table with its
    // three columns.
    if (untrusted::tableKind(db, kQuestionsTable) != untrusted::TableKind::Missing) {
        requireTable(db, kQuestionsTable,
            { QStringLiteral("TableName"), QStringLiteral("ID"), QStringLiteral("Identity") });
        info.listsQuestions = true;
    }
    return info;
}

const QString &questionIdentityTable()
{
    return kQuestionsTable;
}

int writeBankInfo(sqlite3 *db, const BankInfo &info)
{
    // Plain CREATE TABLE fails if either table already exists, and that error code is returned
    // before anything is inserted.
    int rc = sqlite3_exec(db,
        "CREATE TABLE \"ParlovaBank\" (\"Key\" TEXT PRIMARY KEY NOT NULL, \"Value\" TEXT NOT NULL);"
        "CREATE TABLE \"ParlovaSections\" (\"Position\" INTEGER PRIMARY KEY, \"TableName\" TEXT NOT NULL "
        "UNIQUE COLLATE NOCASE, \"Title\" TEXT NOT NULL, \"Language\" TEXT NOT NULL, "
        "\"AnswerLanguage\" TEXT NOT NULL DEFAULT '')",
        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is required because the QByteArray is
    // destroyed when the lambda returns.
    const auto bindText = [](sqlite3_stmt *st, int n, const QString &text) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(st, n, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    };
    sqlite3_stmt *raw { nullptr };
    rc = sqlite3_prepare_v2(db, "INSERT INTO \"ParlovaBank\" VALUES ('identity', ?1)", -1, &raw, nullptr);
    // Wrapping raw before checking rc finalizes the statement on every return path.
    Statement identity(raw);
    if (rc != SQLITE_OK)
        return rc;
    bindText(raw, 1, info.identity);
    if ((rc = sqlite3_step(raw)) != SQLITE_DONE)
        return rc;
    rc = sqlite3_prepare_v2(
        db, "INSERT INTO \"ParlovaSections\" VALUES (?1, ?2, ?3, ?4, ?5)", -1, &raw, nullptr);
    Statement section(raw);
    if (rc != SQLITE_OK)
        return rc;
    int position = 0;
    for (const SectionInfo &s : info.sections) {
        // Positions run 1, 2, 3… in list order, which is the order readBankInfo reads them back
        // by.
        sqlite3_bind_int(raw, 1, ++position);
        bindText(raw, 2, s.table);
        bindText(raw, 3, s.title);
        bindText(raw, 4, s.language);
        bindText(raw, 5, s.answerLanguage == s.language ? QString() : s.answerLanguage);
        if ((rc = sqlite3_step(raw)) != SQLITE_DONE)
            return rc;
        // Resetting lets the same statement run again. All five parameters are bound anew on each
        // pass.
        sqlite3_reset(raw);
    }
    return SQLITE_OK;
}

QString newBankIdentity()
{
    // A random UUID in the brace-less form that readBankInfo normalises identities to.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace parlova
