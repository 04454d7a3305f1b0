#pragma once
#include <string>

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
