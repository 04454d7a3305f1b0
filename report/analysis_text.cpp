/*
 * Turns endpoints, a sample and a calibration into computed results, and those into lines of
 * readable text. A result is made in one of two ways: ComputeResult starts from one numbered EP
 * and hands the blank on to the content functions, while ComputeFormulaResult lets EvaluateFormula
 * settle the volume first and then works with a blank of zero. Both return a ResultReport whose
 * error is to be read first, because a report with an error may be filled in part. The functions
 * that append or describe lines format such reports afterwards. Nothing is kept between calls;
 * what a function needs comes in through its arguments.
 */
#include "report/analysis_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "analysis/format_number.h"
#include "platform/fixed_decimal.h"

namespace {

// "Inputs: <the formula in words>; titrant 0.1 mol/l, titer 1; 1 mol sample per mol titrant;
// sample 25 ml; molar mass 36.46 g/mol[; density ...]".
std::string InputsLine(const std::string& words, const ResultSetup& setup,
                       const ResultSample& sample, bool usesDensity) {
    // Of the set-up, just the concentration, the titer and the mole ratio are read here. The blank
    // shows up through the words, which carry the arithmetic of the volume, so the caller need not
    // care whether the set-up still holds it.
    std::string line = "Inputs: " + words + "; titrant " + FormatNumber(setup.titrantMolPerL) +
                       " mol/l, titer " + FormatNumber(setup.titer) + "; " +
                       FormatNumber(setup.sampleMolPerTitrantMol) + " mol sample per mol titrant";
    // A volume goes before a mass, the same order in which both compute functions choose their
    // default contents.
    if (sample.sampleMl) {
        line += "; sample " + FormatNumber(*sample.sampleMl) + " ml";
    } else if (sample.sampleG) {
        line += "; sample " + FormatNumber(*sample.sampleG) + " g";
    } else {
        line += "; no sample size";
    }
    if (sample.molarMassGPerMol) {
        line += "; molar mass " + FormatNumber(*sample.molarMassGPerMol) + " g/mol";
    }
    // A missing density is spelled out as 1 g/ml because ContentIn falls back on that same number,
    // so the line and the figure agree.
    if (usesDensity) {
        line += sample.densityGPerMl ? "; density " + FormatNumber(*sample.densityGPerMl) + " g/ml"
                                     : std::string("; density 1 g/ml (water's: none was given)");
    }
    return line;
}

// Why the sample does not allow a content in this unit; empty when it does.
std::string UnitRefusal(const ContentUnitInfo& info, const ResultSample& sample) {
    const std::string unit = std::string("A content in ") + info.name;
    // The sample's size is checked before its molar mass, so a sample lacking both is refused for
    // its size. The first reason found is the one returned.
    if (info.sample == SampleNeed::kVolume && !sample.sampleMl) {
        return unit + " needs a sample measured in ml.";
    }
    if (info.sample == SampleNeed::kMass && !sample.sampleG) {
        return unit + " needs a weighed sample (g).";
    }
    if (info.sample == SampleNeed::kEither && !sample.sampleMl && !sample.sampleG) {
        return unit + " needs the sample's volume (ml) or mass (g).";
    }
    if (info.needsMolarMass && !sample.molarMassGPerMol) {
        return unit + " needs the molar mass (g/mol).";
    }
    return {};
}

// The content of a titrant volume already netted (the blank taken off, or not used).
ResultValue ContentIn(ContentUnit unit, double volumeMl, const ResultSetup& net,
                      const ResultSample& sample) {
    // The zeros fill in for fields the unit does not use. ComputeFormulaResult calls UnitRefusal
    // before it gets here with a unit asked for, and picks default units by the fields that are
    // present, so a new unit needs its sample and molar mass needs declared in its
    // ContentUnitInfo.
    const double molarMass = sample.molarMassGPerMol.value_or(0.0);
    const double sampleMl = sample.sampleMl.value_or(0.0);
    const double sampleG = sample.sampleG.value_or(0.0);
    switch (unit) {
        case ContentUnit::kMolPerL:
            return ContentMolPerL(volumeMl, net, sampleMl);
        case ContentUnit::kMmolPerL:
            return ContentMmolPerL(volumeMl, net, sampleMl);
        case ContentUnit::kGPerL:
            return ContentGPerL(volumeMl, net, sampleMl, molarMass);
        case ContentUnit::kMgPerL:
            return ContentMgPerL(volumeMl, net, sampleMl, molarMass);
        case ContentUnit::kMmolPerG:
            return ContentMmolPerG(volumeMl, net, sampleG);
        case ContentUnit::kPercentByMass:
            return ContentPercentByMass(volumeMl, net, sampleG, molarMass);
        case ContentUnit::kPpm:
            // Ppm is the one unit here that takes either kind of sample. A volume wins when both
            // sizes are set, and then the density comes into it; a weighed sample needs none.
            return sample.sampleMl ? ContentPpmOfVolume(volumeMl, net, sampleMl, molarMass,
                                                        sample.densityGPerMl.value_or(1.0))
                                   : ContentPpmOfMass(volumeMl, net, sampleG, molarMass);
    }
    return {};
}

}  // namespace

ResultReport ComputeResult(std::span<const Endpoint> endpoints, int endpointNumber,
                           const ResultSetup& setup, const ResultSample& sample) {
    ResultReport report;
    report.endpointNumber = endpointNumber;
    const Endpoint* endpoint = EndpointNumbered(endpoints, endpointNumber);
    if (endpoint == nullptr) {
        // The report goes back with the number asked for and the count found, for example "There
        // is no EP3: the curve has 1 EP."
        report.error = "There is no EP" + std::to_string(endpointNumber) + ": the curve has " +
                       std::to_string(endpoints.size()) +
                       (endpoints.size() == 1 ? " EP." : " EPs.");
        return report;
    }
    const double volumeMl = endpoint->volumeMl;
    report.endpointMl = volumeMl;
    // Keeps the first error: once report.error is set, later values are dropped, so a second
    // failure cannot overwrite the reason for the first.
    const auto add = [&](const char* unit, const char* key, const ResultValue& value) {
        if (!report.error.empty()) {
            return;
        }
        report.error = value.error;
        if (value.Ok()) {
            report.contents.push_back({unit, key, value.value});
        }
    };
    // This error seeds report.error before the first call of add, so when the titrant amount
    // cannot be had no content is added either.
    const ResultValue titrant = TitrantUsedMmol(volumeMl, setup);
    report.error = titrant.error;
    report.titrantUsedMmol = titrant.value;
    const std::optional<double> molarMass = sample.molarMassGPerMol;
    // Without a volume or a mass neither branch runs, and the report holds the titrant used with
    // no contents and no error. A molar mass adds a second content by mass to the molar one.
    if (sample.sampleMl) {
        add("mol/l", "content_mol_per_l", ContentMolPerL(volumeMl, setup, *sample.sampleMl));
        if (molarMass) {
            add("g/l", "content_g_per_l",
                ContentGPerL(volumeMl, setup, *sample.sampleMl, *molarMass));
        }
    } else if (sample.sampleG) {
        add("mmol/g", "content_mmol_per_g", ContentMmolPerG(volumeMl, setup, *sample.sampleG));
        if (molarMass) {
            add("% by mass", "content_percent",
                ContentPercentByMass(volumeMl, setup, *sample.sampleG, *molarMass));
        }
    }
    // A default formula with just its point number set is evaluated for the net volume and its
    // wording, so the inputs line reads like that of a formula result. report.formula stays unset,
    // which makes AppendResultLines name the source as a plain EP. No ppm is computed on this
    // path, hence no density in the line.
    if (report.error.empty()) {
        ResultFormula formula;
        formula.point.number = endpointNumber;
        const FormulaVolume volume = EvaluateFormula(formula, {endpoints, {}}, setup.blankMl);
        report.volumeMl = volume.volumeMl;
        report.inputs = InputsLine(volume.words, setup, sample, false);
    }
    return report;
}

ResultReport ComputeFormulaResult(const ResultRequest& request, const FormulaPoints& points,
                                  const ResultSetup& setup, const ResultSample& sample) {
    ResultReport report;
    report.formula = request.formula;
    report.unit = request.unit;
    report.decimals = request.decimals;
    report.endpointNumber = request.formula.point.number;
    // The volume comes first since everything after it depends on it. A formula that cannot be
    // evaluated ends the work here with its own reason, before the sample is looked at.
    const FormulaVolume volume = EvaluateFormula(request.formula, points, setup.blankMl);
    if (!volume.Ok()) {
        report.error = volume.error;
        return report;
    }
    report.volumeMl = volume.volumeMl;
    // The formula has taken the blank off, or has none.
    ResultSetup net = setup;
    // Left in place, the blank would come off again in TitrantUsedMmol and the content functions:
    // an EP at 12.4 ml with a blank of 0.2 ml would count as 12.0 ml instead of 12.2 ml.
    net.blankMl = 0.0;
    const ResultValue titrant = TitrantUsedMmol(volume.volumeMl, net);
    if (!titrant.Ok()) {
        report.error = titrant.error;
        return report;
    }
    report.titrantUsedMmol = titrant.value;
    std::vector<ContentUnit> units;
    // A unit asked for is the single content computed, and a sample that does not allow it is an
    // error. With no unit asked for, the sample decides: no size leaves the list empty, which is
    // not an error and reports the titrant used alone.
    if (request.unit) {
        if (std::string why = UnitRefusal(UnitInfo(*request.unit), sample); !why.empty()) {
            report.error = std::move(why);
            return report;
        }
        units.push_back(*request.unit);
    } else if (sample.sampleMl) {
        units.push_back(ContentUnit::kMolPerL);
        if (sample.molarMassGPerMol) {
            units.push_back(ContentUnit::kGPerL);
        }
    } else if (sample.sampleG) {
        units.push_back(ContentUnit::kMmolPerG);
        if (sample.molarMassGPerMol) {
            units.push_back(ContentUnit::kPercentByMass);
        }
    }
    for (const ContentUnit unit : units) {
        const ResultValue value = ContentIn(unit, volume.volumeMl, net, sample);
        if (!value.Ok()) {
            report.error = value.error;
            // Contents are all or nothing: those already computed go when a later one fails, so a
            // report with an error carries no partial list.
            report.contents.clear();
            return report;
        }
        const ContentUnitInfo& info = UnitInfo(unit);
        report.contents.push_back({info.shown, info.jsonKey, value.value});
    }
    // Comparing the optional with kPpm is false when no unit was asked for. A weighed sample
    // leaves the density out of the line because ContentPpmOfMass does not take it.
    const bool usesDensity = request.unit == ContentUnit::kPpm && sample.sampleMl.has_value();
    report.inputs = InputsLine(volume.words, setup, sample, usesDensity);
    return report;
}

std::optional<double> PhAt(const PhCalibrationUsed* calibration, double potentialMv) {
    return calibration == nullptr ? std::nullopt : PhFromMv(calibration->calibration, potentialMv);
}

std::string SignificantText(double value, int digits) {
    // The exponent after rounding to those digits: 9.99996 becomes 10.000, not 9.99996.
    char buffer[32];
    // Scientific form with digits - 1 decimals has exactly the digits wanted, and its exponent is
    // the one after rounding. 9.99996 to 5 digits gives 1.0000e+01.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific, digits - 1);
    // If the number does not fit the buffer the text is empty, has no 'e' and takes the same way
    // out as infinity or NaN.
    const std::string text(buffer, ec == std::errc() ? end : buffer);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) {
        return FormatNumber(value);  // not a finite number
    }
    const int exponent = std::atoi(text.c_str() + e + 1);
    // Decimals are the digits left after those before the point: for 1.0000e+01 that is 5 - 1 - 1
    // = 3, so 10.000, and an exponent of -3 gives 7. From an exponent of 5 upwards the count would
    // be negative and is held at 0, so 1234567 prints all its whole digits and is not rounded to
    // five.
    return FormatFixed(value, std::max(0, digits - 1 - exponent));
}

std::string ClaimMlText(double uncertaintyMl) {
    // Works in steps of the last decimal shown: 0.0041 ml is 4.1 steps, rounded up to 5 and
    // printed as 0.005. The order inside std::max matters, because for equal arguments it returns
    // the first: a zero claim gives ceil(-1e-6), which is -0.0, and the plain 0.0 is kept over it.
    const double scale = std::pow(10.0, kShownVolumeDecimals);
    // The small allowance keeps 0.004, not quite exact in binary, at 0.004; a claim of zero
    // is not printed as -0.000.
    return FormatFixed(std::max(0.0, std::ceil(uncertaintyMl * scale - 1e-6)) / scale,
                       kShownVolumeDecimals);
}

std::string RefusalReasons(const PhCalibration& calibration) {
    std::string text = calibration.error;
    for (const PhLimitFailure& failure : calibration.failures) {
        // The blank goes in just when there is text before it, so the result has no leading blank
        // when calibration.error is empty.
        text += (text.empty() ? "" : " ") + failure.reason;
    }
    return text;
}

std::string RefusalText(const PhCalibration& calibration) {
    // The accepted flag decides, not whether there are reasons, so a refused calibration is
    // announced even if its list of reasons is empty.
    if (calibration.accepted) {
        return {};
    }
    return "Calibration refused, no pH is read with it: " + RefusalReasons(calibration);
}

namespace {

// Applies to the titrant used in every result; decimals set in a request change the contents
// alone.
constexpr int kResultDigits = 5;

// After the calibration's first line: the slope the sample is read with when its
// temperature is not the buffers', and the refusal.
void AddCalibrationLines(const PhCalibrationUsed& used, std::vector<std::string>* lines) {
    const PhCalibration& c = used.calibration;
    // An exact comparison, so the extra slope line is left out when both temperatures hold the
    // same number and appears for the slightest difference.
    if (c.sampleTemperatureC != used.options.temperatureC) {
        lines->push_back("Sample at " + FormatNumber(c.sampleTemperatureC) + " C: slope " +
                         FormatFixed(c.sampleSlopeMvPerPh, 2) + " mV/pH");
    }
    if (!c.accepted) {
        lines->push_back(RefusalText(c));
    }
}

}  // namespace

void AppendResultLines(const ResultReport& result, std::vector<std::string>* lines) {
    const std::string from = result.formula ? FormulaText(*result.formula)
                                            : "EP" + std::to_string(result.endpointNumber);
    // An error takes the place of all other lines, so amounts left in such a report are not
    // printed.
    if (!result.error.empty()) {
        lines->push_back("No result from " + from + ": " + result.error);
        return;
    }
    lines->push_back("Titrant used: " + SignificantText(result.titrantUsedMmol, kResultDigits) +
                     " mmol (" + from + ")");
    for (const ResultContent& content : result.contents) {
        // The optional is tested, not its value, so a request for 0 decimals is honoured and does
        // not fall back to significant digits.
        const std::string value = result.decimals ? FormatDecimals(content.value, *result.decimals)
                                                  : SignificantText(content.value, kResultDigits);
        lines->push_back("Content: " + value + " " + content.unit);
    }
}

std::string FixedEndpointLine(const FixedEndpoint& fp) {
    // For an FP that was not reached the error is the whole line, so it has to name the FP itself.
    if (!fp.Reached()) {
        return fp.error;
    }
    return FixedEndpointName(fp.number, fp.target) + ": " +
           FormatFixed(fp.volumeMl, kShownVolumeDecimals) + " ml, " +
           FormatFixed(fp.potentialMv, 1) + " mV";
}

std::vector<std::string> MissingEndpointLines(const EndpointNotes& notes) {
    std::vector<std::string> lines;
    // Without windows the missing ones are the last numbers: the count expected is the last.
    const int expected = notes.missing.empty() ? 0 : notes.missing.back().number;
    // If 3 EPs were expected and EP2 and EP3 are missing, the last number gives expected = 3 and
    // found = 3 - 2 = 1, so the line reads "EP2 not found: 1 of 3 expected EPs was found." This
    // relies on the missing ones being in rising order. Entries with a window do not use these two
    // numbers.
    const int found = expected - static_cast<int>(notes.missing.size());
    for (const MissingEndpoint& missing : notes.missing) {
        const std::string name = "EP" + std::to_string(missing.number);
        if (missing.window) {
            lines.push_back(name + " not found in " +
                            FormatFixed(missing.window->startMl, kShownVolumeDecimals) + " to " +
                            FormatFixed(missing.window->endMl, kShownVolumeDecimals) + " ml.");
        } else {
            lines.push_back(name + " not found: " + std::to_string(found) + " of " +
                            std::to_string(expected) + " expected EPs " +
                            (found == 1 ? "was" : "were") + " found.");
        }
    }
    return lines;
}

std::vector<std::string> EndpointNoteLines(const EndpointNotes& notes) {
    std::vector<std::string> lines = MissingEndpointLines(notes);
    const auto ml = [](double volumeMl) { return FormatFixed(volumeMl, kShownVolumeDecimals); };
    for (const Endpoint& jump : notes.unused) {
        lines.push_back("A jump at " + ml(jump.volumeMl) + " ml (" + FormatFixed(jump.jumpMv, 0) +
                        " mV) is not one of the EPs asked for; it is not used.");
    }
    if (notes.unfinished) {
        const UnfinishedJump& jump = *notes.unfinished;
        std::string line = "Jump not finished after " + ml(jump.lastVolumeMl) +
                           " ml: it began at " + ml(jump.startMl) + " ml";
        // The start of the jump is known even when its end is not; an EP is given just when the
        // points allowed an estimate.
        line += jump.estimateMl ? "; EP estimated at " + ml(*jump.estimateMl) + " ml (+/- " +
                                      ml(jump.estimateUncertaintyMl) + " ml)."
                                : "; the points do not place its EP.";
        lines.push_back(std::move(line));
    }
    for (const Outlier& outlier : notes.outliers) {
        lines.push_back("Outlier left out: the reading at " + ml(outlier.volumeMl) + " ml (" +
                        FormatFixed(outlier.potentialMv, 1) + " mV).");
    }
    for (const BackwardStep& step : notes.backwardSteps) {
        // step.index counts from 0 and the text from 1, so index 4 is shown as point 5.
        lines.push_back("Warning: the volume goes back at point " + std::to_string(step.index + 1) +
                        " (" + ml(step.volumeMl) + " ml after " + ml(step.previousMl) +
                        " ml); the points are analysed in rising volume.");
    }
    return lines;
}

ReadableAnalysis DescribeAnalysis(std::span<const Endpoint> endpoints, const ResultReport* result,
                                  const PhCalibrationUsed* calibration) {
    ReadableAnalysis text;
    for (const Endpoint& ep : endpoints) {
        std::string line = "EP" + std::to_string(ep.number) + ": " +
                           FormatFixed(ep.volumeMl, kShownVolumeDecimals) + " ml, " +
                           FormatFixed(ep.potentialMv, 1) + " mV";
        // The pH is left out of the line, with no note, when PhAt gives none: no calibration, or
        // one that yields no value for this potential.
        if (const std::optional<double> ph = PhAt(calibration, ep.potentialMv)) {
            line += ", pH " + FormatFixed(*ph, 2);
        }
        line += ", slope " + FormatFixed(ep.slopeMvPerMl, 0) + " mV/ml (+/- " +
                ClaimMlText(ep.uncertaintyMl) + " ml)";
        // A lopsided jump takes precedence: the undecided wording is used just when the first flag
        // is not set.
        if (ep.lopsided) {
            line += ", lopsided jump: the EP, not its steepest point";
        } else if (ep.shapeUndecided) {
            line += ", maybe lopsided: the inflection, its claim holding the EP";
        }
        text.endpoints.push_back(std::move(line));
    }
    if (endpoints.empty()) {
        text.endpoints.push_back("No endpoint found.");
    }
    // A result with an error adds nothing here; its reason stays in result->error for the caller
    // to show.
    if (result != nullptr && result->error.empty()) {
        AppendResultLines(*result, &text.result);
        if (!result->inputs.empty()) {
            text.inputs.push_back(result->inputs);
        }
    }
    if (calibration != nullptr) {
        const PhCalibration& c = calibration->calibration;
        // The slope and zero point are shown for a refused calibration too, followed by the
        // refusal, so a reader can see the figures that led to it.
        text.calibration.push_back("Calibration: slope " + FormatFixed(c.slopePercent, 1) +
                                   " % of Nernst at " +
                                   FormatNumber(calibration->options.temperatureC) +
                                   " C, zero point " + FormatFixed(c.zeroPointMv, 1) + " mV");
        AddCalibrationLines(*calibration, &text.calibration);
    }
    return text;
}
