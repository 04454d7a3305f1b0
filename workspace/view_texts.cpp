#include "workspace/view_texts.h"

#include <QFileInfo>
#include <algorithm>

#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/com_port_names.h"

QString SuggestedDataFileName(const QDateTime& time) {
    return QStringLiteral("titration-%1.dat").arg(time.toString(QStringLiteral("yyyy-MM-dd-HHmm")));
}

QString CommunicationErrorText(const ConnectResult& result, int port) {
    const std::string device = ComPortDevice(port);
    QString reason;
    if (result.result == kConnectNoPort) {
        reason = QFileInfo::exists(QString::fromStdString(device))
                     ? QStringLiteral("busy (another program has the port open)")
                     : QStringLiteral("missing (the device does not exist)");
    } else if (result.fault == LinkFault::kNoAnswer) {
        reason = QStringLiteral("no answer (the interface box is silent)");
    } else {
        reason = QStringLiteral("wrong answer (not the interface box's greeting)");
    }
    return QStringLiteral("Communication error.\n%1 (%2): %3")
        .arg(QString::fromStdString(ComPortName(port)), QString::fromStdString(device), reason);
}

QString RunProgressText(int repeat, int progressMax, int progressPos) {
    if (repeat <= 0 || progressMax <= 0 || progressMax % repeat != 0 || progressPos < 0 ||
        progressPos > progressMax) {
        return QString();
    }
    const int maxSettleSeconds = progressMax / repeat;
    const int dose = std::min(progressPos / maxSettleSeconds + 1, repeat);
    const int settledSeconds = progressPos - (dose - 1) * maxSettleSeconds;
    const QString text = QStringLiteral("Dose %1 of %2").arg(dose).arg(repeat);
    return settledSeconds > 0 ? text + QStringLiteral(", settling %1 s").arg(settledSeconds) : text;
}
