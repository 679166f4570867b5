#pragma once
// One prepared statement of the progress file, finalized with it; binds and
// reads in Qt's types. Preparing may fail (ok() says so), as on a file
// whose tables are not ours.

#include <QByteArrayView>
#include <QString>
#include <sqlcipher/sqlite3.h>

#include <concepts>
#include <optional>

namespace parlova::learning {

class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
        : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return stmt_ != nullptr; }
    template <std::integral T> Statement &bind(int i, T v)
    {
        sqlite3_bind_int64(stmt_, i, static_cast<sqlite3_int64>(v));
        return *this;
    }
    Statement &bind(int i, double v)
    {
        sqlite3_bind_double(stmt_, i, v);
        return *this;
    }
    // The bytes must outlive the statement's next step.
    Statement &bindBlob(int i, QByteArrayView v)
    {
        sqlite3_bind_blob(stmt_, i, v.data(), int(v.size()), SQLITE_STATIC);
        return *this;
    }
    Statement &bind(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Ready to run again with new values (a statement prepared once for
    // many rows).
    Statement &reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    qint64 integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    QString text(int col) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col)),
            sqlite3_column_bytes(stmt_, col));
    }
    QByteArrayView bytes(int col) const
    {
        return { reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col)),
            sqlite3_column_bytes(stmt_, col) };
    }
    // A blob column, or nothing when the column holds something else.
    std::optional<QByteArrayView> blob(int col) const
    {
        if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB)
            return std::nullopt;
        return QByteArrayView(static_cast<const char *>(sqlite3_column_blob(stmt_, col)),
            sqlite3_column_bytes(stmt_, col));
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ { nullptr };
};

} // namespace parlova::learning
