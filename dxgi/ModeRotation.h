// SPDX-License-Identifier: MIT
// The one conversion of an output's DXGI_MODE_ROTATION (DXGI_OUTPUT_DESC::Rotation) into the
// engine's Rotation (frame/Rotation.h). DXGI_MODE_ROTATION_ROTATE90, _ROTATE180 and _ROTATE270
// turn the scan-out image; DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_UNSPECIFIED and any
// value outside the enumeration are taken as upright.
#ifndef DXGICAPTURE_MODEROTATION_H
#define DXGICAPTURE_MODEROTATION_H

#include "frame/Rotation.h"

#include <dxgi.h>

constexpr Rotation RotationOf(DXGI_MODE_ROTATION mode) {
    switch (mode) {
        case DXGI_MODE_ROTATION_ROTATE90: return Rotation::Rotated90;
        case DXGI_MODE_ROTATION_ROTATE180: return Rotation::Rotated180;
        case DXGI_MODE_ROTATION_ROTATE270: return Rotation::Rotated270;
        default: return Rotation::Upright;
    }
}

#endif
