/*
 * Keeps a vertical position, y_, on the current page and hands out space from it. Paragraph and
 * Row measure their text, reserve its height through Take, and draw at the top they get back. A
 * page break happens nowhere but in Take, so anything else drawn on the page must reserve its
 * height there too. The page size is read once, in the constructor, so the writer's layout and
 * resolution must be set before.
 */
#include "report/report_flow.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMmPerInch = 25.4;

}  // namespace

ReportFlow::ReportFlow(QPdfWriter* writer, QPainter* painter)
    : writer_(writer), painter_(painter), width_(writer->width()), height_(writer->height()) {}

int ReportFlow::Mm(double mm) const {
    return static_cast<int>(std::lround(mm * writer_->resolution() / kMmPerInch));
}

int ReportFlow::Take(int height) {
    // On a 1000-pixel page filled to 900, a block of 150 goes to the next page at top 0 and leaves
    // y_ at 150. The test y_ > 0 keeps a block taller than a page from leaving an empty page
    // before it.
    if (y_ > 0 && y_ + height > height_) {
        writer_->newPage();
        y_ = 0;
    }
    const int top = y_;
    y_ += height;
    return top;
}

void ReportFlow::Paragraph(const QString& text, const QFont& font) {
    painter_->setFont(font);
    // Measured for the painter's device, because metrics for the screen would not match text drawn
    // at the PDF's resolution.
    const QFontMetrics metrics(font, painter_->device());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect needed = metrics.boundingRect(QRect(0, 0, width_, height_), flags, text);
    // An empty text still takes one line's height, so it shows as a blank line.
    const int top = Take(std::max(needed.height(), metrics.height()));
    painter_->drawText(QRect(0, top, width_, needed.height()), flags, text);
}

void ReportFlow::Row(const std::vector<QString>& cells, const std::vector<double>& columns,
                     const QFont& font) {
    painter_->setFont(font);
    const QFontMetrics metrics(font, painter_->device());
    const int top = Take(metrics.height());
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        const int left = static_cast<int>(columns[i] * width_);
        // A cell ends where the next column begins, and the last one at the page's right edge.
        const int right =
            i + 1 < columns.size() ? static_cast<int>(columns[i + 1] * width_) : width_;
        painter_->drawText(QRect(left, top, right - left, metrics.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, cells[i]);
    }
}

QFont ReportFlow::Font(double points, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    // No ligatures: "file" stays four letters for whoever searches or copies the text.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}
