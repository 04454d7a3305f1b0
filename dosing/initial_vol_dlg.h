#pragma once

#include "platform/widgets/modal_dialog.h"

class QLineEdit;

// "Initial volume definition": the volume already in the vessel before the first dose, in
// ml, 0 to 10000.
class CInitialVolDlg : public ModalDialog {
    Q_OBJECT

public:
    static constexpr int IDC_INITIAL_VOLUME = 1014;
    static constexpr double kMinVolumeMl = 0.0;
    static constexpr double kMaxVolumeMl = 10000.0;

    explicit CInitialVolDlg(QWidget* parent = nullptr);

    double GetInitialVolume() const { return m_dInitialVolume; }

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    double m_dInitialVolume = 0.0;  // ml
    QLineEdit* m_volume;
};
