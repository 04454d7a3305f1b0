#pragma once
#include <QFont>
#include <QString>
#include <vector>

class QPainter;
class QPdfWriter;

// Lays a report's blocks down the pages of a PDF, each below the one before and on a new page
// when it does not fit on this one. Positions are device pixels of the writer's resolution,
// from the top-left of the printable area.
class ReportFlow {
public:
    ReportFlow(QPdfWriter* writer, QPainter* painter);

    int Width() const { return width_; }
    // The device pixels of a length in millimetres.
    int Mm(double mm) const;

    // A block height pixels high: its top, on a new page when the rest of this page is too
    // small (a block taller than a page starts a page of its own and runs off its end).
    int Take(int height);
    void Gap(double mm) { y_ += Mm(mm); }

    // Text over the full width, wrapped at words.
    void Paragraph(const QString& text, const QFont& font);
    // A table row: cells placed at the columns' left edges (fractions of the width).
    void Row(const std::vector<QString>& cells, const std::vector<double>& columns,
             const QFont& font);

    // Fonts in points, in any sans-serif face.
    static QFont Font(double points, bool bold = false);

private:
    QPdfWriter* writer_;
    QPainter* painter_;
    int width_;
    int height_;
    int y_ = 0;
};
