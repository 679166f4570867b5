#pragma once
// Progress kept in a synced folder: the journals of every device merged
// into this machine's progress file, and this machine's grades written to
// its own journal.
//
// The grades are the truth. The progress file keeps every grade it knows
// with the device that gave it and the device's number for it (columns
// `device`, `seq`, `fuzz` of `review`, added when a folder is first used);
// a card, its due time and the day's totals are worked out from its grades
// in the order (time, device identity, number), through the program's
// scheduler, whenever a grade joins them. So the same journals give the
// same cards on every machine, whatever order they arrived in; a grade
// read twice (again, or from an engine's conflict copy) is the same grade
// and counts once; a clock running ahead on one machine moves its grades
// later, never away.
//
// Reading is incremental: for each file the progress file keeps where the
// last reading stopped (`journal_file`) and what the file's numbers stand
// for (`journal_name`), in the same transaction as the grades taken from
// it, so a merge cut short is simply done again. A grade of this file that
// no journal holds (graded before the folder was chosen, or while the
// journal could not be written) is written to this device's journal by the
// next merge; a line found in a journal that matches such a grade (same
// question, time and rating) is that grade, not another one.
//
// "Forget Progress" with a folder is a record in the journal too: every
// grade of the bank ordered before it is left out, on every machine.

#include "learning/fsrs.h"
#include "learning/progress_store.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace parlova::journal {
class JournalWriter;
}

namespace parlova::learning {

struct MergeReport {
    qint64 grades { 0 }; // new grades taken in
    qint64 duplicates { 0 }; // grades read that were known already
    qint64 forgotten { 0 }; // grades left out by a "forget" record
    qint64 cards { 0 }; // cards worked out again
    qint64 exported { 0 }; // grades of this file written to this device's journal
    qint64 damaged { 0 }; // lines that are not records, skipped
    int files { 0 }; // journals read
    // Something to read again soon: a file missing for a moment, a line
    // still being written.
    bool again { false };
    QStringList newer; // journals of a newer format version, left alone
    QStringList problems; // "<file>: <cause>" for files that cannot be read or written
    bool cancelled { false }; // stopped by the cancel flag; nothing of it kept
};

// The columns and tables the journals need, made once per progress file.
void prepareJournalTables(ProgressStore &store);

// What the grades gave, one line per card, grade and day, sorted, in
// words that do not depend on row numbers: two machines that merged the
// same journals list the same lines. For tools and tests.
QStringList describeProgress(ProgressStore &store);

class JournalSync final : public GradeLog {
public:
    JournalSync(ProgressStore &store, QString folder, QString device, fsrs::Scheduler scheduler);
    ~JournalSync() override;
    JournalSync(const JournalSync &) = delete;
    JournalSync &operator=(const JournalSync &) = delete;

    const QString &folder() const { return folder_; }
    const QString &device() const { return device_; }
    // This device's journal.
    QString journalPath() const;

    // Reads every journal in the folder, takes in the grades this file
    // lacks and works their cards out again; then writes the grades no
    // journal holds to this device's journal. Throws AppError when the
    // progress file fails; a journal that cannot be read is a problem in
    // the report.
    MergeReport merge();

    // While set, a merge stops soon after the flag is raised, its
    // transaction rolled back (the next merge does the work).
    void setCancelFlag(const std::atomic<bool> *flag) { cancel_ = flag; }

    // Forgets a bank's grades up to nowMs here and, through the journal,
    // on every machine.
    void forgetBank(qint64 bank, qint64 nowMs);

    // GradeLog.
    std::optional<GradeOrigin> record(const QString &bankIdentity, const QuestionKey &key, qint64 timeMs,
        fsrs::Rating rating, int fuzz) override;
    void kept(qint64 reviewId, qint64 cardId, const std::optional<GradeOrigin> &origin, int fuzz,
        bool beforeLastReview) override;

    // Told when a grade could not be written to the journal (it is kept in
    // the progress file and written by the next merge).
    void setWriteFailed(std::function<void(const QString &message)> told) { writeFailed_ = std::move(told); }

private:
    class Engine;
    MergeReport mergeOnce();
    ProgressStore &store_;
    QString folder_;
    QString device_;
    fsrs::Scheduler scheduler_;
    std::unique_ptr<journal::JournalWriter> writer_;
    std::unique_ptr<Engine> engine_;
    std::function<void(const QString &)> writeFailed_;
    const std::atomic<bool> *cancel_ { nullptr };
};

} // namespace parlova::learning
