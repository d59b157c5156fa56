// SPDX-License-Identifier: MIT
// The plain loops of the pixel transfer routines: one byte at a time, three loads and stores per
// pixel, no vector instructions; the upright and 180 degree copies write destination rows left to
// right, the 90 and 270 degree copies go by small tiles (so that they read whole source lines
// instead of one line a pixel). They are what runs before the module has chosen a variant, and
// like every variant they must give the bytes of the mapping of pixels/PixelCopy.h. Same parameters, byte mapping and status values as the routines
// of pixels/PixelCopy.h.
#ifndef DXGICAPTURE_PIXELCOPYREFERENCE_H
#define DXGICAPTURE_PIXELCOPYREFERENCE_H

#include "pixels/PixelTypes.h"

int CopyUprightPlain(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size);
void CopyFromRotated90Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated180Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated270Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);

#endif
