#pragma once

#include <QDialog>

// "Quorvane Help" (F1): a short page on what each command does, the keys, and where files
// go, so that a new user needs no manual to get going.
class CHelpDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHelpDlg(QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    // The page, as shown; tests read it.
    static QString HelpHtml();
};
