#include "dosing/comport_dlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "platform/com_port_names.h"
#include "platform/widgets/data_exchange.h"
#include "platform/widgets/dialog_layout.h"

CComportDlg::CComportDlg(QWidget* parent) : ModalDialog(parent) {
    setWindowTitle(QStringLiteral("Communication port"));
    DialogLayout layout;

    // Template order, which is also the tab order.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout.Place(ok, 129, 7, 50, 14);
    SetDlgItem(IDOK, ok);
    connect(ok, &QPushButton::clicked, this, &CComportDlg::OnOK);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout.Place(cancel, 129, 24, 50, 14);
    SetDlgItem(IDCANCEL, cancel);
    connect(cancel, &QPushButton::clicked, this, &CComportDlg::reject);

    m_portList = new QComboBox(this);
    for (int port = 0; port < kComPortCount; ++port) {
        m_portList->addItem(QString::fromStdString(ComPortName(port)));
    }
    layout.Place(m_portList, 23, 15, 90, 14);
    SetDlgItem(IDC_PORT, m_portList);

    // Below the list, as wide as the dialog allows: what "COMn" means on Linux is not obvious.
    m_device = new QLabel(this);
    m_device->setTextFormat(Qt::PlainText);
    layout.Place(m_device, 23, 40, 156, 8);
    connect(m_portList, &QComboBox::currentIndexChanged, this, &CComportDlg::ShowDevice);

    layout.Apply(this, 186, 49);
    ShowDevice(m_portList->currentIndex());
}

int CComportDlg::SetPort(int nPort) {
    m_nPort = std::clamp(nPort, 0, kComPortCount - 1);
    return m_nPort;
}

void CComportDlg::DoDataExchange(DataExchange& dx) {
    dx.ComboIndex(m_portList, m_nPort);
}

void CComportDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    GetDlgItem(IDOK)->setFocus();
}

void CComportDlg::ShowDevice(int nPort) {
    m_strDevice = QStringLiteral("Device: %1").arg(QString::fromStdString(ComPortDevice(nPort)));
    m_device->setToolTip(m_strDevice);
    // Long names (/dev/serial/by-id/...) keep both ends visible.
    m_device->setText(
        QFontMetrics(m_device->font()).elidedText(m_strDevice, Qt::ElideMiddle, m_device->width()));
}
