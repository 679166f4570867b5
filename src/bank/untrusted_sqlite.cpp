#include "bank/untrusted_sqlite.h"

#include "bank/bank_limits.h"

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace parlova::untrusted {

namespace {

// The stored CREATE statement as SQLite's tokenizer reads its first words:
// white space and comments between tokens, identifiers bare or quoted in
// any of SQLite's four ways ("", ``, [], '').
class SqlWords {
public:
    explicit SqlWords(std::string_view sql)
        : s_(sql)
    {
    }

    // The next token: a word or identifier with its quotes removed, or a
    // single punctuation character; nullopt at the end.
    std::optional<std::string> next()
    {
        skipSpace();
        if (i_ >= s_.size())
            return std::nullopt;
        const char c = s_[i_];
        const char close = c == '"' ? '"' : c == '`' ? '`' : c == '[' ? ']' : c == '\'' ? '\'' : '\0';
        if (close) {
            std::string word;
            for (++i_; i_ < s_.size(); ++i_) {
                if (s_[i_] == close) {
                    if (close != ']' && i_ + 1 < s_.size() && s_[i_ + 1] == close) {
                        word += close; // a doubled quote stands for one
                        ++i_;
                        continue;
                    }
                    ++i_;
                    return word;
                }
                word += s_[i_];
            }
            return word;
        }
        if (isWordChar(c)) {
            std::string word;
            while (i_ < s_.size() && isWordChar(s_[i_]))
                word += s_[i_++];
            return word;
        }
        ++i_;
        return std::string(1, c);
    }

private:
    static bool isWordChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '$' || (static_cast<unsigned char>(c) & 0x80);
    }

    void skipSpace()
    {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                ++i_;
            } else if (s_.substr(i_, 2) == "--") {
                const auto end = s_.find('\n', i_);
                i_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else if (s_.substr(i_, 2) == "/*") {
                const auto end = s_.find("*/", i_ + 2);
                i_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    std::string_view s_;
    std::size_t i_ { 0 };
};

bool sameWord(const std::string &word, const char *keyword)
{
    return QString::fromUtf8(word.data(), qsizetype(word.size()))
               .compare(QLatin1String(keyword), Qt::CaseInsensitive)
        == 0;
}

// The name a CREATE VIRTUAL TABLE statement declares, or nullopt for any
// other statement. SQLite takes an object's name from its statement, not
// from the name column beside it, which a crafted file can set to anything.
std::optional<QString> declaredVirtualTable(std::string_view sql)
{
    SqlWords words(sql);
    const auto is
        = [](const std::optional<std::string> &w, const char *keyword) { return w && sameWord(*w, keyword); };
    if (!is(words.next(), "CREATE") || !is(words.next(), "VIRTUAL") || !is(words.next(), "TABLE"))
        return std::nullopt;
    std::optional<std::string> name = words.next();
    if (is(name, "IF")) {
        words.next(); // NOT
        words.next(); // EXISTS
        name = words.next();
    }
    std::optional<std::string> after = words.next();
    if (after && *after == ".") // schema.name
        name = words.next();
    if (!name)
        return std::nullopt;
    return QString::fromUtf8(name->data(), qsizetype(name->size()));
}

struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};

} // namespace

void limitConnection(sqlite3 *db)
{
    using namespace bank_limits;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kEngineValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kSqlLength);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kColumns);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, kExprDepth);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, kCompoundSelect);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, kVdbeOps);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, kFunctionArgs);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLikePatternLength);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, kVariables);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, kTriggerDepth);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
}

namespace {

// What the schema's list says of a name: whether anything there has it,
// and whether a CREATE VIRTUAL TABLE statement declares it (SQLite names an
// object after its statement, whatever the name column beside it says).
// The list's text only words a refusal, never allows a read.
struct Listed {
    bool present { false };
    bool virtualTable { false };
};

std::optional<Listed> listed(sqlite3 *db, const QString &name)
{
    sqlite3_stmt *raw { nullptr };
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM main.sqlite_master", -1, &raw, nullptr) != SQLITE_OK)
        return std::nullopt;
    const std::unique_ptr<sqlite3_stmt, StmtFinalizer> st(raw);
    Listed out;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto *listedName = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0));
        if (listedName
            && QString::fromUtf8(listedName, sqlite3_column_bytes(raw, 0)).compare(name, Qt::CaseInsensitive) == 0)
            out.present = true;
        const auto *sql = reinterpret_cast<const char *>(sqlite3_column_text(raw, 1));
        if (!sql)
            continue;
        const auto declared
            = declaredVirtualTable(std::string_view(sql, std::size_t(sqlite3_column_bytes(raw, 1))));
        if (declared && declared->compare(name, Qt::CaseInsensitive) == 0)
            out.present = out.virtualTable = true;
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return out;
}

} // namespace

TableKind tableKind(sqlite3 *db, const QString &name, const QStringList &columns)
{
    // SQLite's compiled schema answers (the schema is read here, within the
    // connection's limits, if no statement has read it yet): a real table
    // or a virtual one is found, a view is not; a virtual table whose module
    // has not run has no columns yet.
    const QByteArray utf8 = name.toUtf8();
    const bool found = sqlite3_table_column_metadata(
                           db, "main", utf8.constData(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK;
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    if (!found && code != SQLITE_ERROR)
        return TableKind::Unreadable;
    QStringList missing;
    if (found) {
        for (const QString &column : columns) {
            if (sqlite3_table_column_metadata(db, "main", utf8.constData(), column.toUtf8().constData(), nullptr,
                    nullptr, nullptr, nullptr, nullptr)
                != SQLITE_OK)
                missing << column;
        }
    }
    // The schema's own list only words what is refused.
    const std::optional<Listed> list = listed(db, name);
    if (!list)
        return TableKind::Unreadable;
    if (!found)
        return list->present ? TableKind::View : TableKind::Missing;
    if (list->virtualTable)
        return TableKind::Virtual;
    if (!missing.isEmpty())
        return TableKind::MissingColumn;
    return TableKind::Table;
}

bool isRealTable(sqlite3 *db, const QString &name, const QStringList &columns)
{
    return tableKind(db, name, columns) == TableKind::Table;
}

QString notATableCause(TableKind kind, const QString &name, const QStringList &columns)
{
    switch (kind) {
    case TableKind::Table:
        return {};
    case TableKind::Missing:
        return QStringLiteral("the table %1 is missing").arg(name);
    case TableKind::View:
        return QStringLiteral("%1 is a view, not a table of questions (only tables are read)").arg(name);
    case TableKind::Virtual:
        return QStringLiteral("%1 is a virtual table, not a table of questions (only tables are read)")
            .arg(name);
    case TableKind::MissingColumn:
        return QStringLiteral("the table %1 does not have every column it needs (%2)").arg(name, columns.join(u", "));
    case TableKind::Unreadable:
        break;
    }
    return QStringLiteral("its list of tables cannot be read");
}

bool readsStraightFrom(sqlite3_stmt *st, const QString &table)
{
    const int n = sqlite3_column_count(st);
    if (n == 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const char *database = sqlite3_column_database_name(st, i);
        const char *origin = sqlite3_column_table_name(st, i);
        if (!database || !origin || std::strcmp(database, "main") != 0
            || QString::fromUtf8(origin).compare(table, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// ---- SQLite's memory ----

// Each block SQLite takes carries a header: its size and the serial of the
// ceiling it counts against (0 for none), so that a block freed after its
// ceiling ended, or on another thread, is never taken off a later one.
struct CeilingAccess {
    struct Header {
        quint32 size;
        quint32 serial;
    };
    static_assert(sizeof(Header) == 8, "SQLite wants 8-byte alignment");

    static thread_local MemoryCeiling *active;
    static std::atomic<quint32> nextSerial;
    static bool installed;

    static Header *headerOf(void *p) { return static_cast<Header *>(p) - 1; }

    // Whether n more bytes fit under the active ceiling; counts them if so.
    static bool charge(MemoryCeiling *c, qint64 n)
    {
        if (c->used_ + n > c->limit_) {
            c->refused_ = true;
            return false;
        }
        c->used_ += n;
        c->peak_ = std::max(c->peak_, c->used_);
        return true;
    }

    static void *allocate(int n)
    {
        if (n <= 0)
            return nullptr;
        MemoryCeiling *c = active;
        if (c && !charge(c, n))
            return nullptr;
        auto *h = static_cast<Header *>(std::malloc(std::size_t(n) + sizeof(Header)));
        if (!h) {
            if (c)
                c->used_ -= n;
            return nullptr;
        }
        h->size = quint32(n);
        h->serial = c ? c->serial_ : 0;
        return h + 1;
    }

    static void release(void *p)
    {
        if (!p)
            return;
        Header *h = headerOf(p);
        MemoryCeiling *c = active;
        if (c && h->serial == c->serial_)
            c->used_ -= h->size;
        std::free(h);
    }

    static void *reallocate(void *p, int n)
    {
        if (!p)
            return allocate(n);
        if (n <= 0)
            return nullptr;
        Header *h = headerOf(p);
        MemoryCeiling *c = active;
        const bool counted = c && h->serial == c->serial_;
        const qint64 grows = counted ? qint64(n) - qint64(h->size) : qint64(n);
        if (c && grows > 0 && !charge(c, grows))
            return nullptr;
        const quint32 oldSize = h->size;
        auto *moved = static_cast<Header *>(std::realloc(h, std::size_t(n) + sizeof(Header)));
        if (!moved) {
            if (c && grows > 0)
                c->used_ -= grows;
            return nullptr;
        }
        if (c && grows <= 0)
            c->used_ += grows; // a counted block that shrank
        moved->size = quint32(n);
        moved->serial = c ? c->serial_ : 0;
        (void)oldSize;
        return moved + 1;
    }

    static int size(void *p) { return p ? int(headerOf(p)->size) : 0; }
    static int roundUp(int n) { return (n + 7) & ~7; }
    static int init(void *) { return SQLITE_OK; }
    static void shutdown(void *) { }

    static bool install()
    {
        static const sqlite3_mem_methods methods { &allocate, &release, &reallocate, &size, &roundUp, &init,
            &shutdown, nullptr };
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }
};

thread_local MemoryCeiling *CeilingAccess::active = nullptr;
std::atomic<quint32> CeilingAccess::nextSerial { 1 };
// Installed while the program's code is loaded, before anything can start
// SQLite (the windows module and every tool start it only later).
bool CeilingAccess::installed = CeilingAccess::install();

MemoryCeiling::MemoryCeiling(qint64 bytes)
    : outer_(CeilingAccess::active)
    , serial_(CeilingAccess::nextSerial.fetch_add(1) | 1)
    , limit_(bytes)
{
    CeilingAccess::active = this;
}

MemoryCeiling::~MemoryCeiling()
{
    CeilingAccess::active = outer_;
}

bool MemoryCeiling::enforced()
{
    return CeilingAccess::installed;
}

StepBudget::StepBudget(sqlite3 *db, qint64 steps)
    : db_(db)
    , steps_(steps)
{
    sqlite3_progress_handler(db_, kStepsPerTick, &StepBudget::tick, this);
}

StepBudget::~StepBudget()
{
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

int StepBudget::tick(void *self)
{
    auto *budget = static_cast<StepBudget *>(self);
    budget->used_ += kStepsPerTick;
    return budget->exceeded() ? 1 : 0;
}

} // namespace parlova::untrusted
