// The titration view offscreen, against the simulated instrument: its commands, their
// update rules, the refresh timer and a whole titration from Connect to Save data.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "chart/titration_chart.h"
#include "cli/commands.h"
#include "dosing/add_volume_dlg.h"
#include "instrument/box_protocol.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/drawing/painter_surface.h"
#include "platform/drawing/recording_surface.h"
#include "platform/widgets/command_ids.h"
#include "sim/simulated_instrument.h"
#include "tests/instrument/instrument_fixture.h"
#include "tests/support/widget_test_support.h"
#include "tests/workspace/view_fixture.h"
#include "titration/data_file.h"
#include "titration/data_file_reader.h"
#include "titration/store_events.h"

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // An event filter sees the widget's events before the widget does, so paints are counted
    // without subclassing the view. The counter is made after the window is first exposed,
    // otherwise the opening paint would be in the count.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false passes the event on to the widget. Returning true would swallow the paint,
    // and the view would never draw what the test is counting.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// A view whose refresh timer cannot be had, as when the system runs out of timers.
class NoTimerView : public CQuorvaneView {
public:
    using CQuorvaneView::CQuorvaneView;
    int attempts = 0;

protected:
    // A result of 0 stands for "no timer". The attempts are counted so that a test can tell a
    // retry from a failure that is remembered.
    int SetRefreshTimer() override {
        ++attempts;
        return 0;
    }
};

using QuorvaneViewTest = ViewFixture;

// Two conditions decide the commands independently: the connection chooses between Connect and the
// pair Disconnect and Add volume, while stored points add Save data and Clear data. Whole sets are
// compared, so a command that is wrongly enabled fails the test as surely as one that is missing.
TEST_F(QuorvaneViewTest, CommandsFollowConnectionAndStore) {
    const std::set<int> disconnectedEmpty{ID_CONTROL_CONNECT};
    const std::set<int> disconnectedWithPoints{ID_CONTROL_CONNECT, ID_CONTROL_SAVEDATA,
                                               ID_CONTROL_CLEARDATA};
    const std::set<int> connectedEmpty{ID_CONTROL_DISCONNECT, ID_CONTROL_ADDVOLUME};
    const std::set<int> connectedWithPoints{ID_CONTROL_DISCONNECT, ID_CONTROL_ADDVOLUME,
                                            ID_CONTROL_SAVEDATA, ID_CONTROL_CLEARDATA};

    EXPECT_EQ(EnabledCommands(), disconnectedEmpty);
    StoreFirstPoint(g_titrationData, 1.0, 2.0);
    EXPECT_EQ(EnabledCommands(), disconnectedWithPoints);
    Connect();
    EXPECT_EQ(EnabledCommands(), connectedWithPoints);
    questions.saveAnswer = Answer::kDiscard;  // the point was never saved
    view->OnClearData();                      // done on the worker, and waited for
    EXPECT_EQ(PublishedCount(g_titrationData), 0);
    EXPECT_EQ(EnabledCommands(), connectedEmpty);
    view->OnDisconnect();
    // The disconnect has to finish before the commands are compared, otherwise the check could see
    // the state in between.
    ASSERT_TRUE(WaitForCommand());
    EXPECT_EQ(EnabledCommands(), disconnectedEmpty);
}

TEST_F(QuorvaneViewTest, ConnectInitialisesTheBuretteBeforeSayingOk) {
    Connect();
    EXPECT_TRUE(view->IsConnected());
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_EQ(sink.messages[0], (RecordedMessage{"Ok.", "Quorvane"}));
    const std::vector<std::string> commands = sim->BuretteCommands();
    const std::vector<std::string> init{"REM ON\r\n", "AFI ON\r\n", "DIC\r\n", "F"};
    std::vector<std::string> sent;
    for (const std::string& command : commands) {
        // How many "I" commands are sent is not part of this check, so they are dropped and the
        // rest must match the start-up sequence exactly and in order.
        if (command != "I") {
            sent.push_back(command);
        }
    }
    EXPECT_EQ(sent, init);
}

TEST_F(QuorvaneViewTest, FailedConnectSaysSoAndStaysDisconnected) {
    struct Case {
        const char* name;
        std::function<void(QuorvaneViewTest&)> arrange;
        const char* reason;  // the second line's word for what went wrong
    };
    // A directory passes a test for existence but cannot be used as a port, which separates "busy"
    // from "missing". The lambda below copies the string, so it owns what it uses.
    const std::string folder = ::testing::TempDir();  // exists, but opens as no serial port
    const Case cases[] = {
        {"no device", [](QuorvaneViewTest&) { SetComPortDevice(0, "/nonexistent/quorvane"); },
         "missing"},
        {"device that cannot be opened",
         [folder](QuorvaneViewTest&) { SetComPortDevice(0, folder); }, "busy"},
        {"wrong greeting",
         [](QuorvaneViewTest& test) {
             SimOptions options;
             options.greeting = "XYZ1";
             test.StartSim(options);
         },
         "wrong answer"},
        {"short greeting",
         [](QuorvaneViewTest& test) {
             SimOptions options;
             options.greeting = "QVB";
             test.StartSim(options);
         },
         "wrong answer"},
        // Last: from here on every read that finds nothing gives up at once.
        {"silent box",
         [](QuorvaneViewTest& test) {
             SimOptions options;
             options.silentBox = true;
             test.StartSim(options);
             test.clock.SetImpatientWhen([] { return true; });
         },
         "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is shared by the cases. Without clearing it, the count of one message would
        // fail from the second case on.
        sink.messages.clear();
        c.arrange(*this);
        // Read after the arrangement, because the arrangement may change the device of port 0 and
        // the message must name the device actually tried.
        const std::string device = ComPortDevice(0);
        Connect();
        EXPECT_FALSE(view->IsConnected());
        ASSERT_EQ(sink.messages.size(), 1U);
        EXPECT_EQ(sink.messages[0].caption, "Quorvane");
        // The first line stays as it always was; the second names the device and the cause.
        const std::string& text = sink.messages[0].text;
        const std::string::size_type newline = text.find('\n');
        ASSERT_NE(newline, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, newline), "Communication error.");
        const std::string second = text.substr(newline + 1);
        EXPECT_EQ(second.find('\n'), std::string::npos) << text;
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // For the first case the line must begin "COM1 (/nonexistent/quorvane): missing"; whatever
        // follows the reason is left free.
        EXPECT_EQ(second.rfind("COM1 (" + device + "): " + c.reason, 0), 0U) << second;
        EXPECT_TRUE(view->IsCommandEnabled(ID_CONTROL_CONNECT));
        EXPECT_FALSE(view->IsCommandEnabled(ID_CONTROL_ADDVOLUME));
        // A failed attempt must give the port up again. This matters most for the wrong greetings,
        // where the port was opened before the answer was found to be wrong.
        EXPECT_FALSE(PortOpen());
    }
}

TEST_F(QuorvaneViewTest, CancelledDialogsChangeNothing) {
    g_nComPort = 2;
    // The press is arranged before the command, because the command itself opens the modal dialog
    // and the checks come straight after it returns.
    WhenModal([](QWidget* dialog) { PressButton(dialog, "Cancel"); });
    view->OnConnect();
    EXPECT_EQ(g_nComPort, 2);
    EXPECT_FALSE(view->IsConnected());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(sim->Traffic().empty());

    // Back to index 0, the port these tests give a device, so that Connect can succeed.
    g_nComPort = 0;
    Connect();
    sim->ClearTraffic();
    WhenModal([](QWidget* dialog) { PressButton(dialog, "Cancel"); });
    view->OnAddVolume();  // the initial volume is asked for; no Add-volume dialog follows
    EXPECT_FALSE(view->IsBusy());
    EXPECT_EQ(g_titrationData.count, 0);
    EXPECT_EQ(sim->AnalogReads(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    StoreFirstPoint(g_titrationData, 1.0, 2.0);
    // A cancelled save leaves no trace of its own, so this flag is what proves that the chooser
    // was reached at all. The empty name it returns stands for Cancel.
    bool asked = false;
    view->SetSaveFileChooser([&asked](QWidget*) {
        asked = true;
        return QString();
    });
    view->OnSaveData();
    EXPECT_TRUE(asked);
    EXPECT_EQ(sink.messages.size(), 1U);  // only the "Ok." of Connect
}

TEST_F(QuorvaneViewTest, PortDialogOffersTheLastPortChosen) {
    g_nComPort = 5;
    // Starts at -1, which no selected entry of a combo box can have, so 5 can come only from the
    // dialog.
    int offered = -1;
    WhenModal([&offered](QWidget* dialog) {
        offered = dialog->findChild<QComboBox*>()->currentIndex();
        PressButton(dialog, "Cancel");
    });
    view->OnConnect();
    EXPECT_EQ(offered, 5);
}

TEST_F(QuorvaneViewTest, RefreshTimerRepaintsOncePerChangeOfTheCount) {
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    PaintCounter counter(view.get());
    // Sends the timer event by hand so that the test does not depend on real time. Handling the
    // events afterwards matters: a repaint asked for with update() is only queued, and would
    // otherwise be counted in a later tick or not at all.
    auto tick = [this] {
        QTimerEvent event(1);
        QCoreApplication::sendEvent(view.get(), &event);
        QCoreApplication::processEvents();
    };

    tick();
    EXPECT_EQ(counter.paints, 0) << "an idle window is not repainted";
    StoreFirstPoint(g_titrationData, 0.0, 100.0);
    tick();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(g_titrationData.drawnCount, 1);
    // The count is still 1 and drawnCount is already 1, so this tick finds nothing new. The next
    // point makes them 2 and 1, and the tick after it paints again.
    tick();
    EXPECT_EQ(counter.paints, 1);
    AppendPoint(g_titrationData, 1.0, 90.0);
    tick();
    EXPECT_EQ(counter.paints, 2);
    ClearPoints(g_titrationData);  // one more repaint shows the empty store
    tick();
    EXPECT_EQ(counter.paints, 3);
    EXPECT_EQ(g_titrationData.drawnCount, 0);
}

TEST_F(QuorvaneViewTest, ChartLeavesTheTopBandAndShowsOnePoint) {
    StoreFirstPoint(g_titrationData, 10.0, 150.0);
    const QImage image = view->grab().toImage();
    const QRgb white = qRgb(255, 255, 255);
    // Every pixel of the band is checked, since even one label reaching into it would break the
    // margin. The point is stored first so that there is a chart that could overrun.
    for (int y = 0; y < CQuorvaneView::kChartTopMarginPx; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), white) << x << "," << y;
        }
    }
    int dark = 0;
    for (int y = CQuorvaneView::kChartTopMarginPx; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A grey value below 128 counts as dark. The limit of 100 pixels only has to show that
            // something was drawn, and does not depend on the exact shape of the fonts.
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 100) << "a frame, labels and the marker";
}

// The view shows exactly the picture that the shared set-up draws, which is also what
// `quorvane-cli plot` exports.
TEST_F(QuorvaneViewTest, ChartIsTheSharedTitrationChart) {
    StoreFirstPoint(g_titrationData, 10.0, 150.0);
    // Gives 40 points with the first one, the last at a potential of 150 + 8 * 39 = 462, so axes,
    // scaling and a long curve all take part in the comparison.
    for (int i = 1; i < 40; ++i) {
        AppendPoint(g_titrationData, 0.25, 150.0 + 8.0 * i);
    }
    // Images of different formats compare as unequal even when they look the same, so both sides
    // are brought to the same one.
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pixels of a new QImage are undefined. Equality therefore also requires the shared set-up
    // to paint the whole background, not just the curve.
    QImage expected(shown.size(), QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is compared; an image should not be
        // read while a painter is still active on it.
        QPainter painter(&expected);
        PainterSurface surface(&painter);
        // The full area of the view is passed, without taking off the top margin, so the blank
        // band must come from the shared set-up itself.
        ASSERT_EQ(DrawTitrationChart(&surface, {0, 0, shown.width(), shown.height()},
                                     g_titrationData.count, g_titrationData.volume,
                                     g_titrationData.potential),
                  1);
    }
    EXPECT_TRUE(shown == expected) << "the view's chart differs from the shared chart";
}

// The view's drawing recorded.
class DrawnView : public CQuorvaneView {
public:
    using CQuorvaneView::CQuorvaneView;
    using CQuorvaneView::OnDraw;
};

constexpr char kEmptyHint[] = "Control > Connect, then Add volume (+) to start a titration.";

TEST_F(QuorvaneViewTest, EmptyStoreSaysWhatToDoFirstInOneCentredLine) {
    // A separate view with a fixed size, drawn on a recording surface with fixed text metrics,
    // makes the position computable whatever fonts the platform has.
    DrawnView drawn(worker);
    drawn.resize(640, 480);
    RecordingSurface surface;
    drawn.OnDraw(&surface);
    const auto texts = surface.CallsOf(RecordingSurface::Op::kTextOut);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, kEmptyHint);
    // The hint has 60 characters, so at a character width of w the line starts at (640 - 60w) / 2,
    // that is 320 - 30w.
    const int widthPx =
        static_cast<int>(std::string(kEmptyHint).size()) * RecordingSurface::kDefaultCharWidth;
    EXPECT_EQ(texts[0].x1, (640 - widthPx) / 2);
    EXPECT_EQ(texts[0].y1, (480 - RecordingSurface::kDefaultLineHeight) / 2);

    // Away from the line the background is all there is.
    const QImage image = view->grab().toImage();
    // Sampling every seventh pixel in both directions keeps the scan short. Rows less than 30
    // pixels from the middle are skipped, as the hint may be there in a real font of unknown
    // height.
    for (int y = 0; y < image.height(); y += 7) {
        if (std::abs(y - image.height() / 2) < 30) {
            continue;
        }
        for (int x = 0; x < image.width(); x += 7) {
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
        }
    }
}

TEST_F(QuorvaneViewTest, TheHintGoesWithTheFirstPoint) {
    // Asserted, because with an empty store the hint would rightly be drawn and the loop below
    // would fail for the wrong reason.
    ASSERT_TRUE(StoreFirstPoint(g_titrationData, 5.0, 100.0));
    DrawnView drawn(worker);
    drawn.resize(640, 480);
    RecordingSurface surface;
    drawn.OnDraw(&surface);
    for (const auto& call : surface.calls()) {
        EXPECT_NE(call.text, kEmptyHint);
    }
}

TEST_F(QuorvaneViewTest, MissingRefreshTimerIsReportedAndTriedAgain) {
    NoTimerView noTimer(worker);
    noTimer.resize(200, 150);
    // Each grab makes the view paint without showing it, and each paint without a timer tries to
    // get one. Two grabs thus give two attempts and two equal messages, so a failure is neither
    // remembered nor silenced.
    noTimer.grab();
    noTimer.grab();
    EXPECT_EQ(noTimer.attempts, 2);
    const RecordedMessage expected{"Not enough timers available for this window.",
                                   "Quorvane Application"};
    EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{expected, expected}));
}

TEST_F(QuorvaneViewTest, WholeTitrationFromConnectToSave) {
    sim->SetScriptedPotentials({250.0, 240.0, 180.0, 60.0, -40.0});
    Connect();

    // Add volume on an empty store: the initial volume first, then the dosing dialog.
    bool dosed = false;
    // The handlers are nested because the dialogs come one after the other: the one for the dosing
    // dialog must be in place before OK is pressed in the first.
    WhenModal([&dosed](QWidget* initial) {
        SetField(initial, 1014, "10");
        WhenModal([&dosed](QWidget* dosing) {
            SetField(dosing, CAddVolumeDlg::IDC_DOSE_VOLUME, "0.5");
            SetField(dosing, CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
            // Three repeats of 0.5 on an initial volume of 10 give 10.5, 11.0 and 11.5, so the
            // store ends with four points.
            SetField(dosing, CAddVolumeDlg::IDC_REPEAT, "3");
            auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
            // A programmatic click() does not move the focus the way a mouse click does, so it is
            // moved by hand, taking it off the field last edited.
            dlg->GetDlgItem(CAddVolumeDlg::IDC_START)->setFocus();
            static_cast<QPushButton*>(dlg->GetDlgItem(CAddVolumeDlg::IDC_START))->click();
            // The run goes on after the click returns. Exit is pressed only once it has ended, so
            // the dialog is not closed in the middle of a dose.
            EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kWaitMs));
            PressButton(dosing, "Exit");
            dosed = true;
        });
        PressButton(initial, "OK");
    });
    view->OnAddVolume();
    // The first point is read on the worker; the dosing dialog opens once it is stored.
    ASSERT_TRUE(QTest::qWaitFor([&dosed] { return dosed; }, kWaitMs));

    ASSERT_EQ(g_titrationData.count, 4);
    const double volumes[] = {10.0, 10.5, 11.0, 11.5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(g_titrationData.volume[i], volumes[i]) << i;
    }
    EXPECT_NEAR(g_titrationData.potential[0], 250.0, 0.1) << "read when the volume was given";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run1"));
    view->SetSaveFileChooser([path](QWidget*) { return path; });
    view->OnSaveData();
    // Opened without the Text flag, so line ends are not converted and the comparison covers the
    // exact bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), FormatDataFile(g_titrationData, g_titrationData.count));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".dat"))) << "no extension is added";

    // Clear data, then Add volume asks for the initial volume again.
    view->OnClearData();
    ASSERT_TRUE(WaitForCommand());
    bool askedAgain = false;
    WhenModal([&askedAgain](QWidget* dialog) {
        // The title is taken inside the handler, while the dialog still exists. The flag stays
        // false both when no dialog opens and when a different one does.
        askedAgain = dialog->windowTitle() == QLatin1String("Initial volume definition");
        PressButton(dialog, "Cancel");
    });
    view->OnAddVolume();
    EXPECT_TRUE(askedAgain);

    sim->ClearTraffic();
    view->OnDisconnect();
    ASSERT_TRUE(WaitForCommand());
    EXPECT_FALSE(view->IsConnected());
    EXPECT_FALSE(PortOpen());
    const std::vector<std::string> commands = sim->BuretteCommands();
    ASSERT_GE(commands.size(), 2U);
    EXPECT_EQ(commands.back(), "REM OFF\r\n");
    // The points were saved before Clear data, so there was nothing to lose and nothing to ask
    // about.
    EXPECT_TRUE(questions.asked.empty());
}

TEST_F(QuorvaneViewTest, ClosingWhileConnectedShutsTheBuretteDown) {
    Connect();
    sim->ClearTraffic();
    // Marks where the shutdown begins: the command at this index is the first one sent by
    // destroying the view. The size check below keeps that index in range.
    const size_t before = sim->BuretteCommands().size();
    // The commands are read right after this line with no waiting, so the destructor must have
    // finished the shutdown, port included, by the time it returns.
    view.reset();
    const std::vector<std::string> commands = sim->BuretteCommands();
    ASSERT_GT(commands.size(), before);
    EXPECT_EQ(commands[before], "DOS\r\n");
    EXPECT_EQ(commands.back(), "REM OFF\r\n");
    EXPECT_FALSE(PortOpen());
}

TEST_F(QuorvaneViewTest, FailedSaveIsReportedWithItsPath) {
    StoreFirstPoint(g_titrationData, 2.5, 153.2);
    QTemporaryDir dir;
    // The folders do not exist in the fresh temporary directory, so the file cannot be created.
    // The message must carry the path as chosen, not merely the file name.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/run.dat"));
    view->SetSaveFileChooser([missing](QWidget*) { return missing; });
    view->OnSaveData();
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_NE(sink.messages[0].text.find("no/such/folder/run.dat"), std::string::npos);
}

TEST_F(QuorvaneViewTest, ExportChartWritesWhatPlotWritesAtTheViewsSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray data = "0.000 -120.000\r\n1.000 -80.500\r\n2.000 10.250\r\n3.000 160.000\r\n";
    const QString dataPath = dir.filePath(QStringLiteral("run.dat"));
    {
        // The inner block closes the file, which flushes it, before the reader opens it by name.
        QFile file(dataPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    DataPoints points;
    std::string error;
    ASSERT_TRUE(ReadDataFile(QFile::encodeName(dataPath).toStdString(), &points, &error)) << error;
    ASSERT_TRUE(view->LoadPoints(points));
    EXPECT_EQ(PublishedCount(g_titrationData), 4);
    // Points that came from a file are already on disk, so loading them must not leave the store
    // marked as unsaved.
    EXPECT_FALSE(HasUnsavedPoints(g_titrationData));

    // The extension is in capitals on purpose: the format must be recognised whatever the case.
    const QString exported = dir.filePath(QStringLiteral("view.PNG"));
    QString message;
    ASSERT_TRUE(view->ExportChart(exported, &message)) << message.toStdString();
    const std::string plotted =
        QFile::encodeName(dir.filePath(QStringLiteral("plot.png"))).toStdString();
    // The plot is given the view's current width and height. At any other size the two files could
    // not be identical byte for byte.
    ASSERT_EQ(
        RunPlotCommand({QFile::encodeName(dataPath).toStdString(), "--out", plotted, "--size",
                        std::to_string(view->width()) + "x" + std::to_string(view->height())}),
        0);
    QFile a(exported);
    QFile b(QString::fromStdString(plotted));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray exportedBytes = a.readAll();
    // Equality alone would also hold for two empty or equally wrong files; the signature shows
    // that a PNG was really written.
    EXPECT_TRUE(exportedBytes.startsWith("\x89PNG"));
    EXPECT_TRUE(exportedBytes == b.readAll()) << "the exported chart differs from plot's";

    // Neither PNG nor SVG: refused, naming the file, and nothing is written.
    const QString other = dir.filePath(QStringLiteral("chart.bmp"));
    EXPECT_FALSE(view->ExportChart(other, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("chart.bmp")));
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(QuorvaneViewTest, LoadWhileConnectedGoesThroughTheWorker) {
    Connect();
    ASSERT_TRUE(view->IsConnected());
    DataPoints points;
    points.volume = {1.0, 2.0, 3.5};
    points.potential = {10.0, 20.0, 35.0};
    ASSERT_TRUE(view->LoadPoints(points));
    // Checked without waiting, so LoadPoints must return only when the store is filled, even
    // though the worker does the filling. The view must be idle again by then too.
    ASSERT_EQ(PublishedCount(g_titrationData), 3);
    // Volumes are stored as given in the file, 3.5 for the third point, and not added up as if
    // they were doses.
    EXPECT_EQ(g_titrationData.volume[2], 3.5);
    EXPECT_EQ(g_titrationData.potential[2], 35.0);
    EXPECT_FALSE(HasUnsavedPoints(g_titrationData));
    EXPECT_TRUE(view->IsConnected());
    EXPECT_FALSE(view->IsBusy());
}

// Add volume on the points of a data file asks whether to continue that titration or start a
// new one, does what was answered and says so; Cancel changes nothing.
struct LoadedAnswerCase {
    const char* name;
    Answer answer;
    const char* opened;  // the dialog that follows, or "" for none
    // Loading gives 3 points. Continue and Cancel keep them; Start new clears them, and since the
    // dialog for the initial volume is then rejected, 0 remain.
    int pointsAfter;
    // The text sent through commandNote, or "" when no note may be sent.
    const char* note;
};

class LoadedPointsAddVolumeTest : public ViewFixture,
                                  public ::testing::WithParamInterface<LoadedAnswerCase> {};

TEST_P(LoadedPointsAddVolumeTest, AsksWhetherToContinueThatTitration) {
    const LoadedAnswerCase& c = GetParam();
    DataPoints points;
    points.volume = {0.0, 1.0, 2.0};
    points.potential = {100.0, 120.0, 180.0};
    ASSERT_TRUE(view->LoadPoints(points));
    // A full path is set, but the question and the notes are expected to show only its last part,
    // run1.dat.
    view->SetDataFileName(QStringLiteral("/data/run1.dat"));
    QStringList notes;
    bool newTitration = false;
    QObject::connect(view.get(), &CQuorvaneView::commandNote,
                     [&notes](const QString& text) { notes.append(text); });
    QObject::connect(view.get(), &CQuorvaneView::newTitrationStarted,
                     [&newTitration] { newTitration = true; });
    // Receives the questions asked from here on and gives the case's answer to each, in place of
    // the fixture's own objects.
    RecordingMessageSink answers;
    answers.answer = c.answer;
    QString opened;
    // For Cancel no handler is set and the title stays empty, which is what the comparison with ""
    // below relies on.
    if (*c.opened != '\0') {
        WhenModal([&opened](QWidget* dialog) {
            opened = dialog->windowTitle();
            // Rejecting the dialog ends the command without dosing, so the count checked
            // afterwards comes from the answer alone.
            static_cast<QDialog*>(dialog)->reject();
        });
    }
    view->OnAddVolume();
    ASSERT_EQ(answers.questions.size(), 1U);
    EXPECT_EQ(answers.questions[0].text,
              "The 3 points were read from run1.dat. Continue that titration, or start a new "
              "one?");
    EXPECT_EQ(opened, QString::fromLatin1(c.opened));
    EXPECT_EQ(PublishedCount(g_titrationData), c.pointsAfter);
    EXPECT_EQ(newTitration, c.answer == Answer::kStartNew);
    EXPECT_EQ(notes, *c.note != '\0' ? QStringList{QString::fromLatin1(c.note)} : QStringList{});
    EXPECT_TRUE(answers.messages.empty());

    if (c.answer == Answer::kContinue) {
        // Asked once: the titration it continues is this session's now.
        WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        view->OnAddVolume();
        EXPECT_EQ(answers.questions.size(), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoadedPointsAddVolumeTest,
    ::testing::Values(LoadedAnswerCase{"Continue", Answer::kContinue, "Adding volume", 3,
                                       "Continuing the titration of run1.dat"},
                      LoadedAnswerCase{"StartNew", Answer::kStartNew, "Initial volume definition",
                                       0, "New titration; run1.dat keeps the points it has"},
                      LoadedAnswerCase{"Cancel", Answer::kCancel, "", 3, ""}),
    [](const ::testing::TestParamInfo<LoadedAnswerCase>& test) { return test.param.name; });

// Points recorded in this session, saved or not, go on without a question.
TEST_F(QuorvaneViewTest, AddVolumeOnThisSessionsPointsAsksNothing) {
    StoreFirstPoint(g_titrationData, 10.0, 100.0);
    AppendPoint(g_titrationData, 1.0, 110.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.dat"));
    view->SetSaveFileChooser([path](QWidget*) { return path; });
    // Saving gives these points a file as well, yet they must not be taken for points read from
    // one: what counts is where they were recorded.
    view->OnSaveData();
    RecordingMessageSink answers;  // a question fails the test
    QString opened;
    WhenModal([&opened](QWidget* dialog) {
        opened = dialog->windowTitle();
        static_cast<QDialog*>(dialog)->reject();
    });
    view->OnAddVolume();
    EXPECT_EQ(opened, QStringLiteral("Adding volume"));
    EXPECT_TRUE(answers.questions.empty());
}

// A file too big for the store is refused before anything is cleared.
TEST_F(QuorvaneViewTest, LoadRefusesPointsThatDoNotFitAndKeepsTheOldOnes) {
    DataPoints small;
    small.volume = {1.0, 2.0};
    small.potential = {10.0, 20.0};
    ASSERT_TRUE(view->LoadPoints(small));
    DataPoints big;
    // One more than the store can hold, the smallest size that must be refused. Both columns get
    // the same length so that nothing but the size is wrong.
    big.volume.assign(MAX_POINTS + 1, 1.0);
    big.potential.assign(MAX_POINTS + 1, 2.0);
    EXPECT_FALSE(view->LoadPoints(big));
    ASSERT_EQ(PublishedCount(g_titrationData), 2);
    EXPECT_EQ(g_titrationData.volume[1], 2.0);
    EXPECT_EQ(g_titrationData.potential[1], 20.0);
}

// Answers Save / Discard / Cancel with Discard, doing something first.
class DiscardAfter : public ScriptedQuestions {
public:
    explicit DiscardAfter(std::function<void()> first) : m_first(std::move(first)) {
        saveAnswer = Answer::kDiscard;
    }
    Answer Ask(const std::string& text, QuestionButtons buttons,
               const std::string& caption) override {
        // Runs while the question is still open, so its effect falls after the command decided to
        // ask and before it acts on the answer.
        m_first();
        return ScriptedQuestions::Ask(text, buttons, caption);
    }

private:
    std::function<void()> m_first;
};

// The commands that ask before they clear.
struct DiscardCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything; each
    // gets the view as its argument.
    void (*command)(CQuorvaneView& view);
};

class DiscardWhileTheWorkerRecordsTest : public ViewFixture,
                                         public ::testing::WithParamInterface<DiscardCase> {};

// The worker is about to record a point when Discard is answered: the clear goes behind it,
// so the point is stored, not refused for want of a first point, and then cleared with the
// rest.
TEST_P(DiscardWhileTheWorkerRecordsTest, ClearsOnlyAfterThePointIsIn) {
    StoreFirstPoint(g_titrationData, 10.0, 100.0);
    AppendPoint(g_titrationData, 1.0, 110.0);
    HeldWorker held(worker);
    // Stays empty if the task never runs, and an empty optional equals no result, so a lost point
    // fails the check just as a refused one does.
    std::optional<AppendResult> recorded;
    worker.Post([&recorded] { recorded = AppendPoint(g_titrationData, 1.0, 120.0); });
    // Without this the worker might not have stopped yet, and the question could be asked before
    // the intended order is set up.
    held.WaitUntilHeld();
    // The order is now fixed: the worker is held with the third point queued, the question
    // releases it, and the clear is requested after the answer. The store goes from 2 points to 3
    // and then to 0.
    DiscardAfter answer([&held] { held.Release(); });

    GetParam().command(*view);
    ASSERT_TRUE(WaitForCommand());
    // The worker writes the result through a reference, so it may be read only once the worker is
    // idle.
    worker.WaitForIdle();
    ASSERT_EQ(answer.asked.size(), 1U);
    EXPECT_EQ(recorded, AppendResult::kAppended);
    EXPECT_EQ(PublishedCount(g_titrationData), 0);
    EXPECT_TRUE(sink.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DiscardWhileTheWorkerRecordsTest,
    ::testing::Values(DiscardCase{"ClearData", [](CQuorvaneView& view) { view.OnClearData(); }},
                      DiscardCase{"New", [](CQuorvaneView& view) { view.NewPoints(); }},
                      DiscardCase{"Close",
                                  [](CQuorvaneView& view) { EXPECT_TRUE(view.QueryClose()); }}),
    [](const ::testing::TestParamInfo<DiscardCase>& test) { return test.param.name; });

// While the first point is read, nothing may replace the store.
TEST_F(QuorvaneViewTest, NothingReplacesThePointsWhileTheFirstPointIsRead) {
    Connect();
    // Holding the worker keeps the first point pending for as long as the test needs, so the
    // checks below do not race against the reading.
    HeldWorker held(worker);
    WhenModal([](QWidget* initial) {
        SetField(initial, 1014, "10");
        PressButton(initial, "OK");
    });
    view->OnAddVolume();
    ASSERT_TRUE(view->IsBusy());
    EXPECT_FALSE(view->CanReplacePoints());
    EXPECT_FALSE(view->NewPoints());
    DataPoints points;
    points.volume = {1.0};
    points.potential = {2.0};
    EXPECT_FALSE(view->LoadPoints(points));
    // The refusal comes before any question: asking to save or discard would be pointless when
    // neither answer could be carried out.
    EXPECT_TRUE(questions.asked.empty());

    bool opened = false;
    // Set before the worker is released, because the dosing dialog opens as soon as the first
    // point is stored.
    WhenModal([&opened](QWidget* dosing) {
        opened = true;
        static_cast<QDialog*>(dosing)->reject();
    });
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&opened] { return opened; }, kWaitMs));
    // The flag is set from inside the dialog, while Add volume is still under way, so the end of
    // the command has to be waited for separately.
    ASSERT_TRUE(WaitForCommand());
    ASSERT_EQ(PublishedCount(g_titrationData), 1);
    EXPECT_EQ(g_titrationData.volume[0], 10.0) << "the point read, not the file's";
    EXPECT_TRUE(view->CanReplacePoints());
}

}  // namespace
