#include "dosing/initial_vol_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dosing/dosing_setup.h"
#include "platform/app_settings.h"
#include "platform/widgets/data_exchange.h"
#include "platform/widgets/dialog_layout.h"
#include "platform/widgets/dialog_placement.h"

namespace {

// The volume last used, offered again: a series of titrations usually starts alike.
const QString kInitialVolumeKey = QStringLiteral("Dialogs/InitialVolumeMl");

}  // namespace

CInitialVolDlg::CInitialVolDlg(QWidget* parent) : ModalDialog(parent) {
    setWindowTitle(QStringLiteral("Initial volume definition"));
    DialogLayout layout;

    // Template order, which is also the tab order.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout.Place(ok, 12, 36, 50, 14);
    SetDlgItem(IDOK, ok);
    connect(ok, &QPushButton::clicked, this, &CInitialVolDlg::OnOK);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout.Place(cancel, 78, 36, 50, 14);
    SetDlgItem(IDCANCEL, cancel);
    connect(cancel, &QPushButton::clicked, this, &CInitialVolDlg::reject);

    m_volume = new QLineEdit(this);
    layout.Place(m_volume, 66, 12, 40, 14);
    SetDlgItem(IDC_INITIAL_VOLUME, m_volume);

    auto* unit = new QLabel(QStringLiteral("ml"), this);
    layout.PlaceText(unit, 114, 12, 8, 8);
    auto* label = new QLabel(QStringLiteral("Initial volume"), this);
    layout.PlaceCaption(label, 12, 12, 43, 8);

    layout.Apply(this, 142, 65);
    // Reading order: the field, then the buttons below it.
    setTabOrder(m_volume, ok);
    setTabOrder(ok, cancel);

    bool valid = false;
    const double lastMl = AppSettings().value(kInitialVolumeKey).toDouble(&valid);
    if (valid && lastMl >= kInitialVolumeLimitMl.low && lastMl <= kInitialVolumeLimitMl.high) {
        m_dInitialVolume = lastMl;
    }
}

void CInitialVolDlg::OnOK() {
    ModalDialog::OnOK();
    if (result() == QDialog::Accepted) {
        AppSettings().setValue(kInitialVolumeKey, m_dInitialVolume);
    }
}

void CInitialVolDlg::DoDataExchange(DataExchange& dx) {
    dx.Double(m_volume, m_dInitialVolume, kInitialVolumeLimitMl.low, kInitialVolumeLimitMl.high);
}

void CInitialVolDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    // Typing replaces the value shown; Enter at once accepts it (OK is the default button).
    m_volume->setFocus();
    m_volume->selectAll();
    PlaceBesideMainWindow(this);
}
