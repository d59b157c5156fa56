// SPDX-License-Identifier: MIT
// The scRGB (16-bit float) conversion into the 24-bit frame: the reference against values worked
// out by hand, then every variant this processor has (the plain loops too) against the oracle of
// pixel_test_support.h (the reference's channel conversion at each mapped pixel), within one level per
// channel and exactly at the ends of the range: every one of the 65536 half values at several
// scales, random images of random sizes in every rotation, empty parts, and the rotation values.
// Sources end against (or start after) a page that faults on any access, alpha halves hold NaN,
// infinity or anything else, and destination frames are pre-filled with a marker, so a byte read
// or written out of place shows up.
#include "dxgi/ModeRotation.h"
#include "pixels/PixelCopyVariants.h"
#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"

#include <gtest/gtest.h>

#include "pixel_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

void PrintTo(PixelCopyVariant variant, std::ostream* os) { *os << PixelCopyVariantName(variant); }

namespace {

constexpr BYTE kMarker = 0xA5;
constexpr WORD kOne = 0x3C00, kHalf = 0x3800, kQuarter = 0x3400, kTwo = 0x4000, kMinusOne = 0xBC00;
constexpr WORD kPlusInfinity = 0x7C00, kMinusInfinity = 0xFC00, kLargest = 0x7BFF;  // 65504
constexpr WORD kSmallestSubnormal = 0x0001, kLargestSubnormal = 0x03FF, kSmallestNormal = 0x0400;
constexpr WORD kNaNs[] = {0x7E00, 0x7C01, 0x7FFF, 0xFE00, 0xFC01, 0xFFFF, 0x7D55};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string HalfHex(WORD h) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", h);
    return text;
}

// The rotations, with their names.
struct RotationCase {
    Rotation value;
    const char* name;
};
constexpr RotationCase kRotations[] = {{Rotation::Upright, "identity"},
                                       {Rotation::Rotated90, "rotate90"},
                                       {Rotation::Rotated180, "rotate180"},
                                       {Rotation::Rotated270, "rotate270"}};

bool Transposed(Rotation rotation) { return SwapsAxes(rotation); }

// A source image of 8-byte pixels, `width` x `rows`, rows `pitch` bytes apart (|pitch| >= 8 width,
// negative: bottom-up). The bytes between the pixels are 0xFF (NaN halves), and the highest
// addressed row ends (or the lowest starts) at the guard page.
class HalfSource {
public:
    HalfSource(int width, int rows, int pitch, GuardedBytes::Guard guard)
        : pitch_(pitch),
          memory_(Span(width, rows, pitch), guard),
          first_(memory_.data() + (pitch < 0 ? static_cast<std::ptrdiff_t>(rows - 1) * -pitch : 0)) {
        std::memset(memory_.data(), 0xFF, Span(width, rows, pitch));
    }
    const BYTE* first() const { return first_; }
    int pitch() const { return pitch_; }
    // Channel c (0 R, 1 G, 2 B, 3 A) of pixel (sx, sy).
    void Set(int sx, int sy, int c, WORD h) {
        BYTE* p = first_ + static_cast<std::ptrdiff_t>(sy) * pitch_ + 8 * sx + 2 * c;
        p[0] = static_cast<BYTE>(h & 0xFF);
        p[1] = static_cast<BYTE>(h >> 8);
    }
    WORD Get(int sx, int sy, int c) const {
        const BYTE* p = first_ + static_cast<std::ptrdiff_t>(sy) * pitch_ + 8 * sx + 2 * c;
        return static_cast<WORD>(p[0] | (p[1] << 8));
    }

private:
    static std::size_t Span(int width, int rows, int pitch) {
        const std::size_t absPitch = static_cast<std::size_t>(pitch < 0 ? -pitch : pitch);
        return static_cast<std::size_t>(rows - 1) * absPitch + 8 * static_cast<std::size_t>(width);
    }
    int pitch_;
    GuardedBytes memory_;
    BYTE* first_;
};

// A half drawn mostly from the range pictures use (0 to a few times white, biased towards SDR),
// and otherwise any 16 bits at all: negatives, subnormals, infinities and NaNs.
WORD RandomHalf(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return static_cast<WORD>(random());
        case 1: return static_cast<WORD>(random() % 0x4400);  // 0 .. 4.0, subnormals included
        default: return static_cast<WORD>(0x1000 + random() % 0x2C00);  // about 2^-11 .. 1.0
    }
}

// Each destination byte of the part is within one level of the reference's; outside the part the
// marker is untouched.
testing::AssertionResult CloseToReference(const Frame& got, const Frame& expected) {
    if (testing::AssertionResult r = OutsideUntouched(got, kMarker); !r) return r;
    if (testing::AssertionResult r = OutsideUntouched(expected, kMarker); !r) return r << " (reference)";
    for (std::size_t i = 0; i < got.bytes().size(); ++i) {
        if (!got.InPart(i)) continue;
        const int g = got.bytes()[i];
        const int e = expected.bytes()[i];
        if (std::abs(g - e) > 1) {
            return testing::AssertionFailure() << Where(got, i) << ": got " << Hex(g) << ", the reference wrote "
                                               << Hex(e);
        }
    }
    return testing::AssertionSuccess();
}

TEST(ScRgbReference, HalfValues) {
    const struct {
        WORD half;
        float value;
    } cases[] = {{0x0000, 0.0f},
                 {kSmallestSubnormal, 5.9604644775390625e-8f},
                 {kLargestSubnormal, 1023 * 5.9604644775390625e-8f},
                 {kSmallestNormal, 6.103515625e-5f},
                 {0x3555, 0.333251953125f},
                 {kOne, 1.0f},
                 {kMinusOne, -1.0f},
                 {0xC000, -2.0f},
                 {kLargest, 65504.0f},
                 {kPlusInfinity, kInfinity},
                 {kMinusInfinity, -kInfinity}};
    for (const auto& c : cases) EXPECT_EQ(HalfToFloat(c.half), c.value) << HalfHex(c.half);
    EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)) && HalfToFloat(0x8000) == 0.0f);
    for (WORD nan : kNaNs) EXPECT_TRUE(std::isnan(HalfToFloat(nan))) << HalfHex(nan);
}

// Values worked out by hand from the sRGB curve: 12.92 x below 0.0031308, else
// 1.055 x^(1/2.4) - 0.055, times 255, rounded.
TEST(ScRgbReference, EncodesWithTheSrgbCurve) {
    const struct {
        float linear;
        int byte;
    } curve[] = {
        {0.0f, 0},     {1.0f, 255},       {0.5f, 188},       // 0.7354 * 255 = 187.52
        {0.25f, 137},  {0.01f, 25},                           // 0.5371 * 255 = 136.96; 0.09985 * 255 = 25.46
        {0.001f, 3},                                          // linear part: 12.92 * 0.001 * 255 = 3.29
        {0.0031307f, 10}, {0.0031308f, 10},                   // both sides of the join: 10.31
        {0.0001f, 0},  {0.0002f, 1},                          // 0.33 and 0.66 of a level
        {0.9999f, 255}, {0.99f, 254},                         // 254.89 and 253.94 (0.99: 0.99580 * 255)
        {2.0f, 255},   {-0.5f, 0},        {kInfinity, 255},  {-kInfinity, 0},  {kNaN, 0},
    };
    for (const auto& c : curve) EXPECT_EQ(LinearToSrgb8(c.linear), c.byte) << "linear " << c.linear;
}

// One channel: the half scaled before the curve; the scale as the engine passes it,
// 80 / the SDR white level in nits.
TEST(ScRgbReference, ScalesBeforeTheCurve) {
    const struct {
        WORD half;
        float scale;
        int byte;
    } cases[] = {
        {kOne, 1.0f, 255},       {kHalf, 1.0f, 188},       {kQuarter, 1.0f, 137},
        {kOne, 0.5f, 188},       {kTwo, 0.5f, 255},        {kHalf, 0.5f, 137},  // white at 160 nits
        {kTwo, 80.0f / 160.0f, 255},  {kQuarter, 2.0f, 188},
        {kLargest, 1.0f, 255},   {kPlusInfinity, 1.0f, 255}, {kMinusInfinity, 1.0f, 0},
        {kMinusOne, 1.0f, 0},    {0x8000, 1.0f, 0},          {kSmallestSubnormal, 1.0f, 0},
        {kPlusInfinity, 0.0f, 0},  // infinity times zero is NaN
        {kOne, kNaN, 0},         {kOne, -1.0f, 0},           {kMinusOne, -1.0f, 255},
        {kOne, kInfinity, 255},  {0x0000, kInfinity, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScRgbToSrgb8(c.half, c.scale), c.byte) << HalfHex(c.half) << " at scale " << c.scale;
    }
    for (WORD nan : kNaNs) EXPECT_EQ(ScRgbToSrgb8(nan, 1.0f), 0) << HalfHex(nan);
}

class ScRgbConvertTest : public testing::TestWithParam<PixelCopyVariant> {
protected:
    void SetUp() override { ASSERT_TRUE(ForcePixelCopyVariant(GetParam())) << PixelCopyVariantName(GetParam()); }
    void TearDown() override { RestorePixelCopyVariant(); }
};

// Every half value, as R, G and B of pixels of a 256 x 256 image (each channel's row turned by a
// different amount, so that a value meets several lane positions), at the scales of typical white
// levels and at the extremes: within one level of the reference, and exactly 0 where the product
// is NaN or not above 0 and 255 where it is 1 or more (infinity included).
TEST_P(ScRgbConvertTest, EveryHalfValueAtEveryScale) {
    const float scales[] = {1.0f, 80.0f / 203.0f, 80.0f / 480.0f, 0.25f, 4.0f, 1e-6f, 0.0f, -1.0f, kNaN, kInfinity};
    HalfSource source(256, 256, 8 * 256, GuardedBytes::After);
    for (int sy = 0; sy < 256; ++sy) {
        for (int sx = 0; sx < 256; ++sx) {
            for (int c = 0; c < 3; ++c) source.Set(sx, sy, c, static_cast<WORD>(256 * sy + (sx + 37 * c) % 256));
            source.Set(sx, sy, 3, kNaNs[sx % 7]);
        }
    }
    for (float scale : scales) {
        Frame got(256, 256, 1, 0, false, kMarker);
        ConvertScRgbForRotation(Rotation::Upright, got.part(), source.first(), source.pitch(), got.stride(), 256, 256, scale);
        EXPECT_TRUE(OutsideUntouched(got, kMarker)) << "scale " << scale;
        for (int y = 0; y < 256 && !HasFailure(); ++y) {
            for (int x = 0; x < 256; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const WORD h = source.Get(x, y, 2 - k);
                    const int e = ScRgbToSrgb8(h, scale);
                    const int g = got.Pixel(x, y)[k];
                    const float product = HalfToFloat(h) * scale;
                    const bool exact = !(product > 0.0f) || product >= 1.0f;
                    if (exact ? g != e : std::abs(g - e) > 1) {
                        ADD_FAILURE() << "half " << HalfHex(h) << " at scale " << scale << ": got " << g
                                      << ", the reference gives " << e;
                        break;
                    }
                }
            }
        }
    }
}

// The source pixel of each destination pixel: every pixel of a 3 x 2 part (2 x 3 source for the
// turned ones) has its own values; the expected bytes come from the reference's one-channel
// conversion, the mapping from the table.
TEST_P(ScRgbConvertTest, WorkedExamplesOfTheRotations) {
    const struct {
        Rotation rotation;
        std::vector<std::vector<std::pair<int, int>>> rows;  // (sx, sy) of each destination pixel
    } examples[] = {
        {Rotation::Upright, {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}}},
        {Rotation::Rotated90, {{{0, 2}, {0, 1}, {0, 0}}, {{1, 2}, {1, 1}, {1, 0}}}},
        {Rotation::Rotated180, {{{2, 1}, {1, 1}, {0, 1}}, {{2, 0}, {1, 0}, {0, 0}}}},
        {Rotation::Rotated270, {{{1, 0}, {1, 1}, {1, 2}}, {{0, 0}, {0, 1}, {0, 2}}}},
    };
    for (const auto& ex : examples) {
        SCOPED_TRACE(testing::Message() << "rotation " << static_cast<int>(ex.rotation));
        const int sw = Transposed(ex.rotation) ? 2 : 3;
        const int sh = Transposed(ex.rotation) ? 3 : 2;
        HalfSource source(sw, sh, 8 * sw + 16, GuardedBytes::After);
        for (int sy = 0; sy < sh; ++sy) {
            for (int sx = 0; sx < sw; ++sx) {
                // R, G, B of pixel n: 0.02 (n + 1), 0.15 + 0.1 n, 0.9 - 0.1 n: distinct bytes everywhere.
                const int n = sy * sw + sx;
                source.Set(sx, sy, 0, static_cast<WORD>(0x251F + 0x147 * n));
                source.Set(sx, sy, 1, static_cast<WORD>(0x30CD + 0x1F0 * n));
                source.Set(sx, sy, 2, static_cast<WORD>(0x3B33 - 0x1F0 * n));
                source.Set(sx, sy, 3, kNaNs[n % 7]);
            }
        }
        Frame frame(3, 2, 1, 1, false, kMarker);
        ConvertScRgbForRotation(ex.rotation, frame.part(), source.first(), source.pitch(), frame.stride(), 3, 2, 1.0f);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const auto [sx, sy] = ex.rows[y][x];
                const BYTE* p = frame.Pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    const int e = ScRgbToSrgb8(source.Get(sx, sy, 2 - k), 1.0f);
                    EXPECT_LE(std::abs(p[k] - e), 1)
                        << "byte " << k << " of (" << x << ", " << y << "): got " << int(p[k]) << ", expected " << e
                        << " from source (" << sx << ", " << sy << ")";
                }
            }
        }
        EXPECT_TRUE(OutsideUntouched(frame, kMarker));
    }
}

// Random images of random sizes in every rotation, with tight and wide (bottom-up too) source
// pitches, guard pages after the last source byte or before the first, parts that fill their
// frame rows or not, and random scales; then tall and wide parts across several of the rotated
// conversion's 64 x 64 pieces, with remainders, and lines of one pixel.
TEST_P(ScRgbConvertTest, RandomImagesMatchTheReference) {
    std::mt19937 random(2023);
    const float scales[] = {1.0f, 80.0f / 203.0f, 80.0f / 300.0f, 0.5f, 2.0f};
    auto check = [&](int width, int height) {
        for (const RotationCase& rot : kRotations) {
            const int sw = Transposed(rot.value) ? height : width;
            const int sh = Transposed(rot.value) ? width : height;
            const bool bottomUp = random() % 4 == 0;
            const int gap = random() % 2 ? 0 : 2 * static_cast<int>(random() % 9);
            const int pitch = (8 * sw + gap) * (bottomUp ? -1 : 1);
            const GuardedBytes::Guard guard = random() % 2 ? GuardedBytes::After : GuardedBytes::Before;
            HalfSource source(sw, sh, pitch, guard);
            for (int sy = 0; sy < sh; ++sy) {
                for (int sx = 0; sx < sw; ++sx) {
                    for (int c = 0; c < 4; ++c) source.Set(sx, sy, c, RandomHalf(random));
                }
            }
            const float scale = scales[random() % 5];
            const bool fullWidth = random() % 2 == 0;
            const bool frameBottomUp = random() % 3 == 0;
            Frame got(width, height, fullWidth ? 0 : 1 + width % 3, 1, frameBottomUp, kMarker, fullWidth ? 0 : 2);
            Frame expected(width, height, fullWidth ? 0 : 1 + width % 3, 1, frameBottomUp, kMarker,
                           fullWidth ? 0 : 2);
            ConvertScRgbForRotation(rot.value, got.part(), source.first(), pitch, got.stride(), width, height, scale);
            OracleScRgb(rot.value, expected.part(), source.first(), pitch, expected.stride(), width, height, scale);
            ASSERT_TRUE(CloseToReference(got, expected))
                << rot.name << " " << width << " x " << height << ", source pitch " << pitch << ", destination stride "
                << got.stride() << ", scale " << scale
                << (guard == GuardedBytes::After ? ", guard after" : ", guard before");
        }
    };
    for (int round = 0; round < 160; ++round) {
        const int width = 1 + static_cast<int>(random() % (round < 120 ? 70 : 600));
        const int height = 1 + static_cast<int>(random() % (round < 120 ? 40 : 300));
        check(width, height);
        if (HasFatalFailure()) return;
    }
    const PixelSize sizes[] = {{1, 700}, {700, 1}, {65, 130}, {130, 65}, {67, 1029}, {1029, 67}, {129, 515}};
    for (PixelSize size : sizes) {
        check(size.width, size.height);
        if (HasFatalFailure()) return;
    }
}

TEST_P(ScRgbConvertTest, EmptyPartChangesNothing) {
    const PixelSize sizes[] = {{0, 0}, {0, 3}, {3, 0}, {-1, 2}, {2, -1}, {-5, -5}};
    HalfSource source(4, 4, 32, GuardedBytes::After);
    for (const RotationCase& rotation : kRotations) {
        for (PixelSize size : sizes) {
            SCOPED_TRACE(testing::Message() << rotation.name << ", " << size.width << " x " << size.height);
            Frame frame(3, 3, 1, 1, false, kMarker);
            ConvertScRgbForRotation(rotation.value, frame.part(), source.first(), source.pitch(), frame.stride(),
                                    size.width, size.height, 1.0f);
            EXPECT_TRUE(std::all_of(frame.bytes().begin(), frame.bytes().end(), [](BYTE b) { return b == kMarker; }));
        }
    }
}

// DXGI_MODE_ROTATION values, through the engine's one conversion: 2, 3 and 4 rotate, 1 (identity),
// 0 (unspecified) and anything else convert upright. A square part, so that every rotation reads
// the same source; each gives a different frame.
TEST_P(ScRgbConvertTest, RotationValueChoosesTheMapping) {
    const struct {
        int rotation;
        Rotation mapping;
    } cases[] = {{0, Rotation::Upright},    {1, Rotation::Upright},         {2, Rotation::Rotated90},
                 {3, Rotation::Rotated180}, {4, Rotation::Rotated270},      {5, Rotation::Upright},
                 {-1, Rotation::Upright},   {0x7FFFFFFF, Rotation::Upright}};
    HalfSource source(4, 4, 32, GuardedBytes::After);
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            for (int c = 0; c < 4; ++c) {
                source.Set(sx, sy, c, static_cast<WORD>(0x2000 + 0x120 * (4 * sy + sx) + 0x40 * c));
            }
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", expected mapping "
                                        << static_cast<int>(c.mapping));
        Frame got(4, 4, 1, 1, false, kMarker);
        Frame expected(4, 4, 1, 1, false, kMarker);
        const Rotation rotation = RotationOf(static_cast<DXGI_MODE_ROTATION>(c.rotation));
        ConvertScRgbForRotation(rotation, got.part(), source.first(), source.pitch(), got.stride(), 4, 4, 1.0f);
        OracleScRgb(c.mapping, expected.part(), source.first(), source.pitch(), expected.stride(), 4, 4, 1.0f);
        EXPECT_TRUE(CloseToReference(got, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ScRgbConvertTest, testing::ValuesIn(AvailablePixelCopyVariants()),
                         [](const testing::TestParamInfo<PixelCopyVariant>& info) {
                             return std::string(PixelCopyVariantName(info.param));
                         });

}  // namespace
