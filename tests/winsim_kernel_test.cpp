// The simulated kernel: the clock in both modes, handle accounting, fault injection. How events
// and interlocked operations behave is checked on both builds in platform_facts_test.cpp.
#include "winsim_fixture.h"

#include <mmsystem.h>

class WinsimKernel : public WinsimTest {};

TEST_F(WinsimKernel, FrozenClockAdvancesOnlyBySleepsWaitsAndTheTest) {
    winsim::FreezeClock(1000);
    EXPECT_EQ(GetTickCount(), 1000u);
    EXPECT_EQ(timeGetTime(), 1000u);
    Sleep(12);
    EXPECT_EQ(GetTickCount(), 1012u);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 1112u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    winsim::AdvanceClock(8);
    EXPECT_EQ(timeGetTime(), 1120u);
    auto sleeps = winsim::CallLog("Sleep");
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].args, std::vector<long long>{12});
    winsim::ThawClock();
    EXPECT_GE(GetTickCount(), 1120u);
    CloseHandle(event);
}

// How events behave is checked on both builds in platform_facts_test.cpp; here, their accounting.
TEST_F(WinsimKernel, HandlesAreCountedUntilClosed) {
    HANDLE autoReset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(autoReset, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), 2u);
    EXPECT_TRUE(CloseHandle(autoReset));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), 1u) << winsim::LiveReport();
    EXPECT_FALSE(CloseHandle(autoReset));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), 1u) << "a second close changes nothing";
    EXPECT_TRUE(CloseHandle(manual));
}

TEST_F(WinsimKernel, FaultsFireOnTheNthCallOrFromThenOn) {
    winsim::FailCall("CreateEventW", 0, 2);
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
    HANDLE third = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(third, nullptr) << "a one-shot fault fires once";
    winsim::FailCall("SetEvent", 0, 1, true);
    EXPECT_FALSE(SetEvent(first));
    EXPECT_FALSE(SetEvent(first));
    winsim::ClearFaults();
    EXPECT_TRUE(SetEvent(first));
    CloseHandle(first);
    CloseHandle(third);
}

TEST_F(WinsimKernel, DesktopIsBlackOutsideEveryOutput) {
    winsim::SetOutputs({{RECT{0, 0, 100, 50}, 1}, {RECT{100, 10, 200, 40}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(0xFF000000u | (x << 8) | y); });
    EXPECT_EQ(winsim::DesktopPixel(5, 7), 0xFF000507u);
    EXPECT_EQ(winsim::DesktopPixel(150, 5), 0u);
    EXPECT_EQ(winsim::DesktopPixel(150, 20), 0xFF009614u);
    EXPECT_EQ(winsim::DesktopPixel(-1, 0), 0u);
    auto frame = winsim::ExpectedFrame(RECT{99, 9, 101, 11}, 0xEE);
    ASSERT_EQ(frame.size(), 16u);  // stride 8: 6 bytes of pixels, 2 of padding
    EXPECT_EQ(frame[0], 9);
    EXPECT_EQ(frame[1], 99);
    EXPECT_EQ(frame[6], 0xEE);
    EXPECT_EQ(frame[3], 0) << "(100, 9) lies above the second output";
    EXPECT_EQ(frame[8 + 3], 10);
}
