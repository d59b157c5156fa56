// SPDX-License-Identifier: MIT
// FrameGeometry: the size of the frame, the one place where it is worked out. A frame is 24-bit
// B,G,R, rows top-down, each row padded to a multiple of four bytes:
//   stride = ((width * 24 + 31) / 32) * 4,  bytes = stride * height,
// for the width and height of the rectangle given to Init. Both are computed in 64 bits before
// anything is narrowed, so no size wraps into a small one.
//
// A rectangle has a frame when it has a pixel (width and height at least 1: neither empty nor
// turned inside out), its stride fits in an int and its size in 32 bits. Without a frame the
// geometry is 0 x 0 and nothing may be allocated for it; HasFrame tells, and Problem says why.
//
// Placement: every back end captures a region of the host's at its position only; the size is
// always the frame's. At() gives the part of the virtual desktop the frame shows there, right and
// bottom clamped to the coordinate range; Resized() gives the host's region with the frame's size
// in 32-bit wrap-around arithmetic, the form in which the capture loop keeps the last region.
//
// A plain value: copied freely, no platform calls, any thread.
#ifndef DXGICAPTURE_FRAMEGEOMETRY_H
#define DXGICAPTURE_FRAMEGEOMETRY_H

#include <windows.h>

#include <cstddef>

class FrameGeometry {
public:
    static constexpr int kBytesPerPixel = 3;

    // No frame.
    FrameGeometry();
    // The frame of a rectangle given to Init.
    explicit FrameGeometry(const RECT& rect);
    // The frame of a width x height rectangle.
    static FrameGeometry OfSize(long long width, long long height);

    // Why a rectangle has no frame.
    enum class Problem { None, Empty, InsideOut, TooLarge };

    bool HasFrame() const { return m_problem == Problem::None; }
    Problem WhyNoFrame() const { return m_problem; }
    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }
    int Stride() const { return m_stride; }
    SIZE_T Bytes() const { return m_bytes; }
    // Where pixel (x, y) of the frame starts, in bytes from the frame's first byte.
    std::ptrdiff_t Offset(LONG x, LONG y) const {
        return static_cast<std::ptrdiff_t>(y) * m_stride + static_cast<std::ptrdiff_t>(x) * kBytesPerPixel;
    }
    // The bytes of a run of count pixels within a row.
    static std::size_t RunBytes(LONG count) { return static_cast<std::size_t>(count) * kBytesPerPixel; }

    // The desktop area the frame shows when captured at region's position.
    RECT At(const RECT& region) const;
    // region with the frame's size, right and bottom in 32-bit wrap-around arithmetic.
    RECT Resized(const RECT& region) const;
    // The parts of the frame at region's position that lie past the end of the coordinate range
    // (At() leaves them out), in frame coordinates, into out (room for two): the columns right of
    // the range's end, then the rows below it left of those. No monitor can be there. Their number.
    UINT PastTheRange(const RECT& region, RECT* out) const;

    // The stride for a row of width pixels, in 64 bits.
    static long long StrideFor(long long width) { return (width * kBytesPerPixel * 8 + 31) / 32 * 4; }

private:
    Problem m_problem;
    LONG m_width;
    LONG m_height;
    int m_stride;
    SIZE_T m_bytes;
};

// Copies the pixels of `part` (frame coordinates, inside the frame) from one frame of geometry
// `frame` to another: row by row, no row padding, nothing outside the part.
void CopyFramePart(BYTE* dst, const BYTE* src, const FrameGeometry& frame, const RECT& part);

#endif
