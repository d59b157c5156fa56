// SPDX-License-Identifier: MIT
#include "pixels/ScRgbKernels.h"

#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"

#include <cstddef>
#include <cstring>

BYTE g_srgbTable[kSrgbTableEntries + 3];

namespace {

bool g_srgbTableReady = false;

float FloatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Pieces of the conversion, in pixels: 16 KiB of 32-bit pixels on the stack. A piece of the 90
// and 270 degree conversions is kPieceRows source rows of up to kPieceColumns pixels, which the
// rotated copy then transposes into kPieceColumns destination rows of kPieceRows pixels; a band
// of kPieceRows source rows is read left to right, a few streams at a time, while the destination
// lines it writes stay in the second-level cache until the next bands fill them. One piece of the
// other rotations is part of one row.
constexpr int kPiecePixels = 4096;
constexpr int kPieceRows = 8;
constexpr int kPieceColumns = 512;
static_assert(kPieceRows * kPieceColumns == kPiecePixels, "a rotated piece fills the buffer");
static_assert(kPieceRows % kAvx2TileAcross == 0 && kPieceColumns % kAvx2TileDown == 0,
              "a whole piece is whole tiles of every variant");

// The kernel over `count` pixels of one source row; a remainder shorter than the kernel's block
// goes through it in a zero-padded block of its own.
void ConvertRun(const ScRgbKernels& k, const BYTE* src, BYTE* dst, int count, float scale) {
    const int whole = count - count % k.block;
    if (whole > 0) k.convert(src, dst, whole, scale);
    const int rest = count - whole;
    if (rest == 0) return;
    BYTE in[kMaxScRgbBlock * kScRgbPixelBytes] = {};
    BYTE out[kMaxScRgbBlock * 4];
    std::memcpy(in, src + static_cast<std::ptrdiff_t>(whole) * kScRgbPixelBytes,
                static_cast<std::size_t>(rest) * kScRgbPixelBytes);
    k.convert(in, out, k.block, scale);
    std::memcpy(dst + 4 * static_cast<std::ptrdiff_t>(whole), out, 4 * static_cast<std::size_t>(rest));
}

}  // namespace

void PrepareSrgbTable() {
    if (g_srgbTableReady) return;
    for (int i = 0; i + 1 < kSrgbTableEntries; ++i) {
        const std::uint32_t first = kSrgbTableFirstBits + (static_cast<std::uint32_t>(i) << kSrgbTableShift);
        const float low = FloatOfBits(first);
        const float high = FloatOfBits(first + (1u << kSrgbTableShift));
        g_srgbTable[i] = LinearToSrgb8(0.5f * (low + high));
    }
    g_srgbTable[kSrgbTableEntries - 1] = LinearToSrgb8(1.0f);
    g_srgbTable[kSrgbTableEntries] = g_srgbTable[kSrgbTableEntries + 1] = g_srgbTable[kSrgbTableEntries + 2] = 0;
    g_srgbTableReady = true;
}

void ConvertScRgbForRotationWith(const PixelKernels& copy, const ScRgbKernels& convert, int rotation, BYTE* dst,
                                 const BYTE* src, int srcPitch, int dstStride, int width, int height, float scale) {
    if (width <= 0 || height <= 0) return;
    alignas(32) BYTE piece[4 * kPiecePixels];
    const std::ptrdiff_t pitch = srcPitch;
    const std::ptrdiff_t stride = dstStride;
    const std::ptrdiff_t px = kScRgbPixelBytes;
    if (rotation == 2 || rotation == 4) {
        // Destination block [x0, x0 + across) x [y0, y0 + down) comes from `across` source rows,
        // columns [c0, c0 + down): for 90 degrees rows W - x0 - across .. W - 1 - x0 and c0 = y0,
        // for 270 degrees rows x0 .. x0 + across - 1 and c0 = H - y0 - down. Converted, the block's
        // source is a small image that the rotated copy turns exactly as it turns a whole part.
        for (int x0 = 0; x0 < width; x0 += kPieceRows) {
            const int across = width - x0 < kPieceRows ? width - x0 : kPieceRows;
            for (int y0 = 0; y0 < height; y0 += kPieceColumns) {
                const int down = height - y0 < kPieceColumns ? height - y0 : kPieceColumns;
                const int row0 = rotation == 2 ? width - x0 - across : x0;
                const int c0 = rotation == 2 ? y0 : height - y0 - down;
                for (int r = 0; r < across; ++r) {
                    ConvertRun(convert, src + (row0 + r) * pitch + px * c0, piece + 4 * r * down, down, scale);
                }
                BYTE* block = dst + y0 * stride + 3 * static_cast<std::ptrdiff_t>(x0);
                if (rotation == 2) {
                    CopyFromRotated90With(copy, block, piece, 4 * down, dstStride, across, down);
                } else {
                    CopyFromRotated270With(copy, block, piece, 4 * down, dstStride, across, down);
                }
            }
        }
        return;
    }
    // Destination pixels [x0, x0 + n) of row y: upright source row y from x0; turned by 180
    // degrees, source row H - 1 - y from W - x0 - n, reversed.
    for (int y = 0; y < height; ++y) {
        for (int x0 = 0; x0 < width; x0 += kPiecePixels) {
            const int n = width - x0 < kPiecePixels ? width - x0 : kPiecePixels;
            BYTE* out = dst + y * stride + 3 * static_cast<std::ptrdiff_t>(x0);
            if (rotation == 3) {
                ConvertRun(convert, src + (height - 1 - y) * pitch + px * (width - x0 - n), piece, n, scale);
                CopyFromRotated180With(copy, out, piece, 4 * n, dstStride, n, 1);
            } else {
                ConvertRun(convert, src + y * pitch + px * x0, piece, n, scale);
                CopyUprightWith(copy, piece, 4 * n, out, dstStride, PixelSize{n, 1});
            }
        }
    }
}
