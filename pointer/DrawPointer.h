// SPDX-License-Identifier: MIT
// DrawPointer: draws a mouse pointer shape into a 24-bit frame buffer, clipped to the frame.
//
// PointerImage is a shape as desktop duplication describes it (DXGI_OUTDUPL_POINTER_SHAPE_INFO and
// its buffer): monochrome (an AND mask's rows, then an XOR mask's, one bit a pixel, most
// significant bit first), colour (B, G, R, A, straight alpha) or masked colour (B, G, R and an
// alpha of 0: replace the frame's pixel, or not 0: XOR it). For each frame pixel d under a shape
// pixel the result is
//   monochrome:    (d AND (AND bit ? 0xFF : 0)) XOR (XOR bit ? 0xFF : 0), per channel;
//   colour:        (s * a + d * (255 - a) + 127) / 255, per channel;
//   masked colour: a == 0 ? s : d XOR s.
// A plain value; DrawPointer makes no platform call and writes only inside the frame, wherever the
// shape is placed. Any thread.
#ifndef DXGICAPTURE_DRAWPOINTER_H
#define DXGICAPTURE_DRAWPOINTER_H

#include "frame/FrameGeometry.h"

#include <windows.h>

#include <vector>

struct PointerImage {
    UINT type = 0;    // DXGI_OUTDUPL_POINTER_SHAPE_TYPE value
    UINT width = 0;   // pixels
    UINT height = 0;  // rows drawn (for monochrome, half the rows of bits)
    UINT pitch = 0;   // bytes from one row of bits to the next
    std::vector<BYTE> bits;

    // Whether bits holds every row that the type, size and pitch call for.
    bool Valid() const;
};

// Draws image with its top-left at (left, top) of the frame (frame pixels; anywhere, even far
// outside).
void DrawPointer(BYTE* frame, const FrameGeometry& geometry, const PointerImage& image, long long left, long long top);

#endif
