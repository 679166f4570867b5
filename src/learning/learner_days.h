#pragma once
// The learner's days: a day is the local calendar day, but it begins at the
// rollover hour (4 AM unless the learner says otherwise, as learners of
// other flash-card programs know it), so a review at 1 AM still belongs to
// the day before. One LearnerDays drives everything the program counts in
// days: the scheduler's elapsed days and due times, what is due today, what
// was graded today, and the daily allowance of new questions.
//
// A card whose interval is N days falls due when the learner's day N days
// after the day of its last review begins, as reviews fall due in other
// flash-card programs: a question graded Good at 11 PM on Monday with an
// interval of one day is due from 4 AM on Tuesday, and whenever it is
// reviewed that day the scheduler counts one whole day elapsed.

#include "learning/fsrs.h"

#include <QtGlobal>

namespace parlova::learning {

// The rollover hour when the settings name none.
inline constexpr int kDefaultRolloverHour = 4;

class LearnerDays final : public fsrs::Days {
public:
    // rolloverHour 0 to 23 (clamped).
    explicit LearnerDays(int rolloverHour = kDefaultRolloverHour);

    int rolloverHour() const { return rolloverHour_; }

    // The Julian day number of the local date, less one before the
    // rollover hour.
    std::int64_t dayOf(std::int64_t ms) const override;
    // The start of the learner's day `days` after the one of lastReviewMs.
    std::int64_t dueAt(std::int64_t lastReviewMs, int days) const override;
    // The first ms of a learner's day: the rollover hour of its date in
    // local time (on a day whose clocks skip that hour, the first moment
    // after it).
    qint64 startOf(std::int64_t day) const;
    // The start of the day a time falls on.
    qint64 startOfDayAt(qint64 ms) const { return startOf(dayOf(ms)); }

private:
    int rolloverHour_;
};

} // namespace parlova::learning
