/*
 * Turns the first points of the store into text and saves it. The whole text is built in memory
 * before WriteOutputFile is called, so formatting never leaves a half-written file. The two save
 * functions share that path and differ only in how they encode the path and the message.
 */
#include "titration/data_file.h"

#include <QFile>
#include <algorithm>

#include "platform/fixed_decimal.h"
#include "platform/output_file.h"
#include "titration/point_questions.h"

namespace {

constexpr int kDecimals = 3;

constexpr const char* kSaveErrorFormat = "Cannot save the data file \"%1\": %2";

}  // namespace

void AppendDataFileLine(std::string& out, double volumeMl, double potentialMv) {
    AppendFixed(out, volumeMl, kDecimals);
    out += ' ';
    AppendFixed(out, potentialMv, kDecimals);
    out += "\r\n";
}

std::string FormatDataFile(const TitrationData& data, int count) {
    // "12.000 -41.036\r\n" is typical; reserving for it avoids most regrowth.
    constexpr std::size_t kTypicalLineBytes = 20;
    std::string out;
    // A negative count would become a huge size when cast, so it is raised to 0; the loop then
    // adds nothing and the result is empty. 100 points reserve 2000 bytes.
    out.reserve(static_cast<std::size_t>(std::max(count, 0)) * kTypicalLineBytes);
    for (int i = 0; i < count; ++i) {
        AppendDataFileLine(out, data.volume[i], data.potential[i]);
    }
    return out;
}

bool WriteDataFile(const TitrationData& data, int count, const std::string& path,
                   std::string* errorMessage) {
    std::string reason;
    if (WriteOutputFile(path, FormatDataFile(data, count), &reason)) {
        return true;
    }
    if (errorMessage) {
        // The path as given, byte for byte, which need not be valid UTF-8.
        *errorMessage = "Cannot save the data file \"" + path + "\": " + reason;
    }
    return false;
}

bool WriteDataFile(const TitrationData& data, int count, const QString& path,
                   QString* errorMessage) {
    std::string reason;
    if (WriteOutputFile(QFile::encodeName(path).toStdString(), FormatDataFile(data, count),
                        &reason)) {
        return true;
    }
    // The caller may pass null to skip the message. Both arguments go into one arg call, so a path
    // that itself contains "%2" is not filled in with the reason.
    if (errorMessage) {
        *errorMessage =
            QString::fromLatin1(kSaveErrorFormat).arg(path, QString::fromLocal8Bit(reason));
    }
    return false;
}

std::optional<std::string> TooManyPointsText(const std::string& fileName, std::size_t points) {
    // The limit itself still fits: exactly MAX_POINTS gives no text, one more does.
    if (points <= static_cast<std::size_t>(MAX_POINTS)) {
        return std::nullopt;
    }
    // A file is at most kMaxDataFileBytes, so its points fit an int.
    return fileName + " holds " + PointsText(static_cast<int>(points)) +
           "; Quorvane keeps at most " + std::to_string(MAX_POINTS) + ".";
}
