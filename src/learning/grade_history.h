#pragma once
// The learner's grades as history: read for fitting the scheduler, and
// replayed to recompute every card when the scheduler changes (grades are
// the truth; cards and due dates follow from them). Each function opens a
// connection of its own to the progress file, so it may run on a worker
// thread while the window thread keeps the store's.

#include "learning/fsrs.h"
#include "learning/fsrs_fit.h"

#include <QString>
#include <atomic>
#include <functional>

namespace parlova::learning {

class ProgressStore;

// Fitting asks for at least this many grades: fewer say too little about a
// learner's memory to beat the defaults.
inline constexpr qint64 kGradesToFit = 1000;

// The grades the progress file holds (every bank), counted up to `enough`
// at most (so a large file costs no more than a small one).
qint64 countGrades(const ProgressStore &store, qint64 enough = kGradesToFit);

// Every grade of the progress file, as the fitting reads them: by question,
// in time order, days counted by `days`. Throws AppError naming the file
// when it cannot be read; returns early (what was read) once `cancel` is set.
fsrs::Histories readGradeHistories(
    const QString &progressPath, const fsrs::Days &days, const std::atomic<bool> &cancel);

// Every card of the progress file worked out afresh from its grades with
// `scheduler`, in one transaction: stability, difficulty, interval and due
// time, as if the scheduler had been used all along. With `fuzz`, the last
// interval is spread by a draw made from the question and the grade's
// time, so the same grades give the same due times on every run. progress
// gets the share done (0 to 1) and returns false to stop, nothing changed.
// Throws AppError naming the file when it cannot be read or written.
// Returns false when stopped.
bool rescheduleFromGrades(const QString &progressPath, const fsrs::Scheduler &scheduler, bool fuzz,
    const std::function<bool(double)> &progress = {});

} // namespace parlova::learning
