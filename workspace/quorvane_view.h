#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "dosing/dosing_setup.h"
#include "platform/widgets/command_target.h"

#include "chart/titration_chart.h"
#include "platform/drawing/drawing_surface.h"

// The main window's client area: draws the titration curve from the data store, keeps it
// current while a dosing run adds points, owns the connection state and carries the
// commands of the Control menu.
class CQuorvaneView : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    explicit CQuorvaneView(QWidget* parent = nullptr);
    // Shuts the burette down and closes the port when still connected.
    ~CQuorvaneView() override;

    bool IsCommandEnabled(int id) const override;
    void OnCommand(int id) override;
    bool CanClose() override { return SaveModified(); }

    // Asks before points that are not saved would be lost; true when they may go (saved,
    // discarded, or there were none).
    bool SaveModified();

    void OnAddVolume();
    void OnConnect();
    void OnDisconnect();
    void OnClearData();
    void OnSaveData();

    bool OnUpdateConnect() const;
    bool OnUpdateDisconnect() const;
    bool OnUpdateAddVolume() const;
    bool OnUpdateSaveData() const;
    bool OnUpdateClearData() const;

    // Demonstrations shorten the dosing dialog's timer period; the cycle still counts
    // five seconds a tick.
    void SetDosingTickPeriodMs(int periodMs) { m_nDosingTickPeriodMs = periodMs; }

    // Asks the user for the path of Save data; an empty result cancels. Tests replace it.
    using SaveFileChooser = std::function<QString(QWidget* parent)>;
    void SetSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    bool IsConnected() const { return m_bConnected != 0; }

    static constexpr int kRefreshPeriodMs = 1000;
    // The chart leaves this band at the top of the client area free.
    static constexpr int kChartTopMarginPx = kTitrationChartTopMarginPx;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Names the point under the mouse in a tooltip.
    void mouseMoveEvent(QMouseEvent* event) override;

    void OnDraw(DrawingSurface* pDC);
    Rect GetClientRect() const;
    // The refresh timer's id, 0 when no timer could be had; tests make it fail.
    virtual int SetRefreshTimer();

private:
    struct ViewCommand {
        int id;
        void (CQuorvaneView::*handler)();
        bool (CQuorvaneView::*enabled)() const;
    };
    static const ViewCommand* FindViewCommand(int id);

    int m_bTimerStarted = 0;
    int m_bConnected = 0;
    int m_nDosingTickPeriodMs = kDosingTickMs;
    SaveFileChooser m_chooseSaveFile;
    QImage m_canvas;  // kept between paints so a repaint allocates nothing
    // Where the last paint put the points, and how many it drew (0: no chart).
    ChartMapping m_chartMapping;
    int m_nChartPoints = 0;
};
