#pragma once
// Replays review lines "card_id,unix_ms,rating" through the scheduler and
// writes "card_id,stability,difficulty,interval_days,due_unix_ms" for each.

#include "learning/fsrs.h"

#include <cstdio>
#include <string>

namespace parlova::schedule {

// What replay keeps per card besides its id: the memory the next grade
// starts from.
struct CardMemory {
    double stability;
    double difficulty;
    std::int64_t lastReviewMs;
};

// Reads every line of `in` (see readReviews) and writes one result line per
// review to `out`. A card's reviews must come in time order (equal times
// allowed): a review before the card's last is refused. On a bad line
// returns false with `error` naming the line and the cause; the lines
// before it have been written.
bool replay(std::FILE *in, std::FILE *out, const fsrs::Scheduler &scheduler, std::string &error);

} // namespace parlova::schedule
