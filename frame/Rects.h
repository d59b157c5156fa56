// SPDX-License-Identifier: MIT
// Plain rectangle arithmetic on desktop coordinates, right and bottom exclusive: no platform call,
// so it decides the same on every platform and may run anywhere (inside a status publication too).
#ifndef DXGICAPTURE_RECTS_H
#define DXGICAPTURE_RECTS_H

#include <windows.h>

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether a and b share a pixel; the pixels they share into common (if given). A rectangle turned
// inside out or empty shares none.
inline bool Overlap(const RECT& a, const RECT& b, RECT* common = nullptr) {
    const LONG left = a.left > b.left ? a.left : b.left;
    const LONG top = a.top > b.top ? a.top : b.top;
    const LONG right = a.right < b.right ? a.right : b.right;
    const LONG bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (left >= right || top >= bottom) return false;
    if (common) *common = RECT{left, top, right, bottom};
    return true;
}

#endif
