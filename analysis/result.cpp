/*
 * Turns an EP volume into the sample's content through a chain of small steps: titrant used,
 * amount of sample, amount per ml or gram, then mass and the scale of the unit. Each step takes
 * the ResultValue of the one before and passes a failure on untouched, so the first check that
 * fails decides the message the caller sees. The lookups at the end work on a constant table that
 * says how each unit is named and what it needs. Nothing is stored between calls.
 */
#include "analysis/result.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "analysis/format_number.h"

namespace {

ResultValue Refused(std::string reason) {
    return ResultValue{0.0, std::move(reason)};
}

// Empty when value is finite and above zero (or at least zero when zero is allowed).
std::string CheckAmount(double value, const char* what, bool zeroAllowed) {
    // Must precede the comparisons below: NaN is neither below nor equal to zero and would pass
    // them.
    if (!std::isfinite(value)) {
        return std::string(what) + " is not a number.";
    }
    if (value < 0.0 || (value == 0.0 && !zeroAllowed)) {
        return std::string(what) + " must be " + (zeroAllowed ? "zero or more" : "above zero") +
               ", not " + FormatNumber(value) + ".";
    }
    return {};
}

// An earlier error wins over a bad sample size. The size must be above zero, which keeps the
// division from giving infinity or NaN.
ResultValue PerSample(const ResultValue& sampleMmol, double sampleSize, const char* what) {
    if (!sampleMmol.Ok()) {
        return sampleMmol;
    }
    if (std::string error = CheckAmount(sampleSize, what, false); !error.empty()) {
        return Refused(std::move(error));
    }
    return ResultValue{sampleMmol.value / sampleSize, {}};
}

// Used for contents by mass. As in PerSample, the molar mass is looked at only when the value so
// far is good.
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
    // All four checks run before the loop starts, and the first message in list order is returned.
    // The elements of an initializer list are const, so the message is copied rather than moved.
    for (const std::string& error :
         {CheckAmount(endpointMl, "The EP volume (ml)", true),
          CheckAmount(setup.titrantMolPerL, "The titrant concentration (mol/l)", false),
          CheckAmount(setup.titer, "The titer", false),
          CheckAmount(setup.blankMl, "The blank volume (ml)", true)}) {
        if (!error.empty()) {
            return Refused(error);
        }
    }
    // An EP exactly at the blank is allowed and gives 0 mmol.
    if (endpointMl < setup.blankMl) {
        return Refused("The EP (" + FormatNumber(endpointMl) + " ml) lies before the blank (" +
                       FormatNumber(setup.blankMl) + " ml).");
    }
    // ml times mol/l is mmol.
    return ResultValue{(endpointMl - setup.blankMl) * setup.titrantMolPerL * setup.titer, {}};
}

// With a ratio of 0.5, 1.2 mmol of titrant stands for 0.6 mmol of sample.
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

// 0.6 mmol in 20 ml is 0.03 mol/l.
ResultValue ContentMolPerL(double endpointMl, const ResultSetup& setup, double sampleMl) {
    // mmol per ml is mol per l.
    return PerSample(SampleMmol(endpointMl, setup), sampleMl, "The sample volume (ml)");
}

// 0.03 mol/l at 98 g/mol is 2.94 g/l.
ResultValue ContentGPerL(double endpointMl, const ResultSetup& setup, double sampleMl,
                         double molarMassGPerMol) {
    return Times(ContentMolPerL(endpointMl, setup, sampleMl), molarMassGPerMol);
}

ResultValue ContentMmolPerG(double endpointMl, const ResultSetup& setup, double sampleG) {
    return PerSample(SampleMmol(endpointMl, setup), sampleG, "The sample mass (g)");
}

// 0.6 mmol in 0.5 g is 1.2 mmol/g; at 98 g/mol that is 117.6 mg/g, or 11.76 %.
ResultValue ContentPercentByMass(double endpointMl, const ResultSetup& setup, double sampleG,
                                 double molarMassGPerMol) {
    // mmol/g times g/mol is mg/g; a tenth of that is g per 100 g.
    ResultValue perG = Times(ContentMmolPerG(endpointMl, setup, sampleG), molarMassGPerMol);
    // Scales in place and only on success, so a refused result leaves with its message and a value
    // of 0.
    if (perG.Ok()) {
        perG.value /= 10.0;
    }
    return perG;
}

ResultValue ContentMmolPerL(double endpointMl, const ResultSetup& setup, double sampleMl) {
    ResultValue molPerL = ContentMolPerL(endpointMl, setup, sampleMl);
    if (molPerL.Ok()) {
        molPerL.value *= 1000.0;
    }
    return molPerL;
}

// Built on the g/l result, so its checks and messages are the same: 2.94 g/l becomes 2940 mg/l.
ResultValue ContentMgPerL(double endpointMl, const ResultSetup& setup, double sampleMl,
                          double molarMassGPerMol) {
    ResultValue gPerL = ContentGPerL(endpointMl, setup, sampleMl, molarMassGPerMol);
    if (gPerL.Ok()) {
        gPerL.value *= 1000.0;
    }
    return gPerL;
}

// 117.6 mg/g becomes 117600 mg/kg, the same content that ContentPercentByMass gives as 11.76 %.
ResultValue ContentPpmOfMass(double endpointMl, const ResultSetup& setup, double sampleG,
                             double molarMassGPerMol) {
    // mmol/g times g/mol is mg/g; a thousand times that is mg/kg.
    ResultValue mgPerG = Times(ContentMmolPerG(endpointMl, setup, sampleG), molarMassGPerMol);
    if (mgPerG.Ok()) {
        mgPerG.value *= 1000.0;
    }
    return mgPerG;
}

ResultValue ContentPpmOfVolume(double endpointMl, const ResultSetup& setup, double sampleMl,
                               double molarMassGPerMol, double densityGPerMl) {
    const ResultValue mgPerL = ContentMgPerL(endpointMl, setup, sampleMl, molarMassGPerMol);
    if (!mgPerL.Ok()) {
        return mgPerL;
    }
    // The density is checked last, after the volume and molar mass have passed. 2940 mg/l at 1.05
    // g/ml gives 2800 mg/kg.
    if (std::string error = CheckAmount(densityGPerMl, "The sample's density (g/ml)", false);
        !error.empty()) {
        return Refused(std::move(error));
    }
    // A litre weighs density kg: mg per litre over kg per litre is mg per kg.
    return ResultValue{mgPerL.value / densityGPerMl, {}};
}

namespace {

// One row per ContentUnit. The order matters twice: ContentUnitNames lists the units in it, and
// UnitInfo falls back to the first row. ppm takes either kind of sample because it has two
// calculations, ContentPpmOfMass and ContentPpmOfVolume.
constexpr ContentUnitInfo kUnits[] = {
    {ContentUnit::kMolPerL, "mol/l", "mol/l", "content_mol_per_l", SampleNeed::kVolume, false},
    {ContentUnit::kMmolPerL, "mmol/l", "mmol/l", "content_mmol_per_l", SampleNeed::kVolume, false},
    {ContentUnit::kGPerL, "g/l", "g/l", "content_g_per_l", SampleNeed::kVolume, true},
    {ContentUnit::kMgPerL, "mg/l", "mg/l", "content_mg_per_l", SampleNeed::kVolume, true},
    {ContentUnit::kMmolPerG, "mmol/g", "mmol/g", "content_mmol_per_g", SampleNeed::kMass, false},
    {ContentUnit::kPercentByMass, "%", "% by mass", "content_percent", SampleNeed::kMass, true},
    {ContentUnit::kPpm, "ppm", "ppm", "content_ppm", SampleNeed::kEither, true},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has. The casts are needed since std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The reference points into the constant table and stays valid for the whole run. A value outside
// the enumerators gets the mol/l row.
const ContentUnitInfo& UnitInfo(ContentUnit unit) {
    for (const ContentUnitInfo& info : kUnits) {
        if (info.unit == unit) {
            return info;
        }
    }
    return kUnits[0];
}

// Compares the whole text with the name column only: "MG/L" is found, while " mg/l" with a space
// or the shown form "% by mass" gives null. The pointer belongs to the table and must not be
// freed.
const ContentUnitInfo* FindContentUnit(std::string_view name) {
    for (const ContentUnitInfo& info : kUnits) {
        if (SameIgnoringCase(name, info.name)) {
            return &info;
        }
    }
    return nullptr;
}

std::string ContentUnitNames() {
    std::string names;
    for (const ContentUnitInfo& info : kUnits) {
        // The separator goes before each name but the first, so none trails at the end.
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    }
    return names;
}
