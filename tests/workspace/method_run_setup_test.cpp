// A run from a method doses with the method's set-up, a pH target read through the electrode's
// calibration; a calibration the method requires must be there, within its limits and young
// enough, or the run does not start.
#include <gtest/gtest.h>

#include <QDateTime>
#include <optional>
#include <string>

#include "workspace/method_run.h"

namespace {

// A fixed present keeps ages independent of the real clock and lets a message be compared in full:
// 30 h before it is 2026-05-31 06:00 UTC.
const QDateTime kNow = QDateTime::fromString("2026-06-01T12:00:00Z", Qt::ISODate);

// 171 mV per 3 pH through 0 mV at pH 7: -57 mV/pH, 96 % of Nernst at 25 C, accepted.
KeptCalibration Calibrated(double hoursAgo, double mvAtPh4 = 171.0) {
    KeptCalibration kept;
    kept.used.buffers = {{4.0, mvAtPh4}, {7.0, 0.0}};
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    // The age is turned into whole seconds, so half hours work: 23.5 h is 84600 s.
    kept.madeIso = kNow.addSecs(static_cast<qint64>(-hoursAgo * 3600)).toString(Qt::ISODate);
    return kept;
}

// Sets no potential: the tests expect it to be worked out from the calibration.
Method ToPh(double ph) {
    Method method;
    method.name = "Acidity";
    method.dosing.toEndpoint = true;
    method.dosing.endIsPh = true;
    method.dosing.endPh = ph;
    return method;
}

TEST(MethodRunDosingSetup, APhTargetIsDosedToThePotentialTheCalibrationReadsItAt) {
    DosingSetup setup;
    ASSERT_EQ(MethodRunDosingSetup(ToPh(8.2), Calibrated(1.0), kNow, &setup), "");
    EXPECT_TRUE(setup.toEndpoint);
    EXPECT_NEAR(setup.endPotentialMv, -57.0 * (8.2 - 7.0), 1e-9);  // -68.4 mV

    // The same setup object is passed again, so 250 mV must replace the -68.4 mV left from the pH
    // target.
    Method byMv;
    byMv.dosing.toEndpoint = true;
    byMv.dosing.endPotentialMv = 250.0;
    ASSERT_EQ(MethodRunDosingSetup(byMv, std::nullopt, kNow, &setup), "");
    EXPECT_EQ(setup.endPotentialMv, 250.0) << "a potential target needs no calibration";
}

// One row of the table. An empty `why` means the run may start, and `name` becomes part of the
// test's name, so it holds letters and digits only.
struct Refusal {
    const char* name;
    bool required;
    bool phTarget;
    std::optional<KeptCalibration> kept;
    const char* why;
};

class MethodRunRefusedTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(MethodRunRefusedTest, SaysWhyTheRunCannotStart) {
    const Refusal& c = GetParam();
    // Without a pH target the method is a default one, so only the required flag can make the
    // calibration matter.
    Method method = c.phTarget ? ToPh(4.5) : Method{};
    method.name = "Acidity";
    method.calibrationRequired = c.required;
    // The limit lies between the two ages tried: 30 h is refused, 23.5 h is accepted.
    method.calibrationMaxAgeH = 24.0;
    DosingSetup setup;
    EXPECT_EQ(MethodRunDosingSetup(method, c.kept, kNow, &setup), c.why);
}

// The pH target rows leave the required flag off, showing that the target alone demands an
// accepted calibration. The other rows use the flag alone and go through missing, outside the
// limits, too old and young enough.
INSTANTIATE_TEST_SUITE_P(
    Calibration, MethodRunRefusedTest,
    ::testing::Values(
        Refusal{"PhTargetWithoutCalibration", false, true, std::nullopt,
                "Method 'Acidity' titrates to pH 4.5, which needs the electrode's calibration "
                "within its limits."},
        // 30 mV per 3 pH: 17 % of Nernst, refused.
        Refusal{"PhTargetWithARefusedCalibration", false, true, Calibrated(1.0, 30.0),
                "Method 'Acidity' titrates to pH 4.5, which needs the electrode's calibration "
                "within its limits."},
        Refusal{"RequiredAndMissing", true, false, std::nullopt,
                "Method 'Acidity' needs a pH calibration: calibrate the electrode first "
                "(Control > Calibrate electrode...)."},
        Refusal{"RequiredAndRefused", true, false, Calibrated(1.0, 30.0),
                "Method 'Acidity' needs a pH calibration within its limits; the electrode's is "
                "outside them."},
        Refusal{"RequiredAndTooOld", true, false, Calibrated(30.0),
                "Method 'Acidity' needs a pH calibration at most 24 h old; the electrode's was "
                "made 2026-05-31 06:00 UTC."},
        Refusal{"RequiredAndYoungEnough", true, false, Calibrated(23.5), ""}),
    [](const ::testing::TestParamInfo<Refusal>& test) { return std::string(test.param.name); });

}  // namespace
