/*
 * Moves values between dialog fields and the variables bound to them, in the direction
 * m_bSaveAndValidate sets. Loading writes the fields at once; saving only queues an assignment for
 * each field, and Commit runs the queue if no field failed, so a bad field leaves the variables as
 * they were.
 */
#include "platform/widgets/data_exchange.h"

#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "platform/field_exchange.h"
#include "platform/message_box.h"

void DataExchange::Double(QLineEdit* edit, double& member, double min, double max) {
    if (!m_bSaveAndValidate) {
        edit->setText(QString::fromStdString(FormatDoubleField(member)));
        return;
    }
    // After the first failure later fields are skipped, so the user sees one message and the focus
    // stays on the field that caused it.
    if (m_bFailed) {
        return;
    }
    double value = 0.0;
    std::string message;
    if (!ReadDoubleField(edit->text().toStdString(), min, max, &value, &message)) {
        Fail(edit, message);
        return;
    }
    // member is captured by reference and must live until Commit; value is copied now.
    m_commits.emplace_back([&member, value] { member = value; });
}

void DataExchange::Int(QLineEdit* edit, int& member, int min, int max) {
    if (!m_bSaveAndValidate) {
        edit->setText(QString::fromStdString(FormatIntField(member)));
        return;
    }
    if (m_bFailed) {
        return;
    }
    int value = 0;
    std::string message;
    if (!ReadIntField(edit->text().toStdString(), min, max, &value, &message)) {
        Fail(edit, message);
        return;
    }
    m_commits.emplace_back([&member, value] { member = value; });
}

void DataExchange::Text(QLineEdit* edit, QString& member) {
    if (!m_bSaveAndValidate) {
        edit->setText(member);
        return;
    }
    if (!m_bFailed) {
        m_commits.emplace_back([&member, value = edit->text()] { member = value; });
    }
}

void DataExchange::ComboIndex(QComboBox* combo, int& member) {
    if (!m_bSaveAndValidate) {
        combo->setCurrentIndex(member);
        return;
    }
    if (!m_bFailed) {
        m_commits.emplace_back([&member, value = combo->currentIndex()] { member = value; });
    }
}

bool DataExchange::Commit() {
    if (m_bSaveAndValidate && !m_bFailed) {
        for (const auto& commit : m_commits) {
            commit();
        }
    }
    m_commits.clear();
    return !m_bFailed;
}

void DataExchange::Fail(QLineEdit* edit, const std::string& message) {
    m_bFailed = true;
    ShowMessage(message);
    // Focus moves after the message, so the user comes back to the bad text, selected for
    // retyping.
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}
