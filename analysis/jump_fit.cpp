#include "analysis/jump_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

// The shape's parameters: A, ln b1, ln b2, ln k, V0, D, beta, epsilon, and whether beta is
// tied to the titration's start. The slopes and k are fitted as logs because jumps differ in
// sharpness by orders of magnitude, and the log keeps them positive; the jump's direction is a
// fixed sign. beta and epsilon (the buffer's saturation and the titrant's dilution, see
// SolveSaturated) are 0 in the even and lopsided shapes; the saturated shape fits epsilon and
// takes beta from k and V0 (see Evaluate); only the forecast of it moves beta alone.
constexpr std::size_t kA = 0, kLnB1 = 1, kLnB2 = 2, kLnK = 3, kV0 = 4, kD = 5, kBeta = 6,
                      kEpsilon = 7, kTiedBeta = 8, kDrift = 9;
constexpr std::size_t kShapeParams = 10;
// kTiedBeta's values: the saturated even shape, and the lopsided one (whose slopes may part).
constexpr double kEvenTie = 1.0;
constexpr double kLopsidedTie = 2.0;
// The amphoteric shape (see SolveAmphoteric): a buffer on both sides, each running out a
// centre's distance away.
constexpr double kAmphotericTie = 3.0;
using Shape = std::array<double, kShapeParams>;

// The coarse search that gives the refinement a start in the right valley: the centre in
// kCentreSteps over its range, k from "nearly straight across the window" to "the whole
// jump inside a thousandth of the narrowest interval".
constexpr int kCentreSteps = 5;
constexpr double kLnSteepnessStep = 0.75;
constexpr int kMaxIterations = 200;
// The weights follow the model's slope, so they are renewed from the fit this many times.
constexpr int kWeightRounds = 3;
// Below this a potential's scatter is the data file's rounding, not the electrode's.
constexpr double kMinPotentialErrorMv = 0.01;
// The lopsided shape is taken when it lowers the weighted sum of squares by this many times
// the residual variance...
constexpr double kLopsidedChi2 = 4.0;
// ...and its two slopes differ by at least a factor of 2 (as ln b1 / b2).
constexpr double kMinLopsidedLnRatio = 0.693;
// ln(b1 / b2) / 2 of the lopsided fit's starts: even, and one electron against five either way.
constexpr std::array<double, 3> kLopsidedStarts = {0.0, 0.8, -0.8};
// A step from the even fit that moves ln B, ln k or V0 (in units of 1 / k) by less than this
// keeps to where the shape is nearly linear in them: its forecast of the lopsided fit holds.
constexpr double kMaxForecastMove = 0.2;
// The saturated shape is taken when it lowers the weighted sum of squares by this many times
// the residual variance: one parameter more, judged as the lopsided one is.
constexpr double kSaturatedChi2 = 4.0;
// Where the even fit's one-step forecast of the saturated fit lowers the sum by less than
// this share of that margin, the saturated fit is not made.
constexpr double kSaturatedForecastShare = 0.5;
// A saturated fit refined from an earlier fit starts, on a weak acid's run, within a few
// hundred times the noise's variance of the points; above this it is not refined.
constexpr double kMaxSaturatedStartReducedChi2 = 1e4;
// The amphoteric shape leaves water's own H+ and OH- out of the balance; on carbonic acid and
// carbonate runs without noise that moved V0 by up to 0.06 % of the volume to it.
constexpr double kAmphotericModelShare = 1e-3;
// The whole run's fit is taken only where it leaves about the readings' variance; an amphoteric
// or drifting start whose one Gauss-Newton step forecasts more than this many times it is not
// refined (on the accuracy curves no amphoteric fit that ended at 2 or less was forecast above
// 2, and the refinement would cost a diprotic run's analysis a third more).
constexpr double kMaxWholeRunForecast = 4.0;
// rho = sqrt(K1 / K2): an amphoteric EP whose two pKa lie more than 6 apart (rho above 1000)
// is a sharp jump that the region's fit places well. A larger rho is a jump of another kind
// that the shape happens to fit in noise: on the accuracy curves, chloride by silver (1,300 to
// 48,000), Fe2+ by Ce4+ and weak monoprotic acids (from 4,800), where carbonates came out at 53
// to 125.
constexpr double kMaxAmphotericRho = 1000.0;
// A whole run's saturated fit with a reduced chi-square up to this needs no drift term: a
// straight line beside it would take up the shape's own small misfit and move V0 by chance.
constexpr double kMaxDriftlessChi2 = 2.0;
// The share of a drift term's correction of V0 that the claim holds as the term's own error.
constexpr double kDriftCorrectionShare = 1.0;
// The grid that starts a saturated fit over a whole run with no earlier fit: this many centres
// over the range, ln k in these steps over the same span as the even shape's grid, on at most
// this many of the points.
constexpr int kRunCentreSteps = 24;
constexpr double kRunLnSteepnessStep = 0.35;
constexpr std::size_t kRunGridPoints = 64;

template <std::size_t N>
using Matrix = std::array<std::array<double, N>, N>;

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
    std::vector<double> weight;  // 1 / the variance of each residual
    double startX = 0.0;         // the titration's start, V = 0, in these shifted volumes
};

// h(u) and its derivatives for the slopes b1 (u < 0) and b2 (u > 0).
struct Lopsided {
    double h = 0.0;
    double dhDu = 0.0;
    double dhDlnB1 = 0.0;
    double dhDlnB2 = 0.0;
    // Even shapes only: h's change with the saturation beta and the dilution epsilon.
    double dhDbeta = 0.0;
    double dhDepsilon = 0.0;
};

// The saturated shape, from a weak acid's charge balance (docs/endpoints.md): h = B ln X, X
// the titrant's species over its value at the EP, solves 2u (1 - epsilon X) = X - (1 + beta)
// / (X + beta): the sample's species saturating as it nears its total (beta), the titrant's
// own species taking a share epsilon X of each dose. That is the quadratic a X^2 + b X + c = 0
// with a = 1 + 2 u epsilon, b = beta a - 2u, c = -(1 + beta + 2 u beta), whose one positive
// root exists while a > 0 and c < 0 (after the titration's start); beta = epsilon = 0 gives
// X = u + sqrt(1 + u^2), h = B asinh(u). The root is taken in the form that does not cancel,
// its derivatives by implicit differentiation over 2 a X + b, the square root of the
// discriminant.
struct SaturatedRoot {
    double x = 0.0;     // X
    double disc = 0.0;  // the square root of the discriminant, 2 a X + b
    double qa = 0.0;    // a
};

// Empty before the titration's start, where there is no positive root.
std::optional<SaturatedRoot> SaturatedRootOf(double u, double beta, double epsilon) {
    const double qa = 1.0 + 2.0 * u * epsilon;
    const double qb = beta * qa - 2.0 * u;
    const double qc = -(1.0 + beta + 2.0 * u * beta);
    if (!(beta >= 0.0) || !(qa > 0.0) || !(qc < 0.0)) {
        return std::nullopt;
    }
    const double disc = std::sqrt(qb * qb - 4.0 * qa * qc);
    return SaturatedRoot{qb > 0.0 ? -2.0 * qc / (qb + disc) : (disc - qb) / (2.0 * qa), disc, qa};
}

Lopsided SolveSaturated(double u, double b, double beta, double epsilon) {
    Lopsided s;
    const std::optional<SaturatedRoot> root = SaturatedRootOf(u, beta, epsilon);
    if (!root) {
        s.h = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    const double x = root->x;
    const double qa = root->qa;
    const double perX = b / (root->disc * x);  // dh = B dX / X, dX = -dG / G_X
    s.h = b * std::log(x);
    s.dhDu = -perX * (2.0 * epsilon * x * x + 2.0 * (beta * epsilon - 1.0) * x - 2.0 * beta);
    s.dhDlnB1 = 0.5 * s.h;
    s.dhDlnB2 = 0.5 * s.h;
    s.dhDbeta = -perX * (qa * x - (1.0 + 2.0 * u));
    s.dhDepsilon = -perX * 2.0 * u * x * (x + beta);
    return s;
}

Lopsided SolveLopsided(double u, double b1, double b2) {
    Lopsided s;
    if (b1 == b2) {
        const double root = std::sqrt(1.0 + u * u);
        // At beta = epsilon = 0, X = exp(asinh u) = u + root (1 / (root - u) for u < 0,
        // without cancelling): the saturated shape's derivatives there, where its fit starts.
        const double x = u > 0.0 ? u + root : 1.0 / (root - u);
        s.dhDbeta = b1 * (1.0 + 2.0 * u - x) / (2.0 * root * x);
        s.dhDepsilon = -b1 * u * x / root;
        s.h = b1 * std::asinh(u);
        s.dhDu = b1 / root;
        // Each slope alone moves h as the general case's derivatives do at b1 = b2: by
        // h (1 -+ tanh(h / b)) / 2, tanh(asinh u) = u / sqrt(1 + u^2). Their sum is the even
        // shape's h; their difference lets a lopsided fit leave b1 = b2.
        s.dhDlnB1 = 0.5 * s.h * (1.0 - u / root);
        s.dhDlnB2 = 0.5 * s.h * (1.0 + u / root);
        return s;
    }
    double low = u > 0.0 ? 0.0 : -b1 * std::log1p(-2.0 * u);
    double high = u > 0.0 ? b2 * std::log1p(2.0 * u) : 0.0;
    // Far out on either side h follows that side's slope alone: Newton starts there.
    double h = std::clamp((u > 0.0 ? b2 : b1) * std::asinh(u), low, high);
    double slope = 1.0;
    for (int i = 0; i < 100; ++i) {
        const double up = std::exp(h / b2);
        const double down = std::exp(-h / b1);
        const double f = 0.5 * (up - down) - u;
        slope = 0.5 * (up / b2 + down / b1);
        if (f > 0.0) {
            high = h;
        } else {
            low = h;
        }
        double next = h - f / slope;
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        if (std::fabs(next - h) <= 1e-13 * (1.0 + std::fabs(h))) {
            h = next;
            break;
        }
        h = next;
    }
    const double up = std::exp(h / b2);
    const double down = std::exp(-h / b1);
    slope = 0.5 * (up / b2 + down / b1);
    s.h = h;
    s.dhDu = 1.0 / slope;
    s.dhDlnB1 = 0.5 * down * (h / b1) / slope;
    s.dhDlnB2 = 0.5 * up * (h / b2) / slope;
    return s;
}

// The lopsided shape with the sample's side saturating: (X - (1 + beta) / (Z + beta)) / 2 = u,
// X = exp(h / b2), Z = exp(h / b1). The iron left before a redox EP follows
// 1 / (1 + 10^((E - E0) / S)) as a weak acid's HA does, and runs out at the titration's start.
// F rises with h; for u > 0 the root lies in [0, b2 ln(1 + 2u)] as without beta, for u < 0
// between 0 and where the saturated term alone reaches 2 - 2u (X <= 1 there), and there is
// none before the start (1 + beta + 2 u beta <= 0).
Lopsided SolveLopsidedSaturated(double u, double b1, double b2, double beta) {
    Lopsided s;
    double low = 0.0;
    double high = 0.0;
    if (u > 0.0) {
        high = b2 * std::log1p(2.0 * u);
    } else {
        const double z = (1.0 + beta) / (2.0 - 2.0 * u) - beta;
        if (!(beta >= 0.0) || !(1.0 + beta + 2.0 * u * beta > 0.0) || !(z > 0.0)) {
            s.h = std::numeric_limits<double>::quiet_NaN();
            return s;
        }
        low = b1 * std::log(z);
    }
    const auto terms = [&](double h, double& f, double& slope) {
        const double x = std::exp(h / b2);
        const double z = std::exp(h / b1);
        f = 0.5 * (x - (1.0 + beta) / (z + beta)) - u;
        slope = 0.5 * (x / b2 + (1.0 + beta) * z / (b1 * (z + beta) * (z + beta)));
    };
    double h = std::clamp((u > 0.0 ? b2 : b1) * std::asinh(u), low, high);
    for (int i = 0; i < 100; ++i) {
        double f = 0.0;
        double slope = 1.0;
        terms(h, f, slope);
        (f > 0.0 ? high : low) = h;
        double next = h - f / slope;
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        const bool done = std::fabs(next - h) <= 1e-13 * (1.0 + std::fabs(h));
        h = next;
        if (done) {
            break;
        }
    }
    double f = 0.0;
    double slope = 1.0;
    terms(h, f, slope);
    const double x = std::exp(h / b2);
    const double z = std::exp(h / b1);
    const double zb2 = (z + beta) * (z + beta);
    s.h = h;
    s.dhDu = 1.0 / slope;
    s.dhDlnB1 = 0.5 * (1.0 + beta) * z * (h / b1) / zb2 / slope;
    s.dhDlnB2 = 0.5 * x * (h / b2) / slope;
    s.dhDbeta = 0.5 * (z - 1.0) / zb2 / slope;
    return s;
}

// An amphoteric EP (a diprotic acid's first, carbonate to hydrogen carbonate): the species at
// the EP, HA-, turns into H2A before it and A2- after it, each a buffer. In amounts, the dose
// past the EP over the one to it is t = (V - V0) / (V0 - start) = (Y^2 - 1) / (Y^2 + rho Y + 1),
// Y = sqrt(K1 K2) / [H+], rho = sqrt(K1 / K2): both buffers run out at t = -1 and t = 1,
// where the titration started and the next EP lies. With rho t = 2u (u = k (V - V0) as in the
// other shapes) that is (1 - t) Y^2 - 2u Y - (1 + t) = 0, whose positive root exists for
// |t| < 1; t = 0 gives Y = u + sqrt(1 + u^2), the even shape without D. h = B ln Y; dhDbeta
// carries dh/dt, which Evaluate turns into V0's share through t.
Lopsided SolveAmphoteric(double u, double t, double b) {
    Lopsided s;
    if (!(t > -1.0 && t < 1.0)) {
        s.h = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    const double root = std::sqrt(u * u + (1.0 - t) * (1.0 + t));
    const double y = u > 0.0 ? (u + root) / (1.0 - t) : (1.0 + t) / (root - u);
    s.h = b * std::log(y);
    s.dhDu = b / root;  // dY = 2Y du / G_Y, G_Y = 2 root
    s.dhDlnB1 = 0.5 * s.h;
    s.dhDlnB2 = 0.5 * s.h;
    s.dhDbeta = b * (y * y + 1.0) / (2.0 * y * root);
    return s;
}

struct ModelPoint {
    double value = 0.0;
    double dEdV = 0.0;
    Shape gradient{};
};

ModelPoint EvaluateAmphoteric(const Shape& p, double sign, double x, double startX) {
    const double k = std::exp(p[kLnK]);
    const double width = p[kV0] - startX;
    const double u = k * (x - p[kV0]);
    const double t = width > 0.0 ? (x - p[kV0]) / width : -1.0;
    const Lopsided s = SolveAmphoteric(u, t, std::exp(p[kLnB1]));
    const double dEdu = sign * s.dhDu;
    const double dEdt = sign * s.dhDbeta;
    ModelPoint m;
    m.value = p[kA] + sign * s.h;
    m.dEdV = dEdu * k + dEdt / width;
    m.gradient[kA] = 1.0;
    m.gradient[kLnB1] = sign * s.dhDlnB1;
    m.gradient[kLnB2] = sign * s.dhDlnB2;
    m.gradient[kLnK] = dEdu * u;
    // t = (x - V0) / (V0 - start): dt/dV0 = -(x - start) / (V0 - start)^2.
    m.gradient[kV0] = -dEdu * k - dEdt * (x - startX) / (width * width);
    return m;
}

ModelPoint Evaluate(const Shape& p, double sign, double x, double startX) {
    if (p[kTiedBeta] == kAmphotericTie) {
        return EvaluateAmphoteric(p, sign, x, startX);
    }
    const double k = std::exp(p[kLnK]);
    const double u = k * (x - p[kV0]);
    const double root = std::sqrt(1.0 + u * u);
    // Tied, the sample's species is all there at the titration's start: X reaches 0 where
    // 1 + beta + 2 u beta = 0, and that is u = -k (V0 - start), so beta = 1 / (2 k V0 - 1).
    const bool tied = p[kTiedBeta] > 0.0;
    const double kl = 2.0 * k * (p[kV0] - startX);
    const double beta = tied ? (kl > 1.0 ? 1.0 / (kl - 1.0) : -1.0) : p[kBeta];
    const double b1 = std::exp(p[kLnB1]);
    const double b2 = std::exp(p[kLnB2]);
    const bool saturates = tied || beta > 0.0 || p[kEpsilon] > 0.0;
    const Lopsided s = !saturates                     ? SolveLopsided(u, b1, b2)
                       : p[kTiedBeta] == kLopsidedTie ? SolveLopsidedSaturated(u, b1, b2, beta)
                                                      : SolveSaturated(u, b1, beta, p[kEpsilon]);
    const double dEdu = sign * s.dhDu + p[kD] * u / root;
    ModelPoint m;
    m.value = p[kA] + sign * s.h + p[kD] * (root - 1.0);
    m.dEdV = dEdu * k;
    m.gradient[kA] = 1.0;
    m.gradient[kLnB1] = sign * s.dhDlnB1;
    m.gradient[kLnB2] = sign * s.dhDlnB2;
    m.gradient[kLnK] = dEdu * u;
    m.gradient[kV0] = -dEdu * k;
    m.gradient[kD] = root - 1.0;
    m.gradient[kBeta] = sign * s.dhDbeta;
    m.gradient[kEpsilon] = sign * s.dhDepsilon;
    if (tied) {
        m.gradient[kLnK] += m.gradient[kBeta] * (-kl * beta * beta);
        m.gradient[kV0] += m.gradient[kBeta] * (-2.0 * k * beta * beta);
    }
    // The electrode's drift over the run, a straight line in the volume (0 but in the drifting
    // saturated shape).
    m.value += p[kDrift] * (x - startX);
    m.dEdV += p[kDrift];
    m.gradient[kDrift] = x - startX;
    return m;
}

// The fit's free parameters, as three shapes. Even: b1 = b2, so the two slopes move as one.
struct EvenShape {
    static constexpr std::size_t N = 5;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[1], q[2], q[3], q[4]};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], 0.5 * (p[kLnB1] + p[kLnB2]), p[kLnK], p[kV0], p[kD]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1] + g[kLnB2], g[kLnK], g[kV0], g[kD]};
    }
    static constexpr std::array<bool, N> kNonNegative{};
    static constexpr std::size_t kV0Index = 3;
};
// A weak acid's or base's jump from its charge balance, D's even term replaced by the
// chemistry: the sample's buffer saturating before the EP as it nears the titration's start
// (beta, from k and V0) and the titrant's own species diluting the doses after it (epsilon >=
// 0). Where the jump is sharp, beta and epsilon are tiny and it is the even shape without D.
struct SaturatedShape {
    static constexpr std::size_t N = 5;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[1], q[2], q[3], 0.0, 0.0, q[4], kEvenTie};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], 0.5 * (p[kLnB1] + p[kLnB2]), p[kLnK], p[kV0], p[kEpsilon]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1] + g[kLnB2], g[kLnK], g[kV0], g[kEpsilon]};
    }
    // A negative epsilon is no chemistry: the titrant's species would outweigh its own dose.
    static constexpr std::array<bool, N> kNonNegative{false, false, false, false, true};
    static constexpr std::size_t kV0Index = 3;
};
// The amphoteric shape: four parameters, the buffers' ends tied to the titration's start.
struct AmphotericShape {
    static constexpr std::size_t N = 4;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[1], q[2], q[3], 0.0, 0.0, 0.0, kAmphotericTie};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], 0.5 * (p[kLnB1] + p[kLnB2]), p[kLnK], p[kV0]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1] + g[kLnB2], g[kLnK], g[kV0]};
    }
    static constexpr std::array<bool, N> kNonNegative{};
    static constexpr std::size_t kV0Index = 3;
};
// The saturated shape with the electrode drifting along the run: six parameters.
struct DriftingSaturatedShape {
    static constexpr std::size_t N = 6;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[1], q[2], q[3], 0.0, 0.0, q[4], kEvenTie, q[5]};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], 0.5 * (p[kLnB1] + p[kLnB2]), p[kLnK], p[kV0], p[kEpsilon], p[kDrift]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1] + g[kLnB2], g[kLnK], g[kV0], g[kEpsilon], g[kDrift]};
    }
    static constexpr std::array<bool, N> kNonNegative{false, false, false, false, true, false};
    static constexpr std::size_t kV0Index = 3;
};
// Lopsided with pure logarithmic flanks, D = 0: a redox or precipitation jump has no buffer
// beside it, and D would trade against the lopsidedness.
struct LogShape {
    static constexpr std::size_t N = 5;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[2], q[3], q[4], 0.0};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], p[kLnB1], p[kLnB2], p[kLnK], p[kV0]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1], g[kLnB2], g[kLnK], g[kV0]};
    }
    static constexpr std::array<bool, N> kNonNegative{};
    static constexpr std::size_t kV0Index = 4;
};
// Lopsided with the sample's side saturating as it nears the titration's start (beta tied as
// in SaturatedShape): a redox titration's whole balance, of which the pure logarithmic flanks
// are the approximation near the EP. On a broad lopsided jump (Fe2+ by permanganate at 0.5 ml
// steps) the iron left differs from its exponential by a few % over the fitted points.
struct SaturatedLogShape {
    static constexpr std::size_t N = 5;
    static Shape ToShape(const std::array<double, N>& q) {
        return {q[0], q[1], q[2], q[3], q[4], 0.0, 0.0, 0.0, kLopsidedTie};
    }
    static std::array<double, N> FromShape(const Shape& p) {
        return {p[kA], p[kLnB1], p[kLnB2], p[kLnK], p[kV0]};
    }
    static std::array<double, N> Gradient(const Shape& g) {
        return {g[kA], g[kLnB1], g[kLnB2], g[kLnK], g[kV0]};
    }
    static constexpr std::array<bool, N> kNonNegative{};
    static constexpr std::size_t kV0Index = 4;
};

double WeightedSum(const Points& points, const Shape& p, double sign) {
    double sum = 0.0;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const double r = Evaluate(p, sign, points.x[i], points.startX).value - points.e[i];
        sum += points.weight[i] * r * r;
    }
    return sum;
}

template <class P, std::size_t N = P::N>
void NormalEquations(const Points& points, const Shape& p, double sign, Matrix<N>& jtj,
                     std::array<double, N>& jtr) {
    jtj = {};
    jtr = {};
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const ModelPoint m = Evaluate(p, sign, points.x[i], points.startX);
        const std::array<double, N> j = P::Gradient(m.gradient);
        const double w = points.weight[i];
        const double r = m.value - points.e[i];
        for (std::size_t a = 0; a < N; ++a) {
            jtr[a] += w * j[a] * r;
            for (std::size_t b = 0; b < N; ++b) {
                jtj[a][b] += w * j[a] * j[b];
            }
        }
    }
}

// The weighted sum of squares per degree of freedom that one Gauss-Newton step from p
// forecasts (infinite where the step cannot be solved).
template <class P, std::size_t N = P::N>
double ForecastReducedChiSquare(const Points& points, const Shape& p, double sign) {
    Matrix<N> jtj;
    std::array<double, N> jtr;
    NormalEquations<P>(points, p, sign, jtj, jtr);
    std::array<double, N> minusJtr;
    for (std::size_t a = 0; a < N; ++a) {
        minusJtr[a] = -jtr[a];
    }
    std::array<double, N> step{};
    if (!Solve(jtj, minusJtr, step)) {
        return std::numeric_limits<double>::infinity();
    }
    // Linearised, the sum after the step is the sum before plus step . jtr.
    double sum = WeightedSum(points, p, sign);
    for (std::size_t a = 0; a < N; ++a) {
        sum += step[a] * jtr[a];
    }
    return sum / static_cast<double>(points.x.size() - N);
}

// Levenberg-Marquardt with Marquardt's scaling by the diagonal.
template <class P, std::size_t N = P::N>
void Refine(const Points& points, double sign, Shape& shape) {
    std::array<double, N> q = P::FromShape(shape);
    double sum = WeightedSum(points, P::ToShape(q), sign);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        Matrix<N> jtj;
        std::array<double, N> jtr;
        NormalEquations<P>(points, P::ToShape(q), sign, jtj, jtr);
        bool improved = false;
        bool converged = false;
        while (!improved && lambda < 1e12) {
            // A parameter that must stay >= 0 and that the step would take below it is held at
            // 0 and the step solved again without it (a step cut off at the bound is no
            // descent in general, and the refinement would crawl along it).
            std::array<bool, N> held{};
            std::array<double, N> step{};
            bool solved = false;
            for (bool again = true; again;) {
                Matrix<N> damped = jtj;
                std::array<double, N> minusJtr;
                for (std::size_t a = 0; a < N; ++a) {
                    damped[a][a] += lambda * (jtj[a][a] > 0.0 ? jtj[a][a] : 1.0);
                    minusJtr[a] = -jtr[a];
                    if (held[a]) {
                        for (std::size_t b = 0; b < N; ++b) {
                            damped[a][b] = 0.0;
                            damped[b][a] = 0.0;
                        }
                        damped[a][a] = 1.0;
                        minusJtr[a] = -q[a];
                    }
                }
                solved = Solve(damped, minusJtr, step);
                again = false;
                for (std::size_t a = 0; solved && a < N; ++a) {
                    if (P::kNonNegative[a] && !held[a] && q[a] + step[a] < 0.0) {
                        held[a] = true;
                        again = true;
                    }
                }
            }
            if (solved) {
                std::array<double, N> trial = q;
                for (std::size_t a = 0; a < N; ++a) {
                    trial[a] = held[a] ? 0.0 : trial[a] + step[a];
                }
                const double trialSum = WeightedSum(points, P::ToShape(trial), sign);
                if (std::isfinite(trialSum) && trialSum <= sum) {
                    converged = sum - trialSum <= 1e-10 * sum;
                    q = trial;
                    sum = trialSum;
                    lambda = std::fmax(lambda / 3.0, 1e-12);
                    improved = true;
                    continue;
                }
            }
            lambda *= 4.0;
        }
        if (!improved || converged) {
            break;  // no step lowers the sum: at the minimum to working precision
        }
    }
    shape = P::ToShape(q);
}

// The model's three linear terms at u for the even shape: 1, asinh(u), sqrt(1 + u^2) - 1.
std::array<double, 3> Basis(double u) {
    const double root = std::sqrt(1.0 + u * u);
    return {1.0, std::copysign(std::log(std::fabs(u) + root), u), root - 1.0};
}

// For a fixed centre and sharpness, A, B and D by linear least squares (unweighted: a start,
// not the answer); the sum of squares in the return's last element (infinite when the terms
// are degenerate).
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

// The even shape's best grid point as A, signed B, ln k, V0, D.
std::array<double, 5> GridStart(const Points& points, double lowX, double highX) {
    double narrowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < points.x.size(); ++i) {
        narrowest = std::fmin(narrowest, points.x[i] - points.x[i - 1]);
    }
    const double lnLow = std::log(0.5 / (points.x.back() - points.x.front()));
    const double lnHigh = std::log(1000.0 / narrowest);
    std::array<double, 5> best{0.0, 0.0, lnLow, 0.5 * (lowX + highX), 0.0};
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

void SetWeights(Points& points, const Shape& p, double sign, const ReadingErrors& errors) {
    const double ve = std::pow(std::fmax(errors.potentialMv, kMinPotentialErrorMv), 2.0);
    const double vv = errors.volumeMl * errors.volumeMl;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const double slope = Evaluate(p, sign, points.x[i], points.startX).dEdV;
        points.weight[i] = 1.0 / (ve + slope * slope * vv);
    }
}

// Where the lopsided shape (D = 0, b1 and b2 apart) would go from the even fit, by one
// Gauss-Newton step: the tilt t = ln(b1 / b2) / 2 is added, D is taken to 0, and the
// linearised sum of squares is minimised over A, ln B, ln k, V0 and t. At b1 = b2 the tilt
// moves h by -B asinh(u) u / sqrt(1 + u^2) (the implicit function's derivative), an even
// function of u like D's term: that is why D and the tilt trade.
struct LopsidedForecast {
    double lnSlopeRatio = 0.0;  // ln(b1 / b2) at the step's end
    // The step's largest move in a nonlinear parameter: ln B, ln k, and V0 in units of 1 / k.
    // Where it is small the linearisation holds and the forecast is the lopsided fit's.
    double largestMove = 0.0;
};

std::optional<LopsidedForecast> ForecastLopsided(const Points& points, const Shape& even,
                                                 double sign) {
    constexpr std::size_t kFree = 5;  // A, ln B, ln k, V0, t
    Matrix<kFree> normal{};
    std::array<double, kFree> right{};
    const double b = std::exp(even[kLnB1]);
    const double k = std::exp(even[kLnK]);
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const ModelPoint m = Evaluate(even, sign, points.x[i], points.startX);
        const double u = k * (points.x[i] - even[kV0]);
        const double tilt = -sign * b * std::asinh(u) * u / std::sqrt(1.0 + u * u);
        const std::array<double, kFree> j = {m.gradient[kA], m.gradient[kLnB1] + m.gradient[kLnB2],
                                             m.gradient[kLnK], m.gradient[kV0], tilt};
        // What the step must make up: the residual, and D's share of the model, which goes.
        const double target = points.e[i] - m.value + even[kD] * m.gradient[kD];
        const double w = points.weight[i];
        for (std::size_t a = 0; a < kFree; ++a) {
            right[a] += w * j[a] * target;
            for (std::size_t c = 0; c < kFree; ++c) {
                normal[a][c] += w * j[a] * j[c];
            }
        }
    }
    std::array<double, kFree> step{};
    if (!Solve(normal, right, step) || !std::isfinite(step[4])) {
        return std::nullopt;
    }
    return LopsidedForecast{
        2.0 * step[4], std::max({std::fabs(step[1]), std::fabs(step[2]), std::fabs(k * step[3])})};
}

struct Fitted {
    Shape shape{};
    double sum = 0.0;  // weighted sum of squares
    double v0Variance = 0.0;
    bool ok = false;
};

// Refines the shape from start with weights renewed from each round's fit.
template <class P, std::size_t N = P::N>
Fitted FitShape(Points& points, double sign, Shape start, const ReadingErrors& errors,
                int rounds = kWeightRounds) {
    Fitted fitted;
    fitted.shape = start;
    for (int round = 0; round < rounds; ++round) {
        SetWeights(points, fitted.shape, sign, errors);
        Refine<P>(points, sign, fitted.shape);
    }
    fitted.sum = WeightedSum(points, fitted.shape, sign);
    Matrix<N> jtj;
    std::array<double, N> jtr;
    NormalEquations<P>(points, fitted.shape, sign, jtj, jtr);
    std::array<double, N> unit{};
    unit[P::kV0Index] = 1.0;
    std::array<double, N> column{};
    if (!std::isfinite(fitted.sum) || !Solve(jtj, unit, column) || !(column[P::kV0Index] >= 0.0)) {
        return fitted;
    }
    const double variance = fitted.sum / static_cast<double>(points.x.size() - N);
    fitted.v0Variance = variance * column[P::kV0Index];
    fitted.ok = std::isfinite(fitted.v0Variance);
    return fitted;
}

// Whether the data ask for a buffer, by one Gauss-Newton step from the even fit: D is taken
// to 0, a free beta and epsilon are added, and the linearised sum of squares is minimised.
// Where the step stays small enough for the linearisation to hold and points to beta <= 0
// (no buffer) or lowers the sum by well less than the margin the saturated shape must win
// by, the even fit stands and no saturated fit is made.
bool SaturatedCouldWin(const Points& points, const Fitted& even, double sign) {
    constexpr std::size_t kFree = 6;  // A, ln B, ln k, V0, beta, epsilon
    Matrix<kFree> normal{};
    std::array<double, kFree> right{};
    double targetSum = 0.0;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const ModelPoint m = Evaluate(even.shape, sign, points.x[i], points.startX);
        const Shape& g = m.gradient;
        const std::array<double, kFree> j = {g[kA],    g[kLnB1] + g[kLnB2], g[kLnK], g[kV0],
                                             g[kBeta], g[kEpsilon]};
        // What the step must make up: the residual, and D's share of the model, which goes.
        const double target = points.e[i] - m.value + even.shape[kD] * g[kD];
        const double w = points.weight[i];
        targetSum += w * target * target;
        for (std::size_t a = 0; a < kFree; ++a) {
            right[a] += w * j[a] * target;
            for (std::size_t c = 0; c < kFree; ++c) {
                normal[a][c] += w * j[a] * j[c];
            }
        }
    }
    std::array<double, kFree> step{};
    if (!Solve(normal, right, step)) {
        return true;
    }
    const double k = std::exp(even.shape[kLnK]);
    const double largestMove =
        std::max({std::fabs(step[1]), std::fabs(step[2]), std::fabs(k * step[3])});
    if (!(largestMove < kMaxForecastMove)) {
        return true;
    }
    if (step[4] <= 0.0) {
        return false;
    }
    double forecastSum = targetSum;
    for (std::size_t a = 0; a < kFree; ++a) {
        forecastSum -= step[a] * right[a];
    }
    const double variance = even.sum / static_cast<double>(points.x.size() - EvenShape::N);
    return even.sum - forecastSum >= kSaturatedForecastShare * kSaturatedChi2 * variance;
}

// The points shifted to the middle of the centre's range and their mean potential.
struct ShiftedPoints {
    Points points;
    double originMl = 0.0;
    double meanMv = 0.0;
};

ShiftedPoints Shift(std::span<const double> volumeMl, std::span<const double> potentialMv,
                    double centreLowMl, double centreHighMl) {
    const std::size_t n = volumeMl.size();
    ShiftedPoints shifted;
    shifted.originMl = 0.5 * (centreLowMl + centreHighMl);
    for (const double e : potentialMv) {
        shifted.meanMv += e;
    }
    shifted.meanMv /= static_cast<double>(n);
    Points& points = shifted.points;
    points.x.reserve(n);
    points.e.reserve(n);
    points.weight.assign(n, 1.0);
    points.startX = -shifted.originMl;
    for (std::size_t i = 0; i < n; ++i) {
        points.x.push_back(volumeMl[i] - shifted.originMl);
        points.e.push_back(potentialMv[i] - shifted.meanMv);
    }
    return shifted;
}

// What a fit reports of the shape it chose.
JumpFit Describe(const Fitted& chosen, const ShiftedPoints& shifted, double sign, bool lopsided,
                 bool saturated) {
    const Points& points = shifted.points;
    const std::size_t n = points.x.size();
    const Shape& p = chosen.shape;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = Evaluate(p, sign, points.x[i], points.startX).value - points.e[i];
        squares += r * r;
    }
    JumpFit fit;
    fit.centreMl = p[kV0] + shifted.originMl;
    fit.centreMv = p[kA] + shifted.meanMv;
    fit.beforeSlopeMv = sign * std::exp(p[kLnB1]);
    fit.afterSlopeMv = sign * std::exp(p[kLnB2]);
    fit.amplitudeMv = sign * std::exp(0.5 * (p[kLnB1] + p[kLnB2]));
    fit.lopsided = lopsided;
    fit.steepnessPerMl = std::exp(p[kLnK]);
    fit.asymmetryMv = p[kD];
    fit.centreStdErrorMl = std::sqrt(chosen.v0Variance);
    fit.residualRmsMv = std::sqrt(squares / static_cast<double>(n));
    fit.saturated = saturated;
    if (saturated) {
        fit.saturation = 1.0 / (2.0 * fit.steepnessPerMl * (p[kV0] - points.startX) - 1.0);
        fit.dilution = p[kEpsilon];
    }
    // Each shape has five free parameters.
    fit.reducedChiSquare = chosen.sum / static_cast<double>(n - EvenShape::N);
    return fit;
}

// The saturated shape's best point on a grid of centres and steepnesses, at epsilon = 0 (X in
// closed form), with A and B by linear least squares on ln X: a start for a whole run that no
// earlier fit describes. Empty where no grid point gives B the jump's direction.
std::optional<JumpFit> SaturatedGridStart(const ShiftedPoints& shifted, double lowX, double highX,
                                          double sign) {
    const Points& points = shifted.points;
    const std::size_t stride = (points.x.size() + kRunGridPoints - 1) / kRunGridPoints;
    double narrowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < points.x.size(); ++i) {
        narrowest = std::fmin(narrowest, points.x[i] - points.x[i - 1]);
    }
    const double lnLow = std::log(0.5 / (points.x.back() - points.x.front()));
    const double lnHigh = std::log(1000.0 / narrowest);
    std::optional<JumpFit> best;
    double bestSum = std::numeric_limits<double>::infinity();
    for (int c = 0; c < kRunCentreSteps; ++c) {
        const double centre = lowX + (highX - lowX) * c / (kRunCentreSteps - 1);
        for (double lnK = lnLow; lnK <= lnHigh; lnK += kRunLnSteepnessStep) {
            const double k = std::exp(lnK);
            const double kl = 2.0 * k * (centre - points.startX);
            if (!(kl > 1.0)) {
                continue;
            }
            const double beta = 1.0 / (kl - 1.0);
            double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
            bool valid = true;
            for (std::size_t i = 0; i < points.x.size() && valid; i += stride) {
                // The root alone, without SolveSaturated's derivatives: the grid is most of
                // the cost of a stopped run's fit.
                const std::optional<SaturatedRoot> root =
                    SaturatedRootOf(k * (points.x[i] - centre), beta, 0.0);
                valid = root.has_value();
                const double lnX = valid ? std::log(root->x) : 0.0;
                n += 1.0;
                sx += lnX;
                sy += points.e[i];
                sxx += lnX * lnX;
                sxy += lnX * points.e[i];
                syy += points.e[i] * points.e[i];
            }
            const double spread = n * sxx - sx * sx;
            if (!valid || !(spread > 0.0)) {
                continue;
            }
            const double b = (n * sxy - sx * sy) / spread;
            const double a = (sy - b * sx) / n;
            const double sum = syy - a * sy - b * sxy;
            if (b * sign > 0.0 && sum < bestSum) {
                bestSum = sum;
                JumpFit start;
                start.centreMl = centre + shifted.originMl;
                start.centreMv = a + shifted.meanMv;
                start.amplitudeMv = b;
                start.steepnessPerMl = k;
                start.saturated = true;
                best = start;
            }
        }
    }
    return best;
}

// Whether a refinement converged with its centre inside [centreLowMl, centreHighMl].
bool ConvergedInside(const Fitted& fitted, const ShiftedPoints& shifted, double centreLowMl,
                     double centreHighMl) {
    const double v0 = fitted.shape[kV0] + shifted.originMl;
    return fitted.ok && v0 >= centreLowMl && v0 <= centreHighMl &&
           std::isfinite(fitted.shape[kLnK]);
}

// Whether a start taken from an earlier fit lies near enough the points to refine (the weights
// are set from it): one this far off is a jump of another kind (a strong acid, a precipitation,
// whose start a shape tied to the titration's start sends to infinity), which no refinement
// would bring to the points, and the whole run's many points make trying costly.
bool StartsNearThePoints(Points& points, const Shape& start, double sign,
                         const ReadingErrors& errors, std::size_t freeParameters) {
    SetWeights(points, start, sign, errors);
    const double variance =
        WeightedSum(points, start, sign) / static_cast<double>(points.x.size() - freeParameters);
    return variance <= kMaxSaturatedStartReducedChi2;
}

// Whether an earlier fit can start a refinement over these points.
bool CanRefine(std::span<const double> volumeMl, std::span<const double> potentialMv,
               double centreLowMl, double centreHighMl, const JumpFit& from) {
    return volumeMl.size() >= kMinJumpFitPoints && potentialMv.size() == volumeMl.size() &&
           centreHighMl >= centreLowMl && from.amplitudeMv != 0.0 && from.steepnessPerMl > 0.0;
}

}  // namespace

std::optional<JumpFit> FitJump(std::span<const double> volumeMl,
                               std::span<const double> potentialMv, double centreLowMl,
                               double centreHighMl, const ReadingErrors& errors) {
    const std::size_t n = volumeMl.size();
    if (n < kMinJumpFitPoints || potentialMv.size() != n || !(centreHighMl >= centreLowMl)) {
        return std::nullopt;
    }
    ShiftedPoints shifted = Shift(volumeMl, potentialMv, centreLowMl, centreHighMl);
    Points& points = shifted.points;
    const double lowX = centreLowMl - shifted.originMl;
    const double highX = centreHighMl - shifted.originMl;

    const std::array<double, 5> grid = GridStart(points, lowX, highX);
    if (grid[1] == 0.0 || !std::isfinite(grid[1])) {
        return std::nullopt;  // flat: no jump to fit
    }
    const double sign = grid[1] > 0.0 ? 1.0 : -1.0;
    const double lnB = std::log(std::fabs(grid[1]));
    const Shape start{grid[0], lnB, lnB, grid[2], grid[3], grid[4], 0.0, 0.0};
    const auto inRange = [&](const Fitted& f) {
        return f.ok && f.shape[kV0] >= lowX && f.shape[kV0] <= highX &&
               std::isfinite(f.shape[kLnK]);
    };
    const Fitted even = FitShape<EvenShape>(points, sign, start, errors);
    Fitted chosen = even;
    bool lopsided = false;
    double shapeSpreadMl = 0.0;
    double otherShapeStdErrorMl = 0.0;
    double lopsidedCentre = 0.0;
    std::optional<Shape> alternative;  // the lopsided fit the points could not tell apart
    // The lopsided fits cost most of the time. They can change the answer only where the
    // lopsided shape's slopes come out a factor of 2 apart; where one step from the even fit,
    // small enough for its linearisation to hold, forecasts them well inside that, the even
    // fit stands (on the accuracy curves the lopsided fit never reached the factor there).
    const std::optional<LopsidedForecast> forecast =
        inRange(even) ? ForecastLopsided(points, even.shape, sign) : std::nullopt;
    const bool evenStands = forecast && forecast->largestMove < kMaxForecastMove &&
                            std::fabs(forecast->lnSlopeRatio) < 0.5 * kMinLopsidedLnRatio;
    if (n > LogShape::N + 1 && !evenStands) {
        // Lopsided fits start tilted both ways as well as even: from the even fit alone the
        // refinement can stay on the ridge b1 = b2.
        const Shape from = even.ok ? even.shape : start;
        // Each start is refined once; the best of them gets the weights' remaining rounds.
        const auto bestTilted = [&](auto shape) {
            using Shape5 = decltype(shape);
            Fitted best;
            for (const double tilt : kLopsidedStarts) {
                Shape tilted = from;
                tilted[kLnB1] += tilt;
                tilted[kLnB2] -= tilt;
                const Fitted trial = FitShape<Shape5>(points, sign, tilted, errors, 1);
                if (inRange(trial) && (!inRange(best) || trial.sum < best.sum)) {
                    best = trial;
                }
            }
            if (!inRange(best)) {
                return best;
            }
            return FitShape<Shape5>(points, sign, best.shape, errors, kWeightRounds - 1);
        };
        // Lopsided only where the data say so clearly: the fit is closer by far more than the
        // noise explains, and the two sides' slopes differ by a factor an electrode's
        // response cannot (one electron against several). Otherwise a buffer's asymmetry,
        // which the even shape's D term describes, could pass for it.
        Fitted tilted = bestTilted(LogShape{});
        // Only where the slopes part by the factor the lopsided shape needs to count at all.
        if (inRange(tilted) &&
            std::fabs(tilted.shape[kLnB1] - tilted.shape[kLnB2]) >= kMinLopsidedLnRatio) {
            Shape saturatedFrom = tilted.shape;
            saturatedFrom[kTiedBeta] = kLopsidedTie;
            const Fitted saturatedTilted =
                FitShape<SaturatedLogShape>(points, sign, saturatedFrom, errors);
            if (inRange(saturatedTilted) && saturatedTilted.sum < tilted.sum) {
                tilted = saturatedTilted;
            }
        }
        const double residualVariance = tilted.sum / static_cast<double>(n - LogShape::N);
        if (inRange(tilted) &&
            (!inRange(even) ||
             (even.sum - tilted.sum > kLopsidedChi2 * residualVariance &&
              std::fabs(tilted.shape[kLnB1] - tilted.shape[kLnB2]) >= kMinLopsidedLnRatio))) {
            chosen = tilted;
            lopsided = true;
        } else if (inRange(tilted) && inRange(even) &&
                   std::fabs(tilted.shape[kLnB1] - tilted.shape[kLnB2]) >= kMinLopsidedLnRatio) {
            // The data cannot tell an even jump from a lopsided one: the EP is known no better
            // than the two shapes agree.
            shapeSpreadMl = std::fabs(tilted.shape[kV0] - even.shape[kV0]);
            otherShapeStdErrorMl = std::sqrt(tilted.v0Variance);
            lopsidedCentre = tilted.shape[kV0];
            alternative = tilted.shape;
        }
    }
    // A weak acid's or base's buffer saturates before the EP, which the even shape cannot
    // follow: the saturated shape is taken where it fits better by more than its one extra
    // parameter explains. It holds the even shape at beta = 0, so where the data say nothing
    // of a buffer (a strong acid, a precipitation, a redox jump) the EP stays where it was.
    bool saturatedTaken = false;
    // A buffer's asymmetry can pass for a lopsided jump too (the lopsided shape fits a weak
    // acid's broad jump better than the even one, and places it far off): where both are
    // taken over the even shape, the one closer to the points is, at the same number of
    // parameters.
    if (inRange(even) && n > SaturatedShape::N + 1 && SaturatedCouldWin(points, even, sign)) {
        Shape from = even.shape;
        from[kD] = 0.0;
        from[kTiedBeta] = kEvenTie;
        const Fitted saturated = FitShape<SaturatedShape>(points, sign, from, errors);
        const double residualVariance = saturated.sum / static_cast<double>(n - SaturatedShape::N);
        // And only where it places the EP better: its V0 may have the larger variance, the
        // even one a bias, estimated by the distance between the two less that variance's
        // growth (a focused criterion). Where the points hardly say more than the even shape
        // does, its tighter V0 is the better estimate though it sits a little off.
        const double shift = saturated.shape[kV0] - even.shape[kV0];
        const double varianceGrowth = saturated.v0Variance - even.v0Variance;
        if (inRange(saturated) && even.sum - saturated.sum > kSaturatedChi2 * residualVariance &&
            shift * shift > 2.0 * varianceGrowth && (!lopsided || saturated.sum < chosen.sum)) {
            chosen = saturated;
            saturatedTaken = true;
            lopsided = false;
            if (shapeSpreadMl > 0.0) {
                shapeSpreadMl = std::fabs(lopsidedCentre - saturated.shape[kV0]);
            }
        }
    }
    if (!inRange(chosen)) {
        return std::nullopt;
    }
    JumpFit fit = Describe(chosen, shifted, sign, lopsided, saturatedTaken);
    fit.shapeSpreadMl = shapeSpreadMl;
    fit.otherShapeStdErrorMl = otherShapeStdErrorMl;
    if (shapeSpreadMl > 0.0 && alternative) {
        const Shape& q = *alternative;
        fit.otherShape = LopsidedAlternative{q[kV0] + shifted.originMl, q[kA] + shifted.meanMv,
                                             sign * std::exp(q[kLnB1]), sign * std::exp(q[kLnB2]),
                                             std::exp(q[kLnK])};
    }
    return fit;
}

std::optional<JumpFit> FitSaturatedJump(std::span<const double> volumeMl,
                                        std::span<const double> potentialMv, double centreLowMl,
                                        double centreHighMl, const JumpFit& from,
                                        const ReadingErrors& errors) {
    const std::size_t n = volumeMl.size();
    if (!CanRefine(volumeMl, potentialMv, centreLowMl, centreHighMl, from)) {
        return std::nullopt;
    }
    ShiftedPoints shifted = Shift(volumeMl, potentialMv, centreLowMl, centreHighMl);
    const double sign = from.amplitudeMv > 0.0 ? 1.0 : -1.0;
    // The earlier fit's own shape, and where it could not tell an even jump from a lopsided
    // one, that lopsided fit too: over the whole run the points may tell them apart.
    struct Start {
        Shape shape;
        bool lopsided;
    };
    const auto lopsidedStart = [&](double centreMl, double centreMv, double before, double after,
                                   double k) {
        return Start{Shape{centreMv - shifted.meanMv, std::log(std::fabs(before)),
                           std::log(std::fabs(after)), std::log(k), centreMl - shifted.originMl,
                           0.0, 0.0, 0.0, kLopsidedTie},
                     true};
    };
    std::vector<Start> starts;
    if (from.lopsided) {
        starts.push_back(lopsidedStart(from.centreMl, from.centreMv, from.beforeSlopeMv,
                                       from.afterSlopeMv, from.steepnessPerMl));
    } else {
        const double lnB = std::log(std::fabs(from.amplitudeMv));
        starts.push_back({Shape{from.centreMv - shifted.meanMv, lnB, lnB,
                                std::log(from.steepnessPerMl), from.centreMl - shifted.originMl,
                                0.0, 0.0, from.saturated ? from.dilution : 0.0, kEvenTie},
                          false});
        if (const std::optional<LopsidedAlternative>& other = from.otherShape;
            other && other->steepnessPerMl > 0.0) {
            starts.push_back(lopsidedStart(other->centreMl, other->centreMv, other->beforeSlopeMv,
                                           other->afterSlopeMv, other->steepnessPerMl));
        }
    }
    Fitted best;
    bool bestLopsided = false;
    for (const Start& start : starts) {
        Points& points = shifted.points;
        if (!StartsNearThePoints(points, start.shape, sign, errors, SaturatedShape::N)) {
            continue;
        }
        const Fitted fitted = start.lopsided
                                  ? FitShape<SaturatedLogShape>(points, sign, start.shape, errors)
                                  : FitShape<SaturatedShape>(points, sign, start.shape, errors);
        if (!ConvergedInside(fitted, shifted, centreLowMl, centreHighMl)) {
            continue;
        }
        // Lopsided over even only where it fits clearly better, as over the region.
        const double margin =
            start.lopsided && best.ok
                ? kLopsidedChi2 * fitted.sum / static_cast<double>(n - SaturatedLogShape::N)
                : 0.0;
        if (!best.ok || fitted.sum < best.sum - margin) {
            best = fitted;
            bestLopsided = start.lopsided;
        }
    }
    // A drifting electrode: where the shape alone leaves residuals beyond the noise, the even
    // start with a straight line added, refined where one Gauss-Newton step forecasts it near
    // the noise, and taken where it fits clearly better.
    double driftCorrectionMl = 0.0;
    const bool describesThePoints =
        best.ok && best.sum / static_cast<double>(n - SaturatedShape::N) <= kMaxDriftlessChi2;
    if (!from.lopsided && !starts.empty() && !describesThePoints) {
        Points& points = shifted.points;
        const Shape driftStart = best.ok && !bestLopsided ? best.shape : starts.front().shape;
        SetWeights(points, driftStart, sign, errors);
        if (ForecastReducedChiSquare<DriftingSaturatedShape>(points, driftStart, sign) <=
            kMaxWholeRunForecast) {
            const Fitted drifting =
                FitShape<DriftingSaturatedShape>(points, sign, driftStart, errors);
            const double variance =
                drifting.sum / static_cast<double>(n - DriftingSaturatedShape::N);
            if (ConvergedInside(drifting, shifted, centreLowMl, centreHighMl) &&
                (!best.ok || drifting.sum < best.sum - kSaturatedChi2 * variance)) {
                // A straight line is only the drift's first term: the correction it made to
                // V0 is known to within a share of itself.
                driftCorrectionMl =
                    best.ok ? std::fabs(drifting.shape[kV0] - best.shape[kV0]) : 0.0;
                best = drifting;
                bestLopsided = false;
            }
        }
    }
    if (!best.ok) {
        return std::nullopt;
    }
    JumpFit fit = Describe(best, shifted, sign, bestLopsided, !bestLopsided);
    fit.modelErrorMl = kDriftCorrectionShare * driftCorrectionMl;
    return fit;
}

std::optional<JumpFit> FitAmphotericJump(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv, double centreLowMl,
                                         double centreHighMl, const JumpFit& from,
                                         const ReadingErrors& errors) {
    const std::size_t n = volumeMl.size();
    if (!CanRefine(volumeMl, potentialMv, centreLowMl, centreHighMl, from) || from.lopsided ||
        !(from.centreMl > 0.0)) {
        return std::nullopt;
    }
    ShiftedPoints shifted = Shift(volumeMl, potentialMv, centreLowMl, centreHighMl);
    Points& points = shifted.points;
    const double sign = from.amplitudeMv > 0.0 ? 1.0 : -1.0;
    const double lnB = std::log(std::fabs(from.amplitudeMv));
    const Shape start{from.centreMv - shifted.meanMv,
                      lnB,
                      lnB,
                      std::log(from.steepnessPerMl),
                      from.centreMl - shifted.originMl,
                      0.0,
                      0.0,
                      0.0,
                      kAmphotericTie};
    if (!StartsNearThePoints(points, start, sign, errors, AmphotericShape::N) ||
        !(ForecastReducedChiSquare<AmphotericShape>(points, start, sign) <= kMaxWholeRunForecast)) {
        return std::nullopt;
    }
    const Fitted fitted = FitShape<AmphotericShape>(points, sign, start, errors);
    const double rho = 2.0 * std::exp(fitted.shape[kLnK]) * (fitted.shape[kV0] - points.startX);
    if (!ConvergedInside(fitted, shifted, centreLowMl, centreHighMl) ||
        !(rho <= kMaxAmphotericRho)) {
        return std::nullopt;
    }
    const double v0 = fitted.shape[kV0] + shifted.originMl;
    JumpFit fit = Describe(fitted, shifted, sign, false, false);
    fit.amphoteric = true;
    fit.modelErrorMl = kAmphotericModelShare * (v0 - (shifted.points.startX + shifted.originMl));
    fit.reducedChiSquare = fitted.sum / static_cast<double>(n - AmphotericShape::N);
    return fit;
}

std::optional<JumpFit> FitSaturatedRun(std::span<const double> volumeMl,
                                       std::span<const double> potentialMv, double centreLowMl,
                                       double centreHighMl, double direction,
                                       const ReadingErrors& errors) {
    if (volumeMl.size() < kMinJumpFitPoints || potentialMv.size() != volumeMl.size() ||
        !(centreHighMl > centreLowMl) || direction == 0.0) {
        return std::nullopt;
    }
    const ShiftedPoints shifted = Shift(volumeMl, potentialMv, centreLowMl, centreHighMl);
    const std::optional<JumpFit> start =
        SaturatedGridStart(shifted, centreLowMl - shifted.originMl, centreHighMl - shifted.originMl,
                           direction > 0.0 ? 1.0 : -1.0);
    if (!start) {
        return std::nullopt;
    }
    return FitSaturatedJump(volumeMl, potentialMv, centreLowMl, centreHighMl, *start, errors);
}
