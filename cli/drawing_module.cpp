#include "cli/drawing_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <cstdio>

bool IsDrawingCommand(const std::string& name, const std::vector<std::string>& args) {
    if (name == "plot" || name == "report") {
        return true;
    }
    // db report and series report draw, the other db and series subcommands do not.
    return (name == "db" || name == "series") && !args.empty() && args[0] == "report";
}

namespace {

// Where the module may be, in the order tried: beside the program (the build tree), then the
// installed layout's library folder, relative to the program's folder so that a moved
// installation still finds its own.
QStringList ModuleCandidates(const QString& programFolder) {
    const QString name = QStringLiteral(QUORVANE_DRAWING_MODULE_NAME);
    return {QDir::cleanPath(programFolder + '/' + name),
            QDir::cleanPath(programFolder + '/' + QStringLiteral(QUORVANE_DRAWING_MODULE_DIR) +
                            '/' + name)};
}

// The program's own folder. applicationDirPath needs an application object, but the module
// makes its own (a QGuiApplication) and only one may exist at a time: this one is gone before
// the module runs. It is given only the program's name, so it takes none of the arguments.
QString ProgramFolder(char* programName) {
    int count = 1;
    char* arguments[] = {programName, nullptr};
    const QCoreApplication app(count, arguments);
    return QCoreApplication::applicationDirPath();
}

int CannotLoad(const QString& path, const QString& reason) {
    std::fprintf(stderr, "quorvane-cli: cannot load the drawing module %s: %s\n",
                 QDir::toNativeSeparators(path).toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    return kExitNoDrawingModule;
}

}  // namespace

int RunDrawingCommand(int argc, char* argv[], int command) {
    const QStringList candidates = ModuleCandidates(ProgramFolder(argv[0]));
    QString path = candidates.back();
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (!QFileInfo(path).isFile()) {
        return CannotLoad(path, QStringLiteral("no such file"));
    }
    // Never unloaded: the module's objects live until the process ends.
    QLibrary module(path);
    if (!module.load()) {
        return CannotLoad(path, module.errorString());
    }
    const auto entry = reinterpret_cast<DrawingEntry>(module.resolve(kDrawingEntryName));
    if (entry == nullptr) {
        return CannotLoad(path, module.errorString());
    }
    return entry(argc, argv, command);
}
