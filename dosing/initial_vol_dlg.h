#pragma once

#include "platform/widgets/modal_dialog.h"

class QLineEdit;

// "Initial volume definition": the volume already in the vessel before the first dose, in
// ml, within kInitialVolumeLimitMl.
class CInitialVolDlg : public ModalDialog {
    Q_OBJECT

public:
    static constexpr int IDC_INITIAL_VOLUME = 1014;

    explicit CInitialVolDlg(QWidget* parent = nullptr);

    double GetInitialVolume() const { return m_dInitialVolume; }

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    double m_dInitialVolume = 0.0;  // ml
    QLineEdit* m_volume;
};
