// parlova-schedule: replays review histories through Talking Parlova's
// review scheduler (FSRS-6 with the default parameters, whole days, no
// fuzz), for checking it against other implementations; and works out the
// cards of a synced folder's journals.

#include "journal_replay.h"
#include "replay.h"

#include <charconv>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] = R"(Usage: parlova-schedule replay [--retention R] FILE
       parlova-schedule journal [--retention R] FOLDER

Reads reviews, one a line: card_id,unix_ms,rating
  card_id  any text without a comma
  unix_ms  time of the review in milliseconds since 1970 UTC
  rating   1 Again, 2 Hard, 3 Good, 4 Easy
Lines in time order; a card's first line is its first review. FILE "-" reads
standard input.

Writes one line per review: card_id,stability,difficulty,interval_days,due_unix_ms
with stability and difficulty to 4 decimal places and due in milliseconds
since 1970 UTC.

Scheduler: FSRS-6 with its 21 default parameters, desired retention 0.9
(or R, 0 < R < 1), intervals in whole days from 1 to 36500, elapsed time
counted in whole days (the difference floored), less than a day apart by
the same-day formula, no learning steps, no fuzz.

"journal" reads every progress journal in FOLDER (the folder chosen with
Options > "Keep Progress in a Folder...", conflict copies included), takes
each grade once, in the order time, device, number, leaves out what a
"forget" record forgot, and writes one line per card:
bank,question,stability,difficulty,interval_days,due_unix_ms,reps,lapses
sorted, with the grades' own draws of fuzz. What it left alone goes to
standard error.

Exit status: 0 on success, 1 on a bad line or an unreadable file, 2 on a
usage error.
)";

} // namespace

int main(int argc, char **argv)
{
    parlova::fsrs::Parameters parameters;
    int arg = 1;
    if (arg < argc && (std::strcmp(argv[arg], "--help") == 0 || std::strcmp(argv[arg], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (arg >= argc || (std::strcmp(argv[arg], "replay") != 0 && std::strcmp(argv[arg], "journal") != 0)) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const bool journal = std::strcmp(argv[arg], "journal") == 0;
    ++arg;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--retention") == 0) {
        const char *text = argv[arg + 1];
        double r = 0;
        const auto [end, ec] = std::from_chars(text, text + std::strlen(text), r);
        if (ec != std::errc() || *end != '\0' || !(r > 0 && r < 1)) {
            std::fprintf(stderr, "parlova-schedule: --retention needs a number between 0 and 1\n");
            return kExitUsage;
        }
        parameters.desiredRetention = r;
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const char *path = argv[arg];
    if (journal) {
        try {
            const parlova::schedule::FolderReplay replayed
                = parlova::schedule::replayFolder(path, parlova::fsrs::Scheduler(parameters));
            for (const std::string &note : replayed.notes)
                std::fprintf(stderr, "parlova-schedule: %s\n", note.c_str());
            for (const std::string &card : replayed.cards)
                std::printf("%s\n", card.c_str());
            return kExitOk;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "parlova-schedule: %s\n", e.what());
            return kExitFailed;
        }
    }
    std::ifstream file;
    std::istream *in = &std::cin;
    if (std::strcmp(path, "-") != 0) {
        file.open(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "parlova-schedule: cannot open \"%s\": %s\n", path, std::strerror(errno));
            return kExitFailed;
        }
        in = &file;
    }
    std::ios::sync_with_stdio(false);
    std::string error;
    const bool ok = parlova::schedule::replay(*in, std::cout, parlova::fsrs::Scheduler(parameters), error);
    std::cout.flush();
    if (!ok) {
        std::fprintf(stderr, "parlova-schedule: %s: %s\n", path, error.c_str());
        return kExitFailed;
    }
    if (in->bad()) {
        std::fprintf(stderr, "parlova-schedule: cannot read \"%s\"\n", path);
        return kExitFailed;
    }
    return kExitOk;
}
