// SPDX-License-Identifier: MIT
// The rotation arithmetic (frame/Rotation.h) and the one conversion of the platform's rotation
// values (dxgi/ModeRotation.h): every pixel of rectangles in areas at negative and positive
// desktop coordinates lands where the pixel mapping of the copies says, the two directions undo
// each other, and the rectangles agree with the copies of pixels/PixelCopy.h on real pixels.
#include "dxgi/ModeRotation.h"
#include "frame/Rotation.h"
#include "pixels/PixelCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr Rotation kAll[] = {Rotation::Upright, Rotation::Rotated90, Rotation::Rotated180, Rotation::Rotated270};

const char* NameOf(Rotation r) {
    switch (r) {
        case Rotation::Upright: return "upright";
        case Rotation::Rotated90: return "90";
        case Rotation::Rotated180: return "180";
        case Rotation::Rotated270: return "270";
    }
    return "?";
}

// The scan-out pixel of desktop pixel (x, y) of an area W x H (area coordinates), as the copies
// read it: the mapping written out once more, pixel by pixel.
POINT ScanoutPixel(Rotation r, LONG x, LONG y, LONG W, LONG H) {
    switch (r) {
        case Rotation::Rotated90: return POINT{y, W - 1 - x};
        case Rotation::Rotated180: return POINT{W - 1 - x, H - 1 - y};
        case Rotation::Rotated270: return POINT{H - 1 - y, x};
        case Rotation::Upright: break;
    }
    return POINT{x, y};
}

bool Inside(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TEST(Rotation, ThePlatformValuesConvertInOnePlace) {
    const struct {
        int mode;
        Rotation rotation;
    } cases[] = {{0, Rotation::Upright},    {1, Rotation::Upright},         {2, Rotation::Rotated90},
                 {3, Rotation::Rotated180}, {4, Rotation::Rotated270},      {5, Rotation::Upright},
                 {-1, Rotation::Upright},   {0x7FFFFFFF, Rotation::Upright}};
    for (const auto& c : cases) {
        EXPECT_EQ(RotationOf(static_cast<DXGI_MODE_ROTATION>(c.mode)), c.rotation) << "DXGI_MODE_ROTATION " << c.mode;
    }
}

TEST(Rotation, ScanoutSizeSwapsForTheQuarterTurns) {
    for (Rotation r : kAll) {
        const Extent s = ScanoutSize(r, Extent{1920, 1080});
        const bool swapped = r == Rotation::Rotated90 || r == Rotation::Rotated270;
        EXPECT_EQ(SwapsAxes(r), swapped) << NameOf(r);
        EXPECT_EQ(s.width, swapped ? 1080 : 1920) << NameOf(r);
        EXPECT_EQ(s.height, swapped ? 1920 : 1080) << NameOf(r);
    }
}

// Random areas (at negative coordinates too) and random rectangles within them: the scan-out
// rectangle holds exactly the scan-out pixels of the rectangle's desktop pixels, and DesktopRect
// brings it back.
TEST(Rotation, RectanglesHoldTheirPixelsAndComeBack) {
    std::mt19937 random(31);
    auto in = [&](LONG lo, LONG hi) { return lo + static_cast<LONG>(random() % static_cast<unsigned>(hi - lo + 1)); };
    for (int round = 0; round < 200; ++round) {
        const LONG W = in(1, 13), H = in(1, 11);
        const LONG ax = in(-3000, 3000), ay = in(-2000, 2000);
        const RECT area{ax, ay, ax + W, ay + H};
        const LONG l = in(0, W - 1), t = in(0, H - 1);
        const RECT r{ax + l, ay + t, ax + in(l + 1, W), ay + in(t + 1, H)};
        for (Rotation rot : kAll) {
            SCOPED_TRACE(testing::Message() << NameOf(rot) << ", area " << W << " x " << H << " at (" << ax << ", "
                                            << ay << "), rectangle (" << r.left << ", " << r.top << ")-(" << r.right
                                            << ", " << r.bottom << ")");
            const RECT s = ScanoutRect(rot, r, area);
            const Extent image = ScanoutSize(rot, Extent{W, H});
            ASSERT_GE(s.left, 0);
            ASSERT_GE(s.top, 0);
            ASSERT_LE(s.right, image.width);
            ASSERT_LE(s.bottom, image.height);
            EXPECT_EQ((s.right - s.left) * (s.bottom - s.top), (r.right - r.left) * (r.bottom - r.top));
            for (LONG y = area.top; y < area.bottom; ++y) {
                for (LONG x = area.left; x < area.right; ++x) {
                    const POINT p = ScanoutPixel(rot, x - area.left, y - area.top, W, H);
                    EXPECT_EQ(Inside(s, p.x, p.y), Inside(r, x, y)) << "desktop pixel (" << x << ", " << y << ")";
                }
            }
            const RECT back = DesktopRect(rot, s, area);
            EXPECT_EQ(back.left, r.left);
            EXPECT_EQ(back.top, r.top);
            EXPECT_EQ(back.right, r.right);
            EXPECT_EQ(back.bottom, r.bottom);
        }
    }
}

// On real pixels: a rectangle of the scan-out image, copied upright out of it, is the same as the
// rotated copy of the whole image cut at the rectangle's desktop place.
TEST(Rotation, RectanglesAgreeWithTheCopies) {
    const LONG W = 7, H = 5;
    const RECT area{-20, 40, -20 + W, 40 + H};
    const RECT r{-18, 41, -15, 44};
    for (Rotation rot : kAll) {
        SCOPED_TRACE(NameOf(rot));
        const Extent image = ScanoutSize(rot, Extent{W, H});
        std::vector<BYTE> scanout(static_cast<size_t>(4 * image.width * image.height));
        for (size_t i = 0; i < scanout.size(); ++i) scanout[i] = static_cast<BYTE>(i * 7 + 3);
        std::vector<BYTE> whole(static_cast<size_t>(3 * W * H));
        ASSERT_EQ(CopyForRotation(rot, whole.data(), scanout.data(), 4 * image.width, 3 * W, W, H), kPixelCopyOk);
        // The rectangle's own scan-out pixels, turned by the same copy.
        const RECT s = ScanoutRect(rot, r, area);
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        std::vector<BYTE> part(static_cast<size_t>(3 * w * h));
        const BYTE* first = scanout.data() + 4 * (s.top * image.width + s.left);
        ASSERT_EQ(CopyForRotation(rot, part.data(), first, 4 * image.width, 3 * w, w, h), kPixelCopyOk);
        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < w; ++x) {
                const LONG wx = r.left - area.left + x, wy = r.top - area.top + y;
                for (int k = 0; k < 3; ++k) {
                    const BYTE got = part[static_cast<size_t>(3 * (y * w + x) + k)];
                    EXPECT_EQ(got, whole[static_cast<size_t>(3 * (wy * W + wx) + k)])
                        << "pixel (" << x << ", " << y << ") byte " << k;
                }
            }
        }
    }
}
