// Takes the README's picture: the program on its simulated instrument with a data file's
// points loaded, connected through the port dialog as a user would, grabbed from the screen
// once the status bar says so. Run it under a display (xvfb-run -a).
#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/main_frame.h"
#include "app/quorvane_app.h"
#include "platform/message_box.h"
#include "platform/widgets/modal_dialog.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kSettleMs = 1500;

// The "Ok." after Connect needs no answer on a picture; a question is answered No.
class QuietSink : public MessageSink {
public:
    void Show(const std::string&, const std::string&) override {}
    Answer Ask(const std::string&, QuestionButtons, const std::string&) override {
        return Answer::kNo;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: quorvane_screenshot DATAFILE OUTPUT.png\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QuietSink sink;
    SetMessageSink(&sink);
    CQuorvaneApp app;
    if (!app.InitInstance({QStringLiteral("quorvane"), QStringLiteral("--simulate"),
                           QStringLiteral("--tick-ms"), QStringLiteral("100"),
                           QString::fromLocal8Bit(argv[1])})) {
        return 1;
    }
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<ModalDialog*>(QApplication::activeModalWidget())) {
            // The port dialog: OK, as the user would press it.
            if (auto* ok = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDOK))) {
                ok->click();
            }
        }
    });
    accept.start(kPollMs);
    QTimer::singleShot(kPollMs, [&app] { app.GetView()->OnConnect(); });
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.GetView()->IsConnected()) {
            return;
        }
        poll.stop();
        QTimer::singleShot(kSettleMs, [&] {
            CMainFrame* frame = app.GetMainWnd();
            const QPixmap picture = frame->screen()->grabWindow(frame->winId());
            result = picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
            QApplication::quit();
        });
    });
    poll.start(kPollMs);
    QApplication::exec();
    app.ExitInstance();
    SetMessageSink(nullptr);
    return result;
}
