/*
 * Lays out a recorded titration as an A4 PDF and, on request, writes it to disk.
 * RenderTitrationReport opens one painter on the PDF writer, turns the analysis into readable
 * lines once, then passes both to the section writers in page order: header, chart, EP table, FP
 * table, result. The sections share a ReportFlow, so the order of calls is the order on paper, and
 * the chart is drawn with the same painter as the text. A section with nothing to show adds no
 * heading.
 */
#include "report/titration_report.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "chart/titration_chart.h"
#include "platform/drawing/painter_surface.h"
#include "platform/fixed_decimal.h"
#include "platform/output_file.h"
#include "platform/version.h"
#include "report/report_flow.h"

namespace {

// Dots per inch of the writer's coordinates: at 300, one millimetre is about 11.8 units.
constexpr int kResolutionDpi = 300;
// On all four sides, which leaves 210 - 2 * 18 = 174 mm of an A4 page's width and 297 - 36 = 261
// mm of its height.
constexpr double kMarginMm = 18.0;
// The chart is laid out on a grid of a screen's pixels and scaled onto the page: its text
// is as large on paper as on a normal screen, and a one-pixel line a quarter millimetre.
constexpr double kChartGridDpi = 96.0;
// Has to stay below the 261 mm between the margins, as the chart is drawn in one piece.
constexpr double kChartHeightMm = 120.0;
constexpr double kTitlePt = 18.0;
constexpr double kHeadingPt = 12.0;
constexpr double kBodyPt = 10.0;

// Reads the bytes as UTF-8, so text from the analysis must be UTF-8 to show its non-ASCII
// characters properly.
QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

void Heading(ReportFlow& flow, const char* text) {
    flow.Gap(4.0);
    flow.Paragraph(text, ReportFlow::Font(kHeadingPt, true));
    flow.Gap(1.0);
}

// One paragraph per entry; an empty list draws nothing, so callers can pass optional notes without
// a check.
void Lines(ReportFlow& flow, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        flow.Paragraph(ToQ(line), ReportFlow::Font(kBodyPt));
    }
}

void WriteHeader(ReportFlow& flow, const TitrationReport& report,
                 const ReadableAnalysis& analysis) {
    flow.Paragraph(kReportTitle, ReportFlow::Font(kTitlePt, true));
    flow.Gap(3.0);
    // An invalid time is replaced at rendering, so rendering such a report twice can give two
    // different dates.
    const QDateTime created =
        report.created.isValid() ? report.created : QDateTime::currentDateTime();
    std::vector<std::string> lines = {
        "Date: " + created.toString("yyyy-MM-dd HH:mm").toStdString(),
        std::string("Program: Quorvane ") + kQuorvaneVersion,
        "Data file: " + report.dataFileName,
    };
    if (!report.port.empty()) {
        lines.push_back("Port: " + report.port);
    }
    Lines(flow, lines);
    if (!report.determination.empty()) {
        Heading(flow, "Determination");
        Lines(flow, report.determination);
    }
    if (!report.dosingSetup.empty()) {
        Heading(flow, "Dosing set-up");
        Lines(flow, report.dosingSetup);
    }
    if (report.calibration) {
        Heading(flow, "Calibration");
        Lines(flow, analysis.calibration);
        const PhCalibrationUsed& used = *report.calibration;
        // Grows into one line such as "Buffers: pH 4.01 at 171.2 mV, pH 7.00 at -1.5 mV".
        std::string buffers = "Buffers:";
        for (std::size_t i = 0; i < used.buffers.size(); ++i) {
            const PhBuffer& buffer = used.buffers[i];
            // Only before the first buffer does the text still end in the colon; afterwards it
            // ends in "mV", which selects the comma.
            buffers += (buffers.back() == ':' ? " pH " : ", pH ") + FormatFixed(buffer.ph, 2);
            // nominalPh runs parallel to buffers but may be shorter; a buffer beyond its end is
            // shown without the name in brackets.
            if (i < used.nominalPh.size()) {
                // The set's buffer as named, whose pH at the temperature the line used.
                buffers += " (" + used.bufferSet + " " + FormatFixed(used.nominalPh[i], 2) + ")";
            }
            buffers += " at " + FormatFixed(buffer.potentialMv, 1) + " mV";
        }
        Lines(flow,
              {buffers,
               "Slope " + FormatFixed(report.calibration->calibration.slopeMvPerPh, 2) + " mV/pH"});
    }
}

// Reserves a band of the page in the flow, then paints the curve into it directly. The chart code
// works in grid pixels, so the painter is moved to the band and scaled while it runs.
void DrawChart(ReportFlow& flow, QPainter* painter, const QPdfWriter& writer,
               const TitrationReport& report) {
    flow.Gap(4.0);
    const int top = flow.Take(flow.Mm(kChartHeightMm));
    // The chart gets bare pointers and one count, so the count must fit the shorter of the two
    // spans.
    const std::size_t count = std::min(report.volumeMl.size(), report.potentialMv.size());
    const std::vector<ChartEndpoint> markers = EndpointMarkers(report.analysis.endpoints);
    TitrationChartOptions options;
    options.derivative = true;
    options.endpoints = markers;
    // At 300 dpi this is 96 / 300 = 0.32. The 120 mm height, about 1417 device units, becomes some
    // 453 grid pixels, and scaling by 1 / 0.32 = 3.125 brings it back to full size.
    const double gridPerDevice = kChartGridDpi / writer.resolution();
    // The flow goes on writing text with this painter; without the save and restore, everything
    // after the chart would be shifted and enlarged.
    painter->save();
    painter->translate(0, top);
    painter->scale(1.0 / gridPerDevice, 1.0 / gridPerDevice);
    {
        // The inner block ends the surface before restore(), so nothing it does to the painter
        // outlasts the saved state.
        VectorPainterSurface surface(painter);
        DrawTitrationChart(&surface,
                           {0, 0, static_cast<int>(flow.Width() * gridPerDevice),
                            static_cast<int>(flow.Mm(kChartHeightMm) * gridPerDevice)},
                           static_cast<int>(std::min<std::size_t>(count, 1u << 30)),
                           report.volumeMl.data(), report.potentialMv.data(), options);
    }
    painter->restore();
}

void WriteEndpointTable(ReportFlow& flow, const TitrationReport& report,
                        const ReadableAnalysis& analysis) {
    Heading(flow, "Equivalence points");
    // What the recognition noticed (an EP missing, a jump unfinished, a reading left out)
    // goes on the filed report, below the table it qualifies.
    const std::vector<std::string> notes = EndpointNoteLines(report.analysis.notes);
    if (report.analysis.endpoints.empty()) {
        // Needs at least one readable line whenever there are no EPs, because front() on an empty
        // list is undefined.
        Lines(flow, {analysis.endpoints.front()});  // says none was found (the FPs follow)
        Lines(flow, notes);
        return;
    }
    const PhCalibrationUsed* calibration = report.calibration ? &*report.calibration : nullptr;
    // The header, the column positions and each row's cells are built in parallel: a column added
    // to one must be added to all three, at the same place.
    std::vector<QString> header = {"EP", "Volume [ml]", "Potential [mV]"};
    std::vector<double> columns = {0.0, 0.08, 0.26};
    if (calibration != nullptr) {
        header.push_back("pH");
        columns.push_back(0.45);
    }
    header.insert(header.end(), {"Slope [mV/ml]", "Uncertainty [ml]"});
    // With a calibration, pH takes 0.45 and the last two columns start at 0.56 and 0.76; without
    // one, the slope moves up to 0.45 and the uncertainty to 0.65.
    columns.insert(columns.end(),
                   {calibration != nullptr ? 0.56 : 0.45, calibration != nullptr ? 0.76 : 0.65});
    flow.Row(header, columns, ReportFlow::Font(kBodyPt, true));
    for (const Endpoint& ep : report.analysis.endpoints) {
        std::vector<QString> cells = {
            ToQ("EP" + std::to_string(ep.number)),
            ToQ(FormatFixed(ep.volumeMl, kShownVolumeDecimals)),
            ToQ(FormatFixed(ep.potentialMv, 1)),
        };
        if (calibration != nullptr) {
            const std::optional<double> ph = PhAt(calibration, ep.potentialMv);
            // A potential without a pH still gets an empty cell, otherwise slope and uncertainty
            // would slip one column to the left.
            cells.push_back(ph ? ToQ(FormatFixed(*ph, 2)) : QString());
        }
        cells.push_back(ToQ(FormatFixed(ep.slopeMvPerMl, 0)));
        cells.push_back(ToQ("+/- " + ClaimMlText(ep.uncertaintyMl)));
        flow.Row(cells, columns, ReportFlow::Font(kBodyPt));
    }
    Lines(flow, notes);
}

// The FPs asked for: target, volume and potential, and why any has no volume.
void WriteFixedEndpointTable(ReportFlow& flow, const TitrationReport& report) {
    const std::vector<FixedEndpoint>& fixed = report.analysis.fixedEndpoints;
    if (fixed.empty()) {
        return;
    }
    Heading(flow, "Fixed endpoints");
    const std::vector<double> columns = {0.0, 0.08, 0.26, 0.45};
    flow.Row({"FP", "Target", "Volume [ml]", "Potential [mV]"}, columns,
             ReportFlow::Font(kBodyPt, true));
    // Collected while the rows are drawn and printed after them, so that long explanations do not
    // break up the table.
    std::vector<std::string> reasons;
    for (const FixedEndpoint& fp : fixed) {
        std::vector<QString> cells = {ToQ("FP" + std::to_string(fp.number)),
                                      ToQ(TargetText(fp.target))};
        if (fp.Reached()) {
            cells.push_back(ToQ(FormatFixed(fp.volumeMl, kShownVolumeDecimals)));
            cells.push_back(ToQ(FormatFixed(fp.potentialMv, 1)));
        } else {
            // The dash stands in the volume column; the row ends there, one cell short of the
            // header, and the potential stays blank.
            cells.push_back(QStringLiteral("-"));
            reasons.push_back(fp.error);
        }
        flow.Row(cells, columns, ReportFlow::Font(kBodyPt));
    }
    Lines(flow, reasons);
}

// Picks one of four outcomes: results by formula if there are any, nothing if no result was
// computed, the error alone if it failed, or else the single result followed by its inputs.
void WriteResult(ReportFlow& flow, const TitrationReport& report,
                 const ReadableAnalysis& analysis) {
    if (!report.analysis.results.empty()) {
        // Each result's lines end in its inputs line.
        Heading(flow, report.analysis.results.size() == 1 ? "Result" : "Results");
        Lines(flow, analysis.result);
        return;
    }
    if (!report.analysis.result) {
        return;
    }
    Heading(flow, "Result");
    if (!report.analysis.result->error.empty()) {
        Lines(flow, {"No result: " + report.analysis.result->error});
        return;
    }
    Lines(flow, analysis.result);
    Lines(flow, analysis.inputs);
}

}  // namespace

bool RenderTitrationReport(const TitrationReport& report, QByteArray* pdf, std::string* error) {
    // Buffer, writer and painter are declared in this order so that they are destroyed in reverse:
    // on an early return the painter goes before the device it paints on.
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Resolution and page layout are set before the painter begins, so that the first page already
    // has them.
    writer.setResolution(kResolutionDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString(kReportTitle) + " - " + ToQ(report.dataFileName));
    writer.setCreator(QString("Quorvane ") + kQuorvaneVersion);
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = "cannot start the PDF document";
        return false;
    }
    const PhCalibrationUsed* calibration = report.calibration ? &*report.calibration : nullptr;
    // Uses the same calibration as the EP table, so the pH values in the text and in the table
    // come from one source.
    const ReadableAnalysis analysis = DescribeTitration(report.analysis, calibration);
    ReportFlow flow(&writer, &painter);
    WriteHeader(flow, report, analysis);
    DrawChart(flow, &painter, writer, report);
    WriteEndpointTable(flow, report, analysis);
    WriteFixedEndpointTable(flow, report);
    WriteResult(flow, report, analysis);
    // Ended by hand because the destructor could not report a failure. The document is completed
    // here, so the bytes in *pdf are usable only after a true return.
    if (!painter.end()) {
        *error = "cannot complete the PDF document";
        return false;
    }
    return true;
}

bool WriteTitrationReport(const std::string& path, const TitrationReport& report,
                          std::string* error) {
    QByteArray pdf;
    // The && keeps a failed rendering from reaching the file; whichever step fails has filled
    // *error.
    return RenderTitrationReport(report, &pdf, error) &&
           WriteOutputFile(path, std::string_view(pdf.constData(), pdf.size()), error);
}
