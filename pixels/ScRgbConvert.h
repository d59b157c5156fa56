// SPDX-License-Identifier: MIT
// The conversion of an HDR output's desktop into the 24-bit B,G,R frame buffer, turned upright.
// Such a desktop comes as DXGI_FORMAT_R16G16B16A16_FLOAT, scRGB: linear light with the sRGB
// primaries, 1.0 the SDR reference white of 80 nits, four IEEE half floats a pixel in R, G, B, A
// order (8 bytes, little-endian).
//
// For destination pixel (x, y), 0 <= x < width, 0 <= y < height, the source pixel (sx, sy) is the
// one CopyForRotation (pixels/PixelCopy.h) takes for the same rotation (frame/Rotation.h): Upright
// (x, y); Rotated90 (y, W-1-x); Rotated180 (W-1-x, H-1-y); Rotated270 (H-1-y, x). The source of
// Rotated90 and Rotated270 is height pixels wide and width rows tall. Then, for each of B, G, R
// (destination bytes 0, 1, 2):
//   v = half * scale            (single precision)
//   v = 0 if v is NaN or v <= 0; 1 if v >= 1 (so +infinity gives 255, -infinity 0)
//   e = 12.92 v                 if v < 0.0031308
//       1.055 v^(1/2.4) - 0.055 otherwise          (the sRGB transfer curve)
//   byte = floor(255 e + 0.5)
// Alpha is never read into the frame. ScRgbToSrgb8 (pixels/ScRgbConvertReference.h) is this
// definition for one channel; the processor-specific variants stay within one level of it.
//
// `scale` is 80 / (the output's SDR white level in nits), so that the white of SDR content on that
// monitor becomes 1.0 and SDR content looks as it does on an SDR monitor. Any value is accepted:
// a product that is NaN (0 times infinity, a NaN scale) gives 0 like every NaN.
//
// Nothing outside the width x height part of the destination (row padding included) is written;
// with a width or height of 0 (or less) nothing is. No pointer is tested. Any input bytes are
// safe: every half value, NaNs with any payload included, gives a defined byte.
//
// Runs the processor-specific variant chosen once at module load (InitPixelRoutines), the same
// one the copies of pixels/PixelCopy.h run.
#ifndef DXGICAPTURE_SCRGBCONVERT_H
#define DXGICAPTURE_SCRGBCONVERT_H

#include "frame/Rotation.h"
#include "pixels/PixelTypes.h"

// Bytes of one source pixel.
constexpr int kScRgbPixelBytes = 8;

void ConvertScRgbForRotation(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                             int width, int height, float scale);

#endif
