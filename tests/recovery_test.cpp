// SPDX-License-Identifier: MIT
// Recovery without hiding: a failure storm gives way to GDI, a refused output is grabbed through
// GDI and asked again, a removed device is made anew, and a region crossing a monitor's edge on a
// static desktop does not stall capture.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"
#include "capture/Pacing.h"
#include "hresult_text.h"
#include "status_text.h"

#include <dxgi1_2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class Recovery : public WinsimTest {};

// A duplication that keeps failing frames while every rebuild succeeds gives way to GDI: the host
// sees frames again, not a flood of failure notices.
TEST_F(Recovery, AFailureStormGivesWayToGdiAndFramesComeAgain) {
    const RECT rect{0, 0, 64, 48};
    FakeHost host(rect, FrameBytes(rect));
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, 2, true);
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, &host);
    capture->Start();
    HANDLE stopEvent = capture->GetStopEvent();
    ASSERT_TRUE(host.WaitForFrames(20)) << "frames keep coming through GDI";
    capture->Stop();
    const size_t duplications = dxgitest::DuplicationSetUpCount();
    EXPECT_LE(host.failures().size(), 3u * duplications) << "three failures per duplication at most";
    EXPECT_LT(duplications, 10u) << "a re-probe every 500 ms, not a rebuild every frame";
    EXPECT_GT(winsim::CallCount("BitBlt"), 0u);
    capture->Uninit();
    capture.reset();
    CloseHandle(stopEvent);
}

// An output whose duplication is refused at Start is captured through GDI meanwhile and asked
// again on the re-probe schedule; its part is never painted black.
TEST_F(Recovery, AnOutputRefusedAtStartIsGrabbedThroughGdiAndAskedAgain) {
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{64, 0, 128, 48}, DXGI_MODE_ROTATION_IDENTITY}});
    winsim::PaintDesktop([](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>((x * 7) << 8 | (y * 5 + 1)); });
    winsim::SetDuplicateOutputResult(1, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    const RECT rect{32, 0, 96, 48};
    FakeHost host(rect, FrameBytes(rect));
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, &host);
    capture->Start();
    HANDLE stopEvent = capture->GetStopEvent();
    ASSERT_TRUE(host.WaitForFrames(5));
    EXPECT_FALSE(Probe(*capture).GdiMode()) << "output 0 duplicates";
    for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
    winsim::SetDuplicateOutputResult(1, S_OK);
    const size_t before = dxgitest::DuplicationSetUpCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    capture->Stop();
    EXPECT_GT(dxgitest::DuplicationSetUpCount(), before) << "the refused output was asked again";
    for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
    capture->Uninit();
    capture.reset();
    CloseHandle(stopEvent);
}

// A device the driver removed is made anew at the next rebuild, whether a frame said so or the
// device itself; the old one is released, and duplication comes back on the new one.
TEST_F(Recovery, ARemovedDeviceIsMadeAgain) {
    struct Case {
        const char* what;
        const char* call;  // what reports the removal
        HRESULT result;
    } cases[] = {
        {"a frame answers DXGI_ERROR_DEVICE_REMOVED", "AcquireNextFrame", DXGI_ERROR_DEVICE_REMOVED},
        {"a frame answers DXGI_ERROR_DEVICE_RESET", "AcquireNextFrame", DXGI_ERROR_DEVICE_RESET},
        {"the device reports its removal at the rebuild", "GetDeviceRemovedReason", DXGI_ERROR_DEVICE_REMOVED},
        {"the staging texture's Map answers DXGI_ERROR_DEVICE_REMOVED", "Map", DXGI_ERROR_DEVICE_REMOVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        const RECT rect{0, 0, 64, 48};
        FakeHost host(rect, FrameBytes(rect));
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        const ID3D11Device* first = Probe(*capture).Device();
        ASSERT_NE(first, nullptr);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        ASSERT_TRUE(host.WaitForFrames(2));
        const size_t made = winsim::CallCount("D3D11CreateDevice");
        if (std::string(c.call) == "GetDeviceRemovedReason") {
            // The frame is lost for another reason; the rebuild asks the device.
            winsim::FailCall("GetDeviceRemovedReason", c.result);
            // No lost access, which would be held, the device not asked.
            winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL);
        } else {
            winsim::FailCall(c.call, c.result);
        }
        // A new image, so that the frame copies and maps what changed.
        winsim::PaintDesktopRect(RECT{0, 0, 8, 8}, [](LONG, LONG) { return DWORD{0x00336699}; });
        ASSERT_TRUE(host.WaitForFailures(1));
        const size_t delivered = host.frames().size();
        ASSERT_TRUE(host.WaitForFrames(delivered + 3)) << "frames come again";
        capture->Stop();
        EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), made + 1) << "one new device";
        EXPECT_FALSE(Probe(*capture).GdiMode()) << "duplicating on the new device";
        EXPECT_EQ(host.failures().size(), 1u);
        EXPECT_EQ(host.frames().back().pixels, winsim::ExpectedFrame(rect));
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "the old device too is gone\n" << winsim::LiveReport();
        winsim::ClearFaults();
    }
}

// While the monitors cannot be listed, nothing says which of the screen is a monitor's picture:
// no frame shows what may lie off every monitor (the corner that two monitors of different heights
// leave, where the screen shows something else), whether GDI grabs the whole frame or only the area
// an output that could not be described may cover. Frames fail instead, and once the monitors are
// listed they come again, black in that corner.
TEST_F(Recovery, WithoutTheMonitorsNoFrameShowsWhatMayLieOffThem) {
    struct Case {
        const char* what;
        std::function<void()> arrange;  // before Init, with the listing failing from then on
        size_t failures;  // at least, before the listing works again
    } cases[] = {
        // Every frame fails until the monitors can be listed.
        {"the whole frame through GDI (duplication refused)",
         [] {
             winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);
             winsim::SetDuplicateOutputResult(1, E_ACCESSDENIED);
         },
         3},
        // The listing fails at GetDesc1, before any output is described: the first description
        // is output 0's set-up. Its frame fails; the rebuild describes both outputs.
        {"output 0 undescribed beside a duplicated output 1", [] { winsim::FailCall("GetDesc", E_FAIL); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        // Output 1 is lower: the corner below it, inside the virtual screen's box, is on no monitor.
        winsim::SetOutputs({{RECT{0, 0, 64, 48}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{64, 0, 128, 32}, DXGI_MODE_ROTATION_IDENTITY}});
        winsim::PaintDesktop([](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>((x * 7) << 8 | (y * 5 + 1)); });
        const RECT rect{32, 16, 96, 48};
        FakeHost host(rect, FrameBytes(rect));
        winsim::FailCall("GetDesc1", E_FAIL, 1, true);  // only a listing of the adapters asks for it
        c.arrange();
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        const bool failed = host.WaitForFailures(c.failures);
        EXPECT_TRUE(failed) << "frames fail while the monitors cannot be listed; " << host.failures().size()
                            << " failures, " << host.frames().size() << " frames";
        winsim::ClearFaults();
        const size_t before = host.frames().size();
        EXPECT_TRUE(failed && host.WaitForFrames(before + 3)) << "frames once the monitors are listed";
        capture->Stop();
        for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
    }
}

// A removed device whose re-creation fails leaves capture on GDI, and is asked for again at every
// re-probe while it is missing; once one is made, duplication comes back on it.
TEST_F(Recovery, ARemovedDeviceThatCannotBeMadeAgainIsAskedForAtEveryReprobe) {
    const RECT rect{0, 0, 64, 48};
    FakeHost host(rect, FrameBytes(rect));
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, &host);
    capture->Start();
    HANDLE stopEvent = capture->GetStopEvent();
    ASSERT_TRUE(host.WaitForFrames(2));
    auto status = [&] {
        DXGICaptureStatus s{};
        s.size = sizeof s;
        EXPECT_HR(capture->GetStatus(&s), S_OK);
        return s;
    };
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // Every driver type fails from the removal on: the rebuild makes no device.
    const size_t before = winsim::CallCount("D3D11CreateDevice");
    winsim::FailCall("D3D11CreateDevice", E_FAIL, 1, true);
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_DEVICE_REMOVED);
    ASSERT_TRUE(host.WaitForFailures(1));
    // The rebuild and two re-probes, each trying every driver type.
    EXPECT_TRUE(waitFor([&] { return winsim::CallCount("D3D11CreateDevice") >= before + 9; }))
        << "asked for again on the re-probe schedule: " << winsim::CallCount("D3D11CreateDevice") - before
        << " attempts";
    const DXGICaptureStatus missing = status();
    EXPECT_EQ(missing.backend, DXGICAPTURE_BACKEND_GDI);
    EXPECT_STREQ(ReasonName(missing.reason), ReasonName(DXGICAPTURE_REASON_NO_DEVICE));
    // The platform makes devices again: the next re-probe makes one and duplicates on it.
    winsim::ClearFaults();
    EXPECT_TRUE(waitFor([&] { return status().backend == DXGICAPTURE_BACKEND_DUPLICATION; }));
    const size_t delivered = host.frames().size();
    ASSERT_TRUE(host.WaitForFrames(delivered + 3));
    capture->Stop();
    EXPECT_FALSE(Probe(*capture).GdiMode());
    EXPECT_NE(Probe(*capture).Device(), nullptr);
    EXPECT_EQ(host.failures().size(), 1u);
    EXPECT_EQ(host.frames().back().pixels, winsim::ExpectedFrame(rect));
    capture->Uninit();
    capture.reset();
    CloseHandle(stopEvent);
}

// The frame's pixels come through the staging texture's Map: a Map that fails, once or from some
// frame on, fails its frame (a removal of the device makes it anew, as above). On a desktop that
// changes for every frame, each frame the host gets is the desktop at its capture.
TEST_F(Recovery, AFrameWhoseImageCannotBeMappedFails) {
    struct Case {
        const char* what;
        HRESULT result;
        bool fromThenOn;
    } cases[] = {
        {"once, out of memory", E_OUTOFMEMORY, false},
        {"once, the device removed", DXGI_ERROR_DEVICE_REMOVED, false},
        {"from then on, out of memory", E_OUTOFMEMORY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        const RECT rect{0, 0, 64, 48};
        winsim::SetOutputs({{RECT{0, 0, 80, 60}, DXGI_MODE_ROTATION_IDENTITY}});  // small: painted for every frame
        FakeHost host(rect, FrameBytes(rect));
        std::mutex lock;
        std::map<int, std::vector<BYTE>> desktops;  // by tag: the desktop at that frame's capture
        int requests = 0;
        host.region = [&](int) {
            // Inside GetFrameRect, whose tag is 1000 + the number of requests before it.
            const int k = requests++;
            winsim::PaintDesktop([k](LONG x, LONG y) {
                return 0xFF000000u | (static_cast<DWORD>(x * 7 + y * 13 + k * 37) & 0xFFFFFFu);
            });
            std::lock_guard<std::mutex> guard(lock);
            desktops[1000 + k] = winsim::ExpectedFrame(rect);
            return rect;
        };
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        ASSERT_TRUE(host.WaitForFrames(3));
        const size_t made = winsim::CallCount("D3D11CreateDevice");
        winsim::FailCall("Map", c.result, 1, c.fromThenOn);
        ASSERT_TRUE(host.WaitForFailures(c.fromThenOn ? 3 : 1));
        // From then on, GDI takes over after a storm of failed frames.
        ASSERT_TRUE(host.WaitForFrames(host.frames().size() + 5)) << "frames come again";
        capture->Stop();
        DXGICaptureStatus status{};
        status.size = sizeof status;
        ASSERT_HR(capture->GetStatus(&status), S_OK);
        EXPECT_EQ(status.framesFailed, host.failures().size());
        EXPECT_HR(status.lastFailureResult, c.result);
        if (!c.fromThenOn) {
            EXPECT_EQ(host.failures().size(), 1u);
        }
        if (c.result == DXGI_ERROR_DEVICE_REMOVED) {
            EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), made + 1) << "the device is made anew";
        }
        size_t stale = 0;
        for (const FakeHost::Frame& frame : host.frames()) stale += frame.pixels != desktops.at(frame.tag);
        EXPECT_EQ(stale, 0u) << "frames delivered that are not the desktop at their capture";
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
        winsim::ClearFaults();
    }
}

// A region that leaves one of two outputs, on a desktop that no longer changes: the output it
// left goes at once and the re-aimed one's part comes through GDI until its first image, so the
// frames due meanwhile are captured, not skipped.
TEST_F(Recovery, ARegionCrossingAMonitorsEdgeOnAStaticDesktopDoesNotStall) {
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{64, 0, 128, 48}, DXGI_MODE_ROTATION_IDENTITY}});
    const RECT straddling{40, 0, 80, 48};
    const RECT inside{10, 0, 50, 48};
    FakeHost host(straddling, FrameBytes(straddling));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> moved{false};
    host.clock = [&](float* duration) {  // 100 frames a second, real time
        *duration = 10.0f;
        return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count() / 10.0f;
    };
    host.region = [&](int) { return moved ? inside : straddling; };
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&straddling, &host);
    capture->Start();
    HANDLE stopEvent = capture->GetStopEvent();
    ASSERT_TRUE(host.WaitForFrames(10));
    // From now on no output presents a new image: the re-aimed duplication gets none.
    winsim::SetFirstImage(0, winsim::FirstImage::None);
    winsim::SetFirstImage(1, winsim::FirstImage::None);
    const size_t before = host.frames().size();
    moved = true;
    ASSERT_TRUE(host.WaitForFrames(before + 20));
    capture->Stop();
    const std::vector<FakeHost::Frame> frames = host.frames();
    UINT worstGap = 0;
    for (size_t i = before; i < frames.size(); ++i) worstGap = std::max(worstGap, frames[i].index - frames[i - 1].index);
    // One pass takes a few milliseconds even under the sanitizers; the stall this replaces was a
    // whole second, 100 frame indices.
    EXPECT_LE(worstGap, 5u) << "frame indices skipped across the move";
    EXPECT_TRUE(host.failures().empty());
    EXPECT_EQ(frames.back().pixels, winsim::ExpectedFrame(inside));
    capture->Uninit();
    capture.reset();
    CloseHandle(stopEvent);
}

// A host callback that throws: the exception ends at the engine's thread, not in the process's
// terminate handler. From OnFrameCaptured it costs that delivery only; from the capture thread's
// callbacks it ends that pass, and capture goes on after a re-probe's wait.
TEST_F(Recovery, AHostsExceptionEndsAtTheEnginesThreads) {
    const RECT rect{0, 0, 32, 24};
    FakeHost host(rect, FrameBytes(rect));
    std::atomic<int> deliveries{0};
    host.onCaptured = [&](const FakeHost::Frame&) {
        if (++deliveries == 2) throw std::runtime_error("the host's own fault");
    };
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, &host);
    capture->Start();
    std::vector<HANDLE> stopEvents{capture->GetStopEvent()};
    ASSERT_TRUE(host.WaitForFrames(4)) << "deliveries go on after the one that threw";
    capture->Stop();

    std::atomic<bool> thrown{false};
    const auto clock = host.clock;
    host.clock = [&, clock](float* duration) -> float {
        if (!thrown.exchange(true)) throw std::runtime_error("the host's clock failed");
        return clock(duration);
    };
    const size_t before = host.frames().size();
    capture->Start();
    stopEvents.push_back(capture->GetStopEvent());
    EXPECT_TRUE(host.WaitForFrames(before + 2)) << "capture goes on after the clock threw";
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(host.failures().empty()) << "no frame was in hand when the clock threw";
    capture->Stop();
    EXPECT_FALSE(Probe(*capture).Running());
    capture->Uninit();
    capture.reset();
    for (HANDLE event : stopEvents) CloseHandle(event);
}

// A host on a frozen clock (100 ms frames) that notes the clock at every request and failure notice.
class TimedHost : public FakeHost {
public:
    struct Event {
        bool failure;  // a notice; else a request (GetFrameRect)
        int tag;
        DWORD tick;
    };
    using FakeHost::FakeHost;

    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* out) override {
        FakeHost::GetFrameRect(bufferIndex, tag, out);
        Note(false, *tag);
    }
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override {
        Note(true, tag);
        FakeHost::OnFrameFailed(bufferIndex, tag);
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(eventsLock_);
        return events_;
    }

private:
    void Note(bool failure, int tag) {
        std::lock_guard<std::mutex> guard(eventsLock_);
        events_.push_back(Event{failure, tag, GetTickCount()});
    }
    std::mutex eventsLock_;
    std::vector<Event> events_;
};

// However a frame fails (a duplicated frame, a GDI grab, the desktop or the session away), the
// host hears of it after the wait before the next attempt, never before: the notice of the k-th
// failure in a row comes FailureWait(k) after the frame's request (2 ms, then a frame of the
// host's clock), and the next attempt's request follows the notice at once.
TEST_F(Recovery, EveryPathTellsTheHostOfAFailedFrameAfterItsRetryWait) {
    struct Path {
        const char* name;
        std::function<void()> arrange;
        size_t failures;  // notices to look at
    };
    const Path paths[] = {
        // Every duplicated frame fails: three in a row give way to GDI, whose frames come.
        {"duplicated frame", [] { winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, 1, true); }, 3},
        {"GDI grab",
         [] {
             winsim::SetDuplicateOutputResult(0, DXGI_ERROR_UNSUPPORTED);
             winsim::FailCall("BitBlt", 0, 1, true);
         },
         4},
        {"secure desktop",
         [] {
             winsim::SetOffDesktopScreen(winsim::OffDesktopScreen::Black);
             winsim::ShowSecureDesktop();
         },
         4},
        {"session disconnected",
         [] {
             winsim::SetOffDesktopScreen(winsim::OffDesktopScreen::Black);
             winsim::DisconnectSession();
         },
         4},
    };
    const float kFrame = 100.0f;
    const DWORD kStart = 50000;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        winsim::Reset();
        winsim::FreezeClock(kStart);
        winsim::SetOutputs({{RECT{0, 0, 64, 48}, DXGI_MODE_ROTATION_IDENTITY}});
        path.arrange();
        const RECT rect{0, 0, 64, 48};
        TimedHost host(rect, FrameBytes(rect));
        host.clock = [&](float* duration) {
            *duration = kFrame;
            return static_cast<float>(GetTickCount() - kStart) / kFrame;
        };
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        EXPECT_TRUE(host.WaitForFailures(path.failures));
        capture->Stop();
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);

        const std::vector<TimedHost::Event> events = host.events();
        std::map<int, DWORD> requested;
        UINT inARow = 0;
        for (size_t i = 0; i < events.size() && inARow < path.failures; ++i) {
            const TimedHost::Event& e = events[i];
            if (!e.failure) {
                requested[e.tag] = e.tick;
                continue;
            }
            ASSERT_EQ(requested.count(e.tag), 1u) << "a notice of a requested frame";
            const DWORD wait = FailureWait(++inARow, kFrame);
            SCOPED_TRACE(testing::Message() << "failure " << inARow << ", its retry wait " << wait << " ms");
            EXPECT_GE(e.tick - requested[e.tag], wait) << "the notice comes after the wait";
            if (i + 1 < events.size() && !events[i + 1].failure) {
                EXPECT_LT(events[i + 1].tick - e.tick, wait) << "the next attempt follows the notice at once";
            }
        }
        EXPECT_EQ(inARow, path.failures);
    }
}

}  // namespace
