#pragma once

#include <QDialog>
#include <map>

class DataExchange;

// Results of DoModal.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A modal dialog with data exchange: DoModal writes the members into the controls and runs
// the dialog; OK reads them back through DoDataExchange and closes only when every field
// is valid; Cancel, Escape and the close box close without reading.
class ModalDialog : public QDialog {
    Q_OBJECT

public:
    explicit ModalDialog(QWidget* parent = nullptr);

    // IDOK after OK, IDCANCEL after Cancel, Escape or the close box.
    int DoModal();

    // true: read and validate every field into the members (false at the first invalid
    // one, whose message has been shown); false: write every member into its control.
    bool UpdateData(bool bSaveAndValidate = true);

    // The control with the template id given, or nullptr.
    QWidget* GetDlgItem(int id) const;

protected:
    virtual void DoDataExchange(DataExchange& dx) = 0;
    // Fills the controls; overrides may set the focus afterwards.
    virtual void OnInitDialog();
    // UpdateData(true), then closes with IDOK when it succeeded.
    virtual void OnOK();

    // Registers a control under its template id (for GetDlgItem and for tests).
    void SetDlgItem(int id, QWidget* control);

private:
    std::map<int, QWidget*> m_controls;
};
