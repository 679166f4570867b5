#pragma once
// The review scheduler: FSRS-6 (the Free Spaced Repetition Scheduler, 21
// parameters) in whole days, without short-term learning steps. Plain C++
// with the standard library only, so the replay tool and the benchmarks use
// exactly what the program uses.
//
// A question's memory is its stability S (days until the chance of recall
// falls to 90%) and difficulty D (1 to 10). The first grade sets them from
// the grade alone; later grades update them from the chance of recall at
// the time (R, from the whole days elapsed since the last review), or by the
// same-day formula when less than a whole day has passed. The next interval
// is the time at which R falls to the desired retention, rounded to whole
// days (halves to the even day), at least 1 and at most maximumInterval.
//
// The arithmetic follows the published formulas term by term and in the
// same order, with pow() where they raise e to a power, so replays agree
// with the open reference implementation to the last printed decimal.

#include <array>
#include <cstdint>
#include <functional>

namespace parlova::fsrs {

enum class Rating { Again = 1, Hard = 2, Good = 3, Easy = 4 };

inline constexpr std::array<double, 21> kDefaultWeights = { 0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334,
    3.0194, 0.001, 1.8722, 0.1666, 0.796, 1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912,
    0.0658, 0.1542 };

inline constexpr double kMinStability = 0.001;
inline constexpr double kMinDifficulty = 1.0;
inline constexpr double kMaxDifficulty = 10.0;
// A hundred years: the longest interval any question gets.
inline constexpr int kMaximumInterval = 36500;
inline constexpr std::int64_t kMsPerDay = 86'400'000;

struct Parameters {
    std::array<double, 21> w = kDefaultWeights;
    double desiredRetention = 0.9; // 0 < r < 1
    int maximumInterval = kMaximumInterval;
};

// A question's memory after its last grade; `reviewed` false for a question
// never graded (the other fields then mean nothing).
struct Card {
    bool reviewed = false;
    double stability = 0;
    double difficulty = 0;
    std::int64_t lastReviewMs = 0; // ms since 1970 UTC
    int intervalDays = 0;
    std::int64_t dueMs = 0; // lastReviewMs + intervalDays whole days
};

// Whole days from one time to a later one, as the reference counts them:
// the difference floored to days (a negative difference floors below 0).
std::int64_t elapsedDays(std::int64_t fromMs, std::int64_t toMs);

class Scheduler {
public:
    explicit Scheduler(Parameters parameters = {});

    const Parameters &parameters() const { return p_; }

    // The card after a grade at nowMs. `random`, when given, returns a number
    // in [0, 1) and spreads intervals of 3 days and more a little (fuzz), so
    // questions learnt together do not stay due together; replay never fuzzes.
    Card review(const Card &card, Rating rating, std::int64_t nowMs,
        const std::function<double()> &random = {}) const;

    // Whole days for a stability: round(S / factor * (r^(1/decay) - 1)),
    // halves to even, clamped to 1 ... maximumInterval.
    int nextInterval(double stability) const;
    // The chance of recall of a reviewed card at nowMs (0 for a new one).
    double retrievability(const Card &card, std::int64_t nowMs) const;
    // An interval spread by fuzz with random in [0, 1); below 2.5 days unchanged.
    int fuzzedInterval(int days, double random) const;

    double initialStability(Rating rating) const;
    double initialDifficulty(Rating rating, bool clamp = true) const;
    double nextDifficulty(double difficulty, Rating rating) const;
    double shortTermStability(double stability, Rating rating) const;
    double recallStability(double difficulty, double stability, double retrievability, Rating rating) const;
    double forgetStability(double difficulty, double stability, double retrievability) const;

private:
    Parameters p_;
    double decay_;
    double factor_;
};

} // namespace parlova::fsrs
