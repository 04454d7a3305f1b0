/*
 * Turns the ports Qt reports into plain entries and pairs each with the by-id link that leads to
 * the same device. No result is cached, so a new call sees adapters plugged in or removed since.
 */
#include "instrument/serial_port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

// Udev's links that name an adapter by maker, model and serial number.
constexpr char kByIdFolder[] = "/dev/serial/by-id";

// Both sides are resolved to canonical paths, because the link's own name says nothing about the
// tty behind it. The first match wins; no match gives an empty string.
std::string StablePathFor(const QString& device) {
    const QDir byId(QString::fromLatin1(kByIdFolder));
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // QDir::System is needed: a link to a device node is no regular file, so QDir::Files alone
    // would leave it out.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
        if (link.isSymLink() && link.canonicalFilePath() == canonical) {
            return QFile::encodeName(link.absoluteFilePath()).toStdString();
        }
    }
    return {};
}

class SystemLister : public SerialPortLister {
public:
    std::vector<SerialPortEntry> ListPorts() const override {
        std::vector<SerialPortEntry> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            SerialPortEntry entry;
            entry.device = QFile::encodeName(info.systemLocation()).toStdString();
            entry.description = info.description().toStdString();
            entry.manufacturer = info.manufacturer().toStdString();
            entry.serialNumber = info.serialNumber().toStdString();
            entry.stablePath = StablePathFor(info.systemLocation());
            ports.push_back(std::move(entry));
        }
        std::sort(
            ports.begin(), ports.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.device < b.device; });
        return ports;
    }
};

}  // namespace

const SerialPortLister& SystemSerialPorts() {
    static const SystemLister lister;
    return lister;
}

std::string PreferredBindingPath(const SerialPortEntry& entry) {
    return entry.stablePath.empty() ? entry.device : entry.stablePath;
}
