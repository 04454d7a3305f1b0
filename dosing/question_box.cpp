#include "dosing/question_box.h"

#include <QApplication>
#include <QMessageBox>

bool WidgetQuestionSink::AskYesNo(const std::string& text, const std::string& caption) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) {
        parent = QApplication::activeWindow();
    }
    // No is the default, so a stray Enter never stops a run.
    return QMessageBox::question(parent, QString::fromStdString(caption),
                                 QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
