#pragma once

#include <QString>

class QWidget;

// "png" of "PNG pictures (*.png)": the suffix a filter names, or empty when it names none or
// several ("All files (*.*)", "Pictures (*.png *.svg)").
QString FilterSuffix(const QString& filter);

// Asks for the path of a file to write. A name typed without a suffix gets the one of the
// filter chosen, or the first filter's when the chosen one names none, before the dialog asks
// whether to replace an existing file: what is checked is what will be written. Filters are
// ";;"-separated, the first selected. Empty when the user cancelled.
QString ChooseFileToWrite(QWidget* parent, const QString& title, const QString& suggestedPath,
                          const QString& filters);
