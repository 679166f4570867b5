#pragma once
// Replays review lines "card_id,unix_ms,rating" through the scheduler and
// writes "card_id,stability,difficulty,interval_days,due_unix_ms" for each.

#include "learning/fsrs.h"

#include <istream>
#include <ostream>
#include <string>

namespace parlova::schedule {

// Longest input line read; a longer one is refused rather than buffered.
inline constexpr std::size_t kMaxLineLength = 4096;

// Reads every line of `in` and writes one result line per review to `out`.
// Blank lines and a header line "card_id,unix_ms,rating" are skipped. On a
// bad line returns false with `error` naming the line and the cause; the
// lines before it have been written.
bool replay(std::istream &in, std::ostream &out, const fsrs::Scheduler &scheduler, std::string &error);

} // namespace parlova::schedule
