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

// The 90 and 270 degree copies, in tiles of kPlainTile x kPlainTile destination pixels: rows of
// tiles top to bottom, each walked left to right. Destination pixel x of row y is the pixel at
// first + y * rowStep + x * step. A tile reads kPlainTile pixels (one 64-byte line) of each of
// kPlainTile source rows and writes 3 * kPlainTile bytes of as many destination rows, so a row of
// tiles uses every source line it loads whole and writes its destination rows as a few streams;
// row by row, each destination row would read one source line for every one of its pixels.
constexpr int kPlainTile = 16;

void CopyTiles(BYTE* dst, int dstStride, const BYTE* first, std::ptrdiff_t rowStep, std::ptrdiff_t step, int width,
               int height) {
    for (int y0 = 0; y0 < height; y0 += kPlainTile) {
        const int y1 = height - y0 < kPlainTile ? height : y0 + kPlainTile;
        for (int x0 = 0; x0 < width; x0 += kPlainTile) {
            const int n = width - x0 < kPlainTile ? width - x0 : kPlainTile;
            for (int y = y0; y < y1; ++y) {
                CopyRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride + 3 * static_cast<std::ptrdiff_t>(x0),
                        first + y * rowStep + x0 * step, step, n);
            }
        }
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

// Destination pixel (x, y) is source pixel (y, W - 1 - x): pixel x of row y lies at bottomLeft +
// 4y - x * pitch.
void CopyFromRotated90Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const BYTE* bottomLeft = src + static_cast<std::ptrdiff_t>(width - 1) * srcPitch;
    CopyTiles(dst, dstStride, bottomLeft, 4, -static_cast<std::ptrdiff_t>(srcPitch), width, height);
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

// Destination pixel (x, y) is source pixel (H - 1 - y, x): pixel x of row y lies at topRight -
// 4y + x * pitch.
void CopyFromRotated270Plain(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const BYTE* topRight = src + 4 * static_cast<std::ptrdiff_t>(height - 1);
    CopyTiles(dst, dstStride, topRight, -4, srcPitch, width, height);
}
