#pragma once

#include "platform/widgets/modal_dialog.h"

class QComboBox;
class QLabel;

// "Communication port": picks the serial port "COM1" to "COM8". Beside the list it shows
// which device the chosen name opens on this machine.
class CComportDlg : public ModalDialog {
    Q_OBJECT

public:
    static constexpr int IDC_PORT = 1001;

    explicit CComportDlg(QWidget* parent = nullptr);

    // Stores nPort limited to 0..7 and returns what was stored.
    int SetPort(int nPort);
    int GetPort() const { return m_nPort; }

    // The device line under the list, e.g. "Device: /dev/ttyS0".
    QString DeviceText() const { return m_strDevice; }

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    void ShowDevice(int nPort);

    int m_nPort = 0;  // 0 is "COM1"
    QString m_strDevice;
    QComboBox* m_portList;
    QLabel* m_device;
};
