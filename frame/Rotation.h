// SPDX-License-Identifier: MIT
// Rotation: how an output's scan-out image is turned against the desktop it shows, and the
// arithmetic between the two. No platform call; plain values, usable on any thread.
//
// An area of the desktop W pixels wide and H tall (an output, or a part of one) is held in its
// scan-out image turned: desktop pixel (x, y) of the area (0 <= x < W, 0 <= y < H, origin at its
// top-left) is scan-out pixel
//   Upright      (x, y)
//   Rotated90    (y, W-1-x)       the scan-out image is H wide and W tall
//   Rotated180   (W-1-x, H-1-y)
//   Rotated270   (H-1-y, x)       the scan-out image is H wide and W tall
// These are the pixels the copies of pixels/PixelCopy.h read. Rectangles are right and bottom
// exclusive; the functions below map a rectangle that lies within the area to the one that holds
// the same pixels on the other side, and answer nothing sensible for one that does not.
//
// The platform's own rotation values convert to these in one place (dxgi/ModeRotation.h).
#ifndef DXGICAPTURE_ROTATION_H
#define DXGICAPTURE_ROTATION_H

#include <windows.h>

enum class Rotation { Upright, Rotated90, Rotated180, Rotated270 };

// Whether the scan-out image's width is the desktop's height (90 and 270 degrees).
constexpr bool SwapsAxes(Rotation rotation) {
    return rotation == Rotation::Rotated90 || rotation == Rotation::Rotated270;
}

// A width and height in pixels.
struct Extent {
    LONG width;
    LONG height;
};

// The scan-out size of a desktop area of `desktop` size; the same swap maps a scan-out size back.
constexpr Extent ScanoutSize(Rotation rotation, Extent desktop) {
    return SwapsAxes(rotation) ? Extent{desktop.height, desktop.width} : desktop;
}

// `r` (desktop coordinates, within `area`) as the rectangle of the area's scan-out image
// (origin 0, 0) that holds its pixels.
constexpr RECT ScanoutRect(Rotation rotation, const RECT& r, const RECT& area) {
    switch (rotation) {
        case Rotation::Rotated90:
            return RECT{r.top - area.top, area.right - r.right, r.bottom - area.top, area.right - r.left};
        case Rotation::Rotated180:
            return RECT{area.right - r.right, area.bottom - r.bottom, area.right - r.left, area.bottom - r.top};
        case Rotation::Rotated270:
            return RECT{area.bottom - r.bottom, r.left - area.left, area.bottom - r.top, r.right - area.left};
        case Rotation::Upright: break;
    }
    return RECT{r.left - area.left, r.top - area.top, r.right - area.left, r.bottom - area.top};
}

// The inverse: `s`, a rectangle of the scan-out image of `area`, in desktop coordinates.
constexpr RECT DesktopRect(Rotation rotation, const RECT& s, const RECT& area) {
    switch (rotation) {
        case Rotation::Rotated90:
            return RECT{area.right - s.bottom, area.top + s.left, area.right - s.top, area.top + s.right};
        case Rotation::Rotated180:
            return RECT{area.right - s.right, area.bottom - s.bottom, area.right - s.left, area.bottom - s.top};
        case Rotation::Rotated270:
            return RECT{area.left + s.top, area.bottom - s.right, area.left + s.bottom, area.bottom - s.left};
        case Rotation::Upright: break;
    }
    return RECT{area.left + s.left, area.top + s.top, area.left + s.right, area.top + s.bottom};
}

#endif
