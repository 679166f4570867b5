/*
 * Turns a set of deadlines into the time a timer should next fire; both overloads pass their
 * struct's fields to one helper that clamps the earliest to at least kMinWakeGapMs after now.
 */
#include "character/wake_schedule.h"

#include <algorithm>
#include <initializer_list>

namespace parlova {

namespace {

qint64 earliestAfter(qint64 now, std::initializer_list<qint64> deadlines)
{
    const qint64 earliest = std::min(deadlines);
    if (earliest == kWakeNever)
        return kWakeNever;
    // Avoids overflow of now + 10: a now within 10 of the maximum yields kWakeNever.
    const qint64 soonest = now > kWakeNever - kMinWakeGapMs ? kWakeNever : now + kMinWakeGapMs;
    return std::max(earliest, soonest);
}

} // namespace

qint64 nextWakeAt(qint64 now, const CharacterDeadlines &d)
{
    return earliestAfter(now, { d.frame, d.speech, d.balloonHide, d.stateCutoff, d.idle });
}

qint64 nextWakeAt(qint64 now, const AudioOutDeadlines &d)
{
    return earliestAfter(now, { d.feed, d.park });
}

} // namespace parlova
