/*
 * Runs a dialog whose members and controls are kept in step by one DoDataExchange, used in both
 * directions. DoModal fills the controls before the event loop starts, so they must exist by then.
 * UpdateData builds a fresh DataExchange for each pass and lets Commit decide the outcome, on
 * which OnOK closes the dialog or leaves it open.
 */
#include "platform/widgets/modal_dialog.h"

#include "platform/widgets/data_exchange.h"

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {
    // Fixed-size dialogs with a caption and a close box, as dialog templates are.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
}

int ModalDialog::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool ModalDialog::UpdateData(bool bSaveAndValidate) {
    DataExchange dx(bSaveAndValidate);
    DoDataExchange(dx);
    return dx.Commit();
}

QWidget* ModalDialog::GetDlgItem(int id) const {
    // Looked up with find, since operator[] would insert a null entry for an unknown id.
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void ModalDialog::OnInitDialog() {
    UpdateData(false);
}

void ModalDialog::OnOK() {
    if (UpdateData(true)) {
        accept();
    }
}

void ModalDialog::SetDlgItem(int id, QWidget* control) {
    m_controls[id] = control;
}
