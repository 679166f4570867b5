// parlova-schedule: replays review histories through Talking Parlova's
// review scheduler (FSRS-6, no fuzz), for checking it against other
// implementations; fits the scheduler's parameters to a history; and works
// out the cards of a synced folder's journals as the program does.

#include "fit.h"
#include "journal_replay.h"
#include "learning/learner_days.h"
#include "replay.h"

#include <memory>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] = R"(Usage: parlova-schedule replay [--retention R] FILE
       parlova-schedule fit FILE
       parlova-schedule journal [--retention R] [--rollover H] FOLDER

Reads reviews, one a line: card_id,unix_ms,rating
  card_id  any text without a comma
  unix_ms  time of the review in milliseconds since 1970 UTC (years 1 to 9999)
  rating   1 Again, 2 Hard, 3 Good, 4 Easy
A card's first line is its first review; its later lines come in time order
(equal times allowed; cards may interleave). A line has at most 4096
characters. Blank lines and a first line "card_id,unix_ms,rating" are
skipped. FILE "-" reads standard input.

replay writes one line per review: card_id,stability,difficulty,interval_days,due_unix_ms
with stability and difficulty to 4 decimal places and due in milliseconds
since 1970 UTC. It keeps about 40 bytes per card besides the card's id
(2 bytes more than its length): 10 million cards with 10-character ids take
about 500 MB.

Scheduler: FSRS-6 with its 21 default parameters and desired retention 0.9
(or R, 0 < R < 1), as ts-fsrs 5 schedules with short-term stability on, no
learning or relearning steps and no fuzz. Stability is at most 36500 days;
intervals are whole days from 1 to 36500, except that after a card's first
review Hard is kept no longer than Good, Good a day longer than Hard and
Easy a day longer than Good (so at the cap Good gives 36501 days and Easy
36502, as in the reference). Elapsed time is counted in UTC calendar days
(23:59 to 00:01 is a day); a review on the same UTC date as the card's last
one uses the same-day formula. Due = review time + interval * 86400000.

fit writes the 21 parameters fitted to the reviews on one line,
comma-separated (4 decimal places), then a line
  log_loss DEFAULTS FITTED
each the mean log loss (6 decimals) of the predicted recall with the
default and with the fitted parameters. A review is predicted when it is
not the card's first and comes at least one UTC calendar day after the
card's review before it; the prediction is the chance of recall after those
days from the stability the card had after the review before (the memory
carried through every earlier review, same-day ones by the same-day
formula), kept within [1e-7, 1 - 1e-7]; the outcome is recall (rating 2 to
4) or not (rating 1). The log loss is the mean of -ln p over recalls and
-ln (1 - p) over lapses ("nan" when no review is predicted). With fewer
than 8 predicted reviews the defaults are written.

journal reads every progress journal in FOLDER (the folder chosen with
Options > "Keep Progress in a Folder...", conflict copies included), takes
each grade once, in the order time, device, number, leaves out what a
"forget" record forgot, and writes one line per card:
bank,question,stability,difficulty,interval_days,due_unix_ms,reps,lapses
sorted, with the grades' own draws of fuzz. It counts days as the program
does: local calendar days beginning at the rollover hour H (0 to 23, 4
unless given). What it left alone goes to standard error.

Exit status: 0 on success, 1 on a bad line or an unreadable file (the
message names the line and the cause), 2 on a usage error.
)";

} // namespace

int main(int argc, char **argv)
{
    parlova::fsrs::Parameters parameters;
    int arg = 1;
    // Help is recognised only as the first argument.
    if (arg < argc && (std::strcmp(argv[arg], "--help") == 0 || std::strcmp(argv[arg], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const bool replaying = arg < argc && std::strcmp(argv[arg], "replay") == 0;
    const bool fitting = arg < argc && std::strcmp(argv[arg], "fit") == 0;
    const bool journal = arg < argc && std::strcmp(argv[arg], "journal") == 0;
    if (!replaying && !fitting && !journal) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    ++arg;
    // Options are taken in a fixed order: the command, then --retention (replay and journal only),
    // then --rollover (journal only), then exactly one path. So "journal --rollover 6 --retention
    // 0.8 DIR" takes --rollover, leaves three arguments and is a usage error. "fit --retention 0.9
    // FILE" is a usage error too.
    if ((replaying || journal) && arg + 1 < argc && std::strcmp(argv[arg], "--retention") == 0) {
        const char *text = argv[arg + 1];
        double r = 0;
        const auto [end, ec] = std::from_chars(text, text + std::strlen(text), r);
        // Rejects trailing text such as "0.9x" and anything outside (0, 1). Because it is written
        // as !(r > 0 && r < 1), it also rejects a NaN that from_chars would accept from "nan".
        if (ec != std::errc() || *end != '\0' || !(r > 0 && r < 1)) {
            std::fprintf(stderr, "parlova-schedule: --retention needs a number between 0 and 1\n");
            return kExitUsage;
        }
        parameters.desiredRetention = r;
        arg += 2;
    }
    int rolloverHour = parlova::learning::kDefaultRolloverHour;
    if (journal && arg + 1 < argc && std::strcmp(argv[arg], "--rollover") == 0) {
        const char *text = argv[arg + 1];
        const auto [end, ec] = std::from_chars(text, text + std::strlen(text), rolloverHour);
        if (ec != std::errc() || *end != '\0' || rolloverHour < 0 || rolloverHour > 23) {
            std::fprintf(stderr, "parlova-schedule: --rollover needs an hour from 0 to 23\n");
            return kExitUsage;
        }
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const char *path = argv[arg];
    if (journal) {
        // As the program schedules: the grade buttons' intervals kept apart
        // after a first grade too.
        parameters.orderFirstIntervals = true;
        // Only this branch turns on orderFirstIntervals and counts days with a rollover hour.
        // replay and fit use the scheduler as built from parameters alone.
        try {
            const parlova::fsrs::Scheduler scheduler(
                parameters, std::make_shared<const parlova::learning::LearnerDays>(rolloverHour));
            // Throws std::runtime_error when the folder cannot be listed. That error, and any
            // other std::exception, ends with status 1.
            const parlova::schedule::FolderReplay replayed = parlova::schedule::replayFolder(path, scheduler);
            for (const std::string &note : replayed.notes)
                std::fprintf(stderr, "parlova-schedule: %s\n", note.c_str());
            for (const std::string &card : replayed.cards)
                std::printf("%s\n", card.c_str());
            // Exit status 0 even when notes were written, since skipped files and lines are
            // reported but not treated as failure.
            return kExitOk;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "parlova-schedule: %s\n", e.what());
            return kExitFailed;
        }
    }
    std::FILE *in = stdin;
    if (std::strcmp(path, "-") != 0) {
        in = std::fopen(path, "rb");
        if (!in) {
            std::fprintf(stderr, "parlova-schedule: cannot open \"%s\": %s\n", path, std::strerror(errno));
            return kExitFailed;
        }
    }
    static char outBuffer[1 << 16];
    // Full buffering with a 64 KB buffer must be set before anything is written to stdout. The
    // buffer is static so it outlives main for the final flush.
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    std::string error;
    const bool ok = replaying
        ? parlova::schedule::replay(in, stdout, parlova::fsrs::Scheduler(parameters), error)
        : parlova::schedule::fit(in, stdout, error);
    if (in != stdin)
        std::fclose(in);
    // The write error is checked first. If the output failed, this message is the one given and a
    // bad-line error is not reported.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "parlova-schedule: cannot write the results: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    if (!ok) {
        // Results for lines before the bad one have already been written to stdout.
        std::fprintf(stderr, "parlova-schedule: %s: %s\n", path, error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}
