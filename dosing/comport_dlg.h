#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "instrument/serial_port_list.h"
#include "platform/com_port_names.h"
#include "platform/widgets/modal_dialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// "Communication port": picks the serial port "COM1" to "COM8". The list shows beside each
// name the device it opens on this machine, and the line under it says which device the
// chosen name opens and whether it exists. Below, the serial ports this machine has, by
// name, maker and serial number: the user can bind the chosen COM name to one of them (kept
// in the settings on OK, forgotten on Cancel; QUORVANE_COM<n> still wins).
class CComportDlg : public ModalDialog {
    Q_OBJECT

public:
    static constexpr int IDC_PORT = 1001;
    static constexpr int IDC_PORT_LIST = 1002;
    static constexpr int IDC_BIND = 1003;
    static constexpr int IDC_UNBIND = 1007;

    explicit CComportDlg(QWidget* parent = nullptr,
                         const SerialPortLister& lister = SystemSerialPorts());

    // Stores nPort limited to 0..7 and returns what was stored.
    int SetPort(int nPort);
    int GetPort() const { return m_nPort; }

    // The device line under the list, e.g. "Device: /dev/ttyS0".
    QString DeviceText() const { return m_strDevice; }
    // What the line beside it says of that device: "not found on this machine", ...
    QString DeviceStatusText() const;

    // The device port nPort opens once OK keeps the bindings made here.
    QString ShownDevice(int nPort) const;
    // "COM1    /dev/ttyS0", with " (not found)" when there is no such device: an entry of
    // the open port list, in full (its tooltip).
    QString PortItemText(int nPort) const;

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;
    // Keeps the bindings made here, then closes.
    void OnOK() override;

private:
    ComPortOrigin ShownOrigin(int nPort) const;
    void ShowDevice(int nPort);
    void RefreshPortItems();
    void FillPortList();
    void OnBnClickedBind();
    void OnBnClickedUnbind();
    void UpdateBindButtons();

    int m_nPort = 0;  // 0 is "COM1"
    // Bindings made here and not kept yet: port → path, "" to remove one.
    std::map<int, std::string> m_pendingBindings;
    QString m_strDevice;
    std::vector<SerialPortEntry> m_ports;
    QComboBox* m_portList;
    QLabel* m_device;
    QLabel* m_deviceStatus;
    QTreeWidget* m_systemPorts;
    QPushButton* m_bind;
    QPushButton* m_unbind;
};
