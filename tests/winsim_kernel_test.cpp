// SPDX-License-Identifier: MIT
// The simulated kernel: the clock in both modes, handle accounting, fault injection. How events
// and interlocked operations behave is checked on both builds in platform_facts_test.cpp.
#include "winsim_fixture.h"

#include <mmsystem.h>

class WinsimKernel : public WinsimTest {};

TEST_F(WinsimKernel, FrozenClockAdvancesOnlyBySleepsWaitsAndTheTest) {
    RaiseTimerPeriod();  // sleeps and waits last what they ask for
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

// Windows' timer: sleeps and timed waits last whole periods, 15.625 ms unless a process holds a
// smaller one with timeBeginPeriod; each period begun needs its own end.
TEST_F(WinsimKernel, SleepsAndWaitsLastWholeTimerPeriods) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    struct Case {
        const char* what;
        UINT period;  // held during the case; 0: none
        DWORD ms;
        DWORD lasts;  // in virtual milliseconds, rounded up
    } cases[] = {
        {"default period, 1 ms", 0, 1, 16},     {"default period, 2 ms", 0, 2, 16},
        {"default period, 16 ms", 0, 16, 32},   {"default period, 0 ms", 0, 0, 0},
        {"1 ms period, 1 ms", 1, 1, 1},         {"1 ms period, 37 ms", 1, 37, 37},
        {"5 ms period, 12 ms", 5, 12, 15},      {"20 ms asked: the default is finer", 20, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.period) {
            ASSERT_EQ(timeBeginPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOERROR));
        }
        winsim::FreezeClock(1000);
        Sleep(c.ms);
        EXPECT_EQ(GetTickCount() - 1000, c.lasts) << "Sleep";
        winsim::FreezeClock(1000);
        if (c.ms) {
            EXPECT_EQ(WaitForSingleObject(event, c.ms), static_cast<DWORD>(WAIT_TIMEOUT));
        }
        EXPECT_EQ(GetTickCount() - 1000, c.lasts) << "a timed wait";
        if (c.period) {
            EXPECT_EQ(timeEndPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOERROR));
        }
    }
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO)) << "an end without its begin";
    EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
    EXPECT_EQ(winsim::HeldTimerPeriods(), 0u);
    winsim::ThawClock();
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
