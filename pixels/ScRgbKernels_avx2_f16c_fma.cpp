// SPDX-License-Identifier: MIT
// The F16C, FMA and AVX2 scRGB kernel: eight pixels a step, no memory read but the source.
//
// VPSHUFB, VPUNPCK and VPERMD gather the eight pixels' R, G and B halves into one 128-bit vector
// each (alpha is left behind), and VCVTPH2PS widens each to eight floats. These are scaled and
// held below 1 (MINPS with the value second, so that a NaN stays NaN). The curve is evaluated per
// octave: for v = 2^e * m, m in [1, 2), v^(1/2.4) = 2^(e/2.4) * m^(1/2.4), the first factor one of
// the eight constants of g_srgbOctaves, picked by VPERMPS from the exponent bits, the second a
// quadratic in m (within 0.21 of a level). Below 2^-8 the straight part of the curve, 12.92 v, is
// used instead: between 0.0031308, where the curve takes over, and 2^-8 the two differ by less
// than 0.2 of a level.
//
// The choice between the two is one MINPS. From 2^-8 up to 1 the straight line lies above the
// curve (by 0.22 of a level at 2^-8, where the quadratic is within 0.03, and more beyond). Below
// 2^-8 the exponent bits pick the constant of an octave 8, 16, ... higher, so the curve term is
// that of 256 v (or 2^16 v, ...), which lies above the straight line at v: the straight line is
// the smaller. A negative value makes a negative straight level, a NaN a NaN one (MINPS answers
// its second operand then); VCVTPS2DQ turns either into a negative number, which the packs
// saturate to 0. Two packs and a VPSHUFB then interleave the bytes into B, G, R, x pixels.
#include "pixels/ScRgbKernels.h"

#include <immintrin.h>

namespace {

struct Bytes32 {
    signed char b[32];
};

// Within each 128-bit lane of four R, G, B, A halves pairs of pixels: R0 R1 G0 G1 B0 B1 A0 A1.
constexpr Bytes32 MakeChannelPairs() {
    Bytes32 m{};
    for (int i = 0; i < 32; ++i) {
        const int word = (i % 16) / 2;                   // destination half: channel word / 2, pixel word % 2
        const int source = 4 * (word % 2) + word / 2;    // source half: pixel * 4 + channel
        m.b[i] = static_cast<signed char>(2 * source + i % 2);
    }
    return m;
}

// Within each lane of B0..3 G0..3 R0..3 R0..3 bytes: B0 G0 R0 x B1 G1 R1 x ...
constexpr Bytes32 MakeInterleave() {
    Bytes32 m{};
    for (int i = 0; i < 32; ++i) {
        const int pixel = (i % 16) / 4;
        const int k = i % 4;  // B, G, R, x
        m.b[i] = static_cast<signed char>(4 * (k == 3 ? 2 : k) + pixel);
    }
    return m;
}

constexpr Bytes32 kChannelPairs = MakeChannelPairs();
constexpr Bytes32 kInterleave = MakeInterleave();
// After the unpacks a channel's pairs of pixels lie in dwords 0, 4, 1, 5 (the other channel of
// the vector in 2, 6, 3, 7).
constexpr int kPairOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};

// m^(1/2.4) on [1, 2]: the quadratic of least greatest error (found by the Remez exchange).
constexpr float kC0 = 0.53304392f, kC1 = 0.53491732f, kC2 = -0.067199989f;

constexpr float kLargestBelowOne = 0.99999994f;  // 1 - 2^-24: keeps the exponent of 1.0 out of the octaves
constexpr float kStraight = 12.92f * 255.0f;
constexpr float kOffset = -0.055f * 255.0f;

struct Constants {
    __m256 scale, top, straight, offset, c0, c1, c2, octaves;
    __m256i mantissa, oneExponent;
};

// Eight channel values (halves) to their sRGB levels, 0 .. 255 in 32-bit lanes.
inline __m256i Encode(__m128i halves, const Constants& k) {
    __m256 v = _mm256_mul_ps(_mm256_cvtph_ps(halves), k.scale);
    v = _mm256_min_ps(k.top, v);  // answers v if v is NaN
    const __m256i bits = _mm256_castps_si256(v);
    const __m256 a = _mm256_permutevar8x32_ps(k.octaves, _mm256_srli_epi32(bits, 23));
    const __m256 m = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, k.mantissa), k.oneExponent));
    __m256 p = _mm256_fmadd_ps(k.c2, m, k.c1);
    p = _mm256_fmadd_ps(p, m, k.c0);
    const __m256 curve = _mm256_fmadd_ps(p, a, k.offset);
    const __m256 straight = _mm256_mul_ps(v, k.straight);
    const __m256 level = _mm256_min_ps(curve, straight);  // answers straight if it is NaN
    return _mm256_cvtps_epi32(level);  // to nearest; NaN and anything below 0 become negative
}

void Convert(const BYTE* src, BYTE* dst, int count, float scale) {
    Constants k;
    k.scale = _mm256_set1_ps(scale);
    k.top = _mm256_set1_ps(kLargestBelowOne);
    k.straight = _mm256_set1_ps(kStraight);
    k.offset = _mm256_set1_ps(kOffset);
    k.c0 = _mm256_set1_ps(kC0);
    k.c1 = _mm256_set1_ps(kC1);
    k.c2 = _mm256_set1_ps(kC2);
    k.octaves = _mm256_loadu_ps(g_srgbOctaves);
    k.mantissa = _mm256_set1_epi32(0x007FFFFF);
    k.oneExponent = _mm256_set1_epi32(0x3F800000);
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kChannelPairs.b));
    const __m256i interleave = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kInterleave.b));
    const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPairOrder));
    for (int i = 0; i < count; i += 8) {
        // Pixels 0..3 and 4..7, each lane R R G G B B A A of two pixels.
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), pairs);
        const __m256i s1 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), pairs);
        // R R (0 1, 4 5) G G (0 1, 4 5) | R R (2 3, 6 7) G G (2 3, 6 7), and B, A alike; then in order.
        const __m256i rg = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(s0, s1), order);
        const __m256i ba = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(s0, s1), order);
        const __m256i r = Encode(_mm256_castsi256_si128(rg), k);
        const __m256i g = Encode(_mm256_extracti128_si256(rg, 1), k);
        const __m256i b = Encode(_mm256_castsi256_si128(ba), k);
        const __m256i bg = _mm256_packus_epi32(b, g);        // B0..3 G0..3 | B4..7 G4..7
        const __m256i rr = _mm256_packus_epi32(r, r);        // R0..3 R0..3 | R4..7 R4..7
        const __m256i bytes = _mm256_packus_epi16(bg, rr);   // B0..3 G0..3 R0..3 R0..3 | 4..7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_shuffle_epi8(bytes, interleave));
        src += 64;
        dst += 32;
    }
}

}  // namespace

static_assert(8 <= kMaxScRgbBlock, "a block ConvertRun can pad");
extern const ScRgbKernels kAvx2ScRgbKernels = {Convert, 8};
