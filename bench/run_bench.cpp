// The longest the window's event loop stands still while the titration view connects to the
// simulated instrument and one dose of three seconds runs (goal: at most 50 ms), beside its
// floor: the same loop with nothing to do. A 1 ms timer notes the largest gap between its
// turns. The argument is the number of points already in the store, which every repaint draws.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>

#include "dosing/add_volume_dlg.h"
#include "instrument/instrument_worker.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/widgets/modal_dialog.h"
#include "sim/simulated_instrument.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kDoseMl100 = 150;  // 1.5 ml at 0.5 ml/s: three seconds
constexpr int kDosingTickMs = 100;
constexpr int kIdleFloorMs = 1000;

// The largest gap between turns of a 1 ms timer, from construction.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_maxGapMs = std::max(m_maxGapMs, m_sinceTurn.restart()); });
        m_sinceTurn.start();
        m_timer.start();
    }
    qint64 MaxGapMs() const { return m_maxGapMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_maxGapMs = 0;
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Messages are counted, not shown: a message box would wait for a click.
class CountingSink : public MessageSink {
public:
    void Show(const std::string&, const std::string&) override { ++shown; }
    int shown = 0;
};

void TurnUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Acts on the next modal dialog from inside its loop.
void OnNextModal(std::function<void(ModalDialog*)> action) {
    auto* poll = new QTimer;
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, [poll, action = std::move(action)] {
        auto* dialog = qobject_cast<ModalDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start();
}

void Type(ModalDialog* dialog, int id, const QString& text) {
    qobject_cast<QLineEdit*>(dialog->GetDlgItem(id))->setText(text);
}

void Press(ModalDialog* dialog, int id) {
    qobject_cast<QPushButton*>(dialog->GetDlgItem(id))->click();
}

void BM_StallDuringConnectAndAThreeSecondDose(benchmark::State& state) {
    CountingSink sink;
    MessageSink* previousSink = SetMessageSink(&sink);
    qint64 worstMs = 0;
    for (auto _ : state) {
        SimOptions options;
        options.doseRateMlPerSecond = 0.5;
        options.scriptedPotentialsMv = {180.0};
        options.recordTraffic = false;
        SimulatedInstrument sim(options);
        std::string error;
        if (!sim.Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        SetComPortDevice(0, sim.DevicePath());
        ClearPoints(g_titrationData);
        const int stored = static_cast<int>(state.range(0));
        if (stored > 0) {
            StoreFirstPoint(g_titrationData, 0.0, 300.0);
            for (int i = 1; i < stored; ++i) {
                AppendPoint(g_titrationData, 0.001, 300.0 - 0.01 * i);
            }
        }
        InstrumentWorker worker;
        CQuorvaneView view(worker);
        view.resize(1280, 800);
        view.SetDosingTickPeriodMs(kDosingTickMs);
        view.show();

        StallMeter meter;
        OnNextModal([](ModalDialog* port) { Press(port, IDOK); });
        view.OnConnect();
        TurnUntil([&view] { return !view.IsBusy(); });

        bool dosed = false;
        const auto dose = [&dosed](ModalDialog* dosing) {
            Type(dosing, CAddVolumeDlg::IDC_DOSE_VOLUME, QString::number(kDoseMl100 / 100.0));
            Type(dosing, CAddVolumeDlg::IDC_MAX_SETTLE, QStringLiteral("0.1"));
            Press(dosing, CAddVolumeDlg::IDC_START);
            auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
            TurnUntil([dlg] { return !dlg->RunInProgress(); });
            Press(dosing, IDOK);
            dosed = true;
        };
        if (stored == 0) {
            OnNextModal([dose](ModalDialog* initial) {
                Type(initial, 1014, QStringLiteral("10"));
                OnNextModal(dose);
                Press(initial, IDOK);
            });
        } else {
            OnNextModal(dose);
        }
        view.OnAddVolume();
        TurnUntil([&dosed] { return dosed; });
        // Until the curve on screen shows the dose's point: one repaint of the whole store.
        PaintCounter painted(&view);
        TurnUntil([&painted] {
            return painted.paints > 0 &&
                   g_titrationData.drawnCount == PublishedCount(g_titrationData);
        });
        worstMs = std::max(worstMs, meter.MaxGapMs());
        state.counters["points"] = g_titrationData.count;
    }
    state.counters["max_gap_ms"] = static_cast<double>(worstMs);
    state.counters["goal_ms"] = 50;
    SetComPortDevice(0, "");
    ClearPoints(g_titrationData);
    SetMessageSink(previousSink);
}
BENCHMARK(BM_StallDuringConnectAndAThreeSecondDose)
    ->Arg(0)
    ->Arg(MAX_POINTS - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_StallFloor_IdleLoop(benchmark::State& state) {
    qint64 worstMs = 0;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer idle;
        idle.start();
        TurnUntil([&idle] { return idle.elapsed() >= kIdleFloorMs; });
        worstMs = std::max(worstMs, meter.MaxGapMs());
    }
    state.counters["max_gap_ms"] = static_cast<double>(worstMs);
}
BENCHMARK(BM_StallFloor_IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
