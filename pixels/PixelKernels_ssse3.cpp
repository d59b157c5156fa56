// SPDX-License-Identifier: MIT
// The SSSE3 variant: 128-bit vectors, PSHUFB to drop the fourth byte of every pixel.
// Rows go 16 pixels at a time (four loads, three stores); the 90 and 270 degree copies transpose
// tiles of 4 x 4 pixels. Every load and store is unaligned and at most six vector registers are
// live, so the code suits the eight registers of 32-bit x86 too.
#include "pixels/PixelKernels.h"

#include <tmmintrin.h>

#include <cstring>

namespace {

struct ByteMask {
    signed char b[16];
};

// A PSHUFB control that puts bytes [from, from + count) of a packed 4-pixel group (12 bytes,
// B,G,R per pixel) at positions [at, at + count) and clears the other positions. With `reversed`
// the group's pixels are taken last to first.
constexpr ByteMask PackMask(int from, int count, int at, bool reversed) {
    ByteMask m{};
    for (int i = 0; i < 16; ++i) m.b[i] = -128;
    for (int i = 0; i < count; ++i) {
        const int q = from + i;
        const int pixel = reversed ? 3 - q / 3 : q / 3;
        m.b[at + i] = static_cast<signed char>(4 * pixel + q % 3);
    }
    return m;
}

// Sixteen pixels a, b, c, d (four each) make 48 bytes:
//   out0 = a[0..11] b[0..3]   out1 = b[4..11] c[0..7]   out2 = c[8..11] d[0..11]
struct RowMasks {
    ByteMask a0, b0, b1, c1, c2, d2;
};

constexpr RowMasks MakeRowMasks(bool reversed) {
    return {PackMask(0, 12, 0, reversed), PackMask(0, 4, 12, reversed), PackMask(4, 8, 0, reversed),
            PackMask(0, 8, 8, reversed),  PackMask(8, 4, 0, reversed),  PackMask(0, 12, 4, reversed)};
}

constexpr RowMasks kForward = MakeRowMasks(false);
constexpr RowMasks kBackward = MakeRowMasks(true);
constexpr ByteMask kPack = PackMask(0, 12, 0, false);

inline __m128i LoadMask(const ByteMask& m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.b)); }
inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Writes the 48 bytes of sixteen pixels held in a, b, c, d (in destination order).
inline void Pack16(const RowMasks& m, __m128i a, __m128i b, __m128i c, __m128i d, BYTE* dst) {
    Store(dst, _mm_or_si128(_mm_shuffle_epi8(a, LoadMask(m.a0)), _mm_shuffle_epi8(b, LoadMask(m.b0))));
    Store(dst + 16, _mm_or_si128(_mm_shuffle_epi8(b, LoadMask(m.b1)), _mm_shuffle_epi8(c, LoadMask(m.c1))));
    Store(dst + 32, _mm_or_si128(_mm_shuffle_epi8(c, LoadMask(m.c2)), _mm_shuffle_epi8(d, LoadMask(m.d2))));
}

void Upright(const BYTE* src, BYTE* dst, int count) {
    for (int i = 0; i < count; i += 16) {
        Pack16(kForward, Load(src), Load(src + 16), Load(src + 32), Load(src + 48), dst);
        src += 64;
        dst += 48;
    }
}

void Reversed(const BYTE* src, BYTE* dst, int count) {
    const BYTE* s = src + 4 * static_cast<std::ptrdiff_t>(count);
    for (int i = 0; i < count; i += 16) {
        s -= 64;
        Pack16(kBackward, Load(s + 48), Load(s + 32), Load(s + 16), Load(s), dst);
        dst += 48;
    }
}

// Twelve bytes of four packed pixels: one 8-byte and one 4-byte store.
inline void Store12(BYTE* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &last, 4);
}

// Tiles of 4 x 4 pixels: four source rows of four pixels, transposed as 32-bit lanes. Along a
// destination row the tiles go left to right, each with one 16-byte store whose last four bytes
// the next tile overwrites; the row's last tile stores exactly its twelve bytes.
void Transpose(const BYTE* src, std::ptrdiff_t srcStep, BYTE* dst, std::ptrdiff_t dstStep, int across, int down) {
    const __m128i pack = LoadMask(kPack);
    for (int j = 0; j < down; j += 4) {
        const BYTE* s = src + 4 * j;
        BYTE* d0 = dst + j * dstStep;
        FetchRows(d0 + 4 * dstStep, dstStep, 4, 3 * across);
        for (int i = 0; i < across; i += 4) {
            // A line holds sixteen pixels: every fourth row of tiles starts on a new one.
            if ((j & 15) == 0) FetchRows(s + kTransposeFetchAhead, srcStep, 4, 1);
            const __m128i r0 = Load(s);
            const __m128i r1 = Load(s + srcStep);
            const __m128i r2 = Load(s + 2 * srcStep);
            const __m128i r3 = Load(s + 3 * srcStep);
            s += 4 * srcStep;
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
            const __m128i t1 = _mm_unpackhi_epi32(r0, r1);
            const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
            const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
            const __m128i c0 = _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t2), pack);
            const __m128i c1 = _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t2), pack);
            const __m128i c2 = _mm_shuffle_epi8(_mm_unpacklo_epi64(t1, t3), pack);
            const __m128i c3 = _mm_shuffle_epi8(_mm_unpackhi_epi64(t1, t3), pack);
            BYTE* d = d0 + 3 * i;
            if (i + 4 < across) {
                Store(d, c0);
                Store(d + dstStep, c1);
                Store(d + 2 * dstStep, c2);
                Store(d + 3 * dstStep, c3);
            } else {
                Store12(d, c0);
                Store12(d + dstStep, c1);
                Store12(d + 2 * dstStep, c2);
                Store12(d + 3 * dstStep, c3);
            }
        }
    }
}

}  // namespace

// The kernels above step 16 pixels a row and transpose 4 x 4 tiles.
static_assert(kSsse3RowBlock == 16 && kSsse3TileAcross == 4 && kSsse3TileDown == 4, "the kernels' steps");
extern const PixelKernels kSsse3PixelKernels = {
    Upright, Reversed, kSsse3RowBlock, Transpose, kSsse3TileAcross, kSsse3TileDown, &kScalarPixelKernels};
