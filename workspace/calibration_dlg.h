#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <optional>

#include "analysis/buffer_sets.h"
#include "analysis/ph_calibration.h"
#include "workspace/analysis_settings.h"
#include "workspace/simulated_hands.h"

class InstrumentWorker;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct SettledReading;

// Control > Calibrate electrode...: 2 to 5 buffers, each read through the instrument worker
// once the potential has settled, typed as their pH or named from a buffer set (then each
// one's pH at the buffers' temperature is used); the slope in % of Nernst at that temperature
// and the zero point, judged by the acceptance limits, and the sample's temperature. OK keeps
// the calibration; one outside a limit is kept to be looked at and reads no pH.
class CCalibrationDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCalibrationDlg(InstrumentWorker& worker, QWidget* parent = nullptr);
    // A reading still going on is stopped.
    ~CCalibrationDlg() override;

    // After OK: the calibration made, dated now.
    const std::optional<KeptCalibration>& Calibration() const { return m_kept; }
    // The calibration of the buffers read so far, as shown; empty when it cannot be made.
    std::optional<PhCalibrationUsed> Current(QString* why) const;
    bool Reading() const { return m_readingRow >= 0; }

    // On a simulated instrument: Read puts the electrode into the buffer its row names (the
    // pH used, at the buffers' temperature), and closing the window puts it back into the
    // sample, so a whole calibration can be tried. The window says so.
    void SetElectrodePlacement(std::function<void(std::optional<SimulatedBuffer>)> place);

    static constexpr int kBufferRows = kMaxBuffers;

    void accept() override;
    // Cancel during a reading stops the reading only.
    void reject() override;

private:
    struct BufferRow {
        QLineEdit* ph = nullptr;
        QPushButton* read = nullptr;
        QLabel* potential = nullptr;
        QLabel* used = nullptr;  // with a buffer set: the pH the line takes for this buffer
        std::optional<double> potentialMv;
    };

    void StartReading(int row);
    void OnReadingDone(int row, const SettledReading& reading);
    void ShowCalibration();
    void ShowBuffersUsed();
    // The set chosen; null for pH values typed as they are.
    const BufferSet* ChosenSet() const;
    void SetReadButtonsEnabled(bool enabled);
    // The buffer of row as it stands at the buffers' temperature; empty with *why otherwise.
    std::optional<SimulatedBuffer> BufferOfRow(int row, QString* why) const;

    InstrumentWorker& m_worker;
    std::array<BufferRow, kBufferRows> m_rows;
    QComboBox* m_bufferSet = nullptr;
    QLineEdit* m_temperature = nullptr;
    QLineEdit* m_sampleTemperature = nullptr;  // empty: the buffers'
    QLineEdit* m_minSlope = nullptr;
    QLineEdit* m_maxSlope = nullptr;
    QLineEdit* m_maxZeroOffset = nullptr;
    QLineEdit* m_maxResidual = nullptr;
    QLineEdit* m_tolerance = nullptr;
    QLineEdit* m_maxTime = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_ok = nullptr;
    int m_readingRow = -1;
    std::optional<KeptCalibration> m_kept;
    std::function<void(std::optional<SimulatedBuffer>)> m_placeElectrode;
    QLabel* m_simulatedNote = nullptr;
};
