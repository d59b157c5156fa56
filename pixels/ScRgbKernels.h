// SPDX-License-Identifier: MIT
// One processor-specific variant of the scRGB conversion (pixels/ScRgbConvert.h): its kernel,
// which only ever sees whole blocks of one source row, and the driver that runs it over a part.
//
// The driver converts the part piece by piece into a small 32-bit B,G,R,x buffer on its stack
// and hands each piece to the copy routines of the same variant (pixels/PixelKernels.h), which
// turn it upright into the frame. So the rotations, the tails of rows and the rule that nothing
// outside the part is written are the copies' own; the kernel only converts pixels.
#ifndef DXGICAPTURE_SCRGBKERNELS_H
#define DXGICAPTURE_SCRGBKERNELS_H

#include "frame/Rotation.h"
#include "pixels/PixelKernels.h"
#include "pixels/PixelTypes.h"

#include <cstdint>

// The encoding table of the fast kernels: the sRGB byte of a linear value v in [2^-13, 1],
// indexed by (bits of v as a float - kSrgbTableFirstBits) >> kSrgbTableShift, that is by v's
// exponent and the top 8 bits of its mantissa. Each entry is the reference's byte for the middle
// of its interval; an interval spans at most 0.66 of a level of the curve, so an entry is within
// one level of the reference's byte for every value in it. Below 2^-13 the curve is under 0.41 of
// a level, so the first entry (0) serves those values too. Three bytes of padding after the last
// entry let a 32-bit gather read any entry.
constexpr std::uint32_t kSrgbTableFirstBits = (127u - 13u) << 23;  // 2^-13
constexpr std::uint32_t kSrgbTableOneBits = 127u << 23;            // 1.0
constexpr int kSrgbTableShift = 15;
constexpr int kSrgbTableEntries = static_cast<int>((kSrgbTableOneBits - kSrgbTableFirstBits) >> kSrgbTableShift) + 1;
extern BYTE g_srgbTable[kSrgbTableEntries + 3];

// The constants of the curve's octaves [2^-8, 1) for kernels that compute it: 255 * 1.055 *
// 2^(e/2.4) for e = -8 .. -1, each at the low three bits of the biased exponent e + 127 (so 119 & 7
// = 7 holds e = -8, 120 & 7 = 0 holds e = -7, and so on).
extern float g_srgbOctaves[8];

// Fills g_srgbTable from the reference, and g_srgbOctaves; done once, before the first fast kernel
// runs (the routines' table does it when it puts a variant in). Not synchronised, like the variant
// switch.
void PrepareSrgbTables();

// The largest block a kernel may have.
constexpr int kMaxScRgbBlock = 32;

struct ScRgbKernels {
    // `count` source pixels (R, G, B, A halves) into `count` 32-bit pixels B, G, R, x, count a
    // positive multiple of block (at most kMaxScRgbBlock). x is any value. Reads and writes
    // nothing beyond those pixels.
    void (*convert)(const BYTE* src, BYTE* dst, int count, float scale);
    int block;
};

// Portable C++: the half's bits widened to a float, scaled, clamped, and looked up in the table.
extern const ScRgbKernels kScalarScRgbKernels;
// F16C, FMA and AVX2: eight pixels a step, halves widened by VCVTPH2PS, the curve computed per
// octave (no table).
extern const ScRgbKernels kAvx2ScRgbKernels;

// ConvertScRgbForRotation (same parameters, mapping and contract) with one variant's kernels.
void ConvertScRgbForRotationWith(const PixelKernels& copy, const ScRgbKernels& convert, Rotation rotation, BYTE* dst,
                                 const BYTE* src, int srcPitch, int dstStride, int width, int height, float scale);

#endif
