/*
 * Computes where one line of text starts in a rectangle; vertical centring applies only when
 * kDtSingleLine is set too.
 */
#include "platform/drawing/drawing_surface.h"

Point DrawTextOrigin(const Rect& rect, Size extent, unsigned format) {
    Point origin{rect.left, rect.top};
    if ((format & kDtCenter) != 0) {
        origin.x = rect.left + (rect.Width() - extent.cx) / 2;
    }
    if ((format & kDtVCenter) != 0 && (format & kDtSingleLine) != 0) {
        origin.y = rect.top + (rect.Height() - extent.cy) / 2;
    }
    return origin;
}
