// SPDX-License-Identifier: MIT
// The AVX2 variant: 256-bit vectors. VPSHUFB drops the fourth byte of every pixel within each
// 128-bit lane and VPERMD closes the gap between the lanes. Rows go 32 pixels at a time (four
// loads, three stores); the 90 and 270 degree copies transpose tiles of 8 x 8 pixels. Every load
// and store is unaligned.
#include "pixels/PixelKernels.h"

#include <immintrin.h>

namespace {

struct Control {
    int v[8];
};

// VPSHUFB control, the same in both lanes: a lane's four pixels packed into its first twelve
// bytes (bytes 12..15 cleared), taken first to last or last to first.
struct LaneMask {
    signed char b[32];
};

constexpr LaneMask MakeLaneMask(bool reversed) {
    LaneMask m{};
    for (int lane = 0; lane < 2; ++lane) {
        for (int i = 0; i < 16; ++i) {
            const int pixel = reversed ? 3 - i / 3 : i / 3;
            m.b[16 * lane + i] = static_cast<signed char>(i < 12 ? 4 * pixel + i % 3 : -128);
        }
    }
    return m;
}

// After the lane shuffle, eight pixels are 24 bytes in the 32-bit elements `order` (in
// destination order); elements 3 and 7 are zero. Thirty-two pixels a, b, c, d (eight each) make
// 96 bytes, elements of 24-byte groups A..D:
//   out0 = A0..A5 B0 B1   out1 = B2..B5 C0..C3   out2 = C4 C5 D0..D5
// Each group is permuted once so that two blends give the three outputs.
struct RowControls {
    Control a, b, c, d;
};

constexpr RowControls MakeRowControls(const int (&o)[6]) {
    return {{{o[0], o[1], o[2], o[3], o[4], o[5], 3, 7}},
            {{o[2], o[3], o[4], o[5], 3, 7, o[0], o[1]}},
            {{o[4], o[5], 3, 7, o[0], o[1], o[2], o[3]}},
            {{3, 7, o[0], o[1], o[2], o[3], o[4], o[5]}}};
}

constexpr int kInOrder[6] = {0, 1, 2, 4, 5, 6};
constexpr int kLanesSwapped[6] = {4, 5, 6, 0, 1, 2};

constexpr LaneMask kForwardLanes = MakeLaneMask(false);
constexpr LaneMask kBackwardLanes = MakeLaneMask(true);
constexpr RowControls kForward = MakeRowControls(kInOrder);
constexpr RowControls kBackward = MakeRowControls(kLanesSwapped);

inline __m256i Load(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(BYTE* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i LoadControl(const Control& c) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.v)); }
inline __m256i LoadMask(const LaneMask& m) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.b)); }

inline __m256i Group(__m256i pixels, __m256i lanes, const Control& c) {
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, lanes), LoadControl(c));
}

// Writes the 96 bytes of thirty-two pixels held in a, b, c, d (in destination order).
inline void Pack32(const LaneMask& lanes, const RowControls& rc, __m256i a, __m256i b, __m256i c, __m256i d,
                   BYTE* dst) {
    const __m256i m = LoadMask(lanes);
    const __m256i ga = Group(a, m, rc.a);
    const __m256i gb = Group(b, m, rc.b);
    Store(dst, _mm256_blend_epi32(ga, gb, 0xC0));
    const __m256i gc = Group(c, m, rc.c);
    Store(dst + 32, _mm256_blend_epi32(gb, gc, 0xF0));
    const __m256i gd = Group(d, m, rc.d);
    Store(dst + 64, _mm256_blend_epi32(gc, gd, 0xFC));
}

void Upright(const BYTE* src, BYTE* dst, int count) {
    for (int i = 0; i < count; i += 32) {
        Pack32(kForwardLanes, kForward, Load(src), Load(src + 32), Load(src + 64), Load(src + 96), dst);
        src += 128;
        dst += 96;
    }
}

void Reversed(const BYTE* src, BYTE* dst, int count) {
    const BYTE* s = src + 4 * static_cast<std::ptrdiff_t>(count);
    for (int i = 0; i < count; i += 32) {
        s -= 128;
        Pack32(kBackwardLanes, kBackward, Load(s + 96), Load(s + 64), Load(s + 32), Load(s), dst);
        dst += 96;
    }
}

constexpr Control kCompact = {{0, 1, 2, 4, 5, 6, 3, 7}};

// One destination row of a tile: eight pixels into 24 bytes. Along a row the tiles go left to
// right, each with one 32-byte store whose last eight bytes the next tile overwrites; the row's
// last tile stores exactly its 24 bytes.
inline void StoreTileRow(BYTE* dst, __m256i pixels, __m256i lanes, __m256i compact, bool last) {
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, lanes), compact);
    if (!last) {
        Store(dst, packed);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// Four source rows of eight pixels, interleaved within the lanes: u[c] holds column c of the four
// rows in its low lane and column c + 4 in its high lane.
inline void Interleave4(const BYTE* s, std::ptrdiff_t srcStep, __m256i& u0, __m256i& u1, __m256i& u2, __m256i& u3) {
    const __m256i r0 = Load(s), r1 = Load(s + srcStep);
    const __m256i r2 = Load(s + 2 * srcStep), r3 = Load(s + 3 * srcStep);
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
    u0 = _mm256_unpacklo_epi64(t0, t2);
    u1 = _mm256_unpackhi_epi64(t0, t2);
    u2 = _mm256_unpacklo_epi64(t1, t3);
    u3 = _mm256_unpackhi_epi64(t1, t3);
}

// Tiles of 8 x 8 pixels: eight source rows of eight pixels, transposed as 32-bit elements in
// three steps (32-bit and 64-bit interleaves within the lanes, then the lane halves).
void Transpose(const BYTE* src, std::ptrdiff_t srcStep, BYTE* dst, std::ptrdiff_t dstStep, int across, int down) {
    const __m256i lanes = LoadMask(kForwardLanes);
    const __m256i compact = LoadControl(kCompact);
    for (int j = 0; j < down; j += 8) {
        const BYTE* s = src + 4 * j;
        BYTE* d0 = dst + j * dstStep;
        FetchRows(d0 + 8 * dstStep, dstStep, 8, 3 * across);
        for (int i = 0; i < across; i += 8) {
            // A line holds sixteen pixels: every other row of tiles starts on a new one.
            if ((j & 15) == 0) FetchRows(s + kTransposeFetchAhead, srcStep, 8, 1);
            // Rows 0..3 and rows 4..7.
            __m256i u0, u1, u2, u3, v0, v1, v2, v3;
            Interleave4(s, srcStep, u0, u1, u2, u3);
            Interleave4(s + 4 * srcStep, srcStep, v0, v1, v2, v3);
            s += 8 * srcStep;
            BYTE* d = d0 + 3 * i;
            const bool last = i + 8 >= across;
            StoreTileRow(d, _mm256_permute2x128_si256(u0, v0, 0x20), lanes, compact, last);
            StoreTileRow(d + dstStep, _mm256_permute2x128_si256(u1, v1, 0x20), lanes, compact, last);
            StoreTileRow(d + 2 * dstStep, _mm256_permute2x128_si256(u2, v2, 0x20), lanes, compact, last);
            StoreTileRow(d + 3 * dstStep, _mm256_permute2x128_si256(u3, v3, 0x20), lanes, compact, last);
            StoreTileRow(d + 4 * dstStep, _mm256_permute2x128_si256(u0, v0, 0x31), lanes, compact, last);
            StoreTileRow(d + 5 * dstStep, _mm256_permute2x128_si256(u1, v1, 0x31), lanes, compact, last);
            StoreTileRow(d + 6 * dstStep, _mm256_permute2x128_si256(u2, v2, 0x31), lanes, compact, last);
            StoreTileRow(d + 7 * dstStep, _mm256_permute2x128_si256(u3, v3, 0x31), lanes, compact, last);
        }
    }
}

}  // namespace

// The kernels above step 32 pixels a row and transpose 8 x 8 tiles.
static_assert(kAvx2RowBlock == 32 && kAvx2TileAcross == 8 && kAvx2TileDown == 8, "the kernels' steps");
extern const PixelKernels kAvx2PixelKernels = {
    Upright, Reversed, kAvx2RowBlock, Transpose, kAvx2TileAcross, kAvx2TileDown, &kSsse3PixelKernels};
