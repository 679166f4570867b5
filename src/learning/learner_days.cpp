#include "learning/learner_days.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace parlova::learning {

LearnerDays::LearnerDays(int rolloverHour)
    : rolloverHour_(std::clamp(rolloverHour, 0, 23))
{
}

std::int64_t LearnerDays::dayOf(std::int64_t ms) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const qint64 day = local.date().toJulianDay();
    return local.time().hour() < rolloverHour_ ? day - 1 : day;
}

std::int64_t LearnerDays::dueAt(std::int64_t lastReviewMs, int days) const
{
    return startOf(dayOf(lastReviewMs) + days);
}

qint64 LearnerDays::startOf(std::int64_t day) const
{
    // Most days begin when the local clock reads the rollover hour.
    const QDateTime guess(QDate::fromJulianDay(day), QTime(rolloverHour_, 0));
    if (guess.isValid()) {
        const qint64 ms = guess.toMSecsSinceEpoch();
        if (dayOf(ms) == day && dayOf(ms - 1) < day)
            return ms;
    }
    // A day whose clocks change around the rollover hour: the first moment
    // that belongs to it, found by halving the days around it (midnight UTC
    // of the date before is in an earlier day in every time zone, midnight
    // UTC two dates on in this one or a later one).
    qint64 low = QDateTime(QDate::fromJulianDay(day - 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    qint64 high = QDateTime(QDate::fromJulianDay(day + 2), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (dayOf(middle) >= day)
            high = middle;
        else
            low = middle;
    }
    return high;
}

} // namespace parlova::learning
