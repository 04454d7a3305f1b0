#pragma once

#include <QString>

#include "chart/titration_chart.h"

// The titration chart written to a picture file, drawn exactly as `quorvane-cli plot` draws
// it at the same size: PNG or SVG by the path's suffix (case ignored), through the checked
// output writer so a failure never costs an earlier file.

enum class ChartFileFormat { kUnknown, kPng, kSvg };

ChartFileFormat ChartFormatForPath(const QString& path);

// count points (caller-owned) at widthPx x heightPx, with what shown adds (the derivative, the
// EP markers, the pH axis: values are then pH); its scale gives way to the picture's width
// rule. False with a message: kEmptyChartText without a point (an empty picture is no
// chart), else one naming the path.
bool ExportChartFile(const QString& path, int widthPx, int heightPx, int count,
                     const double* volumeMl, const double* values,
                     const TitrationChartOptions& shown, QString* errorMessage);

// Said when Export chart finds no point to draw.
inline constexpr const char* kEmptyChartText =
    "The chart has no points; there is nothing to export.";
