// SPDX-License-Identifier: MIT
// Plain rectangle arithmetic, right and bottom exclusive, on any one coordinate system (the
// desktop's, a frame's, a scan-out image's): no platform call, so it decides the same on every
// platform and may run anywhere (inside a status publication too). The one home of cutting,
// bounding and intersecting rectangles in the engine.
#ifndef DXGICAPTURE_RECTS_H
#define DXGICAPTURE_RECTS_H

#include <windows.h>

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether r holds no pixel (empty, or turned inside out).
inline bool NoPixels(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// r cut to lie within `bounds`: each edge moved in to the bounds' edge it lies beyond. What comes
// back holds no pixel when the two share none (test it with NoPixels).
inline RECT ClipTo(const RECT& r, const RECT& bounds) {
    return RECT{r.left > bounds.left ? r.left : bounds.left, r.top > bounds.top ? r.top : bounds.top,
                r.right < bounds.right ? r.right : bounds.right, r.bottom < bounds.bottom ? r.bottom : bounds.bottom};
}

// The smallest rectangle that holds every pixel of a and of b. One that holds no pixel adds none:
// the other comes back as it is (so a bound can start from RECT{}).
inline RECT Bound(const RECT& a, const RECT& b) {
    if (NoPixels(a)) return b;
    if (NoPixels(b)) return a;
    return RECT{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// Whether a and b share a pixel; the pixels they share into common (if given). A rectangle turned
// inside out or empty shares none.
inline bool Overlap(const RECT& a, const RECT& b, RECT* common = nullptr) {
    const RECT shared = ClipTo(a, b);
    if (NoPixels(shared)) return false;
    if (common) *common = shared;
    return true;
}

#endif
