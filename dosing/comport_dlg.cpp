/*
 * Lets the user pick a COM port and change which device each COM name opens, holding the changes
 * in m_pendingBindings until OK writes them out. The machine's ports are listed once, at
 * construction, and a row of the system port table is an index into m_ports, just as a row of the
 * combo box is a port number. ShownOrigin lays the pending changes over the bindings in force, and
 * ShownDevice, PortItemText and the list's delegate build on its answer. Choosing another port,
 * binding and unbinding each end in ShowDevice, which refreshes the entries, both device lines and
 * the buttons.
 */
#include "dosing/comport_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

#include "platform/com_port_names.h"
#include "platform/widgets/data_exchange.h"
#include "platform/widgets/dialog_layout.h"
#include "platform/widgets/dialog_placement.h"

namespace {

// Uses Qt's file name decoding, since the result is also tested with QFileInfo::exists and not
// just displayed.
QString Path(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The open list shows each COM name with the device it opens beside it; the item's text
// stays the bare name. A device path too long for the list loses its middle, so that both
// /dev/serial/by-id/ and the adapter's end stay in view; the tooltip has it whole.
class PortNameDelegate : public QStyledItemDelegate {
public:
    PortNameDelegate(const CComportDlg* dialog, QObject* parent)
        : QStyledItemDelegate(parent), m_dialog(dialog) {}

    // Draws through the style directly. The base paint would call initStyleOption again on its own
    // copy and put the bare COM name back.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem nameOption = option;
        initStyleOption(&nameOption, index);
        nameOption.text = m_dialog->PortItemText(index.row());
        nameOption.textElideMode = Qt::ElideMiddle;
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &nameOption, painter, widget);
    }
    // The height is the base class's; the width is measured from the text really painted, plus two
    // decoration widths as margin: a 200 px text with 16 px decorations asks for 232 px.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(
            QFontMetrics(option.font).horizontalAdvance(m_dialog->PortItemText(index.row())) +
            option.decorationSize.width() * 2);
        return size;
    }

private:
    // Not owned. The delegate is a child of the combo box, itself a child of the dialog, so it
    // does not outlive what this points to.
    const CComportDlg* m_dialog;
};

QString Text(const std::string& bytes) {
    return QString::fromStdString(bytes);
}

}  // namespace

CComportDlg::CComportDlg(QWidget* parent, const SerialPortLister& lister)
    : ModalDialog(parent), m_ports(lister.ListPorts()) {
    setWindowTitle(QStringLiteral("Communication port"));
    DialogLayout layout;

    // Template order, which is also the tab order.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout.Place(ok, 203, 7, 50, 14);
    SetDlgItem(IDOK, ok);
    connect(ok, &QPushButton::clicked, this, &CComportDlg::OnOK);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout.Place(cancel, 203, 24, 50, 14);
    SetDlgItem(IDCANCEL, cancel);
    connect(cancel, &QPushButton::clicked, this, &CComportDlg::reject);

    m_portList = new QComboBox(this);
    // Rows are added in port order, so the row number is the port number wherever currentIndex()
    // or an index's row() is used.
    for (int port = 0; port < kComPortCount; ++port) {
        m_portList->addItem(QString::fromStdString(ComPortName(port)));
    }
    m_portList->setItemDelegate(new PortNameDelegate(this, m_portList));
    m_portList->view()->setTextElideMode(Qt::ElideMiddle);
    layout.Place(m_portList, 23, 15, 90, 14);
    SetDlgItem(IDC_PORT, m_portList);

    // Below the list, as wide as the dialog allows: what "COMn" means on Linux is not obvious.
    m_device = new QLabel(this);
    // Plain text, so that a path with markup characters is shown literally and not rendered by the
    // label.
    m_device->setTextFormat(Qt::PlainText);
    layout.Place(m_device, 23, 40, 174, 8);
    m_deviceStatus = new QLabel(this);
    m_deviceStatus->setTextFormat(Qt::PlainText);
    layout.Place(m_deviceStatus, 23, 50, 174, 8);

    auto* caption = new QLabel(QStringLiteral("Serial ports on this machine:"), this);
    layout.Place(caption, 7, 64, 246, 8);
    m_systemPorts = new QTreeWidget(this);
    m_systemPorts->setRootIsDecorated(false);
    m_systemPorts->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Description"),
                                    QStringLiteral("Maker"), QStringLiteral("Serial number"),
                                    QStringLiteral("Stable path")});
    layout.Place(m_systemPorts, 7, 74, 246, 70);
    SetDlgItem(IDC_PORT_LIST, m_systemPorts);

    m_bind = new QPushButton(QStringLiteral("&Bind to selected port"), this);
    layout.Place(m_bind, 7, 148, 120, 14);
    SetDlgItem(IDC_BIND, m_bind);
    connect(m_bind, &QPushButton::clicked, this, &CComportDlg::OnBnClickedBind);
    m_unbind = new QPushButton(QStringLiteral("&Use the default"), this);
    layout.Place(m_unbind, 131, 148, 80, 14);
    SetDlgItem(IDC_UNBIND, m_unbind);
    connect(m_unbind, &QPushButton::clicked, this, &CComportDlg::OnBnClickedUnbind);

    // Reading order: the port and the buttons beside it, then the machine's ports below.
    setTabOrder(m_portList, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, m_systemPorts);
    setTabOrder(m_systemPorts, m_bind);
    setTabOrder(m_bind, m_unbind);

    // Connected only after the list is filled: adding the first item already changes the current
    // index, and ShowDevice needs the labels and buttons created further up.
    connect(m_portList, &QComboBox::currentIndexChanged, this, &CComportDlg::ShowDevice);
    connect(m_systemPorts, &QTreeWidget::itemSelectionChanged, this,
            &CComportDlg::UpdateBindButtons);

    layout.Apply(this, 260, 169);
    FillPortList();
    // No signal has announced the initial row, so it is shown by hand. This follows the layout
    // because ShowDevice shortens the path to the label's width.
    ShowDevice(m_portList->currentIndex());
}

// A session override or an environment variable outranks a pending change. Otherwise a pending
// path reads as a binding and a pending "" as the default, even while a saved binding still
// exists.
ComPortOrigin CComportDlg::ShownOrigin(int nPort) const {
    const ComPortOrigin origin = ComPortDeviceOrigin(nPort);
    const auto pending = m_pendingBindings.find(nPort);
    if (pending == m_pendingBindings.end() || origin == ComPortOrigin::kOverride ||
        origin == ComPortOrigin::kEnvironment) {
        return origin;
    }
    return pending->second.empty() ? ComPortOrigin::kDefault : ComPortOrigin::kBinding;
}

QString CComportDlg::ShownDevice(int nPort) const {
    const auto pending = m_pendingBindings.find(nPort);
    switch (ShownOrigin(nPort)) {
        case ComPortOrigin::kBinding:
            // With nothing pending for this port, the binding comes from the settings.
            return Path(pending != m_pendingBindings.end() ? pending->second
                                                           : ComPortBinding(nPort));
        case ComPortOrigin::kDefault:
            // Asks for the default by name: ComPortDevice could still answer with the saved
            // binding that OK is about to remove.
            return Path(ComPortDefaultDevice(nPort));
        default:
            return Path(ComPortDevice(nPort));
    }
}

QString CComportDlg::PortItemText(int nPort) const {
    const QString device = ShownDevice(nPort);
    // The three-argument arg() replaces all markers in one pass, so a "%1" inside a device path is
    // left alone. For a symbolic link, exists() tests the target, so a dangling link counts as not
    // found.
    return QStringLiteral("%1    %2%3")
        .arg(m_portList->itemText(nPort), device,
             QFileInfo::exists(device) ? QString() : QStringLiteral(" (not found)"));
}

// Runs on each ShowDevice, since a binding change alters an entry's text and its width, and a
// device may have come or gone meanwhile.
void CComportDlg::RefreshPortItems() {
    int widestPx = 0;
    const QFontMetrics metrics(m_portList->view()->font());
    for (int nPort = 0; nPort < m_portList->count(); ++nPort) {
        const QString text = PortItemText(nPort);
        m_portList->setItemData(nPort, text, Qt::ToolTipRole);
        widestPx = std::max(widestPx, metrics.horizontalAdvance(text));
    }
    // The open list as wide as its longest entry, within the screen; beyond that the entry
    // loses its middle.
    constexpr int kEntryMarginPx = 48;
    const QScreen* shownOn = screen();
    // Without a screen the limit is the widest text itself, so the margin is dropped. With one, a
    // 300 px text gives a 348 px list if the screen is at least that wide.
    const int screenPx = shownOn != nullptr ? shownOn->availableGeometry().width() : widestPx;
    m_portList->view()->setMinimumWidth(std::min(widestPx + kEntryMarginPx, screenPx));
}

void CComportDlg::OnOK() {
    // A failed exchange leaves the dialog open with the pending bindings intact.
    if (!UpdateData(true)) {
        return;
    }
    // Only now: Cancel leaves every name opening what it opened before.
    for (const auto& [nPort, path] : m_pendingBindings) {
        BindComPort(nPort, path);
    }
    m_pendingBindings.clear();
    accept();
}

int CComportDlg::SetPort(int nPort) {
    // For example, -1 becomes 0 and 12 becomes 7. Only the member changes here; the combo box is
    // tied to it in DoDataExchange.
    m_nPort = std::clamp(nPort, 0, kComPortCount - 1);
    return m_nPort;
}

void CComportDlg::DoDataExchange(DataExchange& dx) {
    dx.ComboIndex(m_portList, m_nPort);
}

void CComportDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    GetDlgItem(IDOK)->setFocus();
    PlaceBesideMainWindow(this);
}

QString CComportDlg::DeviceStatusText() const {
    return m_deviceStatus->text();
}

// Must run after any change to m_pendingBindings, or the labels, tooltips and buttons would show
// the earlier state.
void CComportDlg::ShowDevice(int nPort) {
    RefreshPortItems();
    m_strDevice = QStringLiteral("Device: %1").arg(ShownDevice(nPort));
    // The tooltip and m_strDevice keep the full path; only the label's text is shortened.
    m_device->setToolTip(m_strDevice);
    // Long names (/dev/serial/by-id/...) keep both ends visible.
    m_device->setText(
        QFontMetrics(m_device->font()).elidedText(m_strDevice, Qt::ElideMiddle, m_device->width()));

    QString status;
    switch (ShownOrigin(nPort)) {
        case ComPortOrigin::kOverride:
            status = QStringLiteral("set for this session");
            break;
        case ComPortOrigin::kEnvironment:
            status = QStringLiteral("set by QUORVANE_%1").arg(m_portList->itemText(nPort));
            break;
        case ComPortOrigin::kBinding:
            status = QStringLiteral("bound in this dialog");
            break;
        case ComPortOrigin::kDefault:
            status = QStringLiteral("the default");
            break;
    }
    if (!QFileInfo::exists(ShownDevice(nPort))) {
        status = QStringLiteral("Not found on this machine (%1)").arg(status);
    } else {
        // Needs a non-empty status, which each case above provides: "the default" becomes "The
        // default". In the not-found form the phrase stays lower case inside the parentheses.
        status[0] = status[0].toUpper();
    }
    m_deviceStatus->setText(status);
    UpdateBindButtons();
}

void CComportDlg::FillPortList() {
    m_systemPorts->clear();
    for (const SerialPortEntry& port : m_ports) {
        // Items are appended in the order of m_ports and must stay so: the bind code uses the row
        // as an index.
        auto* item = new QTreeWidgetItem(
            m_systemPorts, {Text(port.device), Text(port.description), Text(port.manufacturer),
                            Text(port.serialNumber), Text(port.stablePath)});
        // Shows the path that binding to this port would store, which may differ from the device
        // name in the cell.
        item->setToolTip(0, Text(PreferredBindingPath(port)));
    }
    m_systemPorts->header()->resizeSections(QHeaderView::ResizeToContents);
    if (m_ports.empty()) {
        auto* none = new QTreeWidgetItem(m_systemPorts, {QStringLiteral("(none found)")});
        // Without flags the placeholder cannot be selected, and its row 0 also fails the check
        // against the empty m_ports.
        none->setFlags(Qt::NoItemFlags);
    }
}

void CComportDlg::UpdateBindButtons() {
    const int nPort = m_portList->currentIndex();
    const int row = m_systemPorts->currentIndex().row();
    // A tree can have a current row with nothing selected, so both are checked before Bind is
    // enabled.
    const bool selected = !m_systemPorts->selectedItems().isEmpty() && row >= 0 &&
                          row < static_cast<int>(m_ports.size());
    const QString name = m_portList->itemText(nPort);
    m_bind->setText(QStringLiteral("&Bind %1 to selected port").arg(name));
    m_bind->setEnabled(selected);
    const auto pending = m_pendingBindings.find(nPort);
    // A pending entry decides even when it is empty: after "Use the default" the button goes grey
    // although the saved binding is still there until OK.
    m_unbind->setEnabled(
        !(pending != m_pendingBindings.end() ? pending->second : ComPortBinding(nPort)).empty());
}

void CComportDlg::OnBnClickedBind() {
    const int row = m_systemPorts->currentIndex().row();
    // Row -1 means no current item; the upper limit keeps the index within m_ports.
    if (row < 0 || row >= static_cast<int>(m_ports.size())) {
        return;
    }
    const int nPort = m_portList->currentIndex();
    // Replaces an earlier pending choice for the same port. If an override or the environment sets
    // this port, the shown device does not change, but OK still stores the binding.
    m_pendingBindings[nPort] = PreferredBindingPath(m_ports[static_cast<std::size_t>(row)]);
    ShowDevice(nPort);
}

void CComportDlg::OnBnClickedUnbind() {
    const int nPort = m_portList->currentIndex();
    // Stores an empty path instead of erasing the entry: erasing would only drop the pending
    // change and let the saved binding show again.
    m_pendingBindings[nPort] = std::string();
    ShowDevice(nPort);
}
