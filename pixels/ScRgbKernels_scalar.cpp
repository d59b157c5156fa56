// SPDX-License-Identifier: MIT
// The portable scRGB kernel: one pixel a step. Each half is widened to a float through its bits,
// scaled, clamped into the encoding table's range and looked up there.
#include "pixels/ScRgbKernels.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr float kTableFirst = 1.0f / 8192.0f;  // 2^-13, the value of kSrgbTableFirstBits
constexpr float kSubnormalUnit = 1.0f / 16777216.0f;  // 2^-24, a half's smallest step

float Widen(const BYTE* p) {
    const std::uint32_t h = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t magnitude = h & 0x7FFFu;
    std::uint32_t bits;
    if (magnitude >= 0x7C00u) {
        bits = sign | 0x7F800000u | ((magnitude & 0x3FFu) << 13);  // infinity, NaN with its payload
    } else if (magnitude >= 0x0400u) {
        bits = sign | ((magnitude << 13) + ((127u - 15u) << 23));  // normal: the exponent rebiased
    } else {
        const float f = static_cast<float>(magnitude) * kSubnormalUnit;  // subnormal, exact
        return sign ? -f : f;
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

BYTE Encode(float linear) {
    float v = linear;
    if (!(v > kTableFirst)) v = kTableFirst;  // NaN, negatives and the values the table does not reach
    if (v > 1.0f) v = 1.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return g_srgbTable[(bits - kSrgbTableFirstBits) >> kSrgbTableShift];
}

void Convert(const BYTE* src, BYTE* dst, int count, float scale) {
    for (int i = 0; i < count; ++i) {
        dst[0] = Encode(Widen(src + 4) * scale);
        dst[1] = Encode(Widen(src + 2) * scale);
        dst[2] = Encode(Widen(src) * scale);
        dst[3] = 0;
        src += 8;
        dst += 4;
    }
}

}  // namespace

static_assert(1 <= kMaxScRgbBlock, "a block ConvertRun can pad");
extern const ScRgbKernels kScalarScRgbKernels = {Convert, 1};
