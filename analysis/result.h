#pragma once
#include <string>
#include <string_view>

// The sample's content from an EP volume:
//   titrant used (mmol) = (EP - blank) (ml) * concentration (mol/l) * titer
//   sample (mmol)       = titrant used * mol sample per mol titrant
// then per ml, per g, or in g/l with the sample's molar mass.

struct ResultSetup {
    double titrantMolPerL = 0.1;
    double titer = 1.0;  // the titrant's factor: true over nominal concentration
    double blankMl = 0.0;
    // The reaction's ratio: 0.5 for sulfuric acid with sodium hydroxide, 1 for most.
    double sampleMolPerTitrantMol = 1.0;
};

// A number, or why there is none (a set-up that makes no sense gives a reason, never NaN).
struct ResultValue {
    double value = 0.0;
    std::string error;

    bool Ok() const { return error.empty(); }
};

ResultValue TitrantUsedMmol(double endpointMl, const ResultSetup& setup);
ResultValue SampleMmol(double endpointMl, const ResultSetup& setup);
// A liquid sample measured in ml.
ResultValue ContentMolPerL(double endpointMl, const ResultSetup& setup, double sampleMl);
ResultValue ContentGPerL(double endpointMl, const ResultSetup& setup, double sampleMl,
                         double molarMassGPerMol);
// A weighed sample.
ResultValue ContentMmolPerG(double endpointMl, const ResultSetup& setup, double sampleG);
ResultValue ContentPercentByMass(double endpointMl, const ResultSetup& setup, double sampleG,
                                 double molarMassGPerMol);

// Contents beside the four above. mmol/l and mg/l are the per-litre ones times 1000; ppm is
// mg per kg of sample: of a weighed sample 1000 times the mass fraction in mg/g, of a sample
// measured in ml mg/l over its density in g/ml (so mg/l only for a density of 1).
ResultValue ContentMmolPerL(double endpointMl, const ResultSetup& setup, double sampleMl);
ResultValue ContentMgPerL(double endpointMl, const ResultSetup& setup, double sampleMl,
                          double molarMassGPerMol);
ResultValue ContentPpmOfMass(double endpointMl, const ResultSetup& setup, double sampleG,
                             double molarMassGPerMol);
ResultValue ContentPpmOfVolume(double endpointMl, const ResultSetup& setup, double sampleMl,
                               double molarMassGPerMol, double densityGPerMl);

// The units a result can be given in, and what each needs of the sample.
enum class ContentUnit { kMolPerL, kMmolPerL, kGPerL, kMgPerL, kMmolPerG, kPercentByMass, kPpm };

enum class SampleNeed { kVolume, kMass, kEither };

struct ContentUnitInfo {
    ContentUnit unit;
    const char* name;     // as it is chosen: "mg/l", "%"
    const char* shown;    // after the number in readable lines: "mg/l", "% by mass"
    const char* jsonKey;  // "content_mg_per_l"
    SampleNeed sample;
    bool needsMolarMass;
};

const ContentUnitInfo& UnitInfo(ContentUnit unit);
// The unit named `name` (case does not matter: "mg/L" is mg/l), or null.
const ContentUnitInfo* FindContentUnit(std::string_view name);
// "mol/l, mmol/l, g/l, mg/l, mmol/g, %, ppm": for a message that lists the choices.
std::string ContentUnitNames();
