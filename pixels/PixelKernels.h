// SPDX-License-Identifier: MIT
// One processor-specific variant of the pixel transfer routines: its kernels, which only ever see
// whole blocks, and the drivers that run them over a part. The drivers are the one place where
// widths that are not a multiple of a kernel's block, parts smaller than one block and cache
// blocking are dealt with, for every variant alike.
//
// A kernel reads only the source pixels it maps and writes only the destination bytes it maps
// (three per pixel). While it runs it may write a destination byte more than once, as long as the
// final value is the mapped one, but never a byte outside the block it was given. It may prefetch
// any address (a prefetch neither faults nor changes memory).
#ifndef DXGICAPTURE_PIXELKERNELS_H
#define DXGICAPTURE_PIXELKERNELS_H

#include "pixels/PixelTypes.h"

#include <cstddef>

// The block sizes of each variant's kernels, in pixels: rows, then tiles across and down. A
// variant's `smaller` has smaller blocks that divide its own.
constexpr int kScalarRowBlock = 4, kScalarTileAcross = 4, kScalarTileDown = 4;
constexpr int kSsse3RowBlock = 16, kSsse3TileAcross = 4, kSsse3TileDown = 4;
constexpr int kAvx2RowBlock = 32, kAvx2TileAcross = 8, kAvx2TileDown = 8;
static_assert(kScalarRowBlock < kSsse3RowBlock && kSsse3RowBlock % kScalarRowBlock == 0, "SSSE3 falls back to scalar");
static_assert(kSsse3RowBlock < kAvx2RowBlock && kAvx2RowBlock % kSsse3RowBlock == 0, "AVX2 falls back to SSSE3");
static_assert(kScalarTileAcross <= kSsse3TileAcross && kScalarTileDown <= kSsse3TileDown, "SSSE3 tiles");
static_assert(kSsse3TileAcross < kAvx2TileAcross && kSsse3TileDown < kAvx2TileDown, "AVX2 tiles");

// How far the transposes fetch ahead of themselves: each source row kTransposeFetchAhead bytes
// along (two lines: DRAM latency, at two tiles of 32-bit pixels a line), and the destination rows
// of the next row of tiles down. Without this, the many short streams of a strip are fetched on
// demand; of the distances tried (64 to 1024 bytes; one to four rows of tiles), the best cold.
constexpr int kTransposeFetchAhead = 128;

// Fetches `bytes` bytes (at least one 64-byte line) of `rows` rows, `step` apart, from `p` on,
// into the first level cache.
inline void FetchRows(const BYTE* p, std::ptrdiff_t step, int rows, int bytes) {
    for (int r = 0; r < rows; ++r) {
        for (int b = 0; b < bytes; b += 64) __builtin_prefetch(p + r * step + b, 0, 3);
    }
}

struct PixelKernels {
    // Rows of `count` pixels, count a positive multiple of rowBlock:
    //   upright:  dst[3i + k] = src[4i + k]
    //   reversed: dst[3i + k] = src[4(count - 1 - i) + k]          for 0 <= i < count, k = 0..2
    void (*upright)(const BYTE* src, BYTE* dst, int count);
    void (*reversed)(const BYTE* src, BYTE* dst, int count);
    int rowBlock;

    // A block of `down` destination rows of `across` pixels each, read across source rows:
    //   dst[j * dstStep + 3i + k] = src[i * srcStep + 4j + k]      for 0 <= i < across, 0 <= j < down
    // across a positive multiple of tileAcross, down a positive multiple of tileDown. Either step may
    // be negative. Rows of tiles go down (j ascending), each across the source rows, so that every
    // source row is read from left to right.
    void (*transpose)(const BYTE* src, std::ptrdiff_t srcStep, BYTE* dst, std::ptrdiff_t dstStep, int across,
                      int down);
    int tileAcross;
    int tileDown;

    // Runs parts too small for this variant's blocks; null: the plain loops do.
    const PixelKernels* smaller;
};

// Portable C++, 32-bit loads and stores; runs on every processor.
extern const PixelKernels kScalarPixelKernels;
// SSSE3 (byte shuffles on 128-bit vectors).
extern const PixelKernels kSsse3PixelKernels;
// AVX2 (256-bit vectors); needs the operating system to save the 256-bit registers.
extern const PixelKernels kAvx2PixelKernels;

// The routines of pixels/PixelCopy.h (same parameters, mapping and status) carried out with one variant's kernels.
int CopyUprightWith(const PixelKernels& kernels, const BYTE* src, int srcPitch, BYTE* dst, int dstStride,
                    PixelSize size);
void CopyFromRotated90With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                           int width, int height);
void CopyFromRotated180With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                            int width, int height);
void CopyFromRotated270With(const PixelKernels& kernels, BYTE* dst, const BYTE* src, int srcPitch, int dstStride,
                            int width, int height);

#endif
