#pragma once
// FSRS-6 parameters fitted to a learner's own history, and how well a set of
// parameters predicts that history. Plain C++ with the standard library
// only, shared by `parlova-schedule fit` and the program's "Fit Scheduling
// to My Reviews...".
//
// What is predicted: every review of a card after its first that comes at
// least one whole day after the review before it. Its prediction is the
// chance of recall R(t, S) after those t days from the stability S the card
// had after the review before, the card's memory carried through every
// earlier review exactly as the scheduler carries it (a review on the same
// day as the one before by the same-day formula); its outcome is recall
// (Hard, Good or Easy) or not (Again). Reviews on the same day as the one
// before shape the memory but are not predicted: their R is 1. The log loss
// is the mean over the predicted reviews of -ln p for a recall and
// -ln (1 - p) for a lapse, p kept within [1e-7, 1 - 1e-7].
//
// The fitting minimises that mean with Adam, the gradients carried exactly
// through the same formulas the scheduler uses (fsrs_formulas.h, forward
// mode); the first stabilities start from the best single stability per
// first grade (as the reference optimizer's pre-training does); every
// parameter stays within the ranges the scheduler accepts; a light pull
// towards the defaults, as in the reference, keeps parameters the history
// says little about near them. Mini-batches are whole cards in the order of
// their first review, so a run is deterministic.

#include "learning/fsrs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlova::fsrs {

// Review histories, a card's reviews one after another.
class Histories {
public:
    struct Step {
        std::int32_t days; // whole days since the card's review before (0 for its first)
        std::uint8_t rating; // 1 to 4
    };
    struct Review {
        std::uint32_t card; // any number naming the card
        std::int64_t ms; // its time, for order
        std::int64_t day; // Days::dayOf(ms)
        Rating rating;
    };

    Histories() = default;
    // From reviews in any order: each card's in the order of their times
    // (equal times in the order given), cards in the order of their first
    // review. A review whose day is before the one before it counts as on
    // the same day.
    explicit Histories(std::vector<Review> reviews);

    std::size_t cards() const { return begin_.empty() ? 0 : begin_.size() - 1; }
    std::size_t reviews() const { return steps_.size(); }
    // The reviews predicted (see above).
    std::size_t predicted() const { return predicted_; }
    const Step *cardBegin(std::size_t card) const { return steps_.data() + begin_[card]; }
    const Step *cardEnd(std::size_t card) const { return steps_.data() + begin_[card + 1]; }

private:
    std::vector<Step> steps_;
    std::vector<std::uint32_t> begin_;
    std::size_t predicted_ { 0 };
};

// Predicted against actual recall over the reviews whose prediction falls
// in [low, high).
struct CalibrationBin {
    double low { 0 };
    double high { 0 };
    std::size_t reviews { 0 };
    double predicted { 0 }; // mean predicted recall
    double recalled { 0 }; // share recalled
};

struct Evaluation {
    double logLoss { 0 }; // NaN when nothing is predicted
    std::size_t predicted { 0 };
    std::vector<CalibrationBin> bins; // kCalibrationEdges, low to high
};

// The bins' edges: below 50%, then every 10% to 90%, then 90-95% and 95% up.
inline constexpr double kCalibrationEdges[] = { 0, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1.0000001 };

Evaluation evaluate(const Histories &histories, const Weights &w);

struct FitOptions {
    int epochs = 5; // at least; more when that makes too few steps
    std::size_t minimumSteps = 150;
    std::size_t batchReviews = 256; // predicted reviews per mini-batch, at least
    double learningRate = 0.04;
    double pull = 4.0; // strength of the pull towards the defaults
};

// The fitted parameters, or nullopt when `progress` (called with the share
// done, 0 to 1, after each step) returned false. With too few predicted
// reviews to say anything (fewer than 8), the defaults.
std::optional<Weights> fitWeights(const Histories &histories, const FitOptions &options = {},
    const std::function<bool(double)> &progress = {});

// Parameters as they are shown and kept: to 4 decimal places, within their
// ranges.
Weights roundedWeights(const Weights &w);

// The parameters on one line, comma-separated, each as short as it can be
// written and read back the same.
std::string weightsText(const Weights &w);
// 21 finite numbers, comma-separated (blanks around them allowed), within
// their ranges; nullopt for anything else.
std::optional<Weights> parseWeights(std::string_view text);

} // namespace parlova::fsrs
