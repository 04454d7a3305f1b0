#include "platform/widgets/message_box_widget.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// A modal dialog in front (the Add-volume dialog during a dose) must stay the owner, or the
// box could fall behind it.
QWidget* BoxParent() {
    QWidget* parent = QApplication::activeModalWidget();
    return parent ? parent : QApplication::activeWindow();
}

}  // namespace

void WidgetMessageSink::Show(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, BoxParent());
    box.exec();
}

Answer WidgetMessageSink::Ask(const std::string& text, QuestionButtons buttons,
                              const std::string& caption) {
    const bool yesNo = buttons != QuestionButtons::kSaveDiscardCancel;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No
                          : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    BoxParent());
    box.setDefaultButton(buttons == QuestionButtons::kYesNo            ? QMessageBox::Yes
                         : buttons == QuestionButtons::kYesNoDefaultNo ? QMessageBox::No
                                                                       : QMessageBox::Save);
    box.setEscapeButton(yesNo ? QMessageBox::No : QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::kYes;
        case QMessageBox::Save:
            return Answer::kSave;
        case QMessageBox::Discard:
            return Answer::kDiscard;
        case QMessageBox::No:
            return Answer::kNo;
        default:
            return yesNo ? Answer::kNo : Answer::kCancel;
    }
}
