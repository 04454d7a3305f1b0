#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/database.h"

class QCommandLineParser;

// The determinations a titer or a blank is assigned from, and the value each one's current
// evaluation gives: --series ID (its finished runs; one marked invalid is left out) or
// --determinations ID,ID,... (each must be finished and not marked invalid).
struct AssignmentSources {
    std::vector<std::int64_t> ids{};
    std::vector<double> values{};
};

// resultName is the result taken ("titer", "blank"); noResultHint follows "determination N
// gives no <resultName>" ("(is its method of kind titer, with a sample size?)"). kExitOk, or
// kExitUsage / kExitFailed with the reason in *error.
int ReadAssignmentSources(const Database& db, const QCommandLineParser& parser,
                          const std::string& resultName, const std::string& noResultHint,
                          AssignmentSources* sources, std::string* error);
