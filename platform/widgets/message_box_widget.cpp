#include "platform/widgets/message_box_widget.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// A modal dialog in front (the Add-volume dialog during a dose) must stay the owner, or the
// box could fall behind it.
QWidget* BoxParent() {
    QWidget* parent = QApplication::activeModalWidget();
    return parent ? parent : QApplication::activeWindow();
}

// Room beside the caption for the title bar's icon and buttons.
constexpr int kTitleBarExtraPx = 120;

// A short text would make the box narrower than its caption, which the title bar then cuts
// off. QMessageBox sizes itself from its layout, so the width goes in as a spacer.
void WidenForCaption(QMessageBox& box) {
    const int captionPx = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarExtraPx;
    box.setMinimumWidth(captionPx);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(captionPx, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

}  // namespace

void WidgetMessageSink::Show(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, BoxParent());
    WidenForCaption(box);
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
    WidenForCaption(box);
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
