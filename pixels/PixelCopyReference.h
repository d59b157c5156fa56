// SPDX-License-Identifier: MIT
// The plain reference loops of the pixel transfer routines: one byte at a time, three loads and
// stores per pixel, destination rows written left to right. They define the result that every
// processor-specific variant must reproduce byte for byte, and they are what runs before the
// module has chosen a variant. Same parameters, byte mapping and status values as the routines
// of pixels/PixelCopy.h.
#ifndef DXGICAPTURE_PIXELCOPYREFERENCE_H
#define DXGICAPTURE_PIXELCOPYREFERENCE_H

#include "pixels/PixelTypes.h"

int CopyUprightPlain(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size);
void CopyFromRotated90Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated180Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated270Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);

#endif
