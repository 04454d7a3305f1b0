#pragma once

// The set-up of a dosing run as a value, and the limits of every set-up field. The
// Add-volume and initial-volume dialogs, quorvane-cli and the tests all read the limits from
// here, so the front ends cannot drift apart.

// Inclusive bounds of one field.
struct SetupLimit {
    double low;
    double high;
};
struct SetupCountLimit {
    int low;
    int high;
};

inline constexpr SetupLimit kDoseVolumeLimitMl{0.01, 10.0};
inline constexpr SetupLimit kMinSettleLimitMin{0.1, 1.0};
inline constexpr SetupLimit kMaxSettleLimitMin{0.1, 10.0};
inline constexpr SetupLimit kToleranceLimitMvPerMin{1.0, 10.0};
inline constexpr SetupCountLimit kRepeatLimit{1, 1000};
// Dynamic dosing: the smallest dose stays within what the burette takes; the target step is
// the potential change each dose aims for; the stop counts doses after the first EP (0: off).
inline constexpr SetupLimit kMinDoseLimitMl = kDoseVolumeLimitMl;
inline constexpr SetupLimit kTargetStepLimitMv{1.0, 200.0};
inline constexpr SetupCountLimit kStopAfterEndpointLimit{0, 100};
// Endpoint mode: the potential or pH to titrate to, and how long the reading must hold there.
inline constexpr SetupLimit kEndPotentialLimitMv{-2000.0, 2000.0};
inline constexpr SetupLimit kEndPhLimit{0.0, 14.0};
inline constexpr SetupLimit kEndHoldLimitS{1.0, 600.0};
// The most titrant one run may give, in every mode; 0: no limit but the repeat count.
inline constexpr SetupLimit kMaxVolumeLimitMl{0.0, 10000.0};
// The volume already in the vessel before the first dose.
inline constexpr SetupLimit kInitialVolumeLimitMl{0.0, 10000.0};

// The dosing cycle's period: one reading, and at most one dose, every tick.
inline constexpr int kDosingTickMs = 5000;

struct DosingSetup {
    double doseVolumeMl = 1.0;
    double minSettleMin = 0.1;
    double maxSettleMin = 1.0;
    double toleranceMvPerMin = 5.0;
    int repeat = 1;  // doses in a run, the most in dynamic mode too
    // Dynamic: each dose aims at a potential change of targetStepMv, between minDoseMl and
    // doseVolumeMl (then the largest dose).
    bool dynamic = false;
    double minDoseMl = 0.01;
    double targetStepMv = 10.0;
    int stopAfterEndpointDoses = 0;  // end the run this many doses after the first EP; 0: never
    // Endpoint mode ("titrate to a set potential or pH"): doses shrink from doseVolumeMl to
    // minDoseMl as the reading nears the target, and the run ends once the reading has stayed
    // at the target for endHoldS. The pH target is read through the electrode calibration:
    // the cycle titrates to endPotentialMv, which the front end sets from endPh.
    bool toEndpoint = false;
    bool endIsPh = false;
    double endPotentialMv = 0.0;
    double endPh = 8.2;
    double endHoldS = 10.0;
    // No dose takes the run past this volume (0: no limit): in fixed mode the run ends before
    // such a dose, in the other modes the dose is cut to what is left, and the run ends when
    // less than the minimum dose is left.
    double maxVolumeMl = 0.0;
};

// Empty when the fields that depend on each other agree, else why not: in dynamic mode the
// minimum dose may not exceed the largest.
inline const char* SetupCrossFieldError(const DosingSetup& setup) {
    if (setup.dynamic && setup.toEndpoint)
        return "Dosing is either dynamic or to an endpoint, not both.";
    return (setup.dynamic || setup.toEndpoint) && setup.minDoseMl > setup.doseVolumeMl
               ? "The minimum dose must not exceed the maximum dose."
               : "";
}
