#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/icons.h"
#include "platform/widgets/dialog_units.h"

namespace {

constexpr int kIconPixels = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : ModalDialog(parent) {
    setWindowTitle(QStringLiteral("About Quorvane"));
    const DialogUnits units(font());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(AppIcon().pixmap(kIconPixels, kIconPixels));
    icon->setGeometry(
        QRect(units.ToPixels(11, 17, 20, 20).topLeft(), QSize(kIconPixels, kIconPixels)));

    auto* version = new QLabel(QStringLiteral("Quorvane Version 1.0"), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    units.PlaceText(version, 40, 13, 119, 8);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    units.Place(ok, 178, 7, 50, 16);
    SetDlgItem(IDOK, ok);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::OnOK);

    setFixedSize(units.ToPixels(0, 0, 235, 55).size());
}

void CAboutDlg::DoDataExchange(DataExchange& /*dx*/) {}
