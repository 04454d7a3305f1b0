/*
 * Turns lists of replicate results into a mean, a spread and an outlier verdict. StatisticsByGroup
 * sorts values into groups and hands each to Describe and GrubbsTest; GrubbsTest calls Describe
 * itself and holds the furthest value against a critical one. That critical value comes down a
 * chain: GrubbsCritical needs a Student's t quantile, the quantile is found by bisecting on the
 * tail probability, and the tail is half a regularised incomplete beta function. The one state
 * kept between calls is the table of critical values.
 */
#include "analysis/statistics.h"

#include <array>
#include <cmath>
#include <map>

namespace {

// The continued fraction of the incomplete beta function (modified Lentz), which converges
// quickly for x < (a + 1) / (a + b + 2).
double BetaContinuedFraction(double a, double b, double x) {
    constexpr int kMaxIterations = 300;
    constexpr double kEpsilon = 1e-15;
    constexpr double kTiny = 1e-300;
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    // c and d both end up as divisors, so here and in the loop a value too near zero is swapped
    // for kTiny to keep the quotient finite.
    if (std::fabs(d) < kTiny) {
        d = kTiny;
    }
    d = 1.0 / d;
    double h = d;
    // Each pass takes two terms of the fraction, the even one and then the odd one; only the odd
    // one's factor decides whether to stop.
    for (int m = 1; m <= kMaxIterations; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        d = std::fabs(d) < kTiny ? kTiny : d;
        c = 1.0 + aa / c;
        c = std::fabs(c) < kTiny ? kTiny : c;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        d = std::fabs(d) < kTiny ? kTiny : d;
        c = 1.0 + aa / c;
        c = std::fabs(c) < kTiny ? kTiny : c;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < kEpsilon) {
            break;
        }
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b).
double RegularisedIncompleteBeta(double a, double b, double x) {
    // The ends are answered directly, as the logarithms below have no finite value there.
    if (x <= 0.0) {
        return 0.0;
    }
    if (x >= 1.0) {
        return 1.0;
    }
    // Worked in logarithms because the gamma functions themselves overflow for large a and b.
    const double logFront =
        std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
    const double front = std::exp(logFront);
    if (x < (a + 1.0) / (a + b + 2.0)) {
        return front * BetaContinuedFraction(a, b, x) / a;
    }
    // Beyond the switch point the mirror image is used, I_x(a, b) = 1 - I_(1-x)(b, a), which puts
    // the fraction back where it converges quickly.
    return 1.0 - front * BetaContinuedFraction(b, a, 1.0 - x) / b;
}

}  // namespace

Description Describe(std::span<const double> values) {
    Description d;
    d.n = static_cast<int>(values.size());
    if (values.empty()) {
        return d;
    }
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    const double mean = sum / static_cast<double>(values.size());
    d.mean = mean;
    if (values.size() < 2) {
        return d;
    }
    // Two passes: the squares of the deviations, not of the values, keep the digits of
    // replicates that agree to many places.
    double squares = 0.0;
    for (double v : values) {
        squares += (v - mean) * (v - mean);
    }
    d.standardDeviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    // The mean is a divisor here. For 1, 2, 3 it is 2, the deviation is sqrt(2 / 2) = 1, and the
    // relative one is 50 percent.
    if (mean != 0.0) {
        d.relativeSdPercent = 100.0 * *d.standardDeviation / std::fabs(mean);
    }
    return d;
}

// The beta function covers both tails, hence the half. With one degree of freedom, t = 1 gives x =
// 1 / 2, a beta value of 0.5 and a tail of 0.25.
double StudentTUpperTail(double t, int degreesOfFreedom) {
    const double nu = degreesOfFreedom;
    return 0.5 * RegularisedIncompleteBeta(nu / 2.0, 0.5, nu / (nu + t * t));
}

// Bisection keeps the tail at low above p and the tail at high at or below it. low starts at t =
// 0, where the tail is 0.5, so p has to be smaller than that.
double StudentTUpperQuantile(double p, int degreesOfFreedom) {
    double low = 0.0;
    double high = 1.0;
    // The tail falls as t grows; widen until it is below p (t = 1e12 covers any p we use).
    while (StudentTUpperTail(high, degreesOfFreedom) > p && high < 1e12) {
        high *= 2.0;
    }
    for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
        const double middle = 0.5 * (low + high);
        (StudentTUpperTail(middle, degreesOfFreedom) > p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// Alpha is shared among n candidates on two sides. For n = 4 and 0.05, p is 0.00625, t with 2
// degrees of freedom is about 8.86, and the result is about 1.481.
double GrubbsCritical(int n, double alpha) {
    const double t = StudentTUpperQuantile(alpha / (2.0 * n), n - 2);
    return (n - 1) / std::sqrt(static_cast<double>(n)) * std::sqrt(t * t / (n - 2 + t * t));
}

GrubbsOutcome GrubbsTest(std::span<const double> values) {
    GrubbsOutcome outcome;
    const int n = static_cast<int>(values.size());
    if (n < kGrubbsMinN || n > kGrubbsMaxN) {
        outcome.why = "Grubbs' test needs " + std::to_string(kGrubbsMinN) + " to " +
                      std::to_string(kGrubbsMaxN) + " values";
        return outcome;
    }
    const Description d = Describe(values);
    if (*d.standardDeviation == 0.0) {
        outcome.why = "all values are equal";
        return outcome;
    }
    // The critical values, worked out once per n: a series asks for the same few many times.
    static const std::array<double, kGrubbsMaxN + 1> kCritical = [] {
        // Indexed by n itself, hence the extra element; the entries below kGrubbsMinN stay 0 and
        // are not read, as n was checked above.
        std::array<double, kGrubbsMaxN + 1> table{};
        for (int k = kGrubbsMinN; k <= kGrubbsMaxN; ++k) {
            table[k] = GrubbsCritical(k);
        }
        return table;
    }();
    outcome.applied = true;
    // Starting below zero lets the first value become the suspect; the strict comparison then
    // leaves a tie with the lower index.
    double furthest = -1.0;
    for (int i = 0; i < n; ++i) {
        const double distance = std::fabs(values[i] - *d.mean);
        if (distance > furthest) {
            furthest = distance;
            outcome.suspect = i;
        }
    }
    // For 10, 10, 10, 13 the mean is 10.75 and the deviation 1.5, so g = 2.25 / 1.5 = 1.5, above
    // 1.481: index 3 is an outlier.
    outcome.g = furthest / *d.standardDeviation;
    outcome.gCritical = kCritical[n];
    outcome.outlier = outcome.g > outcome.gCritical;
    return outcome;
}

// Both limits belong to the range: a value equal to low or high is inside.
LimitVerdict CheckLimit(double value, double low, double high) {
    if (value < low) {
        return LimitVerdict::kBelow;
    }
    return value > high ? LimitVerdict::kAbove : LimitVerdict::kInside;
}

const char* LimitVerdictName(LimitVerdict verdict) {
    switch (verdict) {
        case LimitVerdict::kInside:
            return "inside";
        case LimitVerdict::kBelow:
            return "below the limit";
        case LimitVerdict::kAbove:
            return "above the limit";
    }
    return "inside";
}

// members runs parallel to groups, and index maps a name to its place in both. The groups B, A, B
// come out as B with two values, then A with one.
std::vector<GroupStatistics> StatisticsByGroup(std::span<const GroupedValue> values) {
    std::vector<GroupStatistics> groups;
    std::vector<std::vector<double>> members;
    std::map<std::string, std::size_t> index;
    for (const GroupedValue& v : values) {
        const auto [found, added] = index.try_emplace(v.group, groups.size());
        if (added) {
            groups.push_back({v.group, {}, {}});
            members.emplace_back();
        }
        members[found->second].push_back(v.value);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].description = Describe(members[i]);
        groups[i].grubbs = GrubbsTest(members[i]);
    }
    return groups;
}
