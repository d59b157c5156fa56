// SPDX-License-Identifier: MIT
#include "pixels/PixelCopyReference.h"

#include <cstddef>

namespace {

// Writes one destination row of `width` pixels, taking pixel x from first + x * step.
void CopyRow(BYTE* dst, const BYTE* first, std::ptrdiff_t step, int width) {
    const BYTE* s = first;
    for (int x = 0; x < width; ++x) {
        dst[0] = s[0];
        dst[1] = s[1];
        dst[2] = s[2];
        dst += 3;
        s += step;
    }
}

}  // namespace

int CopyUprightPlain(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size) {
    if (src == nullptr || dst == nullptr) return kPixelCopyNullError;
    if (size.width <= 0 || size.height <= 0) return kPixelCopySizeError;
    for (int y = 0; y < size.height; ++y) {
        CopyRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride, src + static_cast<std::ptrdiff_t>(y) * srcPitch, 4,
                size.width);
    }
    return kPixelCopyOk;
}

// Destination row y is source column y, read from source row W - 1 up to row 0.
void CopyFromRotated90Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const BYTE* bottomLeft = src + static_cast<std::ptrdiff_t>(width - 1) * srcPitch;
    for (int y = 0; y < height; ++y) {
        CopyRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride, bottomLeft + 4 * static_cast<std::ptrdiff_t>(y),
                -static_cast<std::ptrdiff_t>(srcPitch), width);
    }
}

// Destination row y is source row H - 1 - y, read from its last pixel to its first.
void CopyFromRotated180Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        const BYTE* rowEnd = src + static_cast<std::ptrdiff_t>(height - 1 - y) * srcPitch +
                             4 * static_cast<std::ptrdiff_t>(width - 1);
        CopyRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride, rowEnd, -4, width);
    }
}

// Destination row y is source column H - 1 - y, read from source row 0 down to row W - 1.
void CopyFromRotated270Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        CopyRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride, src + 4 * static_cast<std::ptrdiff_t>(height - 1 - y),
                srcPitch, width);
    }
}
