#pragma once
// Reading SQLite files that come from outside (question banks, and other
// databases a user hands the program) as data, never as programs.
//
// A file's schema can hold views (SELECTs that run when read, recursive ones
// without end), triggers and virtual tables backed by modules. Only real
// tables are read here, decided from the schema as SQLite compiled it (the
// text of the schema, its type column included, can be edited to say
// anything). Every connection gets SQLite's limits, triggers off, a step
// budget per query and a ceiling on the memory SQLite may take, so that no
// file can make a read run away in time or memory. The limits' values and
// reasons are in bank_limits.h.

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

namespace parlova::untrusted {

// Sets SQLite's limits (bank_limits.h) on a freshly opened connection,
// attaches nothing and turns triggers off. Call before the first statement,
// so that the schema itself is read within the limits.
void limitConnection(sqlite3 *db);

// What a name in the file's main schema stands for.
enum class TableKind {
    Missing, // no table or view of that name
    Table, // a real table: rows stored in the file
    View, // a SELECT that runs when read
    Virtual, // a virtual table: rows made by a module's code
    MissingColumn, // a real table without one of the columns asked for
    Unreadable, // the schema could not be read; sqlite3_errmsg() says why
};

// What `name` (compared without regard to letter case, as SQLite resolves
// names) is in the main schema of db, asked before any statement reads it.
// With `columns`, a Table is a real table that has them all, as SQLite's
// compiled schema knows it (sqlite3_table_column_metadata): a view is not
// one, and a virtual table whose module has not run yet has no columns
// there, so no module code runs to answer. Without `columns`, a virtual
// table is told by its CREATE statement.
TableKind tableKind(sqlite3 *db, const QString &name, const QStringList &columns = {});

// Whether `name` is a real table of db with `columns`: the one rule for what
// may be read from a file from outside.
bool isRealTable(sqlite3 *db, const QString &name, const QStringList &columns = {});

// Why a name that is not a real table cannot be read, as a message cause:
// "ParlovaA is a view, not a table of questions ...". Empty for a Table;
// for Unreadable the caller adds sqlite3_errmsg(). `columns` are those
// asked for, to name the one missing.
QString notATableCause(TableKind kind, const QString &name, const QStringList &columns = {});

// Whether every result column of a prepared statement is a column of
// `table` in the main schema, as SQLite compiled it (the statement's column
// metadata): a view, a subquery or an expression answers otherwise. Checked
// after preparing and before the first step of every read.
bool readsStraightFrom(sqlite3_stmt *st, const QString &table);

// SQLite's memory for reads of files from outside. SQLite's allocator is one
// for the whole process and can only be chosen before SQLite starts
// (SQLITE_CONFIG_MALLOC), so ours is installed when the program's code is
// loaded and counts per thread: while a MemoryCeiling lives on a thread,
// every block SQLite takes on that thread counts against it (and is taken
// off again when freed), and one that would pass it is refused, so the
// statement fails with SQLITE_NOMEM, "out of memory", instead of taking
// the machine's memory. A read of a file from outside runs on one thread;
// what other threads do meanwhile (the progress file, another bank) never
// counts against it. Ceilings nest: the innermost one counts.
class MemoryCeiling {
public:
    explicit MemoryCeiling(qint64 bytes);
    ~MemoryCeiling();
    MemoryCeiling(const MemoryCeiling &) = delete;
    MemoryCeiling &operator=(const MemoryCeiling &) = delete;

    // An allocation was refused: the read failed for want of memory.
    bool reached() const { return refused_; }
    qint64 bytes() const { return limit_; }
    // The most this ceiling's blocks held at once.
    qint64 peak() const { return peak_; }

    // Whether SQLite allocates through us (false only when something started
    // SQLite before this code was loaded; no ceiling then holds).
    static bool enforced();

private:
    friend struct CeilingAccess;
    MemoryCeiling *outer_;
    quint32 serial_;
    qint64 limit_;
    qint64 used_ { 0 };
    qint64 peak_ { 0 };
    bool refused_ { false };
};

// Counts the instructions of every statement run on db while it lives and
// interrupts the one that passes `steps` (the statement then fails with
// SQLITE_INTERRUPT). One budget at a time per connection.
class StepBudget {
public:
    StepBudget(sqlite3 *db, qint64 steps);
    ~StepBudget();
    StepBudget(const StepBudget &) = delete;
    StepBudget &operator=(const StepBudget &) = delete;

    bool exceeded() const { return used_ > steps_; }
    qint64 used() const { return used_; }

private:
    static constexpr int kStepsPerTick = 1000;
    static int tick(void *self);

    sqlite3 *db_;
    qint64 steps_;
    qint64 used_ { 0 };
};

} // namespace parlova::untrusted
