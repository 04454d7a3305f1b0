// The entry point of quorvane-cli-drawing, the module of the commands that draw. Everything
// else in the module is hidden: it carries its own copies of the static libraries.

#include <QGuiApplication>
#include <QtGlobal>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"

namespace {

struct DrawingCommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

// db and series are given their whole arguments; main sends only their report here.
constexpr DrawingCommand kDrawingCommands[] = {
    {"plot", RunPlotCommand},
    {"report", RunReportCommand},
    {"db", RunDbCommand},
    {"series", RunSeriesCommand},
};

}  // namespace

extern "C" Q_DECL_EXPORT int quorvane_cli_drawing_main(int argc, char* argv[], int command) {
    if (command <= 0 || command >= argc) {
        return kExitUsage;
    }
    const std::string name = argv[command];
    const std::vector<std::string> args(argv + command + 1, argv + argc);
    for (const DrawingCommand& drawing : kDrawingCommands) {
        if (name == drawing.name) {
            // Drawing text needs a font database, hence a QGuiApplication; without a display
            // it draws offscreen.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            const QGuiApplication app(argc, argv);
            return drawing.run(args);
        }
    }
    return kExitUsage;
}
