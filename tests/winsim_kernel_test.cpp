// SPDX-License-Identifier: MIT
// The simulated kernel: the clock in both modes, handle accounting, fault injection. How events
// and interlocked operations behave is checked on both builds in platform_facts_test.cpp.
#include "winsim_fixture.h"

#include <mmsystem.h>

#include <thread>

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

// Waitable timers on a frozen clock: a wait that the timer ends lasts to its due time, to the
// microsecond; a high-resolution timer keeps its due time whatever the timer period (that is what
// the flag is for, per Microsoft's CreateWaitableTimerExW documentation), an ordinary one ends on
// the period, as Sleep does. How timers signal is checked on both builds in platform_facts_test.cpp.
TEST_F(WinsimKernel, TimersEndWaitsAtTheirDueTimeInVirtualTime) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Case {
        const char* what;
        DWORD flags;
        UINT period;  // held during the case; 0: none (15.625 ms)
        bool absolute;
        LONGLONG due;       // relative: 100 ns units from now; absolute: from SystemTime()
        LONGLONG lastsUs;   // virtual time the wait lasts
    } cases[] = {
        {"high resolution, 0.4 ms", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 0, false, 4000, 400},
        {"high resolution, 12.3456 ms: whole microseconds, up", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 0, false, 123456, 12346},
        {"high resolution, absolute, 3 ms on", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 0, true, 30000, 3000},
        {"high resolution, absolute, past", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 0, true, -30000, 0},
        {"ordinary, 0.4 ms, default period", 0, 0, false, 4000, 15625},
        {"ordinary, 0.4 ms, 1 ms period", CREATE_WAITABLE_TIMER_MANUAL_RESET, 1, false, 4000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.period) {
            ASSERT_EQ(timeBeginPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOERROR));
        }
        winsim::FreezeClock(1000);
        HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, c.flags, TIMER_ALL_ACCESS);
        ASSERT_NE(timer, nullptr);
        LARGE_INTEGER due, before, after;
        due.QuadPart = c.absolute ? winsim::SystemTime() + c.due : -c.due;
        ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
        const HANDLE both[2] = {event, timer};
        QueryPerformanceCounter(&before);
        EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 100), WAIT_OBJECT_0 + 1);
        QueryPerformanceCounter(&after);
        EXPECT_EQ(after.QuadPart - before.QuadPart, c.lastsUs);
        EXPECT_EQ(GetTickCount(), static_cast<DWORD>(1000 + c.lastsUs / 1000)) << "whole milliseconds of the clock";
        EXPECT_TRUE(CloseHandle(timer));
        if (c.period) {
            EXPECT_EQ(timeEndPeriod(c.period), static_cast<MMRESULT>(TIMERR_NOERROR));
        }
    }

    // A time-out before the due time passes the time-out; the next wait gets to the due time.
    RaiseTimerPeriod();
    winsim::FreezeClock(1000);
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -200000;  // 20 ms
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 5), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 1005u);
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount(), 1020u);
    // Periodic: re-armed every period.
    due.QuadPart = -10000;
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 7, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount(), 1028u);
    const auto sets = winsim::CallLog("SetWaitableTimer");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().args, (std::vector<long long>{reinterpret_cast<long long>(timer), -10000, 7}));
    EXPECT_TRUE(CloseHandle(timer));
    EXPECT_TRUE(CloseHandle(event));
    winsim::ThawClock();
}

// While the clock runs, a wait on a timer ends in real time at its due time (how late is measured
// in bench/pacing_bench.cpp, never here), and a stop event set from another thread ends it first.
TEST_F(WinsimKernel, RealTimeWaitsEndOnTheTimerOrTheEvent) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    const HANDLE both[2] = {event, timer};
    LARGE_INTEGER due, before, after;
    due.QuadPart = -5000;  // 0.5 ms
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    QueryPerformanceCounter(&before);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
    QueryPerformanceCounter(&after);
    EXPECT_GE(after.QuadPart - before.QuadPart, 500) << "never before the due time";
    due.QuadPart = -600000000;  // a minute
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_TRUE(CloseHandle(timer));
    EXPECT_TRUE(CloseHandle(event));
}

// As before Windows 10 version 1803: CreateWaitableTimerExW refuses the high-resolution flag and
// still makes ordinary timers. Each timer is a handle in the accounting until it is closed.
TEST_F(WinsimKernel, HighResolutionTimersCanBeRefusedAndTimersAreCounted) {
    winsim::SetHighResolutionTimers(false);
    EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS), nullptr);
    HANDLE ordinary = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    ASSERT_NE(ordinary, nullptr);
    winsim::SetHighResolutionTimers(true);
    HANDLE fine = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    ASSERT_NE(fine, nullptr);
    const auto made = winsim::CallLog("CreateWaitableTimerExW");
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].args, std::vector<long long>{CREATE_WAITABLE_TIMER_HIGH_RESOLUTION});
    ASSERT_EQ(winsim::LiveCount(winsim::Kind::Handle), 2u);
    EXPECT_NE(winsim::LiveReport().find("waitable timer (high resolution)"), std::string::npos) << winsim::LiveReport();
    EXPECT_TRUE(CloseHandle(fine));
    EXPECT_TRUE(CloseHandle(ordinary));
    EXPECT_FALSE(CloseHandle(ordinary));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), 0u);
    EXPECT_FALSE(SetWaitableTimer(ordinary, nullptr, 0, nullptr, nullptr, FALSE)) << "a closed timer";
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

// ntdll's RtlGetVersion, reached as a program reaches it: the version set, the platform, a size
// that is not the structure's refused; ntdll exports nothing of Wine's.
TEST_F(WinsimKernel, RtlGetVersionGivesTheSystemsVersionThroughNtdll) {
    typedef LONG(WINAPI * RtlGetVersionFn)(RTL_OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_EQ(GetModuleHandleA("NTDLL"), ntdll);
    EXPECT_EQ(GetProcAddress(ntdll, "wine_get_version"), nullptr);
    EXPECT_EQ(GetProcAddress(ntdll, "rtlgetversion"), nullptr) << "names are case-sensitive";
    const auto getVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    struct Case {
        DWORD major, minor, build;
    };
    for (const Case& c : {Case{10, 0, 19045}, Case{6, 1, 7601}, Case{10, 0, 22631}}) {
        if (c.build != 19045) winsim::SetWindowsVersion(c.major, c.minor, c.build);  // 19045: after Reset
        RTL_OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        EXPECT_EQ(getVersion(&info), 0);
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.build);
        EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    }
    RTL_OSVERSIONINFOW small = {};
    small.dwOSVersionInfoSize = sizeof small - 1;
    EXPECT_EQ(static_cast<DWORD>(getVersion(&small)), 0xC000000Du);
    EXPECT_EQ(small.dwMajorVersion, 0u) << "nothing written";
    winsim::Reset();
    RTL_OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_EQ(getVersion(&info), 0);
    EXPECT_EQ(info.dwBuildNumber, 19045u) << "Reset brings the default back";
}
