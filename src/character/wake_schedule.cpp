#include "character/wake_schedule.h"

#include <algorithm>

namespace parlova {

qint64 nextWakeAt(qint64 now, const CharacterDeadlines &d)
{
    const qint64 earliest = std::min({ d.frame, d.speech, d.balloonHide, d.stateCutoff, d.idle });
    if (earliest == kWakeNever)
        return kWakeNever;
    const qint64 soonest = now > kWakeNever - kMinWakeGapMs ? kWakeNever : now + kMinWakeGapMs;
    return std::max(earliest, soonest);
}

} // namespace parlova
