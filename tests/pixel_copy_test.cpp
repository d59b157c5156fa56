// SPDX-License-Identifier: MIT
// The pixel transfer routines, run once for every variant this processor has: the worked
// examples, empty parts and null pointers, and a comparison with the oracle (the mapping, one
// pixel at a time; pixel_test_support.h) over many sizes and pitches. Sources end against (or start after) a page that faults on any access, their row
// gaps and alpha bytes hold values no colour byte has, and destination frames are pre-filled with
// a marker (a different one for the oracle), so a byte read or written out of place shows up.
#include "dxgi/ModeRotation.h"
#include "pixels/PixelCopy.h"
#include "pixels/PixelCopyVariants.h"

#include <gtest/gtest.h>

#include "pixel_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Test names and failure messages name the variant.
void PrintTo(PixelCopyVariant variant, std::ostream* os) { *os << PixelCopyVariantName(variant); }

namespace {

// Colour bytes of the test sources lie below kColourLimit; alpha, row gaps and markers above it.
constexpr BYTE kColourLimit = 0xE0;
constexpr BYTE kAlphaBase = 0xE0;  // alpha bytes: kAlphaBase .. kAlphaBase + 15
constexpr BYTE kGap = 0xF5;        // bytes of a source row beyond its pixels
constexpr BYTE kMarker = 0xFE;     // untouched destination bytes of the routine under test
constexpr BYTE kOracleMarker = 0xFD;  // untouched destination bytes of the oracle

// A 32-bit source image of `width` x `rows` pixels, rows `pitch` bytes apart (|pitch| >= 4 width;
// a negative pitch stores the image bottom-up). Every byte between the pixels is kGap, and the
// highest-addressed pixel row ends (or the lowest starts) at the guard page.
class Source {
public:
    Source(int width, int rows, int pitch, GuardedBytes::Guard guard)
        : width_(width),
          rows_(rows),
          pitch_(pitch),
          memory_(Span(width, rows, pitch), guard),
          first_(memory_.data() + (pitch < 0 ? static_cast<std::ptrdiff_t>(rows - 1) * -pitch : 0)) {
        std::memset(memory_.data(), kGap, Span(width, rows, pitch));
    }

    const BYTE* first() const { return first_; }
    int pitch() const { return pitch_; }
    BYTE* Pixel(int sx, int sy) { return first_ + static_cast<std::ptrdiff_t>(sy) * pitch_ + 4 * sx; }

    void FillRandom(std::mt19937& random) {
        for (int sy = 0; sy < rows_; ++sy) {
            for (int sx = 0; sx < width_; ++sx) {
                BYTE* p = Pixel(sx, sy);
                for (int k = 0; k < 3; ++k) p[k] = static_cast<BYTE>(random() % kColourLimit);
                p[3] = static_cast<BYTE>(kAlphaBase + random() % 16);
            }
        }
    }

    // B = 16 sx + sy, G = B + 0x40, R = B + 0x80: every pixel of a small image says where it is.
    void FillWithPositions() {
        for (int sy = 0; sy < rows_; ++sy) {
            for (int sx = 0; sx < width_; ++sx) {
                BYTE* p = Pixel(sx, sy);
                const BYTE b = Tag(sx, sy);
                p[0] = b;
                p[1] = static_cast<BYTE>(b + 0x40);
                p[2] = static_cast<BYTE>(b + 0x80);
                p[3] = static_cast<BYTE>(kAlphaBase + (sx + sy) % 16);
            }
        }
    }
    static BYTE Tag(int sx, int sy) { return static_cast<BYTE>(16 * sx + sy); }

private:
    static std::size_t Span(int width, int rows, int pitch) {
        const std::size_t absPitch = static_cast<std::size_t>(pitch < 0 ? -pitch : pitch);
        return static_cast<std::size_t>(rows - 1) * absPitch + 4 * static_cast<std::size_t>(width);
    }

    int width_;
    int rows_;
    int pitch_;
    GuardedBytes memory_;
    BYTE* first_;
};

// The part of `got` equals the part of `expected`, holds colour bytes only (no alpha, no gap
// byte, no marker), and outside the part both frames kept their markers.
testing::AssertionResult SameAsOracle(const Frame& got, const Frame& expected) {
    if (testing::AssertionResult r = OutsideUntouched(got, kMarker); !r) return r;
    if (testing::AssertionResult r = OutsideUntouched(expected, kOracleMarker); !r) return r << " (oracle)";
    for (std::size_t i = 0; i < got.bytes().size(); ++i) {
        if (!got.InPart(i)) continue;
        const BYTE g = got.bytes()[i];
        const BYTE e = expected.bytes()[i];
        if (g != e) {
            return testing::AssertionFailure() << Where(got, i) << ": got " << Hex(g) << ", the oracle wrote "
                                               << Hex(e);
        }
        if (g >= kColourLimit) {
            return testing::AssertionFailure() << Where(got, i) << ": got " << Hex(g)
                                               << ", which is no colour byte of the source";
        }
    }
    return testing::AssertionSuccess();
}

enum class Routine { Upright, Rotated90, Rotated180, Rotated270 };
constexpr Routine kRoutines[] = {Routine::Upright, Routine::Rotated90, Routine::Rotated180, Routine::Rotated270};

const char* NameOf(Routine r) {
    switch (r) {
        case Routine::Upright: return "CopyUpright";
        case Routine::Rotated90: return "CopyFromRotated90";
        case Routine::Rotated180: return "CopyFromRotated180";
        case Routine::Rotated270: return "CopyFromRotated270";
    }
    return "?";
}

bool Transposed(Routine r) { return r == Routine::Rotated90 || r == Routine::Rotated270; }
int SourceWidth(Routine r, int width, int height) { return Transposed(r) ? height : width; }
int SourceRows(Routine r, int width, int height) { return Transposed(r) ? width : height; }

// The routine under test; answers CopyUpright's status, or kPixelCopyOk.
int RunRoutine(Routine r, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    switch (r) {
        case Routine::Upright: return CopyUpright(src, srcPitch, dst, dstStride, PixelSize{width, height});
        case Routine::Rotated90: CopyFromRotated90(dst, src, srcPitch, dstStride, width, height); break;
        case Routine::Rotated180: CopyFromRotated180(dst, src, srcPitch, dstStride, width, height); break;
        case Routine::Rotated270: CopyFromRotated270(dst, src, srcPitch, dstStride, width, height); break;
    }
    return kPixelCopyOk;
}

Rotation MappingOf(Routine r) {
    switch (r) {
        case Routine::Rotated90: return Rotation::Rotated90;
        case Routine::Rotated180: return Rotation::Rotated180;
        case Routine::Rotated270: return Rotation::Rotated270;
        case Routine::Upright: break;
    }
    return Rotation::Upright;
}

class PixelCopyTest : public testing::TestWithParam<PixelCopyVariant> {
protected:
    void SetUp() override { ASSERT_TRUE(ForcePixelCopyVariant(GetParam())) << PixelCopyVariantName(GetParam()); }
    void TearDown() override { RestorePixelCopyVariant(); }

    // Runs the routine and the oracle (pixel_test_support.h) on one source and compares the two frames.
    // A pitch gap of 0 with a full-width frame makes rows without gaps on either side whenever
    // 3 * width is a multiple of four.
    void ExpectSameAsOracle(Routine r, int width, int height, int pitchGap, bool fullWidth, bool bottomUp,
                           GuardedBytes::Guard guard, std::mt19937& random) {
        const int sw = SourceWidth(r, width, height);
        const int sh = SourceRows(r, width, height);
        const int pitch = (4 * sw + pitchGap) * (bottomUp ? -1 : 1);
        Source source(sw, sh, pitch, guard);
        source.FillRandom(random);
        const int left = fullWidth ? 0 : width % 3;
        const int right = fullWidth ? 0 : 2;
        Frame got(width, height, left, 1, bottomUp, kMarker, right);
        Frame expected(width, height, left, 1, bottomUp, kOracleMarker, right);
        EXPECT_EQ(RunRoutine(r, got.part(), source.first(), pitch, got.stride(), width, height), kPixelCopyOk);
        OracleCopy(MappingOf(r), expected.part(), source.first(), pitch, expected.stride(), width, height);
        EXPECT_TRUE(SameAsOracle(got, expected))
            << NameOf(r) << " " << width << " x " << height << ", source pitch " << pitch << ", destination stride "
            << got.stride() << (guard == GuardedBytes::After ? ", guard after" : ", guard before");
    }
};

struct WorkedExample {
    Routine routine;
    int width;
    int height;
    // The source pixel (sx, sy) of each destination pixel, row by row.
    std::vector<std::vector<std::pair<int, int>>> rows;
};

TEST_P(PixelCopyTest, WorkedExamplesAndSinglePixels) {
    const WorkedExample examples[] = {
        {Routine::Upright, 3, 2, {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}}},
        {Routine::Rotated90, 3, 2, {{{0, 2}, {0, 1}, {0, 0}}, {{1, 2}, {1, 1}, {1, 0}}}},
        {Routine::Rotated270, 3, 2, {{{1, 0}, {1, 1}, {1, 2}}, {{0, 0}, {0, 1}, {0, 2}}}},
        {Routine::Rotated180, 3, 2, {{{2, 1}, {1, 1}, {0, 1}}, {{2, 0}, {1, 0}, {0, 0}}}},
        {Routine::Upright, 1, 1, {{{0, 0}}}},
        {Routine::Rotated90, 1, 1, {{{0, 0}}}},
        {Routine::Rotated180, 1, 1, {{{0, 0}}}},
        {Routine::Rotated270, 1, 1, {{{0, 0}}}},
    };
    for (const WorkedExample& ex : examples) {
        SCOPED_TRACE(testing::Message() << NameOf(ex.routine) << " " << ex.width << " x " << ex.height);
        const int sw = SourceWidth(ex.routine, ex.width, ex.height);
        const int sh = SourceRows(ex.routine, ex.width, ex.height);
        Source source(sw, sh, 4 * sw + 8, GuardedBytes::After);
        source.FillWithPositions();
        Frame frame(ex.width, ex.height, 1, 1, false, kMarker);
        EXPECT_EQ(RunRoutine(ex.routine, frame.part(), source.first(), source.pitch(), frame.stride(), ex.width, ex.height),
                  kPixelCopyOk);
        for (int y = 0; y < ex.height; ++y) {
            for (int x = 0; x < ex.width; ++x) {
                const auto [sx, sy] = ex.rows[y][x];
                const BYTE b = Source::Tag(sx, sy);
                const BYTE* p = frame.Pixel(x, y);
                EXPECT_EQ(p[0], b) << "B of (" << x << ", " << y << "), from source (" << sx << ", " << sy << ")";
                EXPECT_EQ(p[1], b + 0x40) << "G of (" << x << ", " << y << ")";
                EXPECT_EQ(p[2], b + 0x80) << "R of (" << x << ", " << y << ")";
            }
        }
        EXPECT_TRUE(OutsideUntouched(frame, kMarker));
    }
}

TEST_P(PixelCopyTest, EmptyPartChangesNothing) {
    const PixelSize sizes[] = {{0, 0}, {0, 3}, {3, 0}, {-1, 2}, {2, -1}};
    Source source(4, 4, 16, GuardedBytes::After);
    source.FillWithPositions();
    for (Routine r : kRoutines) {
        for (PixelSize size : sizes) {
            SCOPED_TRACE(testing::Message() << NameOf(r) << " " << size.width << " x " << size.height);
            Frame frame(3, 3, 1, 1, false, kMarker);
            const int status = RunRoutine(r, frame.part(), source.first(), source.pitch(), frame.stride(), size.width,
                                   size.height);
            if (r == Routine::Upright) {
                EXPECT_EQ(status, kPixelCopySizeError);
            }
            // The whole frame, the 3 x 3 part included, must still be the marker.
            EXPECT_TRUE(std::all_of(frame.bytes().begin(), frame.bytes().end(), [](BYTE b) { return b == kMarker; }));
        }
    }
}

TEST_P(PixelCopyTest, UprightRefusesNullPointers) {
    Source source(3, 2, 12, GuardedBytes::After);
    source.FillWithPositions();
    struct Case {
        bool nullSource;
        bool nullDestination;
        PixelSize size;
    };
    const Case cases[] = {{true, false, {3, 2}}, {false, true, {3, 2}}, {true, true, {3, 2}}, {true, false, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "null source " << c.nullSource << ", null destination "
                                        << c.nullDestination << ", " << c.size.width << " x " << c.size.height);
        Frame frame(3, 2, 1, 1, false, kMarker);
        EXPECT_EQ(CopyUpright(c.nullSource ? nullptr : source.first(), source.pitch(),
                              c.nullDestination ? nullptr : frame.part(), frame.stride(), c.size),
                  kPixelCopyNullError);
        EXPECT_TRUE(std::all_of(frame.bytes().begin(), frame.bytes().end(), [](BYTE b) { return b == kMarker; }));
    }
}

// Every width from 1 to 67 and height from 1 to 9: each kernel's blocks, remainders and parts too
// small for a block. Tight and wide source pitches (some not a multiple of four), parts that fill
// their frame rows or not, bottom-up images, and the guard page after the last source byte or
// before the first.
TEST_P(PixelCopyTest, SmallSizesMatchTheOracle) {
    struct Layout {
        bool wide;       // source rows with a gap after the pixels
        bool fullWidth;  // the part fills the frame's rows
        bool bottomUp;
        GuardedBytes::Guard guard;
    };
    const Layout layouts[] = {{false, true, false, GuardedBytes::After},
                              {false, false, false, GuardedBytes::After},
                              {true, false, false, GuardedBytes::After},
                              {true, true, false, GuardedBytes::Before},
                              {true, false, true, GuardedBytes::After}};
    std::mt19937 random(1234);
    for (Routine r : kRoutines) {
        for (int height = 1; height <= 9; ++height) {
            for (int width = 1; width <= 67; ++width) {
                for (const Layout& l : layouts) {
                    const int gap = l.wide ? 4 * (1 + (width + height) % 5) + width % 4 : 0;
                    ExpectSameAsOracle(r, width, height, gap, l.fullWidth, l.bottomUp, l.guard, random);
                    if (HasFailure()) return;  // one report, not thousands
                }
            }
        }
    }
}

// Parts large enough for several cache blocks in both directions, with uneven remainders: the
// rotated copies walk strips of 64 source rows (destination columns) across column blocks that
// split the source rows (destination rows) into equal blocks of at most 1152 columns, so tall and
// wide parts one short of, at and past those (one block, two, three, ending in a part of a tile),
// and parts one pixel wide or tall, with tight, wide and odd pitches, bottom-up, guard page either side.
TEST_P(PixelCopyTest, LargeSizesMatchTheOracle) {
    const PixelSize sizes[] = {{64, 64},  {131, 77},  {257, 129}, {300, 200}, {1, 100},   {100, 1},
                               {1366, 768}, {63, 511}, {64, 512},  {65, 513},  {67, 1029}, {1029, 67},
                               {1, 1030},  {1030, 1},  {7, 1100},  {1100, 9},  {129, 1543}, {65, 1151},
                               {9, 1152},  {9, 1153},  {66, 1157}, {3, 2305},  {71, 2311}};
    std::mt19937 random(99);
    for (Routine r : kRoutines) {
        for (PixelSize size : sizes) {
            ExpectSameAsOracle(r, size.width, size.height, 0, true, false, GuardedBytes::After, random);
            ExpectSameAsOracle(r, size.width, size.height, 36, false, false, GuardedBytes::After, random);
            ExpectSameAsOracle(r, size.width, size.height, 4 * (size.width % 5) + 3, false, true, GuardedBytes::Before,
                              random);
            if (HasFailure()) return;  // one report, not hundreds
        }
    }
}

// DXGI_MODE_ROTATION values, through the engine's one conversion: 2, 3 and 4 rotate, 1
// (identity), 0 (unspecified) and anything else copies upright.
TEST_P(PixelCopyTest, RotationValueChoosesTheRoutine) {
    const struct {
        int rotation;
        Routine routine;
    } cases[] = {{0, Routine::Upright},     {1, Routine::Upright},    {2, Routine::Rotated90},
                 {3, Routine::Rotated180},  {4, Routine::Rotated270}, {5, Routine::Upright},
                 {-1, Routine::Upright},    {0x7FFFFFFF, Routine::Upright}};
    // A square part, so that every routine reads the same source; each gives a different frame.
    Source source(4, 4, 16, GuardedBytes::After);
    source.FillWithPositions();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", expected " << NameOf(c.routine));
        Frame got(4, 4, 1, 1, false, kMarker);
        Frame expected(4, 4, 1, 1, false, kMarker);
        const Rotation rotation = RotationOf(static_cast<DXGI_MODE_ROTATION>(c.rotation));
        EXPECT_EQ(CopyForRotation(rotation, got.part(), source.first(), source.pitch(), got.stride(), 4, 4),
                  kPixelCopyOk);
        RunRoutine(c.routine, expected.part(), source.first(), source.pitch(), expected.stride(), 4, 4);
        EXPECT_EQ(got.bytes(), expected.bytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, PixelCopyTest, testing::ValuesIn(AvailablePixelCopyVariants()),
                         [](const testing::TestParamInfo<PixelCopyVariant>& info) {
                             return std::string(PixelCopyVariantName(info.param));
                         });

}  // namespace
