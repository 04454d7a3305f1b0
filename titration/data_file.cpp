#include "titration/data_file.h"

#include <QSaveFile>

#include "platform/fixed_decimal.h"

namespace {

constexpr int kDecimals = 3;

void ReportSaveError(QString* errorMessage, const QString& path, const QString& reason) {
    if (errorMessage) {
        *errorMessage = QStringLiteral("Cannot save the data file \"%1\": %2").arg(path, reason);
    }
}

}  // namespace

void AppendDataFileLine(std::string& out, double volumeMl, double potentialMv) {
    AppendFixed(out, volumeMl, kDecimals);
    out += ' ';
    AppendFixed(out, potentialMv, kDecimals);
    out += "\r\n";
}

std::string FormatDataFile(const TitrationData& data) {
    // "12.000 -41.036\r\n" is typical; reserving for it avoids most regrowth.
    constexpr std::size_t kTypicalLineBytes = 20;
    std::string out;
    out.reserve(static_cast<std::size_t>(data.count) * kTypicalLineBytes);
    for (int i = 0; i < data.count; ++i) {
        AppendDataFileLine(out, data.volume[i], data.potential[i]);
    }
    return out;
}

bool WriteDataFile(const TitrationData& data, const QString& path, QString* errorMessage) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ReportSaveError(errorMessage, path, file.errorString());
        return false;
    }
    const std::string bytes = FormatDataFile(data);
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        ReportSaveError(errorMessage, path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        ReportSaveError(errorMessage, path, file.errorString());
        return false;
    }
    return true;
}
