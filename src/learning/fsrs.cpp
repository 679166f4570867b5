/*
 * Turns a grade into a card's next stability, difficulty, interval and due time. A Scheduler clips
 * its weights once when it is built, builds the shared formulas from them and derives the interval
 * modifier from them. next() does the work for both review(), which wants one grade, and
 * preview(), which wants all four. Day counting and due times go through the Days object it was
 * given, or through UTC dates when none was given. Fuzz spreads each call's intervals from a
 * single random draw.
 */
#include "learning/fsrs.h"

#include "learning/fsrs_formulas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova::fsrs {

namespace {

using formulas::round8;
using formulas::roundHalfUp;

// The Julian day number of 1 January 1970.
constexpr std::int64_t kJulianDayOfEpoch = 2'440'588;

} // namespace

Weights clipWeights(const Weights &w)
{
    Weights out;
    // NaN is tested first because std::clamp passes NaN through unchanged.
    for (std::size_t i = 0; i < kWeightCount; ++i)
        out[i] = std::isnan(w[i]) ? kWeightRanges[i].low
                                  : std::clamp(w[i], kWeightRanges[i].low, kWeightRanges[i].high);
    return out;
}

std::int64_t utcDay(std::int64_t ms)
{
    std::int64_t day = ms / kMsPerDay;
    // Division truncates towards zero, so a time before 1970 would land on the next day. For
    // example, ms = -1 gives day 0 with remainder -1; stepping back gives day -1, which is 31
    // December 1969.
    if (ms % kMsPerDay < 0)
        --day;
    return day + kJulianDayOfEpoch;
}

std::int64_t UtcDays::dayOf(std::int64_t ms) const
{
    return utcDay(ms);
}

std::int64_t UtcDays::dueAt(std::int64_t lastReviewMs, int days) const
{
    // Due times are whole 24-hour spans after the review, whatever the calendar date.
    return lastReviewMs + std::int64_t(days) * kMsPerDay;
}

Scheduler::Scheduler(Parameters parameters, std::shared_ptr<const Days> days)
    : p_ { clipWeights(parameters.w), parameters.desiredRetention, parameters.maximumInterval,
        parameters.orderFirstIntervals }
    , days_(days ? std::move(days) : std::make_shared<const UtcDays>())
    , f_(p_.w)
    , intervalModifier_(round8((std::pow(p_.desiredRetention, 1 / f_.decay()) - 1) / f_.factor()))
{
}

std::int64_t Scheduler::elapsedDays(const Card &card, std::int64_t nowMs) const
{
    if (!card.reviewed)
        return 0;
    // The max with zero keeps a clock that went back from giving a negative count.
    return std::max<std::int64_t>(0, days_->dayOf(nowMs) - days_->dayOf(card.lastReviewMs));
}

double Scheduler::retrievability(double stability, std::int64_t days) const
{
    return f_.retrievability(stability, double(days));
}

double Scheduler::retrievability(const Card &card, std::int64_t nowMs) const
{
    if (!card.reviewed)
        return 0;
    return retrievability(card.stability, elapsedDays(card, nowMs));
}

int Scheduler::nextInterval(double stability) const
{
    const double days = roundHalfUp(stability * intervalModifier_);
    // NaN or beyond an int: the longest interval.
    if (!(days < static_cast<double>(p_.maximumInterval)))
        return p_.maximumInterval;
    // A tiny stability that rounds to 0 still gives one day.
    return static_cast<int>(std::max(days, 1.0));
}

int Scheduler::fuzzedInterval(int days, double random, std::int64_t elapsedDays) const
{
    if (days < 2.5)
        return days;
    struct Span {
        double start, end, factor;
    };
    constexpr Span kSpans[]
        = { { 2.5, 7.0, 0.15 }, { 7.0, 20.0, 0.1 }, { 20.0, std::numeric_limits<double>::infinity(), 0.05 } };
    // For example, days = 10 gives 1 + 0.15 * 4.5 + 0.1 * 3 = 1.975. Then low = max(2,
    // roundHalfUp(8.025)) = 8 and high = roundHalfUp(11.975) = 12.
    double delta = 1.0;
    for (const Span &span : kSpans)
        delta += span.factor * std::max(std::min(double(days), span.end) - span.start, 0.0);
    days = std::min(days, p_.maximumInterval);
    int low = std::max(2, static_cast<int>(roundHalfUp(days - delta)));
    const int high = std::min(static_cast<int>(roundHalfUp(days + delta)), p_.maximumInterval);
    // An interval longer than the days already elapsed must stay past them after fuzzing too.
    if (days > elapsedDays)
        low = static_cast<int>(std::max<std::int64_t>(low, elapsedDays + 1));
    // Capping low at high keeps the range from low to high non-empty.
    low = std::min(low, high);
    // Each whole day from low to high equally likely.
    const int picked = low + static_cast<int>(std::floor(std::clamp(random, 0.0, 1.0) * (high - low + 1)));
    // A random value of exactly 1 would pick high + 1; the min keeps it at high.
    return std::min(picked, high);
}

std::array<Card, 4> Scheduler::next(
    const Card &card, std::int64_t nowMs, const std::function<double()> &random, int only) const
{
    const formulas::Formulas<double> &f = f_;
    // One draw serves every grade, as the reference fuzzes all four from one seed.
    const double draw = random ? random() : 0;
    const std::int64_t days = elapsedDays(card, nowMs);
    const auto interval = [&](double stability) {
        const int whole = nextInterval(stability);
        return random ? fuzzedInterval(whole, draw, days) : whole;
    };
    std::array<Card, 4> out;
    const auto wanted = [&](int g) { return only == 0 || only == g; };
    for (int g = 1; g <= 4; ++g) {
        Card &next = out[std::size_t(g - 1)];
        next.reviewed = true;
        next.lastReviewMs = nowMs;
    }
    // Hard, Good and Easy are worked out together when any is wanted and
    // their intervals are kept in order.
    const bool ordered = card.reviewed || p_.orderFirstIntervals;
    const bool recalled = only != 1;
    // When only is 1, recalled is false, so Hard, Good and Easy are skipped and keep zero
    // stability and a zero interval.
    const auto needed = [&](int g) { return g == 1 ? only == 0 || only == 1 : recalled && (ordered || wanted(g)); };
    const formulas::Memory<double> before { card.stability, card.difficulty };
    // Recall is worked out once, from the memory before the grade, and shared by all four grades.
    const double r = card.reviewed ? f.retrievability(card.stability, double(days)) : 0;
    for (int g = 1; g <= 4; ++g) {
        if (!needed(g))
            continue;
        Card &next = out[std::size_t(g - 1)];
        if (card.reviewed) {
            next.stability = f.nextStability(before, days, g, r);
            next.difficulty = f.nextDifficulty(card.difficulty, g);
        } else {
            const formulas::Memory<double> m = f.first(g);
            next.stability = m.stability;
            next.difficulty = m.difficulty;
        }
        next.intervalDays = interval(next.stability);
    }
    if (recalled && ordered) {
        // Hard no longer than Good, Good a day longer than Hard, Easy a day
        // longer than Good (which may pass maximumInterval by a day or two).
        int &hard = out[1].intervalDays;
        int &good = out[2].intervalDays;
        int &easy = out[3].intervalDays;
        // For example, hard 5, good 5, easy 5 becomes 5, 6, 7. Hard is clamped before Good is
        // raised, so Good is compared with the final Hard.
        hard = std::min(hard, good);
        good = std::max(good, hard + 1);
        easy = std::max(easy, good + 1);
    }
    for (Card &next : out)
        next.dueMs = days_->dueAt(nowMs, next.intervalDays);
    return out;
}

std::array<Card, 4> Scheduler::preview(
    const Card &card, std::int64_t nowMs, const std::function<double()> &random) const
{
    return next(card, nowMs, random, 0);
}

Card Scheduler::review(
    const Card &card, Rating rating, std::int64_t nowMs, const std::function<double()> &random) const
{
    const int g = static_cast<int>(rating);
    // next() fills the whole array; index g - 1 picks the card for the given rating.
    return next(card, nowMs, random, g)[std::size_t(g - 1)];
}

} // namespace parlova::fsrs
