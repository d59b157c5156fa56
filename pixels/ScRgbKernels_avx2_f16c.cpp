// SPDX-License-Identifier: MIT
// The F16C and AVX2 scRGB kernel: eight pixels a step. VCVTPH2PS widens two pixels' four halves
// at a time; the floats are scaled, clamped (NaN to the bottom: MAXPS answers its second operand
// when either is NaN), turned into table indices and looked up with VPGATHERDD. Two packs bring
// the bytes of the eight pixels together, VPSHUFB puts B before R and VPERMD the pixels in order.
#include "pixels/ScRgbKernels.h"

#include <immintrin.h>

namespace {

struct Bytes32 {
    signed char b[32];
};

// Within each 32-bit pixel R, G, B, A to B, G, R, A.
constexpr Bytes32 MakeSwapMask() {
    Bytes32 m{};
    for (int i = 0; i < 32; ++i) {
        const int k = i % 4;
        m.b[i] = static_cast<signed char>(i % 16 - k + (k == 3 ? 3 : 2 - k));
    }
    return m;
}
constexpr Bytes32 kSwapRB = MakeSwapMask();

// After the packs the pixels lie 0 2 4 6 | 1 3 5 7.
constexpr int kPixelOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};

inline __m256i EncodeTwoPixels(const BYTE* src, __m256 scale, __m256 first, __m256 one, __m256i firstBits) {
    __m256 v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    v = _mm256_mul_ps(v, scale);
    v = _mm256_max_ps(v, first);
    v = _mm256_min_ps(v, one);
    const __m256i index = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_castps_si256(v), firstBits), kSrgbTableShift);
    const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_srgbTable), index, 1);
    return _mm256_and_si256(entry, _mm256_set1_epi32(0xFF));
}

void Convert(const BYTE* src, BYTE* dst, int count, float scale) {
    const __m256 s = _mm256_set1_ps(scale);
    const __m256i firstBits = _mm256_set1_epi32(static_cast<int>(kSrgbTableFirstBits));
    const __m256 first = _mm256_castsi256_ps(firstBits);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i swap = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSwapRB.b));
    const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPixelOrder));
    for (int i = 0; i < count; i += 8) {
        const __m256i p01 = EncodeTwoPixels(src, s, first, one, firstBits);
        const __m256i p23 = EncodeTwoPixels(src + 16, s, first, one, firstBits);
        const __m256i p45 = EncodeTwoPixels(src + 32, s, first, one, firstBits);
        const __m256i p67 = EncodeTwoPixels(src + 48, s, first, one, firstBits);
        const __m256i words = _mm256_packus_epi32(p01, p23);    // 0 2 | 1 3
        const __m256i words2 = _mm256_packus_epi32(p45, p67);   // 4 6 | 5 7
        __m256i bytes = _mm256_packus_epi16(words, words2);     // 0 2 4 6 | 1 3 5 7
        bytes = _mm256_shuffle_epi8(bytes, swap);
        bytes = _mm256_permutevar8x32_epi32(bytes, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), bytes);
        src += 64;
        dst += 32;
    }
}

}  // namespace

extern const ScRgbKernels kAvx2ScRgbKernels = {Convert, 8};
