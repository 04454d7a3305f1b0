/*
 * Gives each test a cleared point store, a running simulator mapped to port index 0 and a new
 * view. A test calls the view's handlers on its own thread while port work runs on the worker, so
 * it waits until the view is no longer busy before checking results. The store and the port are
 * globals that outlast a test, so setup and teardown both clear the points.
 */
#pragma once

// The titration view offscreen, with its own instrument worker and the simulated instrument
// behind COM1. Commands that wait for the worker are followed by WaitForCommand.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/widgets/command_ids.h"
#include "platform/widgets/modal_dialog.h"
#include "sim/simulated_instrument.h"
#include "tests/support/run_test_clock.h"
#include "tests/support/widget_test_support.h"
#include "tests/support/worker_test_support.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

// An upper bound, not a delay: the wait ends as soon as its condition holds, so the full 20 s pass
// only when a command hangs.
inline constexpr int kWaitMs = 20000;
inline constexpr int kShortTickMs = 20;

inline constexpr int kControlCommands[] = {ID_CONTROL_CONNECT, ID_CONTROL_DISCONNECT,
                                           ID_CONTROL_ADDVOLUME, ID_CONTROL_SAVEDATA,
                                           ID_CONTROL_CLEARDATA};

// The cast is unchecked, so dialog must be a ModalDialog. A missing edit returns from this
// function only; the caller carries on.
inline void SetField(QWidget* dialog, int id, const char* text) {
    auto* edit = qobject_cast<QLineEdit*>(static_cast<ModalDialog*>(dialog)->GetDlgItem(id));
    ASSERT_NE(edit, nullptr) << "no edit " << id;
    edit->setText(QString::fromLatin1(text));
}

class ViewFixture : public ::testing::Test {
public:
    void SetUp() override {
        ClearPoints(g_titrationData);
        NoteRedraw(g_titrationData);
        g_nComPort = 0;
        SimOptions options;
        options.doseRateMlPerSecond = 0.0;
        options.scriptedPotentialsMv = {120.0};
        StartSim(options);
        view = std::make_unique<CQuorvaneView>(worker);
        view->resize(640, 480);
        view->SetDosingTickPeriodMs(kShortTickMs);
    }

    void TearDown() override {
        view.reset();  // shuts down and closes through the worker, and waits for it
        // Goes after the view, so the port still has its other end while the view closes it.
        sim.reset();
        SetComPortDevice(0, "");
        ClearPoints(g_titrationData);
    }

    void StartSim(SimOptions options) {
        sim = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        SetComPortDevice(0, sim->DevicePath());
    }

    // Waits until no command waits for the worker any more.
    bool WaitForCommand() {
        return QTest::qWaitFor([this] { return !view->IsBusy(); }, kWaitMs);
    }

    // Connect through the port dialog, accepting the port it offers.
    void Connect() {
        // Registered before OnConnect, since the dialog opens within that call.
        WhenModal([](QWidget* dialog) { PressButton(dialog, "OK"); });
        view->OnConnect();
        ASSERT_TRUE(WaitForCommand());
    }

    bool PortOpen() {
        return OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; });
    }

    // Asks only about the ids in kControlCommands, so an expected set must name no others.
    std::set<int> EnabledCommands() const {
        std::set<int> enabled;
        for (int id : kControlCommands) {
            if (view->IsCommandEnabled(id)) {
                enabled.insert(id);
            }
        }
        return enabled;
    }

    RunTestClock clock;
    RecordingMessageSink sink;
    ScriptedQuestions questions;
    std::unique_ptr<SimulatedInstrument> sim;
    InstrumentWorker worker;
    // Built with worker, so declared after it and destroyed before it.
    std::unique_ptr<CQuorvaneView> view;
};
