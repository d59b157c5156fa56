// SPDX-License-Identifier: MIT
// Stop within one pass: whatever the capture thread is waiting for (a first image, a frame that is
// not due for seconds, on the pacing timer or without one, the compositor's polling, a failing
// duplication, a GDI frame), Stop ends it at once. Each case brings the engine into its wait, then
// times Stop on the real clock.
#include "winsim_fixture.h"
#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"

#include <dxgi1_2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ten outputs side by side, 64 x 48 each.
std::vector<winsim::OutputConfig> TenOutputs() {
    std::vector<winsim::OutputConfig> outputs;
    for (LONG i = 0; i < 10; ++i) outputs.push_back({RECT{i * 64, 0, i * 64 + 64, 48}, DXGI_MODE_ROTATION_IDENTITY});
    return outputs;
}

struct Case {
    const char* what;
    float durationMs;  // the host's frame duration
    float position;    // the host's clock stands still here
    std::function<void()> platform;              // set up before Start
    std::function<RECT(const RECT&, int)> move;  // the region of each request; null: the Init one
};

class StopLatency : public WinsimTest {};

TEST_F(StopLatency, StopReturnsWithinOnePassWhateverTheCaptureThreadWaitsFor) {
    const RECT wide{0, 0, 640, 48};
    const Case cases[] = {
        {"static desktop, no first image, 20 s frames: inside the poll", 20000.0f, 0.0f,
         [] { winsim::SetFirstImage(0, winsim::FirstImage::None); }, nullptr},
        {"a pointer-only first frame, 20 s frames", 20000.0f, 0.0f,
         [] { winsim::SetFirstImage(0, winsim::FirstImage::WithoutMetadata); }, nullptr},
        {"ten fresh duplications without an image", 20000.0f, 0.0f,
         [] {
             winsim::SetOutputs(TenOutputs());
             for (UINT i = 0; i < 10; ++i) winsim::SetFirstImage(i, winsim::FirstImage::None);
         },
         nullptr},
        {"a region leaving ten outputs", 10.0f, -1.0f, [] { winsim::SetOutputs(TenOutputs()); },
         [](const RECT& r, int) { return RECT{r.left, r.top + 5000, r.right, r.bottom + 5000}; }},
        {"20 s frames, not due: on the high-resolution timer", 20000.0f, 1.0f, nullptr, nullptr},
        {"60 s frames, not due: on the high-resolution timer", 60000.0f, 1.0f, nullptr, nullptr},
        {"20 s frames, not due, no high-resolution timers: a whole-millisecond wait", 20000.0f, 1.0f,
         [] { winsim::SetHighResolutionTimers(false); }, nullptr},
        {"60 s frames, inside the poll", 60000.0f, 0.0f, [] { winsim::SetFirstImage(0, winsim::FirstImage::None); },
         nullptr},
        {"a failure storm", 10.0f, -1.0f,
         [] { winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, 2, true); }, nullptr},
        {"the GDI back end, 20 s frames", 20000.0f, 1.0f, [] { winsim::SetDuplicateOutputResult(0, E_NOTIMPL); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        winsim::SetOutputs({{RECT{0, 0, 640, 480}, DXGI_MODE_ROTATION_IDENTITY}});
        if (c.platform) c.platform();
        const RECT rect = c.move || c.platform ? wide : RECT{0, 0, 64, 48};
        FakeHost host(rect, FrameBytes(rect));
        int calls = 0;
        // A position below 0 runs on: one frame further on every call.
        host.clock = [&](float* duration) {
            *duration = c.durationMs;
            return c.position < 0 ? static_cast<float>(calls++) : c.position;
        };
        if (c.move) host.region = [&](int index) { return c.move(rect, index); };
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // into the wait
        const auto stopping = std::chrono::steady_clock::now();
        capture->Stop();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count();
        EXPECT_LE(ms, 50.0) << "Stop took " << ms << " ms";
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
        EXPECT_EQ(winsim::HeldTimerPeriods(), 0u) << "Stop ends the raised timer period";
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
        winsim::ClearFaults();
    }
}

}  // namespace
