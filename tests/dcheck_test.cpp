// SPDX-License-Identifier: MIT
// DXGICAPTURE_DCHECK (frame/Check.h) in the host build: a false condition aborts the process with
// the file, the line and the condition on stderr; a true one costs nothing else. And a few of the
// engine's own invariants, broken on purpose, stop it there rather than running on.
#include "frame/Check.h"
#include "frame/FrameDamage.h"
#include "frame/FrameGeometry.h"
#include "pixels/PixelCopy.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(DXGICAPTURE_DCHECKS) && DXGICAPTURE_DCHECKS

namespace {

class DcheckDeathTest : public testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test: nothing the forked child
    // would inherit from other threads (the sanitizers' own, winsim's) is in the way.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int g_evaluated = 0;
bool Counted(bool value) {
    ++g_evaluated;
    return value;
}

}  // namespace

TEST_F(DcheckDeathTest, AFalseConditionAbortsWithFileLineAndCondition) {
    const int line = __LINE__ + 1;
    EXPECT_DEATH(DXGICAPTURE_DCHECK(1 + 1 == 3), std::string("dcheck_test.cpp:") + std::to_string(line) +
                                                     ": DXGICAPTURE_DCHECK\\(1 \\+ 1 == 3\\) failed");
}

TEST_F(DcheckDeathTest, ATrueConditionIsEvaluatedOnceAndGoesOn) {
    g_evaluated = 0;
    DXGICAPTURE_DCHECK(Counted(true));
    EXPECT_EQ(g_evaluated, 1);
}

// The engine's checks, each broken once.
TEST_F(DcheckDeathTest, TheEnginesInvariantsAreChecked) {
    FrameDamage damage;
    damage.Clear();
    damage.Add(RECT{0, 0, 4, 4});
    EXPECT_DEATH(damage.Rect(1), "DXGICAPTURE_DCHECK\\(i < m_count\\) failed");

    const FrameGeometry frame = FrameGeometry::OfSize(8, 4);
    std::vector<BYTE> a(frame.Bytes()), b(frame.Bytes());
    EXPECT_DEATH(CopyFramePart(a.data(), b.data(), frame, RECT{4, 0, 9, 4}), "part.right <= frame.Width\\(\\)");
    EXPECT_DEATH(CopyFramePart(a.data(), b.data(), frame, RECT{-1, 0, 2, 4}), "part.left >= 0");
    CopyFramePart(a.data(), b.data(), frame, RECT{0, 0, 8, 4});  // the whole frame is within it

    std::vector<BYTE> source(4 * 4 * 4);
    std::vector<BYTE> out(3 * 4 * 4);
    EXPECT_DEATH(CopyFromRotated90(nullptr, source.data(), 16, 12, 4, 4), "dst != nullptr && src != nullptr");
    EXPECT_DEATH(CopyFromRotated180(out.data(), source.data(), 16, 11, 4, 4), "dstStride");
    EXPECT_DEATH(CopyFromRotated270(out.data(), source.data(), 15, 12, 4, 4), "srcPitch");
    CopyFromRotated90(nullptr, nullptr, 0, 0, 0, 4);  // an empty part tests nothing
}

#else

// The build without checks (the optimised one): the condition is compiled, never evaluated.
TEST(Dcheck, IsEmptyWithoutChecks) {
    int evaluated = 0;
    DXGICAPTURE_DCHECK(++evaluated == 0);
    EXPECT_EQ(evaluated, 0);
}

#endif
