#include "learning/fsrs_fit.h"

#include "learning/fsrs_formulas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace parlova::fsrs {

namespace {

using formulas::Formulas;
using formulas::Memory;

// Predictions are kept this far from 0 and 1, so one confident miss costs
// at most -ln 1e-7 = 16.1 rather than infinity.
constexpr double kPredictionFloor = 1e-7;

// A number with its derivatives by each of the 21 parameters (forward mode).
struct Dual {
    double v { 0 };
    std::array<double, kWeightCount> d {};

    Dual() = default;
    // Constants mix freely with parameters.
    Dual(double x)
        : v(x)
    {
    }
};

double value(const Dual &x)
{
    return x.v;
}

Dual operator-(const Dual &a)
{
    Dual r(-a.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = -a.d[i];
    return r;
}
Dual operator+(const Dual &a, const Dual &b)
{
    Dual r(a.v + b.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] + b.d[i];
    return r;
}
Dual operator+(const Dual &a, double b)
{
    Dual r = a;
    r.v = a.v + b;
    return r;
}
Dual operator+(double a, const Dual &b)
{
    return b + a;
}
Dual operator-(const Dual &a, const Dual &b)
{
    Dual r(a.v - b.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] - b.d[i];
    return r;
}
Dual operator-(const Dual &a, double b)
{
    Dual r = a;
    r.v = a.v - b;
    return r;
}
Dual operator-(double a, const Dual &b)
{
    Dual r(a - b.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = -b.d[i];
    return r;
}
Dual operator*(const Dual &a, const Dual &b)
{
    Dual r(a.v * b.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}
Dual operator*(const Dual &a, double b)
{
    Dual r(a.v * b);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] * b;
    return r;
}
Dual operator*(double a, const Dual &b)
{
    return b * a;
}
Dual operator/(const Dual &a, const Dual &b)
{
    Dual r(a.v / b.v);
    const double inv = 1 / b.v;
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = (a.d[i] - r.v * b.d[i]) * inv;
    return r;
}
Dual operator/(const Dual &a, double b)
{
    Dual r(a.v / b);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] / b;
    return r;
}
// A function of one number: its value and its derivative there.
Dual chain(const Dual &a, double v, double slope)
{
    Dual r(v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = slope * a.d[i];
    return r;
}
Dual exp(const Dual &a)
{
    const double v = std::exp(a.v);
    return chain(a, v, v);
}
Dual pow(const Dual &a, double b)
{
    const double v = std::pow(a.v, b);
    return chain(a, v, b * std::pow(a.v, b - 1));
}
Dual pow(const Dual &a, const Dual &b)
{
    const double v = std::pow(a.v, b.v);
    Dual r(v);
    const double byBase = b.v * std::pow(a.v, b.v - 1);
    const double byExponent = v * std::log(a.v);
    for (std::size_t i = 0; i < kWeightCount; ++i)
        r.d[i] = byBase * a.d[i] + byExponent * b.d[i];
    return r;
}
// Rounding moves the value by less than 5e-9: its derivatives are those of
// the number rounded.
Dual round8(const Dual &a)
{
    Dual r = a;
    r.v = formulas::round8(a.v);
    return r;
}

// Standard deviations of the parameters over many learners (the reference
// optimizer's), the scale of the pull towards the defaults.
constexpr Weights kSpread = { 6.43, 9.66, 17.58, 27.85, 0.57, 0.28, 0.6, 0.12, 0.39, 0.18, 0.33, 0.3, 0.09,
    0.16, 0.57, 0.25, 1.03, 0.31, 0.32, 0.14, 0.27 };

// The ranges a fit keeps to: the scheduler's, but a first stability below
// 0.1 does nothing the scheduler would use (it takes at least 0.1).
Range fitRange(std::size_t i)
{
    Range r = kWeightRanges[i];
    if (i < 4)
        r.low = std::max(r.low, kMinInitialStability);
    return r;
}

double clampedPrediction(double r)
{
    return std::clamp(r, kPredictionFloor, 1 - kPredictionFloor);
}

// Walks one card's reviews with the memory carried as the scheduler carries
// it; calls predicted(prediction, recalled) for each predicted review.
template <typename T, typename Visit>
void walkCard(
    const Formulas<T> &f, const Histories::Step *step, const Histories::Step *end, Visit &&predicted)
{
    if (step == end)
        return;
    Memory<T> m = f.first(step->rating);
    for (++step; step != end; ++step) {
        const int g = step->rating;
        const std::int64_t t = step->days;
        const T r = f.retrievability(m.stability, double(t));
        if (t >= 1)
            predicted(r, g > 1);
        m = { f.nextStability(m, t, g, r), f.nextDifficulty(m.difficulty, g) };
    }
}

// The summed log loss of cards [from, to) and its gradient (added to grad).
double lossAndGradient(const Histories &h, const Weights &w, std::size_t from, std::size_t to, Weights &grad)
{
    std::array<Dual, kWeightCount> seeded;
    for (std::size_t i = 0; i < kWeightCount; ++i) {
        seeded[i] = Dual(w[i]);
        seeded[i].d[i] = 1;
    }
    const Formulas<Dual> f(seeded);
    double loss = 0;
    for (std::size_t card = from; card < to; ++card) {
        walkCard(f, h.cardBegin(card), h.cardEnd(card), [&](const Dual &r, bool recalled) {
            const double p = clampedPrediction(r.v);
            // Clamped: a constant, no gradient.
            const bool inside = p == r.v;
            if (recalled) {
                loss -= std::log(p);
                if (inside)
                    for (std::size_t i = 0; i < kWeightCount; ++i)
                        grad[i] -= r.d[i] / p;
            } else {
                loss -= std::log(1 - p);
                if (inside)
                    for (std::size_t i = 0; i < kWeightCount; ++i)
                        grad[i] += r.d[i] / (1 - p);
            }
        });
    }
    return loss;
}

// The loss summed over every card, without derivatives.
double totalLoss(const Histories &h, const Weights &w)
{
    const Formulas<double> f(w);
    double loss = 0;
    for (std::size_t card = 0; card < h.cards(); ++card)
        walkCard(f, h.cardBegin(card), h.cardEnd(card), [&](double r, bool recalled) {
            const double p = clampedPrediction(r);
            loss -= recalled ? std::log(p) : std::log(1 - p);
        });
    return loss;
}

// The first stability of each first grade that best predicts the review
// after it, where that review comes a day or more later: one number per
// grade, found by golden section over ln S. A weak prior (ln S normal
// around the default's, sd 1) keeps a grade seen a few times, all recalled
// or all forgotten, from running off to the ends of its range; then the four
// are put in order (a better first grade never gives a shorter memory),
// averaging neighbours out of order by how often each was seen.
void pretrainFirstStabilities(const Histories &h, Weights &w)
{
    struct Outcome {
        double days;
        bool recalled;
    };
    std::array<std::vector<Outcome>, 4> seen;
    for (std::size_t card = 0; card < h.cards(); ++card) {
        const Histories::Step *s = h.cardBegin(card);
        if (h.cardEnd(card) - s < 2 || s[1].days < 1)
            continue;
        seen[std::size_t(s[0].rating - 1)].push_back({ double(s[1].days), s[1].rating > 1 });
    }
    const Formulas<double> f(w);
    std::array<double, 4> lnS {};
    for (std::size_t g = 0; g < 4; ++g) {
        const double lnDefault = std::log(std::max(kDefaultWeights[g], kMinInitialStability));
        const auto loss = [&](double x) {
            const double s = std::exp(x);
            double sum = 0.5 * (x - lnDefault) * (x - lnDefault);
            for (const Outcome &o : seen[g]) {
                const double p = clampedPrediction(f.retrievability(s, o.days));
                sum -= o.recalled ? std::log(p) : std::log(1 - p);
            }
            return sum;
        };
        const Range range = fitRange(g);
        double a = std::log(range.low), b = std::log(range.high);
        const double golden = (std::sqrt(5.0) - 1) / 2;
        double c = b - golden * (b - a), d = a + golden * (b - a);
        double fc = loss(c), fd = loss(d);
        for (int i = 0; i < 60; ++i) {
            if (fc < fd) {
                b = d;
                d = c;
                fd = fc;
                c = b - golden * (b - a);
                fc = loss(c);
            } else {
                a = c;
                c = d;
                fc = fd;
                d = a + golden * (b - a);
                fd = loss(d);
            }
        }
        lnS[g] = (a + b) / 2;
    }
    // Pool adjacent grades out of order (weighted by how often each was
    // seen, the prior counting once) until the four rise.
    struct Block {
        double sum, weight;
        std::size_t count;
    };
    std::vector<Block> blocks;
    for (std::size_t g = 0; g < 4; ++g) {
        const double weight = double(seen[g].size()) + 1;
        blocks.push_back({ lnS[g] * weight, weight, 1 });
        while (blocks.size() > 1
            && blocks[blocks.size() - 2].sum / blocks[blocks.size() - 2].weight
                > blocks.back().sum / blocks.back().weight) {
            const Block top = blocks.back();
            blocks.pop_back();
            blocks.back().sum += top.sum;
            blocks.back().weight += top.weight;
            blocks.back().count += top.count;
        }
    }
    std::size_t g = 0;
    for (const Block &block : blocks)
        for (std::size_t k = 0; k < block.count; ++k)
            w[g++] = std::exp(block.sum / block.weight);
}

Weights clipForFit(Weights w)
{
    for (std::size_t i = 0; i < kWeightCount; ++i) {
        const Range r = fitRange(i);
        w[i] = std::isnan(w[i]) ? r.low : std::clamp(w[i], r.low, r.high);
    }
    return w;
}

} // namespace

Histories::Histories(std::vector<Review> reviews)
{
    std::stable_sort(reviews.begin(), reviews.end(),
        [](const Review &a, const Review &b) { return a.card != b.card ? a.card < b.card : a.ms < b.ms; });
    // Cards as runs of the sorted reviews, then in the order of their first review.
    struct Run {
        std::size_t begin, end;
        std::int64_t firstMs;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        if (i == 0 || reviews[i].card != reviews[i - 1].card)
            runs.push_back({ i, i, reviews[i].ms });
        runs.back().end = i + 1;
    }
    std::stable_sort(
        runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.firstMs < b.firstMs; });
    steps_.reserve(reviews.size());
    begin_.reserve(runs.size() + 1);
    for (const Run &run : runs) {
        begin_.push_back(std::uint32_t(steps_.size()));
        for (std::size_t i = run.begin; i < run.end; ++i) {
            const std::int64_t days
                = i == run.begin ? 0 : std::max<std::int64_t>(0, reviews[i].day - reviews[i - 1].day);
            const auto clamped
                = std::int32_t(std::min<std::int64_t>(days, std::numeric_limits<std::int32_t>::max()));
            steps_.push_back({ clamped, std::uint8_t(reviews[i].rating) });
            if (i != run.begin && days >= 1)
                ++predicted_;
        }
    }
    begin_.push_back(std::uint32_t(steps_.size()));
}

Evaluation evaluate(const Histories &h, const Weights &w)
{
    Evaluation out;
    constexpr std::size_t kBins = std::size(kCalibrationEdges) - 1;
    for (std::size_t i = 0; i < kBins; ++i)
        out.bins.push_back({ kCalibrationEdges[i], std::min(kCalibrationEdges[i + 1], 1.0), 0, 0, 0 });
    const Formulas<double> f(clipWeights(w));
    double loss = 0;
    for (std::size_t card = 0; card < h.cards(); ++card)
        walkCard(f, h.cardBegin(card), h.cardEnd(card), [&](double r, bool recalled) {
            const double p = clampedPrediction(r);
            loss -= recalled ? std::log(p) : std::log(1 - p);
            ++out.predicted;
            const auto bin = std::upper_bound(std::begin(kCalibrationEdges), std::end(kCalibrationEdges), r)
                - std::begin(kCalibrationEdges) - 1;
            CalibrationBin &b = out.bins[std::size_t(std::clamp<std::ptrdiff_t>(bin, 0, kBins - 1))];
            ++b.reviews;
            b.predicted += r;
            b.recalled += recalled ? 1 : 0;
        });
    for (CalibrationBin &b : out.bins)
        if (b.reviews) {
            b.predicted /= double(b.reviews);
            b.recalled /= double(b.reviews);
        }
    out.logLoss = out.predicted ? loss / double(out.predicted) : std::numeric_limits<double>::quiet_NaN();
    return out;
}

Weights roundedWeights(const Weights &w)
{
    Weights out;
    for (std::size_t i = 0; i < kWeightCount; ++i)
        out[i] = std::round(w[i] * 1e4) / 1e4;
    return clipForFit(out);
}

std::string weightsText(const Weights &w)
{
    std::string line;
    char number[32];
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto result = std::to_chars(number, number + sizeof number, w[i]);
        if (i)
            line += ',';
        line.append(number, result.ptr);
    }
    return line;
}

std::optional<Weights> parseWeights(std::string_view text)
{
    Weights w;
    std::size_t i = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        std::string_view field = text.substr(0, comma);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
            field.remove_prefix(1);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
            field.remove_suffix(1);
        double x = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), x);
        if (i == kWeightCount || field.empty() || ec != std::errc() || end != field.data() + field.size()
            || !std::isfinite(x) || x < kWeightRanges[i].low || x > kWeightRanges[i].high)
            return std::nullopt;
        w[i++] = x;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (i != kWeightCount)
        return std::nullopt;
    return w;
}

std::optional<Weights> fitWeights(
    const Histories &h, const FitOptions &options, const std::function<bool(double)> &progress)
{
    Weights w = kDefaultWeights;
    if (h.predicted() < 8)
        return w;
    pretrainFirstStabilities(h, w);
    w = clipForFit(w);
    const Weights start = w;

    // Mini-batches: runs of whole cards, in the order of their first
    // review, of at least batchReviews predicted reviews each.
    std::vector<std::size_t> batchEnds;
    std::size_t inBatch = 0;
    for (std::size_t card = 0; card < h.cards(); ++card) {
        for (const Histories::Step *s = h.cardBegin(card) + 1; s < h.cardEnd(card); ++s)
            inBatch += s->days >= 1 ? 1 : 0;
        if (inBatch >= options.batchReviews || card + 1 == h.cards()) {
            batchEnds.push_back(card + 1);
            inBatch = 0;
        }
    }
    const double n = double(h.predicted());
    // Enough steps for Adam to settle however small the history (a few
    // batches an epoch), and whole epochs.
    const int epochs = std::max(
        { 1, options.epochs, int((options.minimumSteps + batchEnds.size() - 1) / batchEnds.size()) });
    const std::size_t steps = batchEnds.size() * std::size_t(epochs);
    // What is minimised: the mean log loss and the pull towards the start.
    const auto objective = [&](const Weights &x) {
        double pull = 0;
        for (std::size_t i = 0; i < kWeightCount; ++i)
            pull += (x[i] - start[i]) * (x[i] - start[i]) / (kSpread[i] * kSpread[i]);
        return totalLoss(h, x) / n + options.pull / n * pull;
    };

    // Adam, its step size falling along a cosine to nothing at the end.
    constexpr double kBeta1 = 0.9, kBeta2 = 0.999, kEpsilon = 1e-8;
    Weights m {}, v {};
    Weights best = w;
    double bestObjective = objective(w);
    std::size_t step = 0;
    for (int epoch = 0; epoch < epochs; ++epoch) {
        std::size_t from = 0;
        for (const std::size_t to : batchEnds) {
            Weights grad {};
            lossAndGradient(h, w, from, to, grad);
            std::size_t predictedHere = 0;
            for (std::size_t card = from; card < to; ++card)
                for (const Histories::Step *s = h.cardBegin(card) + 1; s < h.cardEnd(card); ++s)
                    predictedHere += s->days >= 1 ? 1 : 0;
            from = to;
            // The batch's mean loss stands for the whole history's.
            for (std::size_t i = 0; i < kWeightCount; ++i)
                grad[i] = grad[i] / std::max<double>(1, double(predictedHere))
                    + 2 * options.pull / n * (w[i] - start[i]) / (kSpread[i] * kSpread[i]);
            ++step;
            const double lr = options.learningRate * 0.5
                * (1 + std::cos(std::numbers::pi * double(step - 1) / double(steps)));
            const double correction1 = 1 - std::pow(kBeta1, double(step));
            const double correction2 = 1 - std::pow(kBeta2, double(step));
            for (std::size_t i = 0; i < kWeightCount; ++i) {
                if (!std::isfinite(grad[i]))
                    continue;
                m[i] = kBeta1 * m[i] + (1 - kBeta1) * grad[i];
                v[i] = kBeta2 * v[i] + (1 - kBeta2) * grad[i] * grad[i];
                w[i] -= lr * (m[i] / correction1) / (std::sqrt(v[i] / correction2) + kEpsilon);
            }
            w = clipForFit(w);
            if (progress && !progress(double(step) / double(steps)))
                return std::nullopt;
        }
        const double value = objective(w);
        if (value < bestObjective) {
            bestObjective = value;
            best = w;
        }
    }
    return best;
}

} // namespace parlova::fsrs
