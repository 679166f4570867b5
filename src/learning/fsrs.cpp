#include "learning/fsrs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova::fsrs {

namespace {

// e as a double; the formulas raise it with pow() as the reference does.
constexpr double kE = 2.718281828459045;

int grade(Rating rating) { return static_cast<int>(rating); }

double clampStability(double s) { return std::max(s, kMinStability); }

double clampDifficulty(double d) { return std::min(std::max(d, kMinDifficulty), kMaxDifficulty); }

// Round half to even, as the reference's round() does.
double roundEven(double value) { return std::nearbyint(value); }

} // namespace

std::int64_t elapsedDays(std::int64_t fromMs, std::int64_t toMs)
{
    const std::int64_t diff = toMs - fromMs;
    std::int64_t days = diff / kMsPerDay;
    if (diff % kMsPerDay != 0 && diff < 0)
        --days;
    return days;
}

Scheduler::Scheduler(Parameters parameters)
    : p_(parameters)
    , decay_(-parameters.w[20])
    , factor_(std::pow(0.9, 1 / decay_) - 1)
{
}

double Scheduler::initialStability(Rating rating) const { return clampStability(p_.w[grade(rating) - 1]); }

double Scheduler::initialDifficulty(Rating rating, bool clamp) const
{
    const double d = p_.w[4] - std::pow(kE, p_.w[5] * (grade(rating) - 1)) + 1;
    return clamp ? clampDifficulty(d) : d;
}

double Scheduler::nextDifficulty(double difficulty, Rating rating) const
{
    const double easy = initialDifficulty(Rating::Easy, false);
    const double delta = -(p_.w[6] * (grade(rating) - 3));
    // Linear damping: the step shrinks as the difficulty nears 10.
    const double damped = difficulty + (10.0 - difficulty) * delta / 9.0;
    // Mean reversion towards the first difficulty of an Easy grade.
    return clampDifficulty(p_.w[7] * easy + (1 - p_.w[7]) * damped);
}

double Scheduler::shortTermStability(double stability, Rating rating) const
{
    double increase = std::pow(kE, p_.w[17] * (grade(rating) - 3 + p_.w[18])) * std::pow(stability, -p_.w[19]);
    // A Good or Easy grade on the same day never lowers the stability.
    if (rating == Rating::Good || rating == Rating::Easy)
        increase = std::max(increase, 1.0);
    return clampStability(stability * increase);
}

double Scheduler::recallStability(double d, double s, double r, Rating rating) const
{
    const double hardPenalty = rating == Rating::Hard ? p_.w[15] : 1;
    const double easyBonus = rating == Rating::Easy ? p_.w[16] : 1;
    return s
        * (1 + std::pow(kE, p_.w[8]) * (11 - d) * std::pow(s, -p_.w[9]) * (std::pow(kE, (1 - r) * p_.w[10]) - 1)
            * hardPenalty * easyBonus);
}

double Scheduler::forgetStability(double d, double s, double r) const
{
    const double longTerm = p_.w[11] * std::pow(d, -p_.w[12]) * (std::pow(s + 1, p_.w[13]) - 1)
        * std::pow(kE, (1 - r) * p_.w[14]);
    const double shortTerm = s / std::pow(kE, p_.w[17] * p_.w[18]);
    return std::min(longTerm, shortTerm);
}

double Scheduler::retrievability(const Card &card, std::int64_t nowMs) const
{
    if (!card.reviewed)
        return 0;
    const auto days = static_cast<double>(std::max<std::int64_t>(0, elapsedDays(card.lastReviewMs, nowMs)));
    return std::pow(1 + factor_ * days / card.stability, decay_);
}

int Scheduler::nextInterval(double stability) const
{
    const double days = (stability / factor_) * (std::pow(p_.desiredRetention, 1 / decay_) - 1);
    // NaN or beyond an int: the longest interval.
    if (!(days < static_cast<double>(p_.maximumInterval)))
        return p_.maximumInterval;
    const double whole = std::max(roundEven(days), 1.0);
    return static_cast<int>(std::min(whole, static_cast<double>(p_.maximumInterval)));
}

int Scheduler::fuzzedInterval(int days, double random) const
{
    if (days < 2.5)
        return days;
    struct Range {
        double start, end, factor;
    };
    constexpr Range kRanges[] = { { 2.5, 7.0, 0.15 }, { 7.0, 20.0, 0.1 },
        { 20.0, std::numeric_limits<double>::infinity(), 0.05 } };
    double delta = 1.0;
    for (const Range &range : kRanges)
        delta += range.factor * std::max(std::min(double(days), range.end) - range.start, 0.0);
    int low = static_cast<int>(roundEven(days - delta));
    int high = static_cast<int>(roundEven(days + delta));
    low = std::max(2, low);
    high = std::min(high, p_.maximumInterval);
    low = std::min(low, high);
    // Each whole day from low to high equally likely.
    const int picked = low + static_cast<int>(std::floor(std::clamp(random, 0.0, 1.0) * (high - low + 1)));
    return std::min(picked, high);
}

Card Scheduler::review(const Card &card, Rating rating, std::int64_t nowMs, const std::function<double()> &random) const
{
    Card next = card;
    if (!card.reviewed) {
        next.stability = initialStability(rating);
        next.difficulty = initialDifficulty(rating);
    } else {
        if (elapsedDays(card.lastReviewMs, nowMs) < 1) {
            next.stability = shortTermStability(card.stability, rating);
        } else {
            const double r = retrievability(card, nowMs);
            next.stability = clampStability(rating == Rating::Again
                    ? forgetStability(card.difficulty, card.stability, r)
                    : recallStability(card.difficulty, card.stability, r, rating));
        }
        next.difficulty = nextDifficulty(card.difficulty, rating);
    }
    next.reviewed = true;
    next.intervalDays = nextInterval(next.stability);
    if (random)
        next.intervalDays = fuzzedInterval(next.intervalDays, random());
    next.lastReviewMs = nowMs;
    next.dueMs = nowMs + std::int64_t(next.intervalDays) * kMsPerDay;
    return next;
}

} // namespace parlova::fsrs
