#pragma once
// The learner's progress: every grade ever given, in one SQLite file per
// user ($XDG_DATA_HOME/talking-parlova/progress.sqlite), unencrypted, in WAL
// mode, opened through the one SQLite library of the process without a key.
//
// Tables: `bank` (identity text to a small number), `card` (one row per
// question ever graded: bank, question identity, the section it is in now
// and its memory after the last grade), `review` (one row per grade: bank, card,
// time, grade, the question's stage before it, and its memory after it) and
// `day` (per bank and learner's day, as the scheduler's Days number it:
// grades, and grades of learning and known questions with how many were
// recalled, kept in the grade's transaction).
//
// A grade is one IMMEDIATE transaction that reads the card's stored state,
// works out the next one and writes both rows, so it is on disk before the
// caller shows the next question, and two running copies of the program
// that grade the same question both keep their grade (the second waits for
// the first, up to kBusyTimeoutMs). A killed process loses at most the grade
// it had not committed; WAL never leaves the file half-written.
//
// A file that is not ours (another program's database, a newer version of
// the layout, views or triggers) is refused with a message naming it and
// left untouched.

#include "learning/fsrs.h"
#include "learning/progress_key.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace parlova::learning {

// How long a grade waits while another copy of the program writes.
inline constexpr int kBusyTimeoutMs = 10000;
// A question whose stability reaches three weeks counts as known.
inline constexpr double kKnownStability = 21.0;
// The file's layout; a file with a higher number is refused, not rewritten.
// Version 1 kept cards under section, question ID and text hash; such a
// file is brought to version 2 (cards under question identities) when it
// is opened, in one transaction.
inline constexpr int kProgressVersion = 2;
// PRAGMA application_id of a progress file: "TPpr".
inline constexpr int kProgressApplicationId = 0x54507072;

enum class Stage { New = 0, Learning = 1, Known = 2 };
Stage stageOf(const fsrs::Card &card);

struct StoredCard {
    QuestionKey key;
    fsrs::Card card;
};

// Where a grade was written besides this file: this device's journal in the
// synced folder, and the grade's number there.
struct GradeOrigin {
    QString device;
    quint64 seq { 0 };
};

// What keeps the grades in the synced folder (learning/journal_sync.h);
// without one, a grade is kept in this file alone.
class GradeLog {
public:
    virtual ~GradeLog() = default;
    // Before the grade is kept here: writes it to the journal, on the disk
    // when this returns. fuzz is the draw in thousandths, -1 for none.
    // Nothing when it could not be written: it is then kept here alone, and
    // written with the next merge.
    virtual std::optional<GradeOrigin> record(const QString &bankIdentity, const QuestionKey &key, qint64 timeMs,
        fsrs::Rating rating, int fuzz)
        = 0;
    // Inside the grade's transaction, once its review row is written; a
    // grade older than the card's last one (another machine's clock ran
    // ahead) has the card worked out again in time order.
    virtual void kept(qint64 reviewId, qint64 cardId, const std::optional<GradeOrigin> &origin, int fuzz,
        bool beforeLastReview)
        = 0;
};

class ProgressStore {
public:
    // $XDG_DATA_HOME/talking-parlova/progress.sqlite (the platform's data
    // folder where XDG does not apply).
    static QString defaultPath();

    // Opens the file, creating it and its folder when missing. Throws
    // AppError with a message that names the file and the cause.
    static std::unique_ptr<ProgressStore> open(const QString &path);
    ~ProgressStore();
    ProgressStore(const ProgressStore &) = delete;
    ProgressStore &operator=(const ProgressStore &) = delete;

    const QString &path() const { return path_; }
    sqlite3 *handle() const { return db_; }

    // The number under which a bank's rows are kept; made on first use.
    qint64 bankNumber(const QString &identity);
    // Without making one: nullopt for a bank never graded.
    std::optional<qint64> findBank(const QString &identity) const;
    // Whether any bank is kept under an identity beginning with prefix.
    bool hasIdentityLike(const QString &prefix) const;
    // Moves a bank's grades from one identity to another (a bank's content
    // hash to the ID it has since been given), in one transaction, when the
    // new identity holds no grades of its own; merging two histories is not
    // attempted. True when they were moved.
    // renames: the question identities that change with the bank's (those
    // derived from it), old and new, moved with the grades.
    bool adoptIdentity(const QString &from, const QString &to,
        const std::vector<std::pair<QString, QString>> &renames = {});

    // Questions moved to other sections (identity, new section) keep their
    // cards, which from now on count in their new sections. One transaction.
    void moveQuestions(qint64 bank, const std::vector<std::pair<QString, QString>> &moves);

    // Every stored card of a bank, or of one of its sections.
    std::vector<StoredCard> cards(qint64 bank, const QString &section = {}) const;
    // A section's cards due at or before nowMs, the longest overdue first
    // (through the due index, no sort), until visit returns false.
    void visitDue(qint64 bank, const QString &section, qint64 nowMs,
        const std::function<bool(const StoredCard &)> &visit) const;
    // One card's state (reviewed false when never graded).
    fsrs::Card card(qint64 bank, const QuestionKey &key) const;

    // Grades a question at nowMs (its card found by identity, and placed in
    // key.section when it was elsewhere): the stored state, the scheduler's next
    // state, both rows written in one transaction. Returns the new state.
    // `random`'s draw is taken in thousandths, as the journal keeps it.
    fsrs::Card grade(qint64 bank, const QuestionKey &key, fsrs::Rating rating, qint64 nowMs,
        const fsrs::Scheduler &scheduler, const std::function<double()> &random = {});

    // The earliest due time of the bank's cards (of one section when given)
    // later than afterMs; nullopt when there is none.
    std::optional<qint64> nextDueAfter(qint64 bank, qint64 afterMs, const QString &section = {}) const;
    // Grades given to the bank's questions at or after sinceMs.
    qint64 reviewCount(qint64 bank, qint64 sinceMs = 0) const;
    // Questions of the bank graded for the first time at or after sinceMs.
    qint64 firstGradeCount(qint64 bank, qint64 sinceMs) const;

    // Deletes every card and grade of a bank in one transaction.
    void forget(qint64 bank);

    // Grades also go to this log (not owned; nullptr: this file alone).
    void setGradeLog(GradeLog *log) { gradeLog_ = log; }
    GradeLog *gradeLog() const { return gradeLog_; }
    // The identity a bank number stands for (empty when none).
    QString bankIdentityOf(qint64 bank) const;

private:
    ProgressStore(sqlite3 *db, QString path);
    // Brings an older layout to this version's; the cause when it cannot
    // (the file then as it was).
    QString migrate();
    void forgetFunctions();
    [[noreturn]] void fail(const QString &cause) const;
    // The one number a count query over bank (?1) and time (?2) gives.
    qint64 countSince(const char *sql, qint64 bank, qint64 sinceMs) const;
    void exec(const char *sql);
    sqlite3_stmt *prepare(const char *sql) const;

    sqlite3 *db_ { nullptr };
    QString path_;
    GradeLog *gradeLog_ { nullptr };
};

// A draw of fuzz in [0, 1) as grades keep it: whole thousandths.
int fuzzThousandths(double draw);

// "The progress file "<path>" cannot be used: <cause>."
QString progressProblem(const QString &path, const QString &cause);

} // namespace parlova::learning
