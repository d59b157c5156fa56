// SPDX-License-Identifier: MIT
// FrameGeometry: the frame's placement at a region's position, at the ends of the coordinate range.
// (Its sizes at the 32-bit edges are shown through Init in the capture lifecycle suite.)
#include <gtest/gtest.h>

#include "frame/FrameGeometry.h"

#include <climits>

// RECT is a global type: its operators go where argument lookup finds them.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

TEST(FrameGeometry, PlacesTheFrameAtARegionsPositionWhateverItsSize) {
    const FrameGeometry frame(RECT{10, 20, 110, 70});  // 100 x 50
    ASSERT_TRUE(frame.HasFrame());
    struct Case {
        RECT region;
        RECT at;       // the desktop area shown: clamped at the end of the range
        RECT resized;  // the region as the loop keeps it: wrapped
    } cases[] = {
        {{0, 0, 1, 1}, {0, 0, 100, 50}, {0, 0, 100, 50}},
        {{-300, -40, 9, 9}, {-300, -40, -200, 10}, {-300, -40, -200, 10}},
        {{INT_MAX - 10, INT_MAX - 5, 0, 0}, {INT_MAX - 10, INT_MAX - 5, INT_MAX, INT_MAX},
         {INT_MAX - 10, INT_MAX - 5, INT_MIN + 89, INT_MIN + 44}},
        {{INT_MIN, INT_MIN, 0, 0}, {INT_MIN, INT_MIN, INT_MIN + 100, INT_MIN + 50},
         {INT_MIN, INT_MIN, INT_MIN + 100, INT_MIN + 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region);
        EXPECT_EQ(frame.At(c.region), c.at);
        EXPECT_EQ(frame.Resized(c.region), c.resized);
    }
}

TEST(FrameGeometry, OffsetsFollowTheStride) {
    const FrameGeometry frame = FrameGeometry::OfSize(5, 3);  // 15 bytes a row, padded to 16
    EXPECT_EQ(frame.Stride(), 16);
    EXPECT_EQ(frame.Bytes(), 48u);
    EXPECT_EQ(frame.Offset(0, 0), 0);
    EXPECT_EQ(frame.Offset(4, 0), 12);
    EXPECT_EQ(frame.Offset(1, 2), 35);
    const FrameGeometry none;
    EXPECT_FALSE(none.HasFrame());
    EXPECT_EQ(none.Width(), 0);
    EXPECT_EQ(none.Bytes(), 0u);
}

}  // namespace
