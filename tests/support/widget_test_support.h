#pragma once

// Shared by the widget tests: one QApplication for the test program, the recording message
// sink (tests/support/recording_sink.h), a way to act on a modal dialog while its loop runs,
// and a way to keep the instrument worker busy.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "instrument/instrument_worker.h"
#include "platform/message_box.h"
#include "tests/support/recording_sink.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "widget_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Runs action on the next modal widget to appear (a dialog in its DoModal), from inside
// its event loop. Gives up (and the test fails) after kModalWaitMs.
inline void WhenModal(std::function<void(QWidget*)> action) {
    constexpr int kModalWaitMs = 10000;
    constexpr int kPollMs = 5;
    auto* poll = new QTimer;
    poll->setInterval(kPollMs);
    QElapsedTimer started;
    started.start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && started.elapsed() < kModalWaitMs) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (modal) {
            action(modal);
        } else {
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    poll->start();
}

// A dialog laid out from its template: every text shows whole, no two controls overlap
// (group boxes frame others and are left out) and everything lies inside the dialog.
inline void ExpectTidyLayout(const QWidget& dialog) {
    std::vector<const QWidget*> controls;
    for (const QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || qobject_cast<const QGroupBox*>(child)) {
            continue;
        }
        controls.push_back(child);
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->metaObject()->className();
        if (const auto* label = qobject_cast<const QLabel*>(child);
            label && label->pixmap().isNull()) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->metaObject()->className() << " and "
                << controls[j]->metaObject()->className();
        }
    }
}

// Clicks the push button of a dialog that carries text; fails the test when there is none.
inline void PressButton(QWidget* dialog, const char* text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String(text)) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text;
}

// Holds the instrument worker in a job of its own until released (at the latest when this
// goes), so that whatever is posted after it waits: the window finds the worker busy.
class HeldWorker {
public:
    explicit HeldWorker(InstrumentWorker& worker) : m_state(std::make_shared<State>()) {
        worker.Post([state = m_state] {
            state->started.set_value();
            state->released.wait();
        });
    }
    ~HeldWorker() { Release(); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    // Returns once the worker has reached the job: everything posted before it has run.
    void WaitUntilHeld() const { m_state->reached.wait(); }
    // From the thread that made it.
    void Release() {
        if (!m_bReleased) {
            m_bReleased = true;
            m_state->release.set_value();
        }
    }

private:
    struct State {
        std::promise<void> started;
        std::shared_future<void> reached = started.get_future().share();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    std::shared_ptr<State> m_state;
    bool m_bReleased = false;
};
