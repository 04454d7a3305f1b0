/*
 * Builds the whole dialog in its constructor: each widget is created as a child of the dialog,
 * which therefore deletes it, and gets its place in a DialogLayout. Apply comes last, after the
 * widgets have been placed.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/icons.h"
#include "platform/version.h"
#include "platform/widgets/dialog_layout.h"

namespace {

constexpr int kIconPixels = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : ModalDialog(parent) {
    setWindowTitle(QStringLiteral("About Quorvane"));
    DialogLayout layout;

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(AppIcon().pixmap(kIconPixels, kIconPixels));
    icon->setMinimumSize(kIconPixels, kIconPixels);  // an icon keeps its own size
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout.Place(icon, 11, 17, 20, 20);

    auto* version = new QLabel(
        QStringLiteral("Quorvane Version ") + QString::fromLatin1(kQuorvaneVersion), this);
    version->setObjectName(QStringLiteral("version"));
    // Plain text keeps QLabel from reading the string as markup.
    version->setTextFormat(Qt::PlainText);
    layout.PlaceText(version, 40, 13, 119, 8);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    layout.Place(ok, 178, 7, 50, 16);
    SetDlgItem(IDOK, ok);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::OnOK);

    layout.Apply(this, 235, 55);
}

// The dialog shows text and takes no input, so there is nothing to exchange.
void CAboutDlg::DoDataExchange(DataExchange& /*dx*/) {}
