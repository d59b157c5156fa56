// SPDX-License-Identifier: MIT
// winsim: the number formats of HDR outputs: IEEE 754 binary16 halves and the sRGB curve.
#include "winsim/control.h"

#include <cmath>
#include <cstring>

namespace winsim {

std::uint16_t HalfFromFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));  // Inf, NaN
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 0x1F) return static_cast<std::uint16_t>(sign | 0x7C00u);  // too large: infinity
    if (e <= 0) {
        // A subnormal half (or zero): the mantissa with its leading one, shifted into place.
        if (e < -10) return sign;
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = static_cast<std::uint32_t>(e) << 10 | mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent: right
    return static_cast<std::uint16_t>(sign | half);
}

float FloatFromHalf(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1Fu) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400u));
            bits = sign | static_cast<std::uint32_t>(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
        }
    } else {
        bits = sign | (exponent - 15 + 127) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t ScRgbPixel(float r, float g, float b, float a) {
    return static_cast<std::uint64_t>(HalfFromFloat(r)) | static_cast<std::uint64_t>(HalfFromFloat(g)) << 16 |
           static_cast<std::uint64_t>(HalfFromFloat(b)) << 32 | static_cast<std::uint64_t>(HalfFromFloat(a)) << 48;
}

// IEC 61966-2-1: linear below 0.04045 (encoded) / 0.0031308 (linear), a 2.4 power above.
float LinearFromSrgb(BYTE value) {
    const double v = value / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

BYTE SrgbFromLinear(float value) {
    // NaN counts as 0, as a clamp that compares gives it.
    const double v = !(value > 0.0f) ? 0.0 : value >= 1.0f ? 1.0 : static_cast<double>(value);
    const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<BYTE>(std::lround(encoded * 255.0));
}

}  // namespace winsim
