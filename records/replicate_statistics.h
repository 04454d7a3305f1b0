#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/series_statistics.h"

// The replicates of a determination and their statistics (records/series_statistics.h), each
// value checked against the limits of the method it ran with. The replicates are the finished
// runs of its sample in its series when it belongs to one, else every finished determination
// not marked invalid with the same sample id, method name and method version (a new version
// may carry another blank or titer). A determination without a
// sample id has none: true with no statistics. False with a reason when the database cannot
// be read.
bool ReplicateStatistics(const Database& db, std::int64_t determinationId,
                         std::vector<ResultStatistics>* statistics, std::string* error);
