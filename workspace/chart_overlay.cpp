/*
 * Recomputes the derivative, endpoints and markers together when the point count or the options
 * differ from the last analysis, and otherwise keeps them.
 */
#include "workspace/chart_overlay.h"

#include <span>

bool ChartOverlay::Refresh(int count, const double* volumeMl, const double* potentialMv,
                           const EndpointOptions& options) {
    // Every option counts: one added to EndpointOptions is compared without a change here.
    if (count == m_analysedCount && options == m_options) {
        return false;
    }
    const std::size_t size = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::span<const double> volume(volumeMl, size);
    const std::span<const double> potential(potentialMv, size);
    m_derivative = ComputeFirstDerivative(volume, potential);
    m_endpoints = FindEndpoints(volume, potential, options);
    m_markers = EndpointMarkers(m_endpoints);
    m_analysedCount = count;
    m_options = options;
    return true;
}

void ChartOverlay::Invalidate() {
    // A count of 0 or more can't equal -1, so the next Refresh analyses even an empty curve.
    m_analysedCount = -1;
    m_derivative = {};
    m_endpoints.clear();
    m_markers.clear();
}
