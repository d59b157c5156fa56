// SPDX-License-Identifier: MIT
// The pacing arithmetic: frame indices from the host's clock, sleeps and duplication limits.
#include <gtest/gtest.h>

#include "capture/Pacing.h"

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(Pacing, FrameIndexRoundsHalvesAwayFromZero) {
    struct Case {
        float position;
        UINT index;
    } cases[] = {
        {0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {2.49f, 2}, {2.5f, 3}, {7.2f, 7}, {10.45f, 10},
        {4294967296.0f, 0},          // 2^32: the low 32 bits
        {4294967296.0f + 512.0f, 512},  // representable: floats near 2^32 are 512 apart
        {3e38f, static_cast<UINT>(std::fmod(3e38, 4294967296.0))},  // no overflow in the conversion
        {-3.0f, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0},  // outside the host's contract: 0
    };
    for (const Case& c : cases) EXPECT_EQ(FrameIndexAt(c.position), c.index) << "position " << c.position;
}

TEST(Pacing, NotDueSleepsUntilTheNextIndexIsReached) {
    struct Case {
        UINT current, last;
        float position, duration;
        DWORD sleep;
    } cases[] = {
        {10, 10, 10.2f, 40.0f, 12},  // (10.5 - 10.2) x 40, truncated
        {10, 10, 10.49f, 40.0f, 1},  // under 1 ms: 1
        {10, 10, 10.2f, 0.0f, 1},    // no duration written yet
        {0, 5, 0.3f, 40.0f, 1},      // clock went back below 0.5
        {3, 5, 3.0f, 40.0f, 20},     // went back past 0.5: sleeps toward the next index
        {0, 0, 0.1f, 40.0f, 16},     // frame 0 already taken
        {10, 10, 10.2f, -40.0f, 1},  // negative duration (taken as 0 by the loop) gives no sleep of days
        {10, 10, 10.2f, 3e38f, INFINITE - 1},  // never an infinite sleep
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotDueSleep(c.current, c.last, c.position, SaneTime(c.duration)), c.sleep)
            << "current " << c.current << " last " << c.last << " position " << c.position << " duration " << c.duration;
}

// The same rule, as the timer's due time: exact to the 100 ns (rounded), never earlier than the
// shortest wait, never longer than the longest sleep.
TEST(Pacing, NotDueTimerDueIsTheExactWaitInHundredsOfNanoseconds) {
    const LONGLONG longest = static_cast<LONGLONG>(INFINITE - 1) * 10000;
    struct Case {
        UINT current, last;
        float position, duration;
        LONGLONG due;
    } cases[] = {
        {10, 10, 10.2f, 40.0f, -120000},    // (10.5 - 10.2) x 40 = 12 ms, not truncated to whole ms
        {10, 10, 10.25f, 16.6667f, -41667},  // 0.25 of a 60 fps frame: 4.1667 ms
        {10, 10, 10.49f, 40.0f, -4000},      // 0.4 ms, where a sleep takes 1 ms
        {10, 10, 10.4999f, 40.0f, -kShortestTimerWait},  // 4 us: the shortest wait
        {10, 10, 10.2f, 0.0f, -kShortestTimerWait},      // no duration written yet
        {0, 5, 0.3f, 40.0f, -10000},          // clock went back below 0.5: 1 ms, as the sleep
        {3, 5, 3.0f, 40.0f, -200000},         // went back past 0.5: toward the next index
        {0, 0, 0.1f, 40.0f, -160000},         // frame 0 already taken
        {600, 600, 600.0f, 1000.0f / 60.0f, -83333},  // 10 s into 60 fps: half a frame
        {10, 10, 10.2f, 3e38f, -longest},     // never longer than the longest sleep
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotDueTimerDue(c.current, c.last, c.position, SaneTime(c.duration)), c.due)
            << "current " << c.current << " last " << c.last << " position " << c.position << " duration " << c.duration;
}

TEST(Pacing, DuplicationLimitEndsATenthBeforeTheNextFrame) {
    struct Case {
        UINT current;
        float base, duration;
        DWORD limit;
    } cases[] = {
        {0, 0.0f, 40.0f, 16},   // first frame after Init: 0.4 x duration
        {7, 7.2f, 40.0f, 8},    // (7.4 - 7.2) x 40
        {10, 10.45f, 40.0f, 0},  // already past index + 0.4
        {3, 2.5f, 100.0f, 90},
        {5, 5.0f, 0.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuplicationLimit(c.current, c.base, c.duration), c.limit) << "current " << c.current << " base " << c.base;
}

TEST(Pacing, FailuresAfterTheFirstWaitOneFrameBetweenAFloorAndACeiling) {
    struct Case {
        UINT failedInARow;
        float duration;
        DWORD wait;
    } cases[] = {
        {1, 1000.0f / 60.0f, 2},   // the first retry after a captured frame: as quick as ever
        {1, 60000.0f, 2},
        {2, 1000.0f / 60.0f, 17},  // 16.67 ms, rounded up: never more than 60 a second
        {2, 1000.0f / 30.0f, 34},
        {9, 1000.0f, 1000},
        {2, 60000.0f, 1000},       // one frame a minute: tried again every second
        {2, 0.0f, 2},              // no duration: the floor
        {2, 0.5f, 2},
        {2, kNaN, 2},
        {2, kInf, 2},              // taken as 0
        {2, 999.2f, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureWait(c.failedInARow, c.duration), c.wait) << "failure " << c.failedInARow << " duration " << c.duration;
}

TEST(Pacing, InsaneTimesAreZero) {
    for (float value : {kNaN, kInf, -kInf, -1.0f, -0.0f}) EXPECT_EQ(SaneTime(value), 0.0f) << value;
    EXPECT_EQ(SaneTime(12.5f), 12.5f);
    EXPECT_EQ(ToMilliseconds(kNaN), 0u);
    EXPECT_EQ(ToMilliseconds(-0.5f), 0u);
    EXPECT_EQ(ToMilliseconds(12.99f), 12u);
}

}  // namespace
