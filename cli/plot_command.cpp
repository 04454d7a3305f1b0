// quorvane-cli plot DATAFILE --out FILE.png|FILE.svg [--size WxH] [--scale N] [--derivative]
// [--endpoints [recognition options]]: draws a data file as the titration view draws the
// store, with its derivative and its EPs on request.

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "chart/titration_chart.h"
#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/strict_number.h"
#include "platform/drawing/painter_surface.h"
#include "platform/drawing/png_encoding.h"
#include "platform/drawing/svg_surface.h"
#include "platform/output_file.h"
#include "titration/data_file_reader.h"

namespace {

constexpr int kDefaultWidthPx = 800;
constexpr int kDefaultHeightPx = 600;
constexpr int kMaxSidePx = 10000;
constexpr int kMinScale = 1;
constexpr int kMaxScale = 8;

constexpr const char* kPlotUsage =
    "Usage: quorvane-cli plot DATAFILE --out FILE.png|FILE.svg [--size WxH] [--scale N]\n"
    "           [--derivative] [--endpoints [--min-slope MV_PER_ML] [--min-jump MV]\n"
    "           [--window START:END] [--method fit|parabola]]\n";

// The analysis options that say how EPs are recognised are plot's; the others compute
// results, which a picture does not show.
constexpr const char* kRecognitionOptions[] = {"min-slope", "min-jump",        "window",
                                               "method",    "min-slope-ratio", "direction",
                                               "expect",    "ep-windows",      "keep-outliers"};
constexpr const char* kResultOptions[] = {"titrant",        "titer",      "blank",      "ratio",
                                          "sample-ml",      "sample-g",   "molar-mass", "ep",
                                          "ph-calibration", "temperature"};
constexpr const char* kFormulaOptions[] = {"fixed", "result", "unit", "decimals", "density"};
// The calibration's own options: a picture in mV reads no pH either.
constexpr const char* kCalibrationOptions[] = {"buffer-set",         "sample-temperature",
                                               "min-slope-percent",  "max-slope-percent",
                                               "max-zero-offset-mv", "max-buffer-residual-mv"};

enum class Format { kPng, kSvg };

struct PlotArguments {
    // Paths as the system's bytes, exactly as given.
    std::string dataFile;
    std::string outFile;
    Format format = Format::kPng;
    int width = kDefaultWidthPx;
    int height = kDefaultHeightPx;
    std::optional<int> scale;  // else by the picture's width
    bool derivative = false;
    std::optional<EndpointOptions> endpoints;  // set: mark the EPs found with these
};

int BadArguments(const QString& message) {
    // Arguments reach the parser as Latin-1 (see ParseArguments), so their bytes come back.
    std::fprintf(stderr, "quorvane-cli plot: %s\n%s", message.toLatin1().constData(), kPlotUsage);
    return kExitUsage;
}

// Returns kExitOk, or the exit status after reporting the fault.
int ParseArguments(const std::vector<std::string>& args, PlotArguments* parsed) {
    QCommandLineParser parser;
    const QCommandLineOption out("out", "PNG or SVG file to write.", "FILE");
    const QCommandLineOption size("size", "Image size in pixels (default 800x600).", "WxH");
    const QCommandLineOption scale(
        "scale", "Size of text and markers, 1 to 8 (default 4 from 1000 pixels wide, else 1).",
        "N");
    parser.addOption(out);
    parser.addOption(size);
    parser.addOption(scale);
    parser.addOption({"derivative", "Draw dE/dV on a second axis at the right."});
    parser.addOption({"endpoints", "Mark the EPs, found as analyze finds them."});
    AddAnalysisOptions(&parser);
    parser.addPositionalArgument("DATAFILE", "Data file: two numbers a line.");
    // Latin-1 maps every byte to one character and back, so a file name that is not valid
    // UTF-8 keeps its bytes; the options themselves are ASCII.
    QStringList arguments{"quorvane-cli plot"};
    for (const std::string& arg : args) {
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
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
    parsed->dataFile = parser.positionalArguments().front().toLatin1().toStdString();
    parsed->outFile = parser.value(out).toLatin1().toStdString();
    const QString suffix = QFileInfo(parser.value(out)).suffix().toLower();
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
    if (parser.isSet(scale)) {
        int value = 0;
        std::string reason;
        if (parser.values(scale).size() != 1) {
            return BadArguments("expected one --scale N");
        }
        if (!ReadCountOption(parser.value(scale).toLatin1().toStdString(), kMinScale, kMaxScale,
                             &value, &reason)) {
            return BadArguments("--scale '" + parser.value(scale) +
                                "': " + QString::fromStdString(reason));
        }
        parsed->scale = value;
    }
    parsed->derivative = parser.isSet("derivative");
    for (const char* name : kResultOptions) {
        if (parser.isSet(name)) {
            return BadArguments(QString("--%1 is not a plot option (see analyze)").arg(name));
        }
    }
    for (const char* name : kFormulaOptions) {
        if (parser.isSet(name)) {
            return BadArguments(QString("--%1 is not a plot option (see analyze)").arg(name));
        }
    }
    for (const char* name : kCalibrationOptions) {
        if (parser.isSet(name)) {
            return BadArguments(QString("--%1 is not a plot option (see analyze)").arg(name));
        }
    }
    if (parser.isSet("endpoints")) {
        AnalysisOptions analysis;
        std::string error;
        if (!ReadAnalysisOptions(parser, &analysis, &error)) {
            return BadArguments(QString::fromStdString(error));
        }
        parsed->endpoints = analysis.analysis.recognition;
    } else {
        for (const char* name : kRecognitionOptions) {
            if (parser.isSet(name)) {
                return BadArguments(QString("--%1 needs --endpoints").arg(name));
            }
        }
    }
    return kExitOk;
}

// The chart of the points on the page, as the view draws the store.
int DrawChart(DrawingSurface* surface, const PlotArguments& args, const DataPoints& points) {
    TitrationChartOptions options;
    options.scale = args.scale ? *args.scale : ExportScaleForWidth(args.width);
    options.derivative = args.derivative;
    std::vector<ChartEndpoint> markers;
    if (args.endpoints) {
        markers = EndpointMarkers(FindEndpoints(points.volume, points.potential, *args.endpoints));
        options.endpoints = markers;
    }
    return DrawTitrationChart(surface, {0, 0, args.width, args.height},
                              static_cast<int>(points.volume.size()), points.volume.data(),
                              points.potential.data(), options);
}

// The chart as PNG bytes.
bool RenderPng(const PlotArguments& args, const DataPoints& points, int* drawn, QByteArray* bytes,
               std::string* reason) {
    QImage image(args.width, args.height, QImage::Format_RGB32);
    if (image.isNull()) {
        *reason = "not enough memory for the image";
        return false;
    }
    {
        QPainter painter(&image);
        PainterSurface surface(&painter);
        *drawn = DrawChart(&surface, args, points);
    }
    return EncodePng(image, bytes, reason);
}

// The chart as SVG bytes, titled with the data file's name.
bool RenderSvg(const PlotArguments& args, const DataPoints& points, int* drawn, QByteArray* bytes,
               std::string* reason) {
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::string::size_type slash = args.dataFile.rfind('/');
    const QString title = QFile::decodeName(QByteArray::fromStdString(
        slash == std::string::npos ? args.dataFile : args.dataFile.substr(slash + 1)));
    SvgSurface surface(&buffer, args.width, args.height, title);
    if (!surface.IsActive()) {
        *reason = "cannot start the SVG document";
        return false;
    }
    *drawn = DrawChart(&surface, args, points);
    if (!surface.Finish()) {
        *reason = "cannot complete the SVG document";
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
    // What plot needs is built into Qt Gui and Qt Svg, and the platform plugin is loaded by
    // now. Without plugin folders QImageWriter no longer loads every image-format plugin to
    // ask whether it writes PNG, which Qt does itself.
    const ScopedNoLibraryPaths noPluginFolders;
    // A target that can never be written is refused before any work.
    if (std::string reason; !CheckOutputPath(parsed.outFile, &reason)) {
        return CannotWrite("plot", parsed.outFile, reason);
    }
    DataPoints points;
    if (!ReadPointsOrSayWhy(parsed.dataFile, &points)) {
        return kExitFailed;
    }
    int drawn = 0;
    QByteArray bytes;
    std::string reason;
    const bool rendered = parsed.format == Format::kPng
                              ? RenderPng(parsed, points, &drawn, &bytes, &reason)
                              : RenderSvg(parsed, points, &drawn, &bytes, &reason);
    if (!rendered || !WriteOutputFile(parsed.outFile,
                                      std::string_view(bytes.constData(), bytes.size()), &reason)) {
        return CannotWrite("plot", parsed.outFile, reason);
    }
    if (drawn == 0) {
        std::fprintf(stderr,
                     "quorvane-cli plot: %dx%d is too small for the chart; wrote the "
                     "background only\n",
                     parsed.width, parsed.height);
    }
    return kExitOk;
}
