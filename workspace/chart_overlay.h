#pragma once

#include <vector>

#include "analysis/derivative.h"
#include "analysis/endpoints.h"
#include "chart/titration_chart.h"

// The derivative and the EP markers the view draws over the curve, kept from one new point
// to the next: a repaint draws them from here, and only a new point count (or new options)
// makes them again.
class ChartOverlay {
public:
    // Analyses the first count points unless they were analysed with these options already.
    // True when it had to.
    bool Refresh(int count, const double* volumeMl, const double* potentialMv,
                 const EndpointOptions& options);
    // The points changed under the same count (a clear, another file): nothing of the old
    // analysis is kept, and the next Refresh analyses again.
    void Invalidate();

    const FirstDerivative& Derivative() const { return m_derivative; }
    const std::vector<Endpoint>& Endpoints() const { return m_endpoints; }
    const std::vector<ChartEndpoint>& Markers() const { return m_markers; }

private:
    int m_analysedCount = -1;
    EndpointOptions m_options;
    FirstDerivative m_derivative;
    std::vector<Endpoint> m_endpoints;
    std::vector<ChartEndpoint> m_markers;
};
