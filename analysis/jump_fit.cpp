#include "analysis/jump_fit.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

// A, B, ln k, V0, D: k is fitted as its log because jumps differ in sharpness by orders of
// magnitude, and the log keeps it positive.
constexpr std::size_t kParams = 5;
constexpr std::size_t kA = 0, kB = 1, kLnK = 2, kV0 = 3, kD = 4;
using Params = std::array<double, kParams>;

template <std::size_t N>
using Matrix = std::array<std::array<double, N>, N>;

// The coarse search that gives the refinement a start in the right valley: the centre in
// kCentreSteps over its range, k from "nearly straight across the window" to "the whole
// jump inside a thousandth of the narrowest interval".
constexpr int kCentreSteps = 5;
constexpr double kLnSteepnessStep = 0.75;
constexpr int kMaxIterations = 200;

// Gaussian elimination with partial pivoting; false when the matrix is singular.
template <std::size_t N>
bool Solve(Matrix<N> a, std::array<double, N> b, std::array<double, N>& x) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
                pivot = row;
            }
        }
        if (!(std::fabs(a[pivot][col]) > 0.0)) {
            return false;
        }
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double factor = a[row][col] / a[col][col];
            for (std::size_t k = col; k < N; ++k) {
                a[row][k] -= factor * a[col][k];
            }
            b[row] -= factor * b[col];
        }
    }
    for (std::size_t col = N; col-- > 0;) {
        double sum = b[col];
        for (std::size_t k = col + 1; k < N; ++k) {
            sum -= a[col][k] * x[k];
        }
        x[col] = sum / a[col][col];
    }
    return std::isfinite(x[0]);
}

// Shifted so the centre and the mean potential sit near zero, which keeps the normal
// equations well conditioned at any absolute volume and potential.
struct Points {
    std::vector<double> x;
    std::vector<double> e;
};

// The model's three linear terms at u. asinh(u) = ln(|u| + root) with the sign of u shares
// its square root with the even term, which halves the cost of the search.
std::array<double, 3> Basis(double u) {
    const double root = std::sqrt(1.0 + u * u);
    return {1.0, std::copysign(std::log(std::fabs(u) + root), u), root - 1.0};
}

// For a fixed centre and sharpness, A, B and D by linear least squares; the sum of squares
// in the return's last element (infinite when the terms are degenerate).
std::array<double, 4> FitLinearTerms(const Points& points, double centre, double steepness) {
    Matrix<3> normal{};
    std::array<double, 3> right{};
    double sumE2 = 0.0;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const std::array<double, 3> f = Basis(steepness * (points.x[i] - centre));
        for (std::size_t a = 0; a < 3; ++a) {
            right[a] += f[a] * points.e[i];
            for (std::size_t b = 0; b < 3; ++b) {
                normal[a][b] += f[a] * f[b];
            }
        }
        sumE2 += points.e[i] * points.e[i];
    }
    std::array<double, 3> terms{};
    if (!Solve(normal, right, terms)) {
        return {0.0, 0.0, 0.0, std::numeric_limits<double>::infinity()};
    }
    // At the least-squares solution the residual sum is sum(e^2) - terms . right.
    const double sum = sumE2 - (terms[0] * right[0] + terms[1] * right[1] + terms[2] * right[2]);
    return {terms[0], terms[1], terms[2], std::fmax(sum, 0.0)};
}

double Model(const Params& p, double x) {
    const std::array<double, 3> f = Basis(std::exp(p[kLnK]) * (x - p[kV0]));
    return p[kA] + p[kB] * f[1] + p[kD] * f[2];
}

double SumSquares(const Points& points, const Params& p) {
    double sum = 0.0;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const double r = Model(p, points.x[i]) - points.e[i];
        sum += r * r;
    }
    return sum;
}

// The normal equations J'J and J'r of the residuals at p.
void NormalEquations(const Points& points, const Params& p, Matrix<kParams>& jtj, Params& jtr) {
    jtj = {};
    jtr = {};
    const double k = std::exp(p[kLnK]);
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const double u = k * (points.x[i] - p[kV0]);
        const double root = std::sqrt(1.0 + u * u);
        const std::array<double, 3> f = Basis(u);
        // d/du of B asinh(u) + D (root - 1), times du/d(ln k) = u and du/dV0 = -k.
        const double dModelDu = (p[kB] + p[kD] * u) / root;
        Params j{};
        j[kA] = 1.0;
        j[kB] = f[1];
        j[kLnK] = dModelDu * u;
        j[kV0] = -dModelDu * k;
        j[kD] = f[2];
        const double r = p[kA] + p[kB] * f[1] + p[kD] * f[2] - points.e[i];
        for (std::size_t a = 0; a < kParams; ++a) {
            jtr[a] += j[a] * r;
            for (std::size_t b = 0; b < kParams; ++b) {
                jtj[a][b] += j[a] * j[b];
            }
        }
    }
}

Params GridStart(const Points& points, double lowX, double highX) {
    double narrowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < points.x.size(); ++i) {
        narrowest = std::fmin(narrowest, points.x[i] - points.x[i - 1]);
    }
    const double lnLow = std::log(0.5 / (points.x.back() - points.x.front()));
    const double lnHigh = std::log(1000.0 / narrowest);
    Params best{};
    best[kLnK] = lnLow;
    best[kV0] = 0.5 * (lowX + highX);
    double bestSum = std::numeric_limits<double>::infinity();
    for (int c = 0; c < kCentreSteps; ++c) {
        const double centre = lowX + (highX - lowX) * c / (kCentreSteps - 1);
        for (double lnK = lnLow; lnK <= lnHigh; lnK += kLnSteepnessStep) {
            const std::array<double, 4> terms = FitLinearTerms(points, centre, std::exp(lnK));
            if (terms[3] < bestSum) {
                bestSum = terms[3];
                best = {terms[0], terms[1], lnK, centre, terms[2]};
            }
        }
    }
    return best;
}

// Levenberg-Marquardt with Marquardt's scaling by the diagonal.
void Refine(const Points& points, Params& p) {
    double sum = SumSquares(points, p);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        Matrix<kParams> jtj;
        Params jtr;
        NormalEquations(points, p, jtj, jtr);
        bool improved = false;
        while (!improved && lambda < 1e12) {
            Matrix<kParams> damped = jtj;
            Params minusJtr;
            for (std::size_t a = 0; a < kParams; ++a) {
                damped[a][a] += lambda * (jtj[a][a] > 0.0 ? jtj[a][a] : 1.0);
                minusJtr[a] = -jtr[a];
            }
            Params step{};
            if (Solve(damped, minusJtr, step)) {
                Params trial = p;
                for (std::size_t a = 0; a < kParams; ++a) {
                    trial[a] += step[a];
                }
                const double trialSum = SumSquares(points, trial);
                if (std::isfinite(trialSum) && trialSum <= sum) {
                    const bool converged = sum - trialSum <= 1e-14 * sum;
                    p = trial;
                    sum = trialSum;
                    lambda = std::fmax(lambda / 3.0, 1e-12);
                    if (converged) {
                        return;
                    }
                    improved = true;
                    continue;
                }
            }
            lambda *= 4.0;
        }
        if (!improved) {
            return;  // no step lowers the sum: at the minimum to working precision
        }
    }
}

}  // namespace

std::optional<JumpFit> FitJump(std::span<const double> volumeMl,
                               std::span<const double> potentialMv, double centreLowMl,
                               double centreHighMl) {
    const std::size_t n = volumeMl.size();
    if (n < kMinJumpFitPoints || potentialMv.size() != n || !(centreHighMl >= centreLowMl)) {
        return std::nullopt;
    }
    const double originMl = 0.5 * (centreLowMl + centreHighMl);
    double meanMv = 0.0;
    for (const double e : potentialMv) {
        meanMv += e;
    }
    meanMv /= static_cast<double>(n);
    Points points;
    points.x.reserve(n);
    points.e.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points.x.push_back(volumeMl[i] - originMl);
        points.e.push_back(potentialMv[i] - meanMv);
    }
    const double lowX = centreLowMl - originMl;
    const double highX = centreHighMl - originMl;

    Params p = GridStart(points, lowX, highX);
    if (p[kB] == 0.0) {
        return std::nullopt;  // flat: no jump to fit
    }
    Refine(points, p);
    if (!(p[kV0] >= lowX && p[kV0] <= highX) || !std::isfinite(p[kLnK])) {
        return std::nullopt;
    }
    const double sum = SumSquares(points, p);
    Matrix<kParams> jtj;
    Params jtr;
    NormalEquations(points, p, jtj, jtr);
    Params unitV0{};
    unitV0[kV0] = 1.0;
    Params column{};
    if (!Solve(jtj, unitV0, column) || !(column[kV0] >= 0.0)) {
        return std::nullopt;
    }
    const double variance = sum / static_cast<double>(n - kParams);

    JumpFit fit;
    fit.centreMl = p[kV0] + originMl;
    fit.centreMv = p[kA] + meanMv;
    fit.amplitudeMv = p[kB];
    fit.steepnessPerMl = std::exp(p[kLnK]);
    fit.asymmetryMv = p[kD];
    fit.centreStdErrorMl = std::sqrt(variance * column[kV0]);
    fit.residualRmsMv = std::sqrt(sum / static_cast<double>(n));
    return fit;
}
