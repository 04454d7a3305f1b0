#pragma once

// PDFs read back in tests with poppler's pdftotext and pdftoppm (poppler-utils, which
// scripts/setup.sh installs). A test that needs them fails, saying so, when they are missing.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <vector>

inline ::testing::AssertionResult PdfToolsPresent() {
    for (const char* tool : {"pdftotext", "pdftoppm"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            return ::testing::AssertionFailure()
                   << tool << " is missing: install poppler-utils (scripts/setup.sh)";
        }
    }
    return ::testing::AssertionSuccess();
}

// The PDF's text in reading order (pages end with a form feed); empty when it cannot be read.
inline std::string PdfText(const QString& pdf) {
    QProcess process;
    process.start("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

// The PDF's pages as images at dpi dots to the inch; none when it cannot be read.
inline std::vector<QImage> PdfPages(const QString& pdf, int dpi) {
    QTemporaryDir dir;
    QProcess process;
    process.start("pdftoppm", {"-png", "-r", QString::number(dpi), pdf, dir.filePath("page")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return {};
    }
    std::vector<QImage> pages;
    // page-1.png, ...; zero-padded to the same width, so the names sort in page order.
    for (const QString& name :
         QDir(dir.path()).entryList({"page-*.png"}, QDir::Files, QDir::Name)) {
        pages.push_back(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}
