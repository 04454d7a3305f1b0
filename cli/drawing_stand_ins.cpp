// quorvane-cli's own stand-ins for the drawing functions that the db and series commands name.
// main hands db report and series report to the drawing module before those commands run, so
// these are never reached in the program; should one be, it fails rather than draw nothing.
// The tests' library has the real ones.

#include <cstdio>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/series_report.h"

int RunDbReportCommand(const std::vector<std::string>& /*args*/) {
    std::fputs("quorvane-cli: db report runs in the drawing module\n", stderr);
    return kExitFailed;
}

bool WriteSeriesReport(std::int64_t /*seriesId*/, const std::vector<std::string>& /*lines*/,
                       const std::string& /*path*/, std::string* error) {
    *error = "the series report is drawn in the drawing module";
    return false;
}
