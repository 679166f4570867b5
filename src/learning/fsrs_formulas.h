#pragma once
// The FSRS-6 memory formulas, term by term and in the order ts-fsrs 5
// evaluates them, with exp() and pow() where it calls Math.exp and
// Math.pow, rounding to 8 decimals (halves up) at the same places, and the
// same clamps. Written once for any number type: the scheduler uses them on
// doubles, the fitting on numbers that carry their derivatives with them
// (fsrs_fit.cpp), so what is fitted is exactly what schedules.
//
// A number type T needs +, -, *, / with T and double, exp(T), pow(T, T),
// pow(T, double), round8(T) (the value rounded, derivatives kept) and
// value(T).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace parlova::fsrs::formulas {

inline double value(double x)
{
    return x;
}
inline double exp(double x)
{
    return std::exp(x);
}
inline double log(double x)
{
    return std::log(x);
}
inline double pow(double x, double y)
{
    return std::pow(x, y);
}

// The nearest whole number, halves up (towards +infinity), as JavaScript's
// Math.round; x - floor(x) is exact, so 0.49999999999999994 stays 0.
inline double roundHalfUp(double x)
{
    const double whole = std::floor(x);
    return x - whole >= 0.5 ? whole + 1 : whole;
}

// To 8 decimal places as the reference rounds: Math.round(x * 1e8) / 1e8.
inline double round8(double x)
{
    return roundHalfUp(x * 1e8) / 1e8;
}

// Math.max and Math.min by value; the one chosen keeps its derivatives.
template <typename T> T larger(const T &a, const T &b)
{
    return value(b) > value(a) ? b : a;
}
template <typename T> T smaller(const T &a, const T &b)
{
    return value(b) < value(a) ? b : a;
}
template <typename T> T clamp(const T &x, const T &low, const T &high)
{
    return smaller(larger(x, low), high);
}

inline constexpr double kSMin = 0.001;
inline constexpr double kSMax = 36500;
inline constexpr double kFirstSMin = 0.1;

template <typename T> struct Memory {
    T stability;
    T difficulty;
};

template <typename T> class Formulas {
public:
    // w: the 21 parameters, already within their ranges.
    explicit Formulas(const std::array<T, 21> &w)
        : w_(w)
        , decay_(-w[20])
        , factor_(round8(exp(pow(decay_, -1.0) * log(0.9)) - 1.0))
    {
    }

    const T &decay() const { return decay_; }
    const T &factor() const { return factor_; }
    const std::array<T, 21> &w() const { return w_; }

    T initialStability(int g) const { return larger(w_[std::size_t(g - 1)], T(kFirstSMin)); }

    // Unclamped: the mean reversion uses Easy's as it is.
    T initialDifficulty(int g) const { return round8(w_[4] - exp(double(g - 1) * w_[5]) + 1.0); }

    T nextDifficulty(const T &d, int g) const
    {
        const T delta = -w_[6] * double(g - 3);
        // Linear damping: the step shrinks as the difficulty nears 10.
        const T damped = d + round8(delta * (10.0 - d) / 9.0);
        // Mean reversion towards the first difficulty of an Easy grade.
        return clamp(round8(w_[7] * initialDifficulty(4) + (1.0 - w_[7]) * damped), T(1.0), T(10.0));
    }

    // A grade on the same day as the last review.
    T shortTermStability(const T &s, int g) const
    {
        T increase = pow(s, -w_[19]) * exp(w_[17] * (double(g - 3) + w_[18]));
        // Hard, Good or Easy on the same day never lowers the stability.
        if (g >= 2)
            increase = larger(increase, T(1.0));
        return round8(clamp(s * increase, T(kSMin), T(kSMax)));
    }

    T recallStability(const T &d, const T &s, const T &r, int g) const
    {
        const T hardPenalty = g == 2 ? w_[15] : T(1.0);
        const T easyBonus = g == 4 ? w_[16] : T(1.0);
        return round8(clamp(s
                * (1.0
                    + exp(w_[8]) * (11.0 - d) * pow(s, -w_[9]) * (exp((1.0 - r) * w_[10]) - 1.0) * hardPenalty
                        * easyBonus),
            T(kSMin), T(kSMax)));
    }

    T forgetStability(const T &d, const T &s, const T &r) const
    {
        const T longTerm
            = round8(clamp(w_[11] * pow(d, -w_[12]) * (pow(s + 1.0, w_[13]) - 1.0) * exp((1.0 - r) * w_[14]),
                T(kSMin), T(kSMax)));
        // Never above what the same-day formula would leave after an Again.
        return clamp(round8(s / exp(w_[17] * w_[18])), T(kSMin), longTerm);
    }

    // The chance of recall t whole days after a review that left stability s.
    T retrievability(const T &s, double t) const { return round8(pow(1.0 + factor_ * t / s, decay_)); }

    Memory<T> first(int g) const
    {
        return { initialStability(g), clamp(initialDifficulty(g), T(1.0), T(10.0)) };
    }

    // The memory after grade g, t whole days (0: the same day) after the
    // review that left m; r the chance of recall at the time.
    T nextStability(const Memory<T> &m, std::int64_t t, int g, const T &r) const
    {
        if (t == 0)
            return shortTermStability(m.stability, g);
        return g == 1 ? forgetStability(m.difficulty, m.stability, r)
                      : recallStability(m.difficulty, m.stability, r, g);
    }

    Memory<T> next(const Memory<T> &m, std::int64_t t, int g) const
    {
        const T r = retrievability(m.stability, double(t));
        return { nextStability(m, t, g, r), nextDifficulty(m.difficulty, g) };
    }

private:
    std::array<T, 21> w_;
    T decay_;
    T factor_;
};

} // namespace parlova::fsrs::formulas
