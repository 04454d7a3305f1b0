// quorvane-cli plot DATAFILE --out FILE.png|FILE.svg [--size WxH]: draws a data file as the
// titration view draws the store.

#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <climits>
#include <cstdio>

#include "chart/titration_chart.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "platform/drawing/painter_surface.h"
#include "platform/drawing/svg_surface.h"
#include "titration/data_file_reader.h"

namespace {

constexpr int kDefaultWidthPx = 800;
constexpr int kDefaultHeightPx = 600;
constexpr int kMaxSidePx = 10000;

constexpr const char* kPlotUsage =
    "Usage: quorvane-cli plot DATAFILE --out FILE.png|FILE.svg [--size WxH]\n";

enum class Format { kPng, kSvg };

struct PlotArguments {
    std::string dataFile;
    QString outFile;
    Format format = Format::kPng;
    int width = kDefaultWidthPx;
    int height = kDefaultHeightPx;
};

int BadArguments(const QString& message) {
    std::fprintf(stderr, "quorvane-cli plot: %s\n%s", qPrintable(message), kPlotUsage);
    return kExitUsage;
}

// Returns kExitOk, or the exit status after reporting the fault.
int ParseArguments(const std::vector<std::string>& args, PlotArguments* parsed) {
    QCommandLineParser parser;
    const QCommandLineOption out("out", "PNG or SVG file to write.", "FILE");
    const QCommandLineOption size("size", "Image size in pixels (default 800x600).", "WxH");
    parser.addOption(out);
    parser.addOption(size);
    parser.addPositionalArgument("DATAFILE", "Data file: two numbers a line.");
    QStringList arguments{"quorvane-cli plot"};
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText());
    }
    if (parser.positionalArguments().size() != 1) {
        return BadArguments("expected one DATAFILE");
    }
    if (!parser.isSet(out) || parser.values(out).size() != 1) {
        return BadArguments("expected one --out FILE");
    }
    parsed->dataFile = parser.positionalArguments().front().toStdString();
    parsed->outFile = parser.value(out);
    const QString suffix = QFileInfo(parsed->outFile).suffix().toLower();
    if (suffix == "png") {
        parsed->format = Format::kPng;
    } else if (suffix == "svg") {
        parsed->format = Format::kSvg;
    } else {
        return BadArguments("--out must name a .png or .svg file");
    }
    if (parser.isSet(size)) {
        static const QRegularExpression kSizePattern("^([0-9]{1,5})x([0-9]{1,5})$");
        const QRegularExpressionMatch match = kSizePattern.match(parser.value(size));
        const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
        const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (width < 1 || height < 1 || width > kMaxSidePx || height > kMaxSidePx) {
            return BadArguments(QString("--size must be WxH, each 1 to %1 pixels").arg(kMaxSidePx));
        }
        parsed->width = width;
        parsed->height = height;
    }
    return kExitOk;
}

// The chart of the points on a width x height page, as the view draws the store.
int DrawChart(DrawingSurface* surface, int width, int height, const DataPoints& points) {
    return DrawTitrationChart(surface, {0, 0, width, height},
                              static_cast<int>(points.volume.size()), points.volume.data(),
                              points.potential.data());
}

bool WritePng(const PlotArguments& args, const DataPoints& points, int* drawn, QString* error) {
    QImage image(args.width, args.height, QImage::Format_RGB32);
    if (image.isNull()) {
        *error = "not enough memory for the image";
        return false;
    }
    {
        QPainter painter(&image);
        PainterSurface surface(&painter);
        *drawn = DrawChart(&surface, args.width, args.height, points);
    }
    QSaveFile file(args.outFile);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool WriteSvg(const PlotArguments& args, const DataPoints& points, int* drawn, QString* error) {
    QSaveFile file(args.outFile);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    {
        SvgSurface surface(&file, args.width, args.height,
                           QFileInfo(QString::fromStdString(args.dataFile)).fileName());
        if (!surface.IsActive()) {
            *error = "cannot start the SVG document";
            return false;
        }
        *drawn = DrawChart(&surface, args.width, args.height, points);
        surface.Finish();
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

int RunPlotCommand(const std::vector<std::string>& args) {
    PlotArguments parsed;
    if (const int status = ParseArguments(args, &parsed); status != kExitOk) {
        return status;
    }
    DataPoints points;
    std::string readError;
    if (!ReadDataFile(parsed.dataFile, &points, &readError)) {
        std::fprintf(stderr, "%s\n", readError.c_str());
        return kExitFailed;
    }
    if (points.volume.size() > static_cast<size_t>(INT_MAX)) {
        std::fprintf(stderr, "%s: too many points\n", parsed.dataFile.c_str());
        return kExitFailed;
    }
    int drawn = 0;
    QString writeError;
    const bool written = parsed.format == Format::kPng
                             ? WritePng(parsed, points, &drawn, &writeError)
                             : WriteSvg(parsed, points, &drawn, &writeError);
    if (!written) {
        std::fprintf(stderr, "quorvane-cli plot: cannot write %s: %s\n", qPrintable(parsed.outFile),
                     qPrintable(writeError));
        return kExitFailed;
    }
    if (drawn == 0) {
        std::fprintf(stderr,
                     "quorvane-cli plot: %dx%d is too small for the chart; wrote the "
                     "background only\n",
                     parsed.width, parsed.height);
    }
    return kExitOk;
}
