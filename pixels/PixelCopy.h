// SPDX-License-Identifier: MIT
// The pixel transfer routines: one output's part of a 32-bit B,G,R,A image written into a 24-bit
// B,G,R frame buffer, turned upright. The fourth source byte never reaches the frame, and nothing
// outside the width x height part of the destination (row padding included) is written.
//
// For destination pixel (x, y), 0 <= x < width, 0 <= y < height, bytes k = 0..2:
//   dst[y * dstStride + 3x + k] = src[sy * srcPitch + 4 sx + k], with (sx, sy) =
//   CopyUpright (x, y); CopyFromRotated90 (y, W-1-x); CopyFromRotated270 (H-1-y, x);
//   CopyFromRotated180 (W-1-x, H-1-y).
// The source of the 90 and 270 degree copies is height pixels wide and width rows tall.
//
// Each routine runs the processor-specific variant chosen once at module load.
#ifndef DXGICAPTURE_PIXELCOPY_H
#define DXGICAPTURE_PIXELCOPY_H

#include "frame/Rotation.h"
#include "pixels/PixelTypes.h"

int CopyUpright(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size);
// The rotated copies test no pointer; with a width or height of 0 (or less) they write nothing.
void CopyFromRotated90(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated180(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
void CopyFromRotated270(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);

// The routine for a rotation (frame/Rotation.h, whose pixel mapping is the one above): the rotated
// copies for 90, 180 and 270 degrees, CopyUpright for Upright. Answers CopyUpright's status,
// kPixelCopyOk for the rotated copies.
int CopyForRotation(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);

// Chooses the fastest variant this processor runs; called once when the module loads. Until then
// the routines run the plain loops.
void InitPixelRoutines();

#endif
