// SPDX-License-Identifier: MIT
// The plain reference of the scRGB conversion (pixels/ScRgbConvert.h): one channel at a time, the
// curve evaluated in double precision (ScRgbToSrgb8 below), the 90 and 270 degree rotations in
// small tiles like the plain copies (pixels/PixelCopyReference.h). ScRgbToSrgb8 defines the byte
// of each channel that every processor-specific variant must reproduce within one level; the
// conversion is what runs before the module has chosen a variant.
#ifndef DXGICAPTURE_SCRGBCONVERTREFERENCE_H
#define DXGICAPTURE_SCRGBCONVERTREFERENCE_H

#include "frame/Rotation.h"
#include "pixels/PixelTypes.h"

// The IEEE 754 binary16 value with these bits, exactly (every half is a float).
float HalfToFloat(WORD half);

// One channel: `linear` (already scaled) clamped to [0, 1], NaN as 0, sRGB-encoded and rounded.
BYTE LinearToSrgb8(float linear);

// One channel of a source pixel: LinearToSrgb8(HalfToFloat(half) * scale).
BYTE ScRgbToSrgb8(WORD half, float scale);

// ConvertScRgbForRotation with the plain loops: same parameters, mapping and contract.
void ConvertScRgbForRotationPlain(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                                  int height, float scale);

#endif
