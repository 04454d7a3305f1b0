#pragma once

#include <QString>

// The titration chart written to a picture file, drawn exactly as `quorvane-cli plot` draws
// it at the same size: PNG or SVG by the path's suffix (case ignored), through the checked
// output writer so a failure never costs an earlier file.

enum class ChartFileFormat { kUnknown, kPng, kSvg };

ChartFileFormat ChartFormatForPath(const QString& path);

// count points (caller-owned) at widthPx x heightPx. False with a message naming the path.
bool ExportChartFile(const QString& path, int widthPx, int heightPx, int count,
                     const double* volumeMl, const double* potentialMv, QString* errorMessage);
