#include "platform/widgets/message_box_widget.h"

#include <QApplication>
#include <QMessageBox>

void WidgetMessageSink::Show(const std::string& text, const std::string& caption) {
    // A modal dialog in front (the Add-volume dialog during a dose) must stay the owner, or
    // the box could fall behind it.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) {
        parent = QApplication::activeWindow();
    }
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    box.exec();
}
