// SPDX-License-Identifier: MIT
// Start and Stop on real Win32 events and threads: the stop event that GetStopEvent hands out,
// and many cycles with frames in flight that leave nothing behind but the stop events a host may
// hold.
#include "process_counters.h"
#include "recording_host.h"

#include <algorithm>

namespace {

const RECT kRect = {20, 20, 84, 68};

// A clock a frame ahead at every call: a frame is due in every pass.
HostClock RacingClock() {
    auto position = std::make_shared<float>(0.0f);
    return [position](float* duration) {
        *duration = 1.0f;
        return *position += 1.0f;
    };
}

DWORD WINAPI WaitForever(void* event) { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

TEST(StartStop, ProcessCountersCount) {
    HDC warm = CreateCompatibleDC(nullptr);
    DeleteDC(warm);
    const long handles = ProcessHandleCount();
    const long gdi = ProcessGdiObjectCount();
    ASSERT_GT(handles, 0) << "this process's handles cannot be counted";
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(ProcessHandleCount(), handles + 1);
    EXPECT_EQ(ProcessGdiObjectCount(), gdi + 1);
    CloseHandle(event);
    DeleteDC(dc);
    EXPECT_EQ(ProcessHandleCount(), handles);
    EXPECT_EQ(ProcessGdiObjectCount(), gdi);
}

TEST(StartStop, StopEventOnRealEvents) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RecordingHost host(kRect, RealClock(5.0f));
    host.SetDeliveryTime(3);
    CaptureSession session(capture, kRect, &host);

    session->Start();
    HANDLE first = session->GetStopEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "signalled while running";
    HANDLE waiter = CreateThread(nullptr, 0, WaitForever, first, 0, nullptr);
    ASSERT_NE(waiter, nullptr);
    ASSERT_TRUE(host.WaitForDeliveries(10));
    EXPECT_EQ(WaitForSingleObject(waiter, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a thread waiting on the stop event was released while frames were still delivered";
    EXPECT_EQ(session->GetStopEvent(), first) << "one event for the whole run";

    session->Stop();
    const size_t deliveredAtStop = host.delivered();
    EXPECT_EQ(WaitForSingleObject(waiter, 10000), WAIT_OBJECT_0) << "Stop did not release a waiter on the stop event";
    DWORD waited = 0;
    GetExitCodeThread(waiter, &waited);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    CloseHandle(waiter);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the stop event does not stay signalled";
    PumpFor(100);
    EXPECT_EQ(host.delivered(), deliveredAtStop) << "a frame was delivered after Stop returned";

    session->Start();
    HANDLE second = session->GetStopEvent();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the earlier event is no longer a valid, signalled event";
    // The host may close the events it was given; the capture does not need them.
    EXPECT_TRUE(CloseHandle(first));
    ASSERT_TRUE(host.WaitForDeliveries(deliveredAtStop + 10)) << "no frames after the host closed the old event";
    session->Stop();
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(second));
}

TEST(StartStop, TwoHundredCyclesWithFramesInFlightLeaveNothingBehind) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RecordingHost host(kRect, RacingClock());
    host.SetDeliveryTime(2);
    CaptureSession session(capture, kRect, &host);

    // Frames in flight: one delivered in this run and at least one more posted behind it.
    auto cycle = [&](size_t deliveredBefore) {
        session->Start();
        const bool inFlight = PumpUntil([&] {
            const size_t delivered = host.delivered();
            return delivered > deliveredBefore && host.requested() >= delivered + 2;
        }, 10000);
        session->Stop();
        return inFlight;
    };
    ASSERT_TRUE(cycle(0)) << "no frames in flight in the first run";
    CloseHandle(session->GetStopEvent());

    const long handles = ProcessHandleCount();
    const long gdi = ProcessGdiObjectCount();
    ASSERT_GT(handles, 0);
    const int kCycles = 200;
    std::vector<HANDLE> stopEvents;
    size_t dropped = 0;
    for (int i = 0; i < kCycles; ++i) {
        const size_t before = host.delivered();
        const size_t requestedBefore = host.requested();
        ASSERT_TRUE(cycle(before)) << "cycle " << i << ": no frames in flight";
        HANDLE event = session->GetStopEvent();
        ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "cycle " << i;
        ASSERT_EQ(std::find(stopEvents.begin(), stopEvents.end(), event), stopEvents.end())
            << "cycle " << i << " handed out an earlier stop event";
        stopEvents.push_back(event);
        dropped += (host.requested() - requestedBefore) - (host.delivered() - before);
    }
    PumpFor(20);
    const long handlesAfter = ProcessHandleCount();
    const long gdiAfter = ProcessGdiObjectCount();
    // The platform's own threads open and close a few handles of their own at times (seen: up to 3
    // under 64-bit Wine); a leak of the engine's would grow with the cycles, by 200 or more.
    const long kPlatformSlack = 8;
    EXPECT_LE(handlesAfter, handles + kCycles + kPlatformSlack) << "more handles kept than the stop events the host holds";
    EXPECT_EQ(gdiAfter, gdi) << "GDI objects before and after the cycles";
    for (HANDLE event : stopEvents) EXPECT_TRUE(CloseHandle(event));
    EXPECT_LE(ProcessHandleCount(), handles + kPlatformSlack) << "handles left once the host closed its stop events";
    EXPECT_GT(dropped, 0u) << "no queued frame was ever dropped at Stop";
    EXPECT_TRUE(host.failures().empty());
}

// A time-lapse host: one frame every 20 s. After the first frame the capture thread waits about
// 10 s for the next one to fall due; Stop ends that wait at once, on Wine's real events and timer.
TEST(StartStop, StopEndsALongWaitForTheNextFrameAtOnce) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RecordingHost host(kRect, ScriptedClock({0.0f}, 20000.0f));
    CaptureSession session(capture, kRect, &host);
    session->Start();
    ASSERT_TRUE(host.WaitForDeliveries(1));
    Sleep(300);  // the capture thread is in its wait for frame 1's time
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    session->Stop();
    QueryPerformanceCounter(&after);
    const double ms = static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 / frequency.QuadPart;
    EXPECT_LE(ms, 50.0) << "Stop took " << ms << " ms";
    EXPECT_EQ(host.delivered(), 1u) << "frame 1 is not due for another 10 s";
}

}  // namespace
