#pragma once
// When the character and its sound next have something to do. The character
// keeps several deadlines of its own (the animation's next frame, the next
// look at the speech, the balloon going, a state animation cut off, the next
// idle animation), and the audio output two (feeding the device, putting it
// to sleep); one timer serves each, and this is the one place that decides
// when they fire.
//
// A deadline that has already passed is served by the wake-up in hand: the
// code that runs then either acts on it or moves it on. nextWakeAt() never
// answers with a time in the past, so a deadline that failed to move costs
// at most one wake-up per kMinWakeGapMs, never a spinning timer.

#include <QtGlobal>
#include <limits>

namespace parlova {

inline constexpr qint64 kWakeNever = std::numeric_limits<qint64>::max();

// The finest step of a character's time: frame durations are counted in
// hundredths of a second, so nothing is due sooner than this after a wake-up.
inline constexpr qint64 kMinWakeGapMs = 10;

// Each deadline on the character's clock, in milliseconds, kWakeNever when
// nothing of that kind is due.
struct CharacterDeadlines {
    qint64 frame { kWakeNever }; // the animation's next frame
    qint64 speech { kWakeNever }; // the next look at the speech (mouth, balloon words)
    qint64 balloonHide { kWakeNever }; // the balloon goes after the speech
    qint64 stateCutoff { kWakeNever }; // an animation waited for runs too long
    qint64 idle { kWakeNever }; // the next idle animation
};

// The time to wake at: the earliest deadline, but no sooner than
// kMinWakeGapMs after `now`; kWakeNever when there is none. Always later than
// `now` or kWakeNever.
qint64 nextWakeAt(qint64 now, const CharacterDeadlines &deadlines);

// The audio output's deadlines on its own clock, kWakeNever when nothing of
// that kind is due.
struct AudioOutDeadlines {
    qint64 feed { kWakeNever }; // the device takes more of the playing streams
    qint64 park { kWakeNever }; // the device has been silent long enough to sleep
};

// The same rule for the audio output's timer.
qint64 nextWakeAt(qint64 now, const AudioOutDeadlines &deadlines);

} // namespace parlova
