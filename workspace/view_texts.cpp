/*
 * Builds the suggested file name, the dialog filter and the connection error message. The error
 * text combines the connect result with a fresh look at the device, since a port that did not open
 * can have several causes.
 */
#include "workspace/view_texts.h"

#include <QFileInfo>

#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "instrument/port_access.h"
#include "platform/com_port_names.h"

QString SuggestedDataFileName(const QDateTime& time) {
    // Minutes are the finest field, so two saves within one minute get the same suggestion.
    return QStringLiteral("titration-%1.dat").arg(time.toString(QStringLiteral("yyyy-MM-dd-HHmm")));
}

QString DataFileFilter() {
    return QStringLiteral("Data files (*.dat);;All files (*)");
}

QString CommunicationErrorText(const ConnectResult& result, int port) {
    const std::string device = ComPortDevice(port);
    QString reason;
    // Tested before the existence check below: a device the user may not open still exists and
    // would be reported as busy.
    if (result.result == kConnectNoPort &&
        CheckPortDevice(device).problem == PortProblem::kPermissionDenied) {
        // What to do matters more than the port's name here.
        return QStringLiteral("%1\n%2").arg(QString::fromUtf8(kCommunicationErrorText),
                                            QString::fromStdString(PermissionDeniedText(device)));
    }
    if (result.result == kConnectNoPort) {
        reason = QFileInfo::exists(QString::fromStdString(device))
                     ? QStringLiteral("busy (another program has the port open)")
                     : QStringLiteral("missing (the device does not exist)");
    } else if (result.fault == LinkFault::kNoAnswer) {
        reason = QStringLiteral("no answer (the interface box is silent)");
    } else {
        // Any fault other than kNoAnswer ends here.
        reason = QStringLiteral("wrong answer (not the interface box's greeting)");
    }
    return QStringLiteral("%1\n%2: %3")
        .arg(QString::fromUtf8(kCommunicationErrorText),
             QString::fromStdString(ComPortWithDevice(port)), reason);
}
