#pragma once
// The review scheduler: FSRS-6 (the Free Spaced Repetition Scheduler, 21
// parameters) in whole days, as ts-fsrs 5 schedules with short-term
// stability on and no learning steps. Plain C++ with the standard library
// only, so the replay tool, the fitting and the benchmarks use exactly what
// the program uses.
//
// A question's memory is its stability S (days until the chance of recall
// falls to 90%, 0.001 to 36500) and difficulty D (1 to 10). The first grade
// sets them from the grade alone; a later grade updates them from the
// chance of recall R after the whole days elapsed since the last review
// (the recall or the forget formula), or by the same-day formula when the
// last review was on the same day. Days are told apart by a Days object:
// UTC calendar dates as the reference counts them, or the learner's own
// days in the program. The next interval is S times the interval modifier
// for the desired retention, rounded to whole days (halves up), at least 1
// and at most maximumInterval; after a review of a card already graded,
// Hard is kept no longer than Good, Good at least a day longer than Hard
// and Easy at least a day longer than Good (so Good and Easy may pass
// maximumInterval by one and two days, as they do in the reference); the
// program keeps them so after a first grade too (orderFirstIntervals).
//
// The formulas themselves are in fsrs_formulas.h, shared with the fitting.

#include "learning/fsrs_formulas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace parlova::fsrs {

enum class Rating { Again = 1, Hard = 2, Good = 3, Easy = 4 };

inline constexpr std::size_t kWeightCount = 21;
using Weights = std::array<double, kWeightCount>;

inline constexpr Weights kDefaultWeights = { 0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,
    1.8722, 0.1666, 0.796, 1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542 };

// The range each parameter is kept in (the reference's, with short-term
// stability on and no relearning steps); anything outside is clipped to it.
struct Range {
    double low, high;
};
inline constexpr std::array<Range, kWeightCount> kWeightRanges = { {
    { 0.001, 100 }, { 0.001, 100 }, { 0.001, 100 }, { 0.001, 100 }, // first stability per grade
    { 1, 10 }, { 0.001, 4 }, // first difficulty
    { 0.001, 4 }, { 0.001, 0.75 }, // difficulty step, mean reversion
    { 0, 4.5 }, { 0, 0.8 }, { 0.001, 3.5 }, // stability after recall
    { 0.001, 5 }, { 0.001, 0.25 }, { 0.001, 0.9 }, { 0, 4 }, // stability after forgetting
    { 0, 1 }, { 1, 6 }, // Hard penalty, Easy bonus
    { 0, 2 }, { 0, 2 }, { 0.01, 0.8 }, // same-day stability
    { 0.1, 0.8 }, // decay of the forgetting curve
} };
// Each parameter within its range; NaN becomes the low end.
Weights clipWeights(const Weights &w);

inline constexpr double kMinStability = 0.001;
inline constexpr double kMaxStability = 36500;
// The least first stability, whatever the parameters say (as the reference).
inline constexpr double kMinInitialStability = 0.1;
inline constexpr double kMinDifficulty = 1.0;
inline constexpr double kMaxDifficulty = 10.0;
// A hundred years: the longest interval the formula gives (Good and Easy
// may be a day or two past it, kept in order after Hard).
inline constexpr int kMaximumInterval = 36500;
inline constexpr std::int64_t kMsPerDay = 86'400'000;

struct Parameters {
    Weights w = kDefaultWeights; // clipped to kWeightRanges by the scheduler
    double desiredRetention = 0.9; // 0 < r < 1
    int maximumInterval = kMaximumInterval;
    // Keep Hard, Good and Easy apart after a question's first grade too.
    // The reference leaves the first intervals as the formula gives them,
    // which with the default parameters at retention 0.9 are apart anyway
    // (1, 2 and 8 days); at other retentions or with fitted parameters two
    // grades can give the same days, which the program's grade buttons
    // must never promise. Replay leaves this off, as the reference.
    bool orderFirstIntervals = false;
};

// How reviews fall on days. Day numbers are Julian day numbers of the date
// a day belongs to, so consecutive days have consecutive numbers.
class Days {
public:
    virtual ~Days() = default;
    // The day a time (ms since 1970 UTC) falls on.
    virtual std::int64_t dayOf(std::int64_t ms) const = 0;
    // When a card graded at lastReviewMs with an interval of `days` whole
    // days falls due.
    virtual std::int64_t dueAt(std::int64_t lastReviewMs, int days) const = 0;
};

// UTC calendar dates, as ts-fsrs counts elapsed days (two reviews two
// seconds apart across midnight UTC are a day apart), and due times whole
// 24-hour days after the review.
class UtcDays final : public Days {
public:
    std::int64_t dayOf(std::int64_t ms) const override;
    std::int64_t dueAt(std::int64_t lastReviewMs, int days) const override;
};

// The Julian day number of the UTC date of a time.
std::int64_t utcDay(std::int64_t ms);

// A question's memory after its last grade; `reviewed` false for a question
// never graded (the other fields then mean nothing).
struct Card {
    bool reviewed = false;
    double stability = 0;
    double difficulty = 0;
    std::int64_t lastReviewMs = 0; // ms since 1970 UTC
    int intervalDays = 0;
    std::int64_t dueMs = 0; // Days::dueAt(lastReviewMs, intervalDays)
};

class Scheduler {
public:
    // days: UtcDays when not given.
    explicit Scheduler(Parameters parameters = {}, std::shared_ptr<const Days> days = {});

    const Parameters &parameters() const { return p_; }
    const Days &days() const { return *days_; }

    // The card after a grade at nowMs. `random`, when given, returns a number
    // in [0, 1) and spreads intervals of 3 days and more a little (fuzz), so
    // questions learnt together do not stay due together; one draw serves
    // every grade, as in the reference. Replay never fuzzes.
    Card review(const Card &card, Rating rating, std::int64_t nowMs,
        const std::function<double()> &random = {}) const;
    // The card after each grade (Again, Hard, Good, Easy), from one draw.
    std::array<Card, 4> preview(
        const Card &card, std::int64_t nowMs, const std::function<double()> &random = {}) const;

    // Whole days elapsed from the card's last review to nowMs (0 for a new
    // card, and when the days say time went back).
    std::int64_t elapsedDays(const Card &card, std::int64_t nowMs) const;
    // Whole days for a stability: round(S * modifier), halves up, clamped to
    // 1 ... maximumInterval; modifier = (r^(1/decay) - 1) / factor to 8 places.
    int nextInterval(double stability) const;
    // The chance of recall of a reviewed card at nowMs (0 for a new one).
    double retrievability(const Card &card, std::int64_t nowMs) const;
    // The chance of recall `days` whole days after a review that left `stability`.
    double retrievability(double stability, std::int64_t days) const;
    // An interval spread by fuzz with random in [0, 1); below 2.5 days
    // unchanged; never below elapsedDays + 1 when days exceeds elapsedDays.
    int fuzzedInterval(int days, double random, std::int64_t elapsedDays = 0) const;

private:
    std::array<Card, 4> next(
        const Card &card, std::int64_t nowMs, const std::function<double()> &random, int only) const;

    Parameters p_;
    std::shared_ptr<const Days> days_;
    formulas::Formulas<double> f_;
    double intervalModifier_; // (r^(1/decay) - 1) / factor, to 8 places
};

} // namespace parlova::fsrs
