#include "platform/widgets/message_box_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <utility>

#include "platform/widgets/dialog_placement.h"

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
    const bool continueNew = buttons == QuestionButtons::kContinueNewCancel;
    const bool yesNo = buttons != QuestionButtons::kSaveDiscardCancel && !continueNew;
    // Continue and Start new are Yes and No under their own texts.
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text),
                    yesNo         ? QMessageBox::Yes | QMessageBox::No
                    : continueNew ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                  : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    BoxParent());
    WidenForCaption(box);
    // Every answer has its Alt key, whatever the platform's own texts give (its Discard has
    // none).
    for (const auto& [button, label] :
         {std::pair{QMessageBox::Yes, "&Yes"}, std::pair{QMessageBox::No, "&No"},
          std::pair{QMessageBox::Save, "&Save"}, std::pair{QMessageBox::Discard, "&Discard"},
          std::pair{QMessageBox::Cancel, "&Cancel"}}) {
        if (QAbstractButton* shown = box.button(button)) {
            shown->setText(QString::fromLatin1(label));
        }
    }
    if (continueNew) {
        box.button(QMessageBox::Yes)->setText(QStringLiteral("C&ontinue"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Start &new"));
    }
    // A question during a run (the stop question) keeps off the curve, as the dialog it
    // comes from does.
    if (QApplication::activeModalWidget() != nullptr) {
        PlaceBesideMainWindow(&box);
    }
    box.setDefaultButton(buttons == QuestionButtons::kYesNo || continueNew ? QMessageBox::Yes
                         : buttons == QuestionButtons::kYesNoDefaultNo     ? QMessageBox::No
                                                                           : QMessageBox::Save);
    box.setEscapeButton(yesNo ? QMessageBox::No : QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return continueNew ? Answer::kContinue : Answer::kYes;
        case QMessageBox::Save:
            return Answer::kSave;
        case QMessageBox::Discard:
            return Answer::kDiscard;
        case QMessageBox::No:
            return continueNew ? Answer::kStartNew : Answer::kNo;
        default:
            return yesNo ? Answer::kNo : Answer::kCancel;
    }
}
