// SPDX-License-Identifier: MIT
#include "pixels/ScRgbConvertReference.h"

#include "pixels/ScRgbConvert.h"

#include <cmath>
#include <cstddef>

float HalfToFloat(WORD half) {
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float magnitude;
    if (exponent == 0x1F) {
        magnitude = mantissa == 0 ? INFINITY : NAN;
    } else if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);  // subnormal: mantissa * 2^-24
    } else {
        magnitude = std::ldexp(static_cast<float>(mantissa + 0x400), exponent - 25);
    }
    return sign ? -magnitude : magnitude;
}

BYTE LinearToSrgb8(float linear) {
    if (!(linear > 0.0f)) return 0;  // NaN, zero and negatives
    if (linear >= 1.0f) return 255;
    const double v = linear;
    const double encoded = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<BYTE>(std::floor(255.0 * encoded + 0.5));
}

BYTE ScRgbToSrgb8(WORD half, float scale) {
    // Kept in a float variable so that the product is rounded to single precision on every
    // processor (the x87 unit would otherwise carry it with more bits).
    volatile float product = HalfToFloat(half) * scale;
    return LinearToSrgb8(product);
}

namespace {

WORD LoadHalf(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Writes one destination row of `width` pixels, taking pixel x from first + x * step.
void ConvertRow(BYTE* dst, const BYTE* first, std::ptrdiff_t step, int width, float scale) {
    const BYTE* s = first;
    for (int x = 0; x < width; ++x) {
        dst[0] = ScRgbToSrgb8(LoadHalf(s + 4), scale);  // B
        dst[1] = ScRgbToSrgb8(LoadHalf(s + 2), scale);  // G
        dst[2] = ScRgbToSrgb8(LoadHalf(s), scale);      // R
        dst += 3;
        s += step;
    }
}

// The 90 and 270 degree conversions, in tiles of kPlainTile x kPlainTile destination pixels, rows
// of tiles top to bottom, each left to right (as the plain copies go, pixels/PixelCopyReference.cpp):
// destination pixel x of row y is the source pixel at first + y * rowStep + x * step, and a tile
// reads two whole 64-byte lines of each of its source rows.
constexpr int kPlainTile = 16;

void ConvertTiles(BYTE* dst, int dstStride, const BYTE* first, std::ptrdiff_t rowStep, std::ptrdiff_t step, int width,
                  int height, float scale) {
    for (int y0 = 0; y0 < height; y0 += kPlainTile) {
        const int y1 = height - y0 < kPlainTile ? height : y0 + kPlainTile;
        for (int x0 = 0; x0 < width; x0 += kPlainTile) {
            const int n = width - x0 < kPlainTile ? width - x0 : kPlainTile;
            for (int y = y0; y < y1; ++y) {
                ConvertRow(dst + static_cast<std::ptrdiff_t>(y) * dstStride + 3 * static_cast<std::ptrdiff_t>(x0),
                           first + y * rowStep + x0 * step, step, n, scale);
            }
        }
    }
}

}  // namespace

void ConvertScRgbForRotationPlain(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                                  int height, float scale) {
    if (width <= 0 || height <= 0) return;
    const std::ptrdiff_t pitch = srcPitch;
    const std::ptrdiff_t px = kScRgbPixelBytes;
    switch (rotation) {
        case Rotation::Rotated90:  // pixel (x, y) is source pixel (y, W - 1 - x)
            ConvertTiles(dst, dstStride, src + (width - 1) * pitch, px, -pitch, width, height, scale);
            return;
        case Rotation::Rotated270:  // pixel (x, y) is source pixel (H - 1 - y, x)
            ConvertTiles(dst, dstStride, src + px * (height - 1), -px, pitch, width, height, scale);
            return;
        case Rotation::Rotated180:
        case Rotation::Upright:
            break;
    }
    for (int y = 0; y < height; ++y) {
        BYTE* row = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        if (rotation == Rotation::Rotated180) {  // source row H - 1 - y, from its last pixel to its first
            ConvertRow(row, src + (height - 1 - y) * pitch + px * (width - 1), -px, width, scale);
        } else {
            ConvertRow(row, src + y * pitch, px, width, scale);
        }
    }
}
