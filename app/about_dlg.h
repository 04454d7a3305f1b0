#pragma once

#include "platform/widgets/modal_dialog.h"

// "About Quorvane": the application icon, "Quorvane Version" with the full version, and OK.
class CAboutDlg : public ModalDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    void DoDataExchange(DataExchange& dx) override;
};
