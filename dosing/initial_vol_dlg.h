#pragma once

#include "platform/widgets/modal_dialog.h"

class QLineEdit;

// "Initial volume definition": the volume already in the vessel before the first dose, in
// ml, within kInitialVolumeLimitMl. Opens with the value last accepted.
class CInitialVolDlg : public ModalDialog {
    Q_OBJECT

public:
    static constexpr int IDC_INITIAL_VOLUME = 1014;

    explicit CInitialVolDlg(QWidget* parent = nullptr);

    double GetInitialVolume() const { return m_dInitialVolume; }

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;
    // Remembers the accepted value for the next time.
    void OnOK() override;

private:
    double m_dInitialVolume = 0.0;  // ml
    QLineEdit* m_volume;
};
