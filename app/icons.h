#pragma once

#include <QIcon>

// Our icons are drawn as SVG and rendered here at the sizes each use needs, so they stay
// sharp without an icon-engine plugin.

// The application icon at 16, 32 and 48 pixels (the 16-pixel one is a simpler drawing).
QIcon AppIcon();
// A toolbar image (16 x 15 pixels) from its resource path.
QIcon ToolbarIcon(const char* resourcePath);

inline constexpr QSize kToolbarImageSize{16, 15};
