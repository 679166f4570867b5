#pragma once
// Reading SQLite files that come from outside (question banks, and other
// databases a user hands the program) as data, never as programs.
//
// A file's schema can hold views (SELECTs that run when read, recursive ones
// without end), triggers and virtual tables backed by modules. Only real
// tables are read here; every connection gets SQLite's limits, triggers off
// and a step budget per query, so that no file can make a read run away in
// time or memory. The limits' values and reasons are in bank_limits.h.

#include <QString>
#include <QtGlobal>

struct sqlite3;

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
    Unreadable, // the schema could not be read; sqlite3_errmsg() says why
};

// What `name` (compared without regard to letter case, as SQLite resolves
// names) is in the main schema of db.
TableKind tableKind(sqlite3 *db, const QString &name);

// Whether `name` is a real table of db: the one rule for what may be read
// from a file from outside.
bool isRealTable(sqlite3 *db, const QString &name);

// Why a name that is not a real table cannot be read, as a message cause:
// "ParlovaA is a view, not a table of questions ...". Empty for a Table;
// for Unreadable the caller adds sqlite3_errmsg().
QString notATableCause(TableKind kind, const QString &name);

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
