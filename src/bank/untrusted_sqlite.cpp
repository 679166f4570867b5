#include "bank/untrusted_sqlite.h"

#include "bank/bank_limits.h"

#include <sqlcipher/sqlite3.h>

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

TableKind tableKind(sqlite3 *db, const QString &name)
{
    // The schema is read (within the connection's limits) by the first
    // statement; a file whose schema cannot be read fails here. Virtual
    // tables first: the engine counts them as tables, their statements tell.
    sqlite3_stmt *raw { nullptr };
    int rc = sqlite3_prepare_v2(
        db, "SELECT sql FROM main.sqlite_master WHERE type = 'table'", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, StmtFinalizer> st(raw);
    if (rc != SQLITE_OK)
        return TableKind::Unreadable;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto *sql = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0));
        if (!sql)
            continue;
        const auto declared
            = declaredVirtualTable(std::string_view(sql, std::size_t(sqlite3_column_bytes(raw, 0))));
        if (declared && declared->compare(name, Qt::CaseInsensitive) == 0)
            return TableKind::Virtual;
    }
    if (rc != SQLITE_DONE)
        return TableKind::Unreadable;

    // Then the engine's own answer: a table by that name (views are not).
    const QByteArray utf8 = name.toUtf8();
    if (sqlite3_table_column_metadata(
            db, "main", utf8.constData(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK)
        return TableKind::Table;
    sqlite3_stmt *viewRaw { nullptr };
    rc = sqlite3_prepare_v2(db,
        "SELECT 1 FROM main.sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE", -1, &viewRaw,
        nullptr);
    const std::unique_ptr<sqlite3_stmt, StmtFinalizer> view(viewRaw);
    if (rc != SQLITE_OK)
        return TableKind::Unreadable;
    sqlite3_bind_text(viewRaw, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(viewRaw);
    return rc == SQLITE_ROW ? TableKind::View
        : rc == SQLITE_DONE ? TableKind::Missing
                            : TableKind::Unreadable;
}

bool isRealTable(sqlite3 *db, const QString &name)
{
    return tableKind(db, name) == TableKind::Table;
}

QString notATableCause(TableKind kind, const QString &name)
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
    case TableKind::Unreadable:
        break;
    }
    return QStringLiteral("its list of tables cannot be read");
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
