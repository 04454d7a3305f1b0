#pragma once

#include <QString>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;

// One pass of a dialog's data exchange between its members and its controls. Writing fills
// the controls at once. Reading validates field by field, in the order of the calls, and
// stops at the first failure: the message is shown (caption "Quorvane") and the focus goes
// to that field with its text selected. The values read reach the members only in Commit()
// and only when every field passed, so a refused dialog leaves its members as they were.
class DataExchange {
public:
    explicit DataExchange(bool bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate) {}

    bool IsSaving() const { return m_bSaveAndValidate; }
    bool Failed() const { return m_bFailed; }

    // A number written as "%.*g" with 15 digits; read as sscanf "%lf" would, within min..max.
    void Double(QLineEdit* edit, double& member, double min, double max);
    // An integer written and read as "%d", within min..max.
    void Int(QLineEdit* edit, int& member, int min, int max);
    // Any text.
    void Text(QLineEdit* edit, QString& member);
    // The index of the selected list item.
    void ComboIndex(QComboBox* combo, int& member);

    // Reading: stores what was read in the members unless a field failed. Returns !Failed().
    bool Commit();

private:
    void Fail(QLineEdit* edit, const std::string& message);

    bool m_bSaveAndValidate;
    bool m_bFailed = false;
    std::vector<std::function<void()>> m_commits;
};
