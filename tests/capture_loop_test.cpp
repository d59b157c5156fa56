// SPDX-License-Identifier: MIT
// The engine end to end on winsim, through the capture object's interface: pacing by the host's
// clock, the frames delivered in both back ends, the in-flight limit, failures and fallback.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "hresult_text.h"
#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"
#include "capture/Pacing.h"
#include "gdi/GDICaptureProbe.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <atomic>
#include <set>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

// A scripted host clock: each GetFramePosition call takes the next step (advancing winsim's
// frozen clock first by `advance`); after the script it keeps answering the last step. It marks
// where in winsim's call log each pass began, so a test can see what every pass did.
class ScriptedClock {
public:
    struct Step {
        float position;
        float duration;
        DWORD advance = 0;
        bool writesDuration = true;
    };
    explicit ScriptedClock(std::vector<Step> steps) : steps_(std::move(steps)) {}
    // Runs on the capture thread at the start of each scripted call, before the clock advances:
    // what it reads there is what the passes before it left.
    void OnCall(std::function<void(size_t call)> hook) { onCall_ = std::move(hook); }

    float operator()(float* duration) {
        std::lock_guard<std::mutex> guard(lock_);
        if (onCall_ && calls_ < steps_.size()) onCall_(calls_);
        const Step& step = steps_[std::min(calls_, steps_.size() - 1)];
        if (calls_ < steps_.size()) winsim::AdvanceClock(step.advance);
        passStarts_.push_back(winsim::CallLog().size());
        thread_ = GetCurrentThreadId();
        ++calls_;
        changed_.notify_all();
        if (step.writesDuration) *duration = step.duration;
        return step.position;
    }
    // Waits until every scripted pass has finished: the clock was asked once more.
    bool WaitDone() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return calls_ > steps_.size(); });
    }
    // The sleeps of scripted pass i (the capture thread's waits on its stop event, in Sleep and in
    // a duplication's acquisition, by their time-outs): from its clock call to the capture thread's
    // next poll of that event with a time-out of 0 that begins the next pass (held-back passes
    // included), not the one that looks for a stop before a wait in the acquisition.
    std::vector<long long> SleepsOfPass(const std::vector<winsim::LoggedCall>& log, size_t i) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<long long> sleeps;
        auto nextOnThread = [&](size_t k) {
            for (++k; k < log.size(); ++k)
                if (log[k].thread == thread_) return &log[k];
            return static_cast<const winsim::LoggedCall*>(nullptr);
        };
        for (size_t k = passStarts_[i]; k < passStarts_[i + 1]; ++k) {
            if (log[k].thread != thread_) continue;
            if (log[k].name == "Sleep") sleeps.push_back(log[k].args[0]);
            if (log[k].name == "AcquireNextFrame" && log[k].args[1] != 0) sleeps.push_back(log[k].args[1]);
            if (log[k].name != "WaitForSingleObject") continue;
            if (log[k].args[1] == 0) {
                const winsim::LoggedCall* next = nextOnThread(k);
                if (next && next->name == "AcquireNextFrame" && next->args[1] != 0) continue;
                break;
            }
            sleeps.push_back(log[k].args[1]);
        }
        return sleeps;
    }

    // The relative due times pass i set the pacing timer to (SetWaitableTimer, 100 ns units).
    std::vector<long long> TimerDuesOfPass(const std::vector<winsim::LoggedCall>& log, size_t i) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<long long> dues;
        for (size_t k = passStarts_[i]; k < passStarts_[i + 1]; ++k)
            if (log[k].thread == thread_ && log[k].name == "SetWaitableTimer") dues.push_back(log[k].args[1]);
        return dues;
    }

private:
    std::vector<Step> steps_;
    std::function<void(size_t)> onCall_;
    size_t calls_ = 0;
    std::vector<size_t> passStarts_;
    DWORD thread_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
};

class CaptureLoopTest : public WinsimTest {
protected:
    void TearDown() override {
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        WinsimTest::TearDown();
    }
    void Begin(RECT r) {
        rect = r;
        host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
        capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, host.get());
    }
    void StartCapture() {
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    }
    // Waits until every posted frame has been delivered (the script ends on a frame not due).
    void WaitDelivered() {
        while (Probe(*capture).PendingCount() != 0) std::this_thread::yield();
    }
    int Stride() const { return ((rect.right - rect.left) * 24 + 31) / 32 * 4; }
    // The frame's pixels (not the row padding) against the desktop at `region`.
    ::testing::AssertionResult ShowsDesktop(const std::vector<BYTE>& frame, RECT region) {
        const std::vector<BYTE> expected = winsim::ExpectedFrame(region);
        const int width = rect.right - rect.left;
        for (int y = 0; y < rect.bottom - rect.top; ++y)
            for (int x = 0; x < width * 3; ++x)
                if (frame[y * Stride() + x] != expected[y * Stride() + x])
                    return ::testing::AssertionFailure() << "pixel (" << x / 3 << ", " << y << ") byte " << x % 3 << ": got "
                                                         << int(frame[y * Stride() + x]) << ", expected "
                                                         << int(expected[y * Stride() + x]);
        return ::testing::AssertionSuccess();
    }
    static void NoDevice() {
        for (UINT type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE})
            winsim::SetCreateDeviceResult(type, E_FAIL);
    }

    RECT rect{};
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DXGICapture> capture;
    std::vector<HANDLE> stopEvents;
};

// ---- Pacing ----

// A pass whose frame is not due waits until the next index falls due: on a high-resolution
// waitable timer where the platform has one (Windows 10 version 1803 and later), to the 100 ns;
// else in whole milliseconds (truncated, at least 1), as on older Windows. Every case runs both ways.
enum class Waits { Timer, Sleeps };

class PacingWaits : public CaptureLoopTest, public ::testing::WithParamInterface<Waits> {
protected:
    void SetUp() override {
        CaptureLoopTest::SetUp();
        winsim::SetHighResolutionTimers(GetParam() == Waits::Timer);
    }
    // What a pass waited: its sleeps in whole milliseconds where no timer is had (the waits on
    // the stop event, duplication's between polls and in its acquisition included), and the due
    // time (100 ns units, relative) a timer is set to for the wait until the frame is due; 0:
    // none. With the timer that wait is no sleep; every other wait is the same either way.
    struct Pass {
        std::vector<long long> sleeps;
        long long timer;
    };
    void ExpectPasses(ScriptedClock& clock, const std::vector<Pass>& passes, HANDLE stopEvent) {
        const auto log = winsim::CallLog();
        const bool timer = GetParam() == Waits::Timer;
        for (size_t pass = 0; pass < passes.size(); ++pass) {
            const Pass& p = passes[pass];
            std::vector<long long> sleeps = p.sleeps, dues;
            if (timer && p.timer != 0) {
                sleeps.clear();
                dues.push_back(p.timer);
            }
            EXPECT_EQ(clock.SleepsOfPass(log, pass), sleeps) << "pass " << pass;
            EXPECT_EQ(clock.TimerDuesOfPass(log, pass), dues) << "pass " << pass;
        }
        // The timer is made once, at Start, and every wait on it is a wait on the stop event too.
        const auto made = winsim::CallLog("CreateWaitableTimerExW");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args, std::vector<long long>{CREATE_WAITABLE_TIMER_HIGH_RESOLUTION});
        const auto sets = winsim::CallLog("SetWaitableTimer");
        const auto waits = winsim::CallLog("WaitForMultipleObjects");
        ASSERT_EQ(waits.size(), sets.size());
        for (size_t k = 0; k < waits.size(); ++k) {
            EXPECT_EQ(sets[k].args[2], 0) << "a timer that signals once";
            EXPECT_EQ(waits[k].args[0], 2);
            EXPECT_EQ(waits[k].args[1], reinterpret_cast<long long>(stopEvent)) << "the stop event first";
            EXPECT_EQ(waits[k].args[2], sets[k].args[0]) << "then the timer";
            EXPECT_EQ(waits[k].args[3], FALSE);
            EXPECT_NE(waits[k].args[4], static_cast<long long>(INFINITE)) << "no wait without a limit";
        }
        if (!timer) {
            EXPECT_TRUE(sets.empty()) << "the flag refused: no timer to set";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(BothWays, PacingWaits, ::testing::Values(Waits::Timer, Waits::Sleeps),
                         [](const ::testing::TestParamInfo<Waits>& info) {
                             return info.param == Waits::Timer ? "HighResolutionTimer" : "WholeMilliseconds";
                         });

TEST_P(PacingWaits, PacesByTheHostsClock) {
    winsim::FreezeClock(5000);
    Begin(RECT{0, 0, 64, 48});
    ScriptedClock clock({
        {7.2f, 40},    // 0: first frame after Init: index 0 at once (its first image is pending)
        {7.2f, 40},    // 1: index 7 > 0: due at once; limit (7.4 - 7.2) x 40 = 8 ms, no new image
        {7.2f, 40},    // 2: not due: (7.5 - 7.2) x 40 = 12 ms
        {10.45f, 40},  // 3: index 10, limit below 0: one final pass, no waiting
        {10.2f, 40},   // 4: (10.5 - 10.2) x 40 = 12 ms
        {10.49f, 40},  // 5: 0.4 ms: the timer waits that, whole milliseconds at least 1 ms
        {2.5f, 40},    // 6: the clock went back: index 3, sleeps (3.5 - 2.5) x 40
        {0.3f, 40},    // 7: below 0.5 after frames: 1 ms
        {11.5f, 40},   // 8: index 12: limit (12.4 - 11.5) x 40 = 35 ms
    });
    host->clock = std::ref(clock);
    StartCapture();
    const HANDLE stopEvent = Probe(*capture).CaptureStopEvent();
    ASSERT_TRUE(clock.WaitDone());
    WaitDelivered();
    capture->Stop();

    ExpectPasses(clock,
                 {
                     {{}, 0},
                     // In the acquisition, 2 ms at a time.
                     {{2, 2, 2, 2}, 0},
                     {{12}, -120000},
                     {{}, 0},
                     {{12}, -120000},
                     {{1}, -4000},
                     {{40}, -400000},
                     {{1}, -10000},
                     {[] {
                          // 35 ms in the acquisition, 2 ms at a time, the last ending with the
                          // limit.
                          std::vector<long long> waits(17, 2);
                          waits.push_back(1);
                          return waits;
                      }(),
                      0},
                 },
                 stopEvent);
    std::vector<UINT> indices;
    for (const FakeHost::Frame& frame : host->frames()) indices.push_back(frame.index);
    EXPECT_EQ(indices, (std::vector<UINT>{0, 7, 10, 12}));
    EXPECT_FALSE(Probe(*capture).GdiMode());
    capture->Uninit();
}

TEST_P(PacingWaits, AHostThatNeverWritesTheDurationGetsShortPolls) {
    winsim::FreezeClock(100);
    Begin(RECT{0, 0, 32, 32});
    ScriptedClock clock({{3.0f, 0, 0, false}, {3.0f, 0, 0, false}, {3.0f, 0, 0, false}, {4.2f, 0, 0, false}});
    host->clock = std::ref(clock);
    StartCapture();
    const HANDLE stopEvent = Probe(*capture).CaptureStopEvent();
    ASSERT_TRUE(clock.WaitDone());
    WaitDelivered();
    capture->Stop();
    ExpectPasses(clock,
                 {
                     {{}, 0},
                     {{}, 0},                      // frame 3: a limit of 0, no waiting
                     {{1}, -kShortestTimerWait},  // not due, no duration: the shortest wait
                     {{}, 0},                      // frame 4: a limit of 0
                 },
                 stopEvent);
    capture->Uninit();
}

TEST_P(PacingWaits, InsaneClockValuesNeitherStallNorWaitLong) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    winsim::FreezeClock(100);
    Begin(RECT{0, 0, 32, 32});
    ScriptedClock clock({{nan, 40}, {-5.0f, 40}, {2.0f, -40}, {inf, 40}, {3.0f, nan}, {3.0f, inf}, {4.0f, 40}, {2.0f, 40}});
    host->clock = std::ref(clock);
    StartCapture();
    const HANDLE stopEvent = Probe(*capture).CaptureStopEvent();
    ASSERT_TRUE(clock.WaitDone());
    WaitDelivered();
    capture->Stop();
    ExpectPasses(clock,
                 {
                     {{}, 0},
                     {{20}, -200000},             // a negative position is 0: (0.5 - 0) x 40
                     {{}, 0},                      // frame 2 with a negative duration: no time limit
                     {{1}, -10000},               // an infinite position is 0: 1 ms, below 0.5 after frames
                     {{}, 0},                      // frame 3 with a NaN duration: no time limit
                     {{1}, -kShortestTimerWait},  // an infinite duration is 0
                 },
                 stopEvent);
    std::vector<UINT> indices;
    for (const FakeHost::Frame& frame : host->frames()) indices.push_back(frame.index);
    EXPECT_EQ(indices, (std::vector<UINT>{0, 2, 3, 4}));
    capture->Uninit();
}

// ---- What is delivered ----

// The timer is the capture's from Start to Stop: made at every Start, closed at every Stop.
TEST_P(PacingWaits, TheTimerLivesFromStartToStop) {
    const bool timer = GetParam() == Waits::Timer;
    Begin(RECT{0, 0, 32, 32});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first Start" : "second Start");
        winsim::ClearCallLog();
        StartCapture();
        ASSERT_TRUE(host->WaitForFrames(1));
        EXPECT_EQ(winsim::LiveReport().find("waitable timer (high resolution)") != std::string::npos, timer)
            << winsim::LiveReport();
        capture->Stop();
        EXPECT_EQ(winsim::LiveReport().find("waitable timer"), std::string::npos) << winsim::LiveReport();
        EXPECT_EQ(winsim::CallCount("CreateWaitableTimerExW"), 1u);
    }
    capture->Uninit();
}

// A timer that cannot be set or waited on is given up: that wait and every later one of the
// capture sleep whole milliseconds, and the timer is closed at once.
TEST_F(CaptureLoopTest, APacingTimerThatFailsGivesWayToSleeps) {
    for (const char* failing : {"SetWaitableTimer", "WaitForMultipleObjects"}) {
        SCOPED_TRACE(failing);
        winsim::Reset();
        winsim::FreezeClock(100);
        Begin(RECT{0, 0, 32, 32});
        ScriptedClock clock({{0.0f, 40}, {0.2f, 40}, {0.2f, 40}, {1.0f, 40}});
        host->clock = std::ref(clock);
        winsim::FailCall(failing, 0);
        StartCapture();
        ASSERT_TRUE(clock.WaitDone());
        WaitDelivered();
        capture->Stop();
        const auto log = winsim::CallLog();
        EXPECT_EQ(clock.SleepsOfPass(log, 1), std::vector<long long>{12}) << "the failed wait: (0.5 - 0.2) x 40";
        EXPECT_EQ(clock.TimerDuesOfPass(log, 1), std::vector<long long>{-120000});
        EXPECT_EQ(clock.SleepsOfPass(log, 2), std::vector<long long>{12});
        EXPECT_EQ(clock.TimerDuesOfPass(log, 2), std::vector<long long>{}) << "no timer any more";
        const auto sets = winsim::CallLog("SetWaitableTimer");
        ASSERT_EQ(sets.size(), 1u);
        const auto closes = winsim::CallLog("CloseHandle");
        size_t closed = 0;
        for (const winsim::LoggedCall& close : closes) closed += close.args[0] == sets[0].args[0];
        EXPECT_EQ(closed, 1u) << "the timer is closed once";
        std::vector<UINT> indices;
        for (const FakeHost::Frame& frame : host->frames()) indices.push_back(frame.index);
        EXPECT_EQ(indices, (std::vector<UINT>{0, 1}));
        capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        stopEvents.clear();
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
    }
}

TEST_F(CaptureLoopTest, DuplicatedFramesShowTheDesktopAcrossRotatedOutputs) {
    winsim::SetOutputs({
        {RECT{0, 0, 640, 480}, DXGI_MODE_ROTATION_IDENTITY},
        {RECT{640, 0, 1120, 640}, DXGI_MODE_ROTATION_ROTATE90},
        {RECT{-300, 100, 0, 400}, DXGI_MODE_ROTATION_ROTATE180},
        {RECT{1120, 0, 1520, 300}, DXGI_MODE_ROTATION_ROTATE270},
    });
    Begin(RECT{-150, 50, 1213, 560});  // odd width: row padding; parts no output covers
    // A clock of 100 frames a second: a still desktop costs the engine next to nothing, and a clock
    // one frame further on every call would pile up thousands of frames of 2 MB in the host.
    const DWORD start = GetTickCount();
    host->clock = [start](float* duration) {
        *duration = 10.0f;
        return static_cast<float>(GetTickCount() - start) / 10.0f;
    };
    StartCapture();
    ASSERT_FALSE(Probe(*capture).GdiMode());
    ASSERT_TRUE(host->WaitForFrames(1));
    EXPECT_TRUE(ShowsDesktop(host->frames()[0].pixels, rect));

    winsim::PaintDesktop([](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>((x * 31) ^ (y * 17)); });
    bool repainted = false;
    for (size_t n = 2; !repainted && host->WaitForFrames(n); ++n) repainted = ShowsDesktop(host->frames()[n - 1].pixels, rect);
    capture->Stop();
    EXPECT_TRUE(repainted) << "a later frame shows the repainted desktop";
    capture->Uninit();
    EXPECT_EQ(winsim::CallCount("BitBlt"), 0u);
}

TEST_F(CaptureLoopTest, GdiFramesShowTheDesktopWithBlackOutsideTheScreen) {
    NoDevice();
    winsim::SetDwmComposition(S_OK, FALSE);
    winsim::SetOutputs({{RECT{0, 0, 800, 600}, DXGI_MODE_ROTATION_IDENTITY}});
    Begin(RECT{-20, 500, 43, 650});
    StartCapture();
    ASSERT_TRUE(Probe(*capture).GdiMode());
    ASSERT_TRUE(host->WaitForFrames(3));
    capture->Stop();
    const FakeHost::Frame frame = host->frames()[2];
    EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect, 0)) << "GDI fills whole rows, padding 0";
    // Only the part on the screen is read from it: (0, 500)-(43, 600), at (20, 0) in the bitmap.
    const auto blits = winsim::CallLog("BitBlt");
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits[0].args, (std::vector<long long>{blits[0].args[0], 20, 0, 43, 100, blits[0].args[5], 0, 500,
                                                     SRCCOPY | CAPTUREBLT}))
        << "composition off";
    capture->Uninit();
}

TEST_F(CaptureLoopTest, GdiReadsOnlyTheScreenAndPaintsTheRestBlack) {
    NoDevice();
    winsim::SetOutputs({{RECT{0, 0, 300, 200}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{300, 50, 500, 250}, DXGI_MODE_ROTATION_IDENTITY}});
    const RECT regions[] = {
        {10, 10, 50, 40},        // inside: one BitBlt of the whole region
        {480, 230, 520, 260},    // past the right and bottom edges
        {-30, -15, 10, 15},      // past the left and top edges
        {-100, -100, -60, -70},  // off the screen: black, nothing read
        {280, 20, 320, 50},      // over the gap above the second output: black there
    };
    for (const RECT& region : regions) {
        SCOPED_TRACE(testing::Message() << "region (" << region.left << "," << region.top << ")");
        Begin(region);
        StartCapture();
        ASSERT_TRUE(host->WaitForFrames(2));
        capture->Stop();
        EXPECT_EQ(host->frames()[1].pixels, winsim::ExpectedFrame(region, 0));
        capture->Uninit();
        capture.reset();
    }
}

TEST_F(CaptureLoopTest, GdiCapturesOverMoreThanSixteenMonitors) {
    // 24 monitors in a row, of two heights: every frame is the desktop, black in the corners below
    // the lower ones, and none fails.
    NoDevice();
    std::vector<winsim::OutputConfig> outputs;
    for (LONG i = 0; i < 24; ++i) outputs.push_back({RECT{40 * i, 0, 40 * i + 40, i % 2 ? 30 : 20}, DXGI_MODE_ROTATION_IDENTITY});
    winsim::SetOutputs(outputs);
    Begin(RECT{10, 4, 950, 28});
    StartCapture();
    EXPECT_TRUE(Probe(*capture).GdiMode());
    const bool captured = host->WaitForFrames(3);
    capture->Stop();
    ASSERT_TRUE(captured) << host->failures().size() << " failures";
    for (const FakeHost::Frame& frame : host->frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect, 0));
    EXPECT_TRUE(host->failures().empty());
    capture->Uninit();
}

TEST_F(CaptureLoopTest, RasterOperationFollowsComposition) {
    NoDevice();
    struct Case {
        HRESULT result;
        BOOL enabled;
        long long rop;
    } cases[] = {{S_OK, TRUE, SRCCOPY}, {S_OK, FALSE, SRCCOPY | CAPTUREBLT}, {E_FAIL, TRUE, SRCCOPY | CAPTUREBLT}};
    Begin(RECT{0, 0, 16, 16});
    for (const Case& c : cases) {
        winsim::SetDwmComposition(c.result, c.enabled);
        winsim::ClearCallLog();
        const size_t before = host->frames().size();
        StartCapture();
        ASSERT_TRUE(host->WaitForFrames(before + 1));
        capture->Stop();
        const auto blits = winsim::CallLog("BitBlt");
        ASSERT_FALSE(blits.empty());
        EXPECT_EQ(blits[0].args[8], c.rop) << "DwmIsCompositionEnabled " << Hr(c.result) << " enabled " << c.enabled;
    }
    capture->Uninit();
}

TEST_F(CaptureLoopTest, TagsIndicesBuffersAndThreads) {
    Begin(RECT{0, 0, 40, 30});
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(7));
    capture->Stop();
    const auto frames = host->frames();
    const auto requests = host->requests();
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(requests[i].bufferIndex, static_cast<int>(i % 3));
        EXPECT_EQ(frames[i].tag, requests[i].tag) << "the tag comes back unchanged";
        EXPECT_EQ(frames[i].buffer, Probe(*capture).Buffer(i % 3));
        EXPECT_NE(frames[i].thread, host->captureThread()) << "delivered on the delivery thread";
        EXPECT_NE(frames[i].thread, GetCurrentThreadId());
        if (i > 0) {
            EXPECT_GT(frames[i].index, frames[i - 1].index);
        }
    }
    EXPECT_EQ(frames[0].index, 0u);
    capture->Uninit();
}

// ---- A slow host ----

TEST_F(CaptureLoopTest, ASlowHostHoldsCaptureBackAtThreeFramesInFlight) {
    winsim::SetOutputs({{RECT{0, 0, 320, 240}, DXGI_MODE_ROTATION_IDENTITY}});
    Begin(RECT{10, 10, 74, 58});
    std::atomic<bool> painting{true};
    std::thread painter([&] {  // every image differs, so a write into a frame being read shows
        for (DWORD n = 0; painting; ++n) {
            winsim::PaintDesktop([n](LONG x, LONG y) { return 0xFF000000u | ((n * 2654435761u) ^ static_cast<DWORD>(x * 977 + y)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> clockCalls{0};
    const DWORD t0 = GetTickCount();
    host->clock = [&](float* duration) {
        ++clockCalls;
        *duration = 2.0f;
        return static_cast<float>(GetTickCount() - t0) / 2.0f;
    };
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> overwritten{0};
    std::atomic<int> maxInFlight{0};
    host->onCaptured = [&](const FakeHost::Frame& frame) {
        maxInFlight = std::max<int>(maxInFlight, Probe(*capture).PendingCount());
        if (frame.index == 0) {
            std::unique_lock<std::mutex> guard(gate);
            opened.wait(guard, [&] { return open; });
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        if (!std::equal(frame.pixels.begin(), frame.pixels.end(), frame.buffer)) ++overwritten;
    };
    StartCapture();
    while (Probe(*capture).PendingCount() < 3) std::this_thread::yield();
    const int callsWhenFull = clockCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clockCalls, callsWhenFull) << "no clock call while three frames are in flight";
    EXPECT_EQ(Probe(*capture).PendingCount(), 3);
    size_t oneMsSleeps = 0;  // the capture thread's 1 ms waits on its stop event
    for (const winsim::LoggedCall& wait : winsim::CallLog("WaitForSingleObject"))
        if (wait.args[0] == reinterpret_cast<long long>(Probe(*capture).CaptureStopEvent()) && wait.args[1] == 1)
            ++oneMsSleeps;
    {
        std::lock_guard<std::mutex> guard(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(host->WaitForFrames(30));
    capture->Stop();
    painting = false;
    painter.join();

    EXPECT_GT(oneMsSleeps, 20u) << "the held-back loop sleeps 1 ms a pass";
    EXPECT_LE(maxInFlight, 3);
    EXPECT_EQ(overwritten, 0) << "no frame buffer is written while the host reads it";
    const auto frames = host->frames();
    bool skipped = false;
    for (size_t i = 1; i < frames.size(); ++i) skipped |= frames[i].index > frames[i - 1].index + 1;
    EXPECT_TRUE(skipped) << "indices the clock passed meanwhile are skipped";
    capture->Uninit();
}

TEST_F(CaptureLoopTest, StopWithDeliveriesQueuedMakesNoFurtherHostCalls) {
    Begin(RECT{0, 0, 32, 32});
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    host->onCaptured = [&](const FakeHost::Frame&) {
        std::unique_lock<std::mutex> guard(gate);
        opened.wait(guard, [&] { return open; });
    };
    StartCapture();
    while (Probe(*capture).PendingCount() < 3) std::this_thread::yield();
    std::thread stopper([&] { capture->Stop(); });
    while (WaitForSingleObject(capture->GetStopEvent(), 0) != WAIT_OBJECT_0) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> guard(gate);
        open = true;
    }
    opened.notify_all();
    stopper.join();
    EXPECT_EQ(host->frames().size(), 1u) << "only the delivery that was inside the host finishes";
    EXPECT_EQ(Probe(*capture).PendingCount(), 0);
    capture->Uninit();
}

TEST_F(CaptureLoopTest, RestartContinuesIndicesAndRestartsBufferIndices) {
    Begin(RECT{0, 0, 32, 32});
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(4));
    capture->Stop();
    const UINT last = Probe(*capture).LastFrame();  // frames still queued at Stop were captured, not delivered
    ASSERT_GE(last, host->frames().back().index);
    const size_t requestsBefore = host->requests().size();
    const size_t framesBefore = host->frames().size();
    int calls = 0;
    host->clock = [&](float* duration) {  // the host's clock starts again from 0
        *duration = 10.0f;
        return static_cast<float>(calls++);
    };
    StartCapture();  // without Init
    ASSERT_TRUE(host->WaitForFrames(framesBefore + 2));
    capture->Stop();
    const auto requests = host->requests();
    EXPECT_EQ(requests[requestsBefore].bufferIndex, 0);
    EXPECT_EQ(requests[requestsBefore + 1].bufferIndex, 1);
    EXPECT_EQ(host->frames()[framesBefore].index, last + 1) << "nothing is due until the clock passes the last index";
    capture->Uninit();
}

// ---- Regions ----

TEST_F(CaptureLoopTest, AMovedRegionReaimsDuplicationOnceOnItsFirstFrame) {
    winsim::SetOutputs({{RECT{0, 0, 400, 300}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{400, 0, 800, 300}, DXGI_MODE_ROTATION_ROTATE180}});
    Begin(RECT{0, 0, 100, 80});
    const RECT moved{350, 100, 450, 180};
    std::atomic<int> requests{0};
    host->region = [&](int) { return ++requests > 3 ? moved : rect; };
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(8));
    capture->Stop();
    // Set-up duplicated output 0; the move re-aims it (the same duplication) and sets up output 1.
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), 2u);
    const auto frames = host->frames();
    EXPECT_TRUE(ShowsDesktop(frames[2].pixels, rect));
    EXPECT_TRUE(ShowsDesktop(frames.back().pixels, moved));
    capture->Uninit();
}

TEST_F(CaptureLoopTest, ARegionMovingEveryFrameOverTwoOutputsNeedsNoNewDuplicationNorGdi) {
    // 10 s at 60 fps of the host's clock, on winsim's frozen clock, over a static desktop of two
    // outputs; the region (320 x 240) slides 8 px on every frame between x = 488 and 792, always
    // over both outputs' edge. The same run with the region standing still is the reference.
    struct Run {
        std::vector<UINT> indices;
        size_t duplicateOutputs;  // after the first frame
        size_t gdiGrabs;          // BitBlt calls after the first frame
        size_t wrong;             // frames that do not show the desktop at their region
    };
    auto run = [&](bool moving) {
        winsim::Reset();
        winsim::SetOutputs({{RECT{0, 0, 800, 600}, DXGI_MODE_ROTATION_IDENTITY},
                            {RECT{800, 0, 1600, 600}, DXGI_MODE_ROTATION_ROTATE90}});
        winsim::FreezeClock(1000);
        Begin(RECT{488, 100, 808, 340});
        const DWORD start = winsim::ClockNow();
        host->clock = [start](float* duration) {
            *duration = 1000.0f / 60.0f;
            return static_cast<float>(winsim::ClockNow() - start) * 60.0f / 1000.0f;
        };
        std::atomic<int> requests{0};
        host->region = [&](int) {
            const int n = requests++;
            if (!moving) return rect;
            const int step = n % 76;  // 38 steps right, 38 back
            const LONG x = 488 + 8 * (step < 38 ? step : 76 - step);
            return RECT{x, 100, x + 320, 340};
        };
        StartCapture();
        EXPECT_TRUE(host->WaitForFrames(1));
        winsim::ClearCallLog();
        // Each wait is bounded in real time: a slow build (ThreadSanitizer) waits batch by batch.
        for (size_t frames = 50; frames <= 600; frames += 50) EXPECT_TRUE(host->WaitForFrames(frames));
        capture->Stop();
        Run result;
        result.duplicateOutputs = dxgitest::DuplicationSetUpCount();
        result.gdiGrabs = winsim::CallCount("BitBlt");
        const auto requestsMade = host->requests();
        const auto frames = host->frames();
        result.wrong = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            result.indices.push_back(frames[i].index);
            if (i % 15 != 0) continue;  // every quarter second's frame is compared
            for (const FakeHost::Request& request : requestsMade)
                if (request.tag == frames[i].tag && !ShowsDesktop(frames[i].pixels, request.region)) ++result.wrong;
        }
        capture->Uninit();
        return result;
    };
    // The indices the moving region loses that the still one does not.
    auto lostBy = [](const Run& still, const Run& moved) {
        std::vector<UINT> lost;
        const std::set<UINT> stillIndices(still.indices.begin(), still.indices.end());
        const UINT last = std::min(still.indices.back(), moved.indices.back());
        const std::set<UINT> movedIndices(moved.indices.begin(), moved.indices.end());
        for (UINT i = 0; i <= last; ++i)
            if (stillIndices.count(i) && !movedIndices.count(i)) lost.push_back(i);
        return lost;
    };
    // On a loaded machine a delivery thread that is not scheduled in time makes the frozen clock
    // move while the capture thread waits for a delivery slot (1 ms a look), and either run may
    // lose indices by that alone: the pair is run again, up to three times. A moving region that
    // cost time of its own would lose indices in every pair.
    Run still = run(false);
    Run moved = run(true);
    for (int pair = 1; pair < 3 && !moved.indices.empty() && !still.indices.empty() && !lostBy(still, moved).empty();
         ++pair) {
        still = run(false);
        moved = run(true);
    }
    EXPECT_EQ(moved.duplicateOutputs, 0u) << "no DuplicateOutput after the first set-up";
    EXPECT_EQ(moved.gdiGrabs, 0u) << "every frame through duplication";
    EXPECT_EQ(moved.wrong, 0u);
    EXPECT_EQ(still.wrong, 0u);
    ASSERT_GE(moved.indices.size(), 600u);
    EXPECT_GE(moved.indices[599], 599u);
    // No index lost that the still region does not lose.
    const std::vector<UINT> lost = lostBy(still, moved);
    EXPECT_TRUE(lost.empty()) << lost.size() << " indices lost, the first " << (lost.empty() ? 0 : lost[0]);
}

TEST_F(CaptureLoopTest, ARegionOfAnotherSizeIsTakenAtTheInitSize) {
    // The back ends made afresh later (a rebuild after a failed frame, the next Start) are made
    // for the region last captured, so that region must keep the Init size too.
    for (bool gdi : {false, true}) {
        SCOPED_TRACE(gdi ? "GDI" : "duplication");
        winsim::Reset();
        if (gdi) NoDevice();
        Begin(RECT{0, 0, 50, 40});
        const RECT bigger{20, 10, 900, 700};
        const RECT expected{20, 10, 70, 50};
        host->region = [&](int) { return bigger; };
        StartCapture();
        ASSERT_EQ(Probe(*capture).GdiMode(), gdi);
        ASSERT_TRUE(host->WaitForFrames(3));
        if (!gdi) {
            // A failure that is no lost access (a lost one holds its image while it is made anew).
            winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL);
            ASSERT_TRUE(host->WaitForFailures(1));
            ASSERT_TRUE(host->WaitForFrames(host->frames().size() + 2));
        }
        capture->Stop();
        StartCapture();
        if (gdi) {
            ASSERT_NE(Probe(*capture).Gdi(), nullptr);
            EXPECT_EQ(Probe(*Probe(*capture).Gdi()).Width(), 50);
            EXPECT_EQ(Probe(*Probe(*capture).Gdi()).Height(), 40);
        } else {
            EXPECT_EQ(Probe(*capture).Gdi(), nullptr) << "duplication alone needs no GDI back end";
        }
        ASSERT_TRUE(host->WaitForFrames(host->frames().size() + 2));
        capture->Stop();
        EXPECT_EQ(Probe(*capture).Rect().right - Probe(*capture).Rect().left, 50);
        EXPECT_EQ(Probe(*capture).Rect().bottom - Probe(*capture).Rect().top, 40);
        for (const FakeHost::Frame& frame : host->frames()) EXPECT_TRUE(ShowsDesktop(frame.pixels, expected));
        capture->Uninit();
        capture.reset();
    }
}

// ---- Failures and fallback ----

TEST_F(CaptureLoopTest, AFailedFrameIsReportedAndDuplicationRebuilt) {
    Begin(RECT{0, 0, 32, 32});
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(2));
    // A failure that is no lost access (a lost one holds its image while it is made anew).
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL);
    ASSERT_TRUE(host->WaitForFailures(1));
    const size_t delivered = host->frames().size();
    ASSERT_TRUE(host->WaitForFrames(delivered + 3));
    capture->Stop();
    const auto failure = host->failures()[0];
    const auto requests = host->requests();
    size_t failed = 0;
    while (requests[failed].tag != failure.tag) ++failed;
    EXPECT_EQ(failure.bufferIndex, requests[failed].bufferIndex);
    EXPECT_EQ(requests[failed + 1].bufferIndex, failure.bufferIndex) << "the frame stays due, in the same buffer";
    for (const FakeHost::Frame& frame : host->frames()) EXPECT_NE(frame.tag, failure.tag) << "no delivery for it";
    EXPECT_FALSE(Probe(*capture).GdiMode()) << "the rebuild took duplication up again";
    EXPECT_EQ(winsim::CallCount("BitBlt"), 0u);
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), 2u);
    capture->Uninit();
}

TEST_F(CaptureLoopTest, AFailedRebuildFallsToGdiWhoseFailedGrabsFailTheFrameInsteadOfDeliveringAnOldOne) {
    winsim::PaintDesktop([](LONG x, LONG y) { return 0xFF102030u + static_cast<DWORD>(x + y); });
    Begin(RECT{0, 0, 48, 36});
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(1));
    ASSERT_EQ(host->frames()[0].pixels, winsim::ExpectedFrame(rect)) << "48 pixels: rows without padding";
    // The next acquisition fails, the rebuild is refused, and the GDI grab cannot blit: the
    // bitmap still holds the failed frame, but that is no capture of this moment.
    winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);
    winsim::FailCall("BitBlt", 0, 1, true);
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST);
    winsim::PaintDesktop([](LONG x, LONG y) { return 0xFF405060u + static_cast<DWORD>(x * y); });
    ASSERT_TRUE(host->WaitForFailures(4)) << "the duplication failure, then failed grabs";
    EXPECT_TRUE(Probe(*capture).GdiMode());
    // Frames captured before the faults may still be on their way to the host (the clock runs
    // flat out); none may come from a request made since the first failure.
    const int firstFailed = host->failures()[0].tag;
    for (const FakeHost::Frame& frame : host->frames())
        EXPECT_LT(frame.tag, firstFailed) << "no frame while BitBlt fails";
    // Once GDI works again, frames show the desktop as it is: the first frame requested after
    // the last failure.
    winsim::ClearFaults();
    const int lastFailed = host->failures().back().tag;
    const auto fresh = [&] {
        const auto frames = host->frames();
        return !frames.empty() && frames.back().tag > lastFailed;
    };
    for (size_t n = host->frames().size() + 1; !fresh() && host->WaitForFrames(n); ++n) {
    }
    ASSERT_TRUE(fresh());
    capture->Stop();
    EXPECT_FALSE(Probe(*capture).DxgiUnsupported());
    EXPECT_EQ(host->frames().back().pixels, winsim::ExpectedFrame(rect));
    const auto failures = host->failures();
    for (size_t i = 1; i < failures.size(); ++i)
        EXPECT_EQ(failures[i].bufferIndex, failures[0].bufferIndex) << "the failed frame stays due, in its buffer";
    capture->Uninit();
}

// While frames keep failing, attempts (and so the host's failure notices) come once a frame of the
// host's clock: the first retry after a captured frame 2 ms after the failure, as ever; then one
// frame, rounded up to whole milliseconds, at least 2 ms and at most a second. On winsim's frozen
// clock: duplication is refused and, from the second request on, every GDI grab fails.
TEST_F(CaptureLoopTest, FailingFramesAreTriedAgainAtTheHostsPace) {
    struct Case {
        const char* name;
        float duration;
        long long wait;  // between attempts after the first retry
    } cases[] = {
        {"60 fps", 1000.0f / 60.0f, 17},
        {"30 fps", 1000.0f / 30.0f, 34},
        {"1 fps", 1000.0f, 1000},
        {"one frame a minute", 60000.0f, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::FreezeClock(100000);
        winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);
        Begin(RECT{0, 0, 16, 16});
        const DWORD t0 = GetTickCount();
        std::mutex lock;
        std::vector<DWORD> attempts;  // the clock at every request
        host->clock = [&](float* duration) {
            *duration = c.duration;
            return static_cast<float>(GetTickCount() - t0) / c.duration;
        };
        host->region = [&](int) {
            std::lock_guard<std::mutex> guard(lock);
            attempts.push_back(GetTickCount());
            if (attempts.size() == 2) winsim::FailCall("BitBlt", 0, 1, true);
            return rect;
        };
        StartCapture();
        ASSERT_TRUE(host->WaitForFailures(12));
        // Frame 0 reaches the host on the delivery thread, which Stop does not wait for.
        ASSERT_TRUE(host->WaitForFrames(1));
        capture->Stop();
        EXPECT_EQ(host->frames().size(), 1u) << "frame 0 alone";
        std::vector<long long> gaps;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (size_t i = 2; i < 12; ++i) gaps.push_back(static_cast<long long>(attempts[i] - attempts[i - 1]));
            // Each notice came from an attempt of its own.
            EXPECT_EQ(host->failures().size(), attempts.size() - 1);
        }
        std::vector<long long> expected(gaps.size(), c.wait);
        expected[0] = 2;
        EXPECT_EQ(gaps, expected);
        capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        stopEvents.clear();
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
    }
}

// A process that may open the secure desktop (LocalSystem in the user's session) has its capture
// thread follow the desktop that receives input, as WebRTC's capturers do: the secure desktop is
// captured while it shows, through duplication from a thread on it, and the thread goes home
// when it goes. The desktop's handle is closed by the end of capture.
TEST_F(CaptureLoopTest, TheCaptureThreadFollowsTheInputDesktopWhereItMayOpenIt) {
    winsim::SetOpensSecureDesktop(true);
    Begin(RECT{10, 20, 74, 68});
    std::mutex lock;
    std::string threadDesktop;
    host->clock = [&, calls = 0](float* duration) mutable {
        *duration = 10.0f;
        std::lock_guard<std::mutex> guard(lock);
        threadDesktop = winsim::ThreadDesktopName(GetCurrentThreadId());
        return static_cast<float>(calls++);
    };
    const auto desktopOfCaptureThread = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return threadDesktop;
    };
    // Waits for a frame, requested after `after` frames, that shows the desktop as it is now, and
    // for one more: the capture thread has then finished the pass of the first (its status is
    // published) and asked the clock again from where it now is.
    const auto showsDesktopNow = [&](size_t after) {
        const std::vector<BYTE> expected = winsim::ExpectedFrame(rect);
        for (size_t n = after + 1; host->WaitForFrames(n); ++n)
            if (host->frames()[n - 1].pixels == expected) return host->WaitForFrames(n + 1);
        return false;
    };
    StartCapture();
    ASSERT_TRUE(showsDesktopNow(0));
    EXPECT_EQ(desktopOfCaptureThread(), "Default");

    winsim::ShowSecureDesktop();
    ASSERT_TRUE(showsDesktopNow(host->frames().size())) << "the secure desktop, captured";
    EXPECT_EQ(host->frames().back().pixels[0], winsim::SecureDesktopPixel(10, 20) & 0xFF);
    EXPECT_EQ(desktopOfCaptureThread(), "Winlogon");
    DXGICaptureStatus status;
    status.size = sizeof status;
    ASSERT_HR(capture->GetStatus(&status), S_OK);
    EXPECT_EQ(status.desktop, DXGICAPTURE_DESKTOP_FOLLOWED);
    EXPECT_EQ(status.backend, DXGICAPTURE_BACKEND_DUPLICATION);
    EXPECT_FALSE(Probe(*capture).GdiMode());

    winsim::HideSecureDesktop();
    ASSERT_TRUE(showsDesktopNow(host->frames().size())) << "the user's desktop again";
    EXPECT_EQ(desktopOfCaptureThread(), "Default");
    ASSERT_HR(capture->GetStatus(&status), S_OK);
    EXPECT_EQ(status.desktop, DXGICAPTURE_DESKTOP_OWN);

    winsim::ShowSecureDesktop();  // and Stop while on it
    ASSERT_TRUE(showsDesktopNow(host->frames().size()));
    capture->Stop();
    for (const winsim::LiveObject& object : winsim::LiveObjects())
        EXPECT_EQ(object.what.find("desktop"), std::string::npos) << object.what << " left open";
    capture->Uninit();
}

TEST_F(CaptureLoopTest, UnsupportedDuplicationKeepsGdiForGood) {
    winsim::SetDuplicateOutputResult(0, DXGI_ERROR_UNSUPPORTED);
    Begin(RECT{0, 0, 32, 32});
    StartCapture();
    EXPECT_TRUE(Probe(*capture).GdiMode());
    EXPECT_TRUE(Probe(*capture).DxgiUnsupported());
    ASSERT_TRUE(host->WaitForFrames(2));
    capture->Stop();
    winsim::SetDuplicateOutputResult(0, S_OK);
    const size_t tries = dxgitest::DuplicationSetUpCount();
    StartCapture();
    EXPECT_TRUE(Probe(*capture).GdiMode());
    EXPECT_FALSE(Probe(*capture).Dupl()) << "no compositor is made once duplication is unsupported";
    capture->Stop();
    capture->Uninit();
    capture->Init(&rect, host.get());
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(host->frames().size() + 2));
    capture->Stop();
    EXPECT_TRUE(Probe(*capture).GdiMode());
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), tries) << "never tried again";
    EXPECT_TRUE(host->failures().empty());
    capture->Uninit();
}

// The latch holds while the display configuration stays as it was; each change of it (here a mode
// change, then another) gives duplication one more attempt, on the re-probe schedule.
TEST_F(CaptureLoopTest, ADisplayChangeLiftsTheUnsupportedLatchForOneAttempt) {
    winsim::SetDuplicateOutputResult(0, DXGI_ERROR_UNSUPPORTED);
    Begin(RECT{0, 0, 32, 32});
    StartCapture();
    ASSERT_TRUE(Probe(*capture).DxgiUnsupported());
    const size_t atStart = dxgitest::DuplicationSetUpCount();
    // Re-probes come every 500 ms after a frame; the host's clock runs flat out.
    const auto probesPass = [&] {
        const size_t frames = host->frames().size();
        Sleep(1200);
        ASSERT_GT(host->frames().size(), frames);
    };
    probesPass();
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), atStart) << "the same configuration: not asked again";

    winsim::SetOutputs({{RECT{0, 0, 1600, 900}, DXGI_MODE_ROTATION_IDENTITY}});  // a mode change
    probesPass();
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), atStart + 1) << "asked once after the change";
    // Read through the status while the capture thread runs: its own state is the thread's alone.
    DXGICaptureStatus status;
    status.size = sizeof status;
    ASSERT_HR(capture->GetStatus(&status), S_OK);
    EXPECT_EQ(status.backend, DXGICAPTURE_BACKEND_GDI);
    EXPECT_EQ(status.reason, DXGICAPTURE_REASON_UNSUPPORTED) << "still unsupported: latched again";

    winsim::SetDuplicateOutputResult(0, S_OK);
    probesPass();
    EXPECT_EQ(dxgitest::DuplicationSetUpCount(), atStart + 1) << "no change since";

    winsim::SetOutputs({{RECT{0, 0, 1920, 1080}, DXGI_MODE_ROTATION_IDENTITY}});
    probesPass();
    capture->Stop();
    EXPECT_FALSE(Probe(*capture).DxgiUnsupported());
    EXPECT_FALSE(Probe(*capture).GdiMode()) << "duplicating again";
    EXPECT_EQ(host->frames().back().pixels, winsim::ExpectedFrame(rect));
    capture->Uninit();
}

TEST_F(CaptureLoopTest, WithoutADeviceGdiReprobesOnlyAfterMoreThan500Ms) {
    NoDevice();
    winsim::FreezeClock(20000);
    Begin(RECT{0, 0, 16, 16});
    ScriptedClock clock({{0.0f, 10, 0}, {1.0f, 10, 500}, {2.0f, 10, 1}});
    std::vector<DWORD> probeTicks;  // at each scripted call: the probe that the passes before it left
    clock.OnCall([&](size_t) { probeTicks.push_back(Probe(*capture).LastProbeTick()); });
    host->clock = std::ref(clock);
    StartCapture();
    EXPECT_TRUE(Probe(*capture).GdiMode());
    ASSERT_TRUE(clock.WaitDone());
    WaitDelivered();
    capture->Stop();
    // Start probed at 20000; frame 0 came at once and frame 1 at exactly 500 ms: no probe; frame 2
    // at 501 ms: probe.
    EXPECT_EQ(probeTicks, (std::vector<DWORD>{20000u, 20000u, 20000u}));
    EXPECT_EQ(Probe(*capture).LastProbeTick(), 20501u);
    EXPECT_TRUE(Probe(*capture).GdiMode());
    EXPECT_FALSE(Probe(*capture).DxgiUnsupported());
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), 6u) << "the constructor and Init tried; capture never does";
    capture->Uninit();
}

TEST_F(CaptureLoopTest, NoHostMeansNothingIsCaptured) {
    rect = RECT{0, 0, 16, 16};
    capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, nullptr);
    StartCapture();
    Sleep(20);
    capture->Stop();
    capture->Uninit();
    EXPECT_EQ(winsim::CallCount("GetDIBits") + winsim::CallCount("CopySubresourceRegion"), 0u);
}

}  // namespace
