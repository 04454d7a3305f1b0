/*
 * Shows the state of the view and of the global titration store as text in five status bar labels.
 * The constructor creates the labels, subscribes to the view and fills them once; from then on
 * each signal rewrites them all. The getters read the text back from the labels, so they return
 * what was last shown, not the present state.
 */
#include "app/view_status_bar.h"

#include <QLabel>
#include <QStatusBar>

#include "titration/point_questions.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kFieldMarginPx = 4;

QLabel* AddField(QStatusBar* statusBar, const char* name) {
    auto* label = new QLabel(statusBar);
    label->setObjectName(QString::fromLatin1(name));
    // Sunken and spaced, so that the fields read as separate values.
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(kFieldMarginPx, 0, kFieldMarginPx, 0);
    // Permanent fields stay at the right; hovering a menu item uses the rest.
    statusBar->addPermanentWidget(label);
    return label;
}

}  // namespace

QString TotalVolumeText(int count, const double* volumeMl) {
    // The last point sits at count - 1, so 12.5 there gives "12.500 ml"; with a count of 0 the
    // array is not touched.
    return count > 0 ? QStringLiteral("%1 ml").arg(volumeMl[count - 1], 0, 'f', 3) : QString();
}

QString LastPotentialText(int count, const double* potentialMv) {
    return count > 0 ? QStringLiteral("%1 mV").arg(potentialMv[count - 1], 0, 'f', 1) : QString();
}

ViewStatusBar::ViewStatusBar(QStatusBar* statusBar, CQuorvaneView* view)
    : QObject(statusBar),
      m_view(view),
      m_connection(AddField(statusBar, "connectionField")),
      m_run(AddField(statusBar, "runField")),
      m_points(AddField(statusBar, "pointsField")),
      m_volume(AddField(statusBar, "volumeField")),
      m_potential(AddField(statusBar, "potentialField")) {
    connect(view, &CQuorvaneView::stateChanged, this, &ViewStatusBar::Update);
    // Fills the labels at once, as the view may not signal for a while.
    Update();
}

void ViewStatusBar::Update() {
    m_connection->setText(m_view->ConnectionText());
    m_run->setText(m_view->RunText());
    const TitrationData& store = g_titrationData;
    // Read once, so that the three fields below speak of the same last point even if more are
    // added meanwhile.
    const int count = PublishedCount(store);
    // The :: is needed: the member PointsText() would otherwise hide the free function.
    m_points->setText(QString::fromStdString(::PointsText(count)));
    m_volume->setText(TotalVolumeText(count, store.volume));
    m_potential->setText(LastPotentialText(count, store.potential));
}

QString ViewStatusBar::ConnectionText() const {
    return m_connection->text();
}
QString ViewStatusBar::RunText() const {
    return m_run->text();
}
QString ViewStatusBar::PointsText() const {
    return m_points->text();
}
QString ViewStatusBar::VolumeText() const {
    return m_volume->text();
}
QString ViewStatusBar::PotentialText() const {
    return m_potential->text();
}
