/*
 * Turns a titration curve into a PNG or SVG file. ExportChartFile picks the format from the path,
 * has the page drawn into a byte array in memory, and hands the bytes to the output writer only
 * once rendering has succeeded. Both formats go through DrawPage, so they share one scale and
 * layout. A failing step leaves its reason in a string, which ends up in the caller's message.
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

struct ChartPage {
    int widthPx;
    int heightPx;
    int count;
    const double* volumeMl;
    const double* potentialMv;
};

void DrawPage(DrawingSurface* surface, const ChartPage& page) {
    // plot's rule, so the file matches what the command line makes at this size.
    TitrationChartOptions options;
    options.scale = ExportScaleForWidth(page.widthPx);
    DrawTitrationChart(surface, {0, 0, page.widthPx, page.heightPx}, page.count, page.volumeMl,
                       page.potentialMv, options);
}

bool RenderPng(const ChartPage& page, QByteArray* bytes, std::string* reason) {
    QImage image(page.widthPx, page.heightPx, QImage::Format_RGB32);
    // An image is null when its memory cannot be had or a side is not positive; painting on it
    // would draw nothing.
    if (image.isNull()) {
        *reason = "not enough memory for the image";
        return false;
    }
    {
        // The inner block ends the painter before EncodePng reads the image.
        QPainter painter(&image);
        PainterSurface surface(&painter);
        DrawPage(&surface, page);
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
    DrawPage(&surface, page);
    // The document is complete in bytes only after Finish.
    if (!surface.Finish()) {
        *reason = "cannot complete the SVG document";
        return false;
    }
    return true;
}

}  // namespace

ChartFileFormat ChartFormatForPath(const QString& path) {
    // Only the part after the last dot counts: "run.2.PNG" gives "png", while "run" gives an empty
    // suffix and so kUnknown.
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
                     const double* volumeMl, const double* potentialMv, QString* errorMessage) {
    const ChartPage page{widthPx, heightPx, count, volumeMl, potentialMv};
    const ChartFileFormat format = ChartFormatForPath(path);
    std::string reason;
    QByteArray bytes;
    bool written = false;
    // Rendering happens inside the else-if condition, so a failed render skips the write and
    // reaches the message with its reason set.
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
