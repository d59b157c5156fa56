// SPDX-License-Identifier: MIT
// The portable variant: four pixels at a time through 32-bit words, three word stores per four
// destination pixels. Runs on every processor; chosen where no vector variant can run.
#include "pixels/PixelKernels.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t Load32(const BYTE* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store32(BYTE* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Four B,G,R,A pixels (little-endian words) into twelve B,G,R bytes.
void Pack4(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3, BYTE* dst) {
    Store32(dst, (p0 & 0xFFFFFFu) | (p1 << 24));
    Store32(dst + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
    Store32(dst + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
}

void Upright(const BYTE* src, BYTE* dst, int count) {
    for (int i = 0; i < count; i += 4) {
        Pack4(Load32(src), Load32(src + 4), Load32(src + 8), Load32(src + 12), dst);
        src += 16;
        dst += 12;
    }
}

void Reversed(const BYTE* src, BYTE* dst, int count) {
    const BYTE* s = src + 4 * static_cast<std::ptrdiff_t>(count);
    for (int i = 0; i < count; i += 4) {
        s -= 16;
        Pack4(Load32(s + 12), Load32(s + 8), Load32(s + 4), Load32(s), dst);
        dst += 12;
    }
}

// Tiles of 4 x 4 pixels: four pixels of four source rows become four pixels of four destination rows.
void Transpose(const BYTE* src, std::ptrdiff_t srcStep, BYTE* dst, std::ptrdiff_t dstStep, int across, int down) {
    for (int j = 0; j < down; j += 4) {
        FetchRows(dst + (j + 4) * dstStep, dstStep, 4, 3 * across);
        for (int i = 0; i < across; i += 4) {
            const BYTE* s = src + i * srcStep + 4 * j;
            // A line holds sixteen pixels: every fourth row of tiles starts on a new one.
            if ((j & 15) == 0) FetchRows(s + kTransposeFetchAhead, srcStep, 4, 1);
            std::uint32_t p[4][4];  // p[r][c]: source row i + r, column j + c
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) p[r][c] = Load32(s + r * srcStep + 4 * c);
            }
            for (int c = 0; c < 4; ++c) Pack4(p[0][c], p[1][c], p[2][c], p[3][c], dst + (j + c) * dstStep + 3 * i);
        }
    }
}

}  // namespace

// The kernels above step 4 pixels a row and transpose 4 x 4 tiles.
static_assert(kScalarRowBlock == 4 && kScalarTileAcross == 4 && kScalarTileDown == 4, "the kernels' steps");
extern const PixelKernels kScalarPixelKernels = {
    Upright, Reversed, kScalarRowBlock, Transpose, kScalarTileAcross, kScalarTileDown, nullptr};
