/*
 * Lays out the given lines as an A4 PDF in memory and hands the bytes to WriteOutputFile only once
 * the document is complete, so a painting error leaves the output path untouched.
 */
#include "cli/series_report.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/output_file.h"
#include "platform/version.h"
#include "report/report_flow.h"

namespace {

constexpr int kResolutionDpi = 300;
constexpr double kMarginMm = 15.0;

}  // namespace

bool WriteSeriesReport(std::int64_t seriesId, const std::vector<std::string>& lines,
                       const std::string& path, std::string* error) {
    QByteArray pdf;
    {
        // The inner scope destroys the painter, the writer and the buffer, in that order, before
        // pdf is read. The writer paints into the buffer and must not outlive it.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolutionDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));
        writer.setTitle(QStringLiteral("Sample series %1").arg(seriesId));
        writer.setCreator(QString("Quorvane ") + kQuorvaneVersion);
        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = "cannot start the PDF document";
            return false;
        }
        ReportFlow flow(&writer, &painter);
        flow.Paragraph(QStringLiteral("Sample series report"), ReportFlow::Font(16, true));
        flow.Gap(3.0);
        for (const std::string& line : lines) {
            flow.Paragraph(QString::fromStdString(line), ReportFlow::Font(9));
        }
        // Ending the painter writes the rest of the document, so after a failure here pdf is
        // incomplete and must not be written out.
        if (!painter.end()) {
            *error = "cannot complete the PDF document";
            return false;
        }
    }
    return WriteOutputFile(path, std::string_view(pdf.constData(), pdf.size()), error);
}
