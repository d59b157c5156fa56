// SPDX-License-Identifier: MIT
// The rectangle arithmetic of frame/Rects.h, as tables: cutting to bounds, the bound of two, and
// whether two share pixels, with empty, inside-out, touching and far (negative) rectangles.
#include "frame/Rects.h"

#include <gtest/gtest.h>

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

TEST(Rects, ClipToMovesEachEdgeInToTheBounds) {
    const RECT bounds{0, 0, 100, 50};
    const struct {
        RECT r;
        RECT clipped;
        bool pixels;
    } cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}, true},      // inside
        {{-5, -7, 120, 60}, {0, 0, 100, 50}, true},      // over every edge
        {{90, 40, 130, 70}, {90, 40, 100, 50}, true},    // over the right and bottom edges
        {{100, 0, 110, 10}, {100, 0, 100, 10}, false},   // touching the right edge: no pixel
        {{-30, -30, -10, -10}, {0, 0, -10, -10}, false}, // outside: inside out
        {{30, 30, 10, 40}, {30, 30, 10, 40}, false},     // inside out already
        {{5, 5, 5, 5}, {5, 5, 5, 5}, false},             // empty
    };
    for (const auto& c : cases) {
        const RECT got = ClipTo(c.r, bounds);
        EXPECT_TRUE(SameRect(got, c.clipped)) << c.r << " gave " << got;
        EXPECT_EQ(!NoPixels(got), c.pixels) << c.r;
    }
}

TEST(Rects, BoundHoldsBothAndIgnoresRectanglesWithoutPixels) {
    const struct {
        RECT a;
        RECT b;
        RECT bound;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 5, 30, 40}, {0, 0, 30, 40}},
        {{-50, -20, -40, -10}, {10, 10, 20, 20}, {-50, -20, 20, 20}},
        {{0, 0, 10, 10}, {2, 2, 5, 5}, {0, 0, 10, 10}},  // one within the other
        {{}, {3, 4, 5, 6}, {3, 4, 5, 6}},                 // the empty start of a bound
        {{3, 4, 5, 6}, {}, {3, 4, 5, 6}},
        {{100, 100, 90, 110}, {3, 4, 5, 6}, {3, 4, 5, 6}},  // inside out adds nothing
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const RECT got = Bound(c.a, c.b);
        EXPECT_TRUE(SameRect(got, c.bound)) << c.a << " and " << c.b << " gave " << got;
    }
}

TEST(Rects, OverlapIsTheClipWithPixels) {
    const struct {
        RECT a;
        RECT b;
        bool overlap;
        RECT common;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}},   // side by side
        {{0, 0, 10, 10}, {0, 10, 10, 20}, false, {}},   // one above the other
        {{-20, -20, -5, -5}, {-10, -10, 0, 0}, true, {-10, -10, -5, -5}},
        {{0, 0, 10, 10}, {3, 3, 3, 8}, false, {}},      // empty
        {{0, 0, 10, 10}, {8, 2, 4, 6}, false, {}},      // inside out
    };
    for (const auto& c : cases) {
        RECT common{7, 7, 7, 7};
        EXPECT_EQ(Overlap(c.a, c.b, &common), c.overlap) << c.a << " and " << c.b;
        EXPECT_EQ(Overlap(c.b, c.a), c.overlap) << c.b << " and " << c.a;
        if (c.overlap) {
            EXPECT_TRUE(SameRect(common, c.common)) << common;
        } else {
            EXPECT_TRUE(SameRect(common, RECT{7, 7, 7, 7})) << "left as it was";
        }
    }
}
