/*
 * Turns an EP volume into the sample's content through a chain of steps: titrant used, sample
 * amount, division by the sample size and, for results in grams, the molar mass. Each step checks
 * the inputs it brings in and hands an earlier step's error on unchanged, so the caller sees the
 * first reason found. A refused result has the value 0, which is also a valid content, so Ok()
 * must be asked before the value is used.
 */
#include "analysis/result.h"

#include <cmath>

#include "analysis/format_number.h"

namespace {

ResultValue Refused(std::string reason) {
    return ResultValue{0.0, std::move(reason)};
}

// Empty when value is finite and above zero (or at least zero when zero is allowed).
std::string CheckAmount(double value, const char* what, bool zeroAllowed) {
    if (!std::isfinite(value)) {
        return std::string(what) + " is not a number.";
    }
    if (value < 0.0 || (value == 0.0 && !zeroAllowed)) {
        return std::string(what) + " must be " + (zeroAllowed ? "zero or more" : "above zero") +
               ", not " + FormatNumber(value) + ".";
    }
    return {};
}

// The parameter what names the sample size in the error text. The size must be above zero because
// it is the divisor.
ResultValue PerSample(const ResultValue& sampleMmol, double sampleSize, const char* what) {
    if (!sampleMmol.Ok()) {
        return sampleMmol;
    }
    if (std::string error = CheckAmount(sampleSize, what, false); !error.empty()) {
        return Refused(std::move(error));
    }
    return ResultValue{sampleMmol.value / sampleSize, {}};
}

ResultValue Times(const ResultValue& value, double molarMassGPerMol) {
    if (!value.Ok()) {
        return value;
    }
    if (std::string error = CheckAmount(molarMassGPerMol, "The molar mass (g/mol)", false);
        !error.empty()) {
        return Refused(std::move(error));
    }
    return ResultValue{value.value * molarMassGPerMol, {}};
}

}  // namespace

ResultValue TitrantUsedMmol(double endpointMl, const ResultSetup& setup) {
    // All four checks run before the loop starts; the order of the list decides which error is
    // reported when several inputs are bad.
    for (const std::string& error :
         {CheckAmount(endpointMl, "The EP volume (ml)", true),
          CheckAmount(setup.titrantMolPerL, "The titrant concentration (mol/l)", false),
          CheckAmount(setup.titer, "The titer", false),
          CheckAmount(setup.blankMl, "The blank volume (ml)", true)}) {
        if (!error.empty()) {
            return Refused(error);
        }
    }
    // An EP equal to the blank passes and gives 0 mmol; only a negative difference is refused.
    if (endpointMl < setup.blankMl) {
        return Refused("The EP (" + FormatNumber(endpointMl) + " ml) lies before the blank (" +
                       FormatNumber(setup.blankMl) + " ml).");
    }
    // ml times mol/l is mmol.
    return ResultValue{(endpointMl - setup.blankMl) * setup.titrantMolPerL * setup.titer, {}};
}

// An EP of 12.5 ml with a blank of 0.5 ml, 0.1 mol/l and titer 1 is 1.2 mmol of titrant; a ratio
// of 0.5 makes that 0.6 mmol of sample.
ResultValue SampleMmol(double endpointMl, const ResultSetup& setup) {
    const ResultValue titrant = TitrantUsedMmol(endpointMl, setup);
    if (!titrant.Ok()) {
        return titrant;
    }
    if (std::string error = CheckAmount(setup.sampleMolPerTitrantMol,
                                        "The ratio of sample to titrant (mol/mol)", false);
        !error.empty()) {
        return Refused(std::move(error));
    }
    return ResultValue{titrant.value * setup.sampleMolPerTitrantMol, {}};
}

ResultValue ContentMolPerL(double endpointMl, const ResultSetup& setup, double sampleMl) {
    // mmol per ml is mol per l.
    return PerSample(SampleMmol(endpointMl, setup), sampleMl, "The sample volume (ml)");
}

ResultValue ContentGPerL(double endpointMl, const ResultSetup& setup, double sampleMl,
                         double molarMassGPerMol) {
    return Times(ContentMolPerL(endpointMl, setup, sampleMl), molarMassGPerMol);
}

ResultValue ContentMmolPerG(double endpointMl, const ResultSetup& setup, double sampleG) {
    return PerSample(SampleMmol(endpointMl, setup), sampleG, "The sample mass (g)");
}

// For example, 0.6 mmol in 0.5 g is 1.2 mmol/g; at 98 g/mol that is 117.6 mg/g, or 11.76 %.
ResultValue ContentPercentByMass(double endpointMl, const ResultSetup& setup, double sampleG,
                                 double molarMassGPerMol) {
    // mmol/g times g/mol is mg/g; a tenth of that is g per 100 g.
    ResultValue perG = Times(ContentMmolPerG(endpointMl, setup, sampleG), molarMassGPerMol);
    if (perG.Ok()) {
        perG.value /= 10.0;
    }
    return perG;
}
