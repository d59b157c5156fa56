// SPDX-License-Identifier: MIT
#include "pixels/ScRgbKernels.h"

#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"

#include <cmath>
#include <cstddef>
#include <cstring>

BYTE g_srgbTable[kSrgbTableEntries + 3];
float g_srgbOctaves[8];

namespace {

bool g_srgbTableReady = false;

float FloatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Pieces of the conversion, in pixels: 16 KiB of 32-bit pixels on the stack. A piece of the 90
// and 270 degree conversions is kPieceRows source rows of up to kPieceColumns pixels, which the
// rotated copy then transposes into kPieceColumns destination rows of kPieceRows pixels (192
// bytes each, as the copies' own cache blocks write: fewer visits to each destination line and
// page than with narrower pieces). Of the shapes tried at 1920x1080 (8 x 512, 16 x 256, 32 x 128,
// 64 x 64), the best cold. One piece of the other rotations is part of one row.
constexpr int kPiecePixels = 4096;
constexpr int kPieceRows = 64;
constexpr int kPieceColumns = 64;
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

void PrepareSrgbTables() {
    if (g_srgbTableReady) return;
    for (int i = 0; i + 1 < kSrgbTableEntries; ++i) {
        const std::uint32_t first = kSrgbTableFirstBits + (static_cast<std::uint32_t>(i) << kSrgbTableShift);
        const float low = FloatOfBits(first);
        const float high = FloatOfBits(first + (1u << kSrgbTableShift));
        g_srgbTable[i] = LinearToSrgb8(0.5f * (low + high));
    }
    g_srgbTable[kSrgbTableEntries - 1] = LinearToSrgb8(1.0f);
    g_srgbTable[kSrgbTableEntries] = g_srgbTable[kSrgbTableEntries + 1] = g_srgbTable[kSrgbTableEntries + 2] = 0;
    for (int e = -8; e <= -1; ++e) {
        g_srgbOctaves[(e + 127) & 7] = static_cast<float>(255.0 * 1.055 * std::exp2(e / 2.4));
    }
    g_srgbTableReady = true;
}

void ConvertScRgbForRotationWith(const PixelKernels& copy, const ScRgbKernels& convert, Rotation rotation, BYTE* dst,
                                 const BYTE* src, int srcPitch, int dstStride, int width, int height, float scale) {
    if (width <= 0 || height <= 0) return;
    alignas(32) BYTE piece[4 * kPiecePixels];
    const std::ptrdiff_t pitch = srcPitch;
    const std::ptrdiff_t stride = dstStride;
    const std::ptrdiff_t px = kScRgbPixelBytes;
    // The source is read in its own order, rows top to bottom and each row left to right, whatever
    // the rotation: it is the larger stream, and the processor fetches it ahead that way.
    if (SwapsAxes(rotation)) {
        // Source rows [r0, r0 + across) and columns [c0, c0 + down) (the source is height pixels
        // wide, width rows tall) are destination block [x0, x0 + across) x [y0, y0 + down): for 90
        // degrees x0 = W - r0 - across and y0 = c0, for 270 degrees x0 = r0 and y0 = H - c0 - down.
        // Converted, the block's source is a small image that the rotated copy turns exactly as it
        // turns a whole part.
        for (int r0 = 0; r0 < width; r0 += kPieceRows) {
            const int across = width - r0 < kPieceRows ? width - r0 : kPieceRows;
            const int x0 = rotation == Rotation::Rotated90 ? width - r0 - across : r0;
            for (int c0 = 0; c0 < height; c0 += kPieceColumns) {
                const int down = height - c0 < kPieceColumns ? height - c0 : kPieceColumns;
                const int y0 = rotation == Rotation::Rotated90 ? c0 : height - c0 - down;
                // While this piece converts: the source of the next piece along these rows (many
                // short streams, which the processor does not fetch ahead on its own) and the
                // destination lines this one is turned into.
                BYTE* block = dst + y0 * stride + 3 * static_cast<std::ptrdiff_t>(x0);
                FetchRows(src + r0 * pitch + px * (c0 + kPieceColumns), pitch, across, kPieceColumns * kScRgbPixelBytes);
                FetchRows(block, stride, down, 3 * across);
                for (int r = 0; r < across; ++r) {
                    ConvertRun(convert, src + (r0 + r) * pitch + px * c0, piece + 4 * r * down, down, scale);
                }
                if (rotation == Rotation::Rotated90) {
                    CopyFromRotated90With(copy, block, piece, 4 * down, dstStride, across, down);
                } else {
                    CopyFromRotated270With(copy, block, piece, 4 * down, dstStride, across, down);
                }
            }
        }
        return;
    }
    // Source pixels [s0, s0 + n) of row sy: upright destination row sy from s0; turned by 180
    // degrees, destination row H - 1 - sy from W - s0 - n, reversed.
    for (int sy = 0; sy < height; ++sy) {
        for (int s0 = 0; s0 < width; s0 += kPiecePixels) {
            const int n = width - s0 < kPiecePixels ? width - s0 : kPiecePixels;
            ConvertRun(convert, src + sy * pitch + px * s0, piece, n, scale);
            if (rotation == Rotation::Rotated180) {
                BYTE* out = dst + (height - 1 - sy) * stride + 3 * static_cast<std::ptrdiff_t>(width - s0 - n);
                CopyFromRotated180With(copy, out, piece, 4 * n, dstStride, n, 1);
            } else {
                CopyUprightWith(copy, piece, 4 * n, dst + sy * stride + 3 * static_cast<std::ptrdiff_t>(s0), dstStride,
                                PixelSize{n, 1});
            }
        }
    }
}
