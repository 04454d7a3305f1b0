#pragma once

#include <QObject>
#include <QString>

class CQuorvaneView;
class QLabel;
class QStatusBar;

// The view's state in permanent fields of the main window's status bar: the connection, the
// run, the number of points, the total volume and the last potential. Follows the view's
// stateChanged (its refresh timer and connection changes).
class ViewStatusBar : public QObject {
    Q_OBJECT

public:
    ViewStatusBar(QStatusBar* statusBar, CQuorvaneView* view);

    // Fills the fields from the view and the store now.
    void Update();

    QString ConnectionText() const;
    QString RunText() const;
    QString PointsText() const;
    QString VolumeText() const;
    QString PotentialText() const;

private:
    CQuorvaneView* m_view;
    QLabel* m_connection;
    QLabel* m_run;
    QLabel* m_points;
    QLabel* m_volume;
    QLabel* m_potential;
};

// "12.500 ml" and "-41.0 mV" for the last point, "" without one.
QString TotalVolumeText(int count, const double* volumeMl);
QString LastPotentialText(int count, const double* potentialMv);
