#include <QApplication>
#include <cstdio>

#include "app/command_line.h"
#include "app/quorvane_app.h"
#include "platform/message_box.h"
#include "platform/version.h"
#include "platform/widgets/message_box_widget.h"

// The one application object.
CQuorvaneApp theApp;

namespace {

// --help, --version and a wrong command line need no window, so they are answered before
// the GUI starts and work without a display. -1: go on and start the program.
int AnswerCommandLineWithoutGui(int argc, char* argv[]) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kQuorvaneVersion));
    // Help and version print and end the process inside.
    const CCommandLineInfo info = ParseCommandLine(QCoreApplication::arguments());
    if (info.action == CCommandLineInfo::Action::Error) {
        std::fprintf(stderr, "Quorvane: %s\n", qPrintable(info.errorText));
        return 1;
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const int exitCode = AnswerCommandLineWithoutGui(argc, argv); exitCode >= 0) {
        return exitCode;
    }
    QApplication application(argc, argv);
    WidgetMessageSink messageSink;
    SetMessageSink(&messageSink);

    int exitCode = 0;
    if (theApp.InitInstance(QApplication::arguments())) {
        const int loopResult = QApplication::exec();
        const int exitResult = theApp.ExitInstance();
        exitCode = loopResult != 0 ? loopResult : exitResult;
    } else {
        exitCode = theApp.ExitCode();
    }
    SetMessageSink(nullptr);
    return exitCode;
}
