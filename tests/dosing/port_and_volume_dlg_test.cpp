/*
 * Drives the port, initial volume and add volume dialogs through their real widgets and checks
 * what each leaves behind once closed. A modal test first hands its clicks and checks to
 * WhenModal, then calls DoModal, which blocks until that handler closes the dialog; results are
 * read afterwards. The port tests also work on a process-wide map from COM names to devices, fed
 * by the settings, by overrides and by an environment variable, so they must restore whatever they
 * change. Volume tests collect the dialog's messages in a recording sink instead of showing them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "dosing/add_volume_dlg.h"
#include "dosing/comport_dlg.h"
#include "dosing/initial_vol_dlg.h"
#include "instrument/instrument_worker.h"
#include "platform/app_settings.h"
#include "platform/com_port_names.h"
#include "tests/support/widget_test_support.h"

namespace {

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items.append(list->itemText(i));
    }
    return items;
}

// An index passed to SetPort and the one the dialog must end up holding. Ports are numbered from 0
// here, so the valid range is 0 to 7.
struct ClampCase {
    int given;
    int stored;
};

class ComportSetPortTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ComportSetPortTest, LimitsTheIndexToTheEightPorts) {
    CComportDlg dlg;
    // SetPort returns the index actually stored, not the one asked for: given 8, both the return
    // value and GetPort are 7.
    EXPECT_EQ(dlg.SetPort(GetParam().given), GetParam().stored);
    EXPECT_EQ(dlg.GetPort(), GetParam().stored);
}

// INT_MIN and INT_MAX are included so that the limit has to hold over the whole int range, not
// just one step outside it.
INSTANTIATE_TEST_SUITE_P(Indexes, ComportSetPortTest,
                         ::testing::Values(ClampCase{-1, 0}, ClampCase{8, 7}, ClampCase{3, 3},
                                           ClampCase{0, 0}, ClampCase{7, 7}, ClampCase{INT_MIN, 0},
                                           ClampCase{INT_MAX, 7}));

TEST(ComportDlgTest, OpensOnThePortSetAndOkKeepsIt) {
    CComportDlg dlg;
    dlg.SetPort(3);
    // The handler has to be registered before DoModal, because nothing after that call runs until
    // the dialog closes.
    WhenModal([&dlg](QWidget* modal) {
        EXPECT_EQ(modal, &dlg);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Communication port"));
        auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT));
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->isEditable());
        EXPECT_EQ(Items(list),
                  (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
        // Indexes count from 0 and names from 1, so port 3 appears as COM4.
        EXPECT_EQ(list->currentText(), QStringLiteral("COM4"));
        EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(IDOK));
        EXPECT_EQ(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->text(),
                  QStringLiteral("Cancel"));
        // Without this click the dialog would stay open and DoModal below would not return.
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPort(), 3);
}

TEST(ComportDlgTest, ChoiceIsKeptOnOkOnly) {
    struct Case {
        bool confirm;
        int result;
        int port;
    };
    // Both rounds start on port 1 and pick index 5. Return commits the choice, so GetPort gives 5;
    // Escape drops it, so GetPort still gives 1.
    for (const Case& c : {Case{true, IDOK, 5}, Case{false, IDCANCEL, 1}}) {
        CComportDlg dlg;
        dlg.SetPort(1);
        WhenModal([&dlg, c](QWidget*) {
            qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT))->setCurrentIndex(5);
            if (c.confirm) {
                QTest::keyClick(&dlg, Qt::Key_Return);
            } else {
                QTest::keyClick(&dlg, Qt::Key_Escape);
            }
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.GetPort(), c.port);
    }
}

TEST(ComportDlgTest, ShowsTheDeviceTheChosenNameOpens) {
    // This changes the shared device map, not the dialog, so it is in place before the dialog is
    // built and has to be undone at the end.
    SetComPortDevice(2, "/dev/ttyUSB0");
    CComportDlg dlg;
    auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT));
    list->setCurrentIndex(0);
    // The expected path is asked from the map rather than written out, so the check holds whatever
    // COM1 stands for on the machine running the test.
    EXPECT_EQ(dlg.DeviceText(),
              QStringLiteral("Device: ") + QString::fromStdString(ComPortDevice(0)));
    list->setCurrentIndex(2);
    EXPECT_EQ(dlg.DeviceText(), QStringLiteral("Device: /dev/ttyUSB0"));
    SetComPortDevice(2, "");
}

// Two adapters, one with a stable by-id path; the machine's real ports do not matter here.
class FakePortLister : public SerialPortLister {
public:
    // Tests pick these entries by row: row 0 has a by-id path to prefer, row 1 has none and forces
    // the fallback to its device name. Changing their order changes what the binding tests expect.
    std::vector<SerialPortEntry> ListPorts() const override {
        return {{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI",
                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
                {"/dev/ttyACM0", "Burette box", "Acme", "", ""}};
    }
};

// Settings in a folder of the test's own, and no binding or override left behind.
class PortBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The redirection must come before the BindComPort calls below, since those write to the
        // settings and would otherwise reach the user's own. Both formats are redirected, so it
        // works whichever of the two the application's settings use.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        for (int nPort = 0; nPort < kComPortCount; ++nPort) {
            BindComPort(nPort, "");
        }
        // A value in this variable outranks a binding, so one inherited from the shell would
        // decide what COM2 opens and upset the binding tests.
        qunsetenv("QUORVANE_COM2");
    }
    // Running the set-up again clears what the test bound. The folder still exists at this point,
    // because members are destroyed only after TearDown.
    void TearDown() override { SetUp(); }

    QTemporaryDir m_dir;
    FakePortLister m_lister;
};

TEST_F(PortBindingTest, ListsTheMachinesPortsAndBindsTheChosenName) {
    CComportDlg dlg(nullptr, m_lister);
    auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT));
    auto* ports = qobject_cast<QTreeWidget*>(dlg.GetDlgItem(CComportDlg::IDC_PORT_LIST));
    auto* bind = qobject_cast<QPushButton*>(dlg.GetDlgItem(CComportDlg::IDC_BIND));
    auto* unbind = qobject_cast<QPushButton*>(dlg.GetDlgItem(CComportDlg::IDC_UNBIND));
    auto* ok = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->topLevelItemCount(), 2);
    EXPECT_EQ(ports->topLevelItem(0)->text(0), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(ports->topLevelItem(0)->text(2), QStringLiteral("FTDI"));
    EXPECT_EQ(ports->topLevelItem(0)->text(3), QStringLiteral("A50285BI"));
    EXPECT_FALSE(bind->isEnabled()) << "nothing selected yet";
    EXPECT_FALSE(unbind->isEnabled());

    // Binding needs two choices: the COM name in the combo box, which is the target, and a row in
    // the port list, which is the device. Index 1 is why the button's caption says COM2.
    list->setCurrentIndex(1);
    ports->setCurrentItem(ports->topLevelItem(0));
    ASSERT_TRUE(bind->isEnabled());
    EXPECT_EQ(bind->text(), QStringLiteral("&Bind COM2 to selected port"));
    bind->click();
    // The stable name survives replugging, so it is the one kept; shown at once, kept on OK.
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    EXPECT_EQ(dlg.DeviceText(), QStringLiteral("Device: ") + QString::fromStdString(byId));
    // The dialog holds the new binding as pending. Its own text already shows the by-id path,
    // while the shared map still gives the default device until OK is clicked.
    EXPECT_EQ(ComPortDevice(1), "/dev/ttyS1") << "bound before OK";
    EXPECT_TRUE(unbind->isEnabled());
    // The dialog was never run modally; clicking its button directly is enough to commit the
    // pending binding.
    ok->click();
    EXPECT_EQ(ComPortDevice(1), byId);
    EXPECT_EQ(ComPortDeviceOrigin(1), ComPortOrigin::kBinding);

    // Kept in the settings: a new session finds it.
    EXPECT_EQ(AppSettings().value(QStringLiteral("Ports/COM2")).toString().toStdString(), byId);
    // Reloading makes the next check depend on what was stored, not only on what OK left in
    // memory.
    LoadComPortBindings();
    EXPECT_EQ(ComPortDevice(1), byId);

    // An adapter without a stable path is bound by its device name.
    CComportDlg again(nullptr, m_lister);
    qobject_cast<QComboBox*>(again.GetDlgItem(CComportDlg::IDC_PORT))->setCurrentIndex(1);
    auto* againPorts = qobject_cast<QTreeWidget*>(again.GetDlgItem(CComportDlg::IDC_PORT_LIST));
    againPorts->setCurrentItem(againPorts->topLevelItem(1));
    qobject_cast<QPushButton*>(again.GetDlgItem(CComportDlg::IDC_BIND))->click();
    qobject_cast<QPushButton*>(again.GetDlgItem(IDOK))->click();
    EXPECT_EQ(ComPortDevice(1), "/dev/ttyACM0");
}

// A binding made or removed in the dialog: OK keeps it (in the settings too), Cancel, Escape
// and the close box leave the one from before.
struct BindingChoiceCase {
    const char* name;
    bool bind;  // false: Use the default
    int key;    // Qt::Key_Return (OK) or Qt::Key_Escape
    // The device COM2 must open after the dialog has closed, both at once and after the settings
    // are loaded again.
    const char* device;
};

// PortBindingTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PortBindingChoiceTest : public PortBindingTest,
                              public ::testing::WithParamInterface<BindingChoiceCase> {};

TEST_P(PortBindingChoiceTest, TakesEffectOnOkOnly) {
    const BindingChoiceCase& c = GetParam();
    // The starting binding differs both from the by-id path that Bind chooses and from the default
    // /dev/ttyS1, so each outcome can be told apart. For example, DefaultOk must end on /dev/ttyS1
    // and DefaultCancel on /dev/ttyACM0.
    BindComPort(1, "/dev/ttyACM0");
    CComportDlg dlg(nullptr, m_lister);
    dlg.SetPort(1);
    QString shown;
    WhenModal([&dlg, &c, &shown](QWidget*) {
        auto* ports = qobject_cast<QTreeWidget*>(dlg.GetDlgItem(CComportDlg::IDC_PORT_LIST));
        if (c.bind) {
            ports->setCurrentItem(ports->topLevelItem(0));
            qobject_cast<QPushButton*>(dlg.GetDlgItem(CComportDlg::IDC_BIND))->click();
        } else {
            qobject_cast<QPushButton*>(dlg.GetDlgItem(CComportDlg::IDC_UNBIND))->click();
        }
        // Read before the key press, while the change is still pending, so the text is the same
        // for OK and Cancel; only the device checked after closing differs.
        shown = dlg.DeviceText();
        QTest::keyClick(&dlg, static_cast<Qt::Key>(c.key));
    });
    dlg.DoModal();
    EXPECT_EQ(shown, c.bind ? QStringLiteral("Device: /dev/serial/by-id/"
                                             "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
                            : QStringLiteral("Device: /dev/ttyS1"))
        << "the dialog shows what OK would keep";
    EXPECT_EQ(ComPortDevice(1), c.device);
    LoadComPortBindings();
    EXPECT_EQ(ComPortDevice(1), c.device) << "in the settings";
}

INSTANTIATE_TEST_SUITE_P(
    Choices, PortBindingChoiceTest,
    ::testing::Values(
        BindingChoiceCase{"BindOk", true, Qt::Key_Return,
                          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        BindingChoiceCase{"BindCancel", true, Qt::Key_Escape, "/dev/ttyACM0"},
        BindingChoiceCase{"DefaultOk", false, Qt::Key_Return, "/dev/ttyS1"},
        BindingChoiceCase{"DefaultCancel", false, Qt::Key_Escape, "/dev/ttyACM0"}),
    [](const ::testing::TestParamInfo<BindingChoiceCase>& test) { return test.param.name; });

// The open port list gives each name with its whole device path: as wide as the longest one
// where the screen allows, else shortened in the middle, and whole in the tooltip.
TEST_F(PortBindingTest, PortListShowsWholeDevicePaths) {
    const QString longPath =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    SetComPortDevice(4, longPath.toStdString());
    // /dev/null exists, so its entry carries no remark, whereas the by-id path at index 4 is
    // expected to be marked as not found.
    SetComPortDevice(2, "/dev/null");
    CComportDlg dlg(nullptr, m_lister);
    auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT));
    const QString longEntry =
        QStringLiteral("COM5    ") + longPath + QStringLiteral(" (not found)");
    EXPECT_EQ(list->itemData(4, Qt::ToolTipRole).toString(), longEntry);
    EXPECT_EQ(list->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("COM3    /dev/null"));
    EXPECT_EQ(list->itemText(4), QStringLiteral("COM5")) << "the chosen name stays bare";
    EXPECT_EQ(list->view()->textElideMode(), Qt::ElideMiddle);
    dlg.show();
    // The list view gets its final width only when the popup opens, so the dialog is shown and the
    // popup opened before measuring.
    list->showPopup();
    const int neededPx = QFontMetrics(list->view()->font()).horizontalAdvance(longEntry);
    const int screenPx = dlg.screen()->availableGeometry().width();
    // The list must fit the entry or come within 60 pixels of the screen's width. With an entry of
    // 700 pixels, a 1920 pixel screen requires 700, and a 640 pixel screen requires 580.
    EXPECT_GE(list->view()->width(), std::min(neededPx, screenPx - 60))
        << "the entry is cut short though the screen has room";
    EXPECT_LE(list->view()->width(), screenPx);
    list->hidePopup();
    SetComPortDevice(4, "");
    SetComPortDevice(2, "");
}

TEST_F(PortBindingTest, TheEnvironmentWinsOverABindingAndAMissingDeviceIsNamed) {
    BindComPort(1, "/dev/ttyACM0");
    // Set after the binding, so both exist for COM2 and the checks show which one wins. The
    // fixture's TearDown removes the variable.
    qputenv("QUORVANE_COM2", "/dev/null");
    EXPECT_EQ(ComPortDevice(1), "/dev/null");
    EXPECT_EQ(ComPortDeviceOrigin(1), ComPortOrigin::kEnvironment);

    CComportDlg dlg(nullptr, m_lister);
    auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(CComportDlg::IDC_PORT));
    list->setCurrentIndex(1);
    EXPECT_EQ(dlg.DeviceStatusText(), QStringLiteral("Set by QUORVANE_COM2"));

    // This binding is made after the dialog was built, so the status shown for COM4 has to reflect
    // the current map and not a copy taken at construction.
    BindComPort(3, "/dev/quorvane-no-such-device");
    list->setCurrentIndex(3);
    EXPECT_EQ(dlg.DeviceStatusText(),
              QStringLiteral("Not found on this machine (bound in this dialog)"));
}

TEST(DialogLayoutTest, PortAndInitialVolumeDialogsAreTidy) {
    CComportDlg port;
    ExpectTidyLayout(port);
    CInitialVolDlg volume;
    ExpectTidyLayout(volume);
}

// What the user types, and what OK makes of it: a volume, or a message.
struct VolumeCase {
    const char* name;
    const char* typed;
    double accepted;      // when message is empty
    const char* message;  // empty: accepted
};

class InitialVolDlgTest : public ::testing::TestWithParam<VolumeCase> {
protected:
    // The sink is not passed to the dialog; it only has to exist while the dialog runs for
    // messages to be recorded in it.
    RecordingMessageSink sink;
};

TEST_P(InitialVolDlgTest, OkValidatesTheVolume) {
    const VolumeCase& c = GetParam();
    CInitialVolDlg dlg;
    bool refusedStayedOpen = false;
    WhenModal([&](QWidget*) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Initial volume definition"));
        auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
        // Typing replaces the value shown.
        EXPECT_EQ(dlg.focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), edit->text());
        edit->setText(QString::fromLatin1(c.typed));
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
        // After a refusal the dialog is still open, so the handler notes that and then rejects it
        // itself; otherwise DoModal would never return. An accepted value has already closed the
        // dialog by this point.
        if (*c.message != '\0') {
            refusedStayedOpen = dlg.isVisible();
            // Focus goes back to the field with its whole text selected, so the user can type a
            // correction straight over the refused value.
            EXPECT_EQ(dlg.focusWidget(), edit);
            EXPECT_EQ(edit->selectedText(), edit->text());
            dlg.reject();
        }
    });
    const int result = dlg.DoModal();
    if (*c.message == '\0') {
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dlg.GetInitialVolume(), c.accepted);
        EXPECT_TRUE(sink.messages.empty());
    } else {
        EXPECT_TRUE(refusedStayedOpen);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.GetInitialVolume(), 0.0) << "a refused value must not stick";
        // Comparing the whole list also proves that a refusal gives exactly one message, not a
        // repeated one.
        EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{c.message, "Quorvane"}}));
    }
}

TEST(InitialVolDlgMemoryTest, OpensWithTheLastAcceptedValueSelectedInItsField) {
    {
        // Each dialog lives in its own scope and is gone before the next is created, so the value
        // the last one shows must have been kept outside the objects.
        CInitialVolDlg first;
        WhenModal([&first](QWidget*) {
            auto* edit =
                qobject_cast<QLineEdit*>(first.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME));
            edit->setText(QStringLiteral("12.5"));
            qobject_cast<QPushButton*>(first.GetDlgItem(IDOK))->click();
        });
        ASSERT_EQ(first.DoModal(), IDOK);
    }
    {
        // Cancel keeps what was remembered.
        CInitialVolDlg cancelled;
        WhenModal([&cancelled](QWidget*) {
            auto* edit =
                qobject_cast<QLineEdit*>(cancelled.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME));
            edit->setText(QStringLiteral("99"));
            cancelled.reject();
        });
        ASSERT_EQ(cancelled.DoModal(), IDCANCEL);
    }
    CInitialVolDlg second;
    QString shown;
    QString selected;
    bool focused = false;
    // The third dialog is only looked at: its state is copied out while it is open, then it is
    // rejected, which leaves the remembered value alone.
    WhenModal([&](QWidget*) {
        auto* edit =
            qobject_cast<QLineEdit*>(second.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME));
        shown = edit->text();
        selected = edit->selectedText();
        focused = second.focusWidget() == edit;
        second.reject();
    });
    second.DoModal();
    EXPECT_EQ(shown, QStringLiteral("12.5"));
    EXPECT_EQ(selected, shown);
    EXPECT_TRUE(focused);
    EXPECT_EQ(AppSettings().value(QStringLiteral("Dialogs/InitialVolumeMl")).toDouble(), 12.5);
}

// The widgets Tab visits, in order, from first round to it again.
std::vector<QWidget*> TabOrderFrom(QWidget* first) {
    std::vector<QWidget*> order{first};
    // Qt's focus chain is a ring through all the widgets, so the walk ends on reaching its start
    // again. Labels and other widgets without the TabFocus bit are skipped. Only the policy is
    // tested, so disabled widgets are listed too, such as the Bind button while no port is
    // selected.
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0) {
            order.push_back(w);
        }
    }
    return order;
}

TEST(DialogTabOrderTest, FollowsTheVisualOrder) {
    CInitialVolDlg volume;
    EXPECT_EQ(TabOrderFrom(volume.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME)),
              (std::vector<QWidget*>{volume.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME),
                                     volume.GetDlgItem(IDOK), volume.GetDlgItem(IDCANCEL)}));
    CComportDlg port;
    EXPECT_EQ(
        TabOrderFrom(port.GetDlgItem(CComportDlg::IDC_PORT)),
        (std::vector<QWidget*>{
            port.GetDlgItem(CComportDlg::IDC_PORT), port.GetDlgItem(IDOK),
            port.GetDlgItem(IDCANCEL), port.GetDlgItem(CComportDlg::IDC_PORT_LIST),
            port.GetDlgItem(CComportDlg::IDC_BIND), port.GetDlgItem(CComportDlg::IDC_UNBIND)}));
}

// Opened from a main window with room beside it, the dialogs sit at its right, level with
// its top; with none (a window as wide as the screen), at the screen's bottom right, where
// they cover the least of it, and inside the screen.
TEST(DialogPlacementTest, BesideTheMainWindowElseCoveringTheLeast) {
    QWidget mainWindow;
    mainWindow.show();
    const QRect screen = mainWindow.screen()->availableGeometry();
    // Needed only by the add volume dialog, and declared outside the loops so that it outlives
    // every dialog given a reference to it.
    InstrumentWorker worker;
    for (const bool room : {true, false}) {
        // The first shape is a small window at the left edge with free space beside it. The second
        // takes the full width and leaves only a 40 pixel strip at the bottom.
        mainWindow.setGeometry(
            room ? QRect(screen.x(), screen.y() + 40, 200, 150)
                 : QRect(screen.x(), screen.y(), screen.width(), screen.height() - 40));
        QCoreApplication::processEvents();  // the window system's answer to the move
        for (const int which : {0, 1, 2}) {
            SCOPED_TRACE(which == 0 ? "initial volume" : which == 1 ? "port" : "Add volume");
            SCOPED_TRACE(room ? "room beside" : "no room");
            std::unique_ptr<ModalDialog> dialog;
            if (which == 1) {
                dialog = std::make_unique<CComportDlg>(&mainWindow);
            } else if (which == 2) {
                dialog = std::make_unique<CAddVolumeDlg>(worker, &mainWindow);
            } else {
                dialog = std::make_unique<CInitialVolDlg>(&mainWindow);
            }
            QRect placed;
            WhenModal([&](QWidget* modal) {
                // The position is taken while the dialog is on screen, frame included, because
                // that is the area the user sees covered.
                placed = modal->frameGeometry();
                static_cast<QDialog*>(modal)->reject();
            });
            dialog->DoModal();
            const QRect frame = mainWindow.frameGeometry();
            EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
            if (room) {
                // QRect's right() is the last column inside the rectangle, so the next free one is
                // one further: a frame starting at 0 and 200 wide has right() 199, and the dialog
                // starts at 200.
                EXPECT_EQ(placed.topLeft(), QPoint(frame.right() + 1, frame.top()));
            } else if (placed.height() > 40) {
                EXPECT_EQ(placed.bottomRight(), screen.bottomRight());
            }
        }
    }
}

constexpr char kRange[] = "Please enter a number between 0 and 10000.";
constexpr char kNumber[] = "Please enter a number.";

// Both limits belong to the range: 0 and 10000 pass, while -0.1 and 10000.5 get the range message.
// The whole text must be a number, so 12abc is refused rather than read as 12, and a decimal comma
// is refused too, though a leading space is allowed.
INSTANTIATE_TEST_SUITE_P(Texts, InitialVolDlgTest,
                         ::testing::Values(VolumeCase{"Zero", "0", 0.0, ""},
                                           VolumeCase{"Largest", "10000", 10000.0, ""},
                                           VolumeCase{"TrailingTextRefused", "12abc", 0.0, kNumber},
                                           VolumeCase{"DecimalCommaRefused", "1,5", 0.0, kNumber},
                                           VolumeCase{"Decimal", " 40.25", 40.25, ""},
                                           VolumeCase{"AboveRange", "10000.5", 0.0, kRange},
                                           VolumeCase{"BelowRange", "-0.1", 0.0, kRange},
                                           VolumeCase{"Letters", "abc", 0.0, kNumber},
                                           VolumeCase{"Empty", "", 0.0, kNumber}),
                         [](const ::testing::TestParamInfo<VolumeCase>& test) {
                             // The name becomes part of the test's name, so GoogleTest needs it to
                             // be unique within the suite and free of spaces and punctuation.
                             return test.param.name;
                         });

TEST(InitialVolDlgCancel, CancelKeepsTheVolume) {
    RecordingMessageSink sink;
    CInitialVolDlg dlg;
    WhenModal([&dlg](QWidget*) {
        // 25 would be a valid volume, so only Cancel can be the reason it is not taken over, and
        // no message may appear either.
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME))
            ->setText(QStringLiteral("25"));
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetInitialVolume(), 0.0);
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
