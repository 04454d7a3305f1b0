/*
 * Draws a titration chart into memory as PNG or SVG and only then writes it to disk. The export
 * call refuses an empty chart, takes the format from the path's suffix, has the matching renderer
 * fill a byte array through the shared page drawing, and hands the bytes to the output writer. The
 * reason for a failure after that first check ends up in one message that names the path.
 */
#include "workspace/chart_export.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <string>

#include "chart/titration_chart.h"
#include "platform/drawing/painter_surface.h"
#include "platform/drawing/png_encoding.h"
#include "platform/drawing/svg_surface.h"
#include "platform/output_file.h"

namespace {

// Borrows the caller's arrays and options without copying them, so a page must not outlive the
// export call that builds it.
struct ChartPage {
    int widthPx;
    int heightPx;
    int count;
    const double* volumeMl;
    const double* values;
    const TitrationChartOptions* shown;
};

// False when only the background could be drawn (no finite value, too small a picture).
bool DrawPage(DrawingSurface* surface, const ChartPage& page) {
    // plot's rule, so the file matches what the command line makes at this size.
    TitrationChartOptions options = *page.shown;
    options.scale = ExportScaleForWidth(page.widthPx);
    return DrawTitrationChart(surface, {0, 0, page.widthPx, page.heightPx}, page.count,
                              page.volumeMl, page.values, options) != 0;
}

constexpr const char* kNothingDrawn = "no curve could be drawn at this size";

bool RenderPng(const ChartPage& page, QByteArray* bytes, std::string* reason) {
    QImage image(page.widthPx, page.heightPx, QImage::Format_RGB32);
    if (image.isNull()) {
        *reason = "not enough memory for the image";
        return false;
    }
    bool drawn = false;
    {
        // The painter must end before the pixels are encoded, so it lives in this inner block; the
        // surface, declared after it, is destroyed first.
        QPainter painter(&image);
        PainterSurface surface(&painter);
        drawn = DrawPage(&surface, page);
    }
    if (!drawn) {
        *reason = kNothingDrawn;
        return false;
    }
    return EncodePng(image, bytes, reason);
}

bool RenderSvg(const ChartPage& page, const QString& title, QByteArray* bytes,
               std::string* reason) {
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    SvgSurface surface(&buffer, page.widthPx, page.heightPx, title);
    if (!surface.IsActive()) {
        *reason = "cannot start the SVG document";
        return false;
    }
    const bool drawn = DrawPage(&surface, page);
    // Finish comes before the test of drawn, so the document is completed even when no curve was
    // drawn, and a failure to complete it is the one reported.
    if (!surface.Finish()) {
        *reason = "cannot complete the SVG document";
        return false;
    }
    if (!drawn) {
        *reason = kNothingDrawn;
        return false;
    }
    return true;
}

}  // namespace

ChartFileFormat ChartFormatForPath(const QString& path) {
    // Only the part after the last dot counts: run.2.PNG gives png, while chart.png.bak gives bak
    // and is unknown.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return ChartFileFormat::kPng;
    }
    if (suffix == QLatin1String("svg")) {
        return ChartFileFormat::kSvg;
    }
    return ChartFileFormat::kUnknown;
}

bool ExportChartFile(const QString& path, int widthPx, int heightPx, int count,
                     const double* volumeMl, const double* values,
                     const TitrationChartOptions& shown, QString* errorMessage) {
    if (count <= 0) {
        *errorMessage = QString::fromLatin1(kEmptyChartText);
        return false;
    }
    const ChartPage page{widthPx, heightPx, count, volumeMl, values, &shown};
    const ChartFileFormat format = ChartFormatForPath(path);
    std::string reason;
    QByteArray bytes;
    bool written = false;
    // Nothing is written unless a renderer returned true; an unknown suffix or a failed drawing
    // leaves written false and goes on to the message below.
    if (format == ChartFileFormat::kUnknown) {
        reason = "the name must end in .png or .svg";
    } else if (format == ChartFileFormat::kPng
                   ? RenderPng(page, &bytes, &reason)
                   : RenderSvg(page, QFileInfo(path).fileName(), &bytes, &reason)) {
        written = WriteOutputFile(
            QFile::encodeName(path).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &reason);
    }
    if (!written) {
        *errorMessage = QStringLiteral("Cannot write the chart to \"%1\": %2.")
                            .arg(QDir::toNativeSeparators(path), QString::fromStdString(reason));
    }
    return written;
}
