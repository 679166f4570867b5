#pragma once
// The cards a synced folder's journals give, worked out from the journals
// alone (no progress file): every journal and conflict copy in the folder
// read, each grade once, in the order (time, device, number), "forget"
// records applied, through the program's scheduler.

#include "learning/fsrs.h"

#include <ostream>
#include <string>
#include <vector>

namespace parlova::schedule {

struct FolderReplay {
    std::vector<std::string>
        cards; // "bank,question,stability,difficulty,interval_days,due_unix_ms,reps,lapses"
    std::vector<std::string> notes; // files left alone and why, lines skipped
    long grades { 0 }; // distinct grades replayed
};

// Throws std::runtime_error when the folder cannot be listed.
FolderReplay replayFolder(const std::string &folder, const fsrs::Scheduler &scheduler);

} // namespace parlova::schedule
