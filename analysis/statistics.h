#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

// Statistics of replicate results (the determinations of one sample) and of a series: the
// mean, the standard deviation with n - 1, the relative standard deviation, and Grubbs' test
// for one outlier. Pure functions; no value is ever NaN: what cannot be computed is absent.

struct Description {
    int n = 0;
    std::optional<double> mean{};               // n >= 1
    std::optional<double> standardDeviation{};  // n >= 2, with n - 1
    std::optional<double> relativeSdPercent{};  // n >= 2 and a mean other than 0
};

Description Describe(std::span<const double> values);

// The upper p quantile of Student's t with degreesOfFreedom (>= 1): the t that a variable
// exceeds with probability p (0 < p < 0.5). By bisection on the regularised incomplete beta
// function, to 1e-12 relative.
double StudentTUpperQuantile(double p, int degreesOfFreedom);
// The probability that Student's t with degreesOfFreedom exceeds t (t >= 0).
double StudentTUpperTail(double t, int degreesOfFreedom);

inline constexpr int kGrubbsMinN = 3;
inline constexpr int kGrubbsMaxN = 30;
// The test as the output names it.
inline constexpr char kGrubbsTestName[] = "Grubbs' test, two-sided, alpha = 0.05";

// Grubbs' critical value for n values, two-sided at alpha:
//   G_crit = (n - 1) / sqrt(n) * sqrt(t^2 / (n - 2 + t^2)),
// t the upper alpha / (2n) quantile of Student's t with n - 2 degrees of freedom. n >= 3.
double GrubbsCritical(int n, double alpha = 0.05);

struct GrubbsOutcome {
    bool applied = false;  // false: n outside kGrubbsMinN..kGrubbsMaxN, or all values equal
    std::string why{};     // when not applied
    double g = 0.0;        // max |x - mean| / s
    double gCritical = 0.0;
    int suspect = -1;  // index of the value furthest from the mean
    bool outlier = false;
};

// Grubbs' test at alpha 0.05 two-sided (kGrubbsTestName) for the value furthest from the mean.
GrubbsOutcome GrubbsTest(std::span<const double> values);

// Where a result lies against a method's acceptance range [low, high].
enum class LimitVerdict { kInside, kBelow, kAbove };
LimitVerdict CheckLimit(double value, double low, double high);
// "inside", "below the limit", "above the limit".
const char* LimitVerdictName(LimitVerdict verdict);

// The statistics of one group of replicates.
struct GroupStatistics {
    std::string group{};  // the sample id
    Description description{};
    GrubbsOutcome grubbs{};
};

// Results with the group (sample) each belongs to, grouped in the order the groups first
// appear, each described and tested. Also for a whole series: one group.
struct GroupedValue {
    std::string group{};
    double value = 0.0;
};
std::vector<GroupStatistics> StatisticsByGroup(std::span<const GroupedValue> values);
