/*
 * Installs the message and question sinks, starts the application object and runs the event loop
 * only if InitInstance succeeds.
 */
#include <QApplication>

#include "app/quorvane_app.h"
#include "dosing/question_box.h"
#include "platform/message_box.h"
#include "platform/widgets/message_box_widget.h"

// The one application object.
CQuorvaneApp theApp;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WidgetMessageSink messageSink;
    SetMessageSink(&messageSink);
    WidgetQuestionSink questionSink;
    SetQuestionSink(&questionSink);

    int exitCode = 0;
    if (theApp.InitInstance(QApplication::arguments())) {
        const int loopResult = QApplication::exec();
        const int exitResult = theApp.ExitInstance();
        // A nonzero loop result wins over the one from ExitInstance.
        exitCode = loopResult != 0 ? loopResult : exitResult;
    } else {
        exitCode = theApp.ExitCode();
    }
    // The sinks are locals of main, so the global pointers must not outlive them.
    SetQuestionSink(nullptr);
    SetMessageSink(nullptr);
    return exitCode;
}
