// SPDX-License-Identifier: MIT
// Capture on scaled monitors whatever the host's DPI awareness, end to end through the capture
// object: the rectangle, the outputs, GDI grabs and the pointer in physical pixels of the virtual
// desktop; the host thread's own awareness given back after Init, Start and Stop; the engine's
// threads per-monitor aware (version 2, else version 1), and what the status says of it. The
// oracle is the simulated desktop: every delivered frame must equal it byte for byte.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "fake_host.h"
#include "hresult_text.h"

#include "capture/DXGICaptureProbe.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dxgitest::SameFrame;
using winsim::DpiAwareness;

constexpr DWORD kPointerPixel = 0xFFFF00FFu;  // an opaque magenta pointer of 2x2 pixels
constexpr LONG kPointerSize = 2;

// How the host's thread is aware: through the process's awareness (its manifest), or by a
// SetThreadDpiAwarenessContext of its own before it calls the engine.
struct HostAwareness {
    const char* name;
    DpiAwareness process;
    DPI_AWARENESS_CONTEXT threadOwn;  // null: the process's
    DpiAwareness expected;           // what the host's thread has before and after every call
};

// Who captures: duplication, GDI for the whole frame, or GDI for the part of the last output.
enum class Backend { Duplication, WholeGdi, PartGdi };

struct Layout {
    const char* name;
    std::vector<winsim::OutputConfig> outputs;
    std::vector<UINT> scales;
    RECT region;      // in physical desktop pixels
    POINT pointer;    // the hot spot's physical place, inside the region
};

std::vector<Layout> Layouts() {
    const std::vector<winsim::OutputConfig> one{{RECT{0, 0, 960, 540}, 1}};
    // A 200% panel with a 100% monitor to its right, shorter: black below the second.
    const std::vector<winsim::OutputConfig> pair{{RECT{0, 0, 960, 540}, 1}, {RECT{960, 0, 1440, 270}, 1}};
    return {
        {"100%", one, {100}, RECT{0, 0, 960, 540}, POINT{900, 500}},
        {"150%", one, {150}, RECT{0, 0, 960, 540}, POINT{900, 500}},
        {"200%", one, {200}, RECT{0, 0, 960, 540}, POINT{900, 500}},
        {"200% beside 100%", pair, {200, 100}, RECT{600, 100, 1440, 540}, POINT{1300, 200}},
    };
}

// The frame the host must get: the desktop at the region, the pointer over it.
std::vector<BYTE> ExpectedWithPointer(const RECT& region, POINT pointer) {
    std::vector<BYTE> frame = winsim::ExpectedFrame(region);
    const int stride = dxgitest::StrideOf(region);
    for (LONG y = pointer.y; y < pointer.y + kPointerSize; ++y)
        for (LONG x = pointer.x; x < pointer.x + kPointerSize; ++x) {
            if (x < region.left || x >= region.right || y < region.top || y >= region.bottom) continue;
            BYTE* p = &frame[static_cast<size_t>((y - region.top) * stride + (x - region.left) * 3)];
            p[0] = kPointerPixel & 0xFF;
            p[1] = (kPointerPixel >> 8) & 0xFF;
            p[2] = (kPointerPixel >> 16) & 0xFF;
        }
    return frame;
}

bool PerMonitor(DpiAwareness awareness) {
    return awareness == DpiAwareness::PerMonitor || awareness == DpiAwareness::PerMonitorV2;
}

class DpiCapture : public WinsimTest {
protected:
    void TearDown() override {
        if (capture) capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        WinsimTest::TearDown();
    }

    void SetUpDesktop(const Layout& layout, Backend backend) {
        winsim::SetOutputs(layout.outputs);
        for (UINT i = 0; i < layout.scales.size(); ++i) winsim::SetOutputScale(i, layout.scales[i]);
        const UINT last = static_cast<UINT>(layout.outputs.size() - 1);
        if (backend == Backend::WholeGdi)
            for (UINT i = 0; i <= last; ++i) winsim::SetDuplicateOutputResult(i, DXGI_ERROR_UNSUPPORTED);
        // Refused for now: the last output's part comes through GDI beside the duplicated ones
        // (one output alone: the whole frame, as the back end selection gives it).
        if (backend == Backend::PartGdi) winsim::SetDuplicateOutputResult(last, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
        winsim::PointerShape shape;
        shape.width = shape.height = kPointerSize;
        shape.pixels.assign(kPointerSize * kPointerSize, kPointerPixel);
        winsim::SetPointerShape(shape);
        winsim::SetPointer(layout.pointer, true);
    }

    // Init, Start, the first `count` frames, Stop, on this thread; checks after each call that the
    // thread has its own awareness back. The engine's threads' awareness as its callbacks saw it.
    void Capture(const RECT& region, DpiAwareness own, size_t count) {
        rect = region;
        host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
        host->onCaptured = [this](const FakeHost::Frame&) {
            deliveryAwareness = winsim::ThreadDpiAwareness(GetCurrentThreadId());
        };
        host->clock = [this](float* duration) {
            captureAwareness = winsim::ThreadDpiAwareness(GetCurrentThreadId());
            *duration = 10.0f;
            return static_cast<float>(clockCalls++);
        };
        capture = std::make_unique<DXGICapture>();
        ASSERT_EQ(static_cast<IDXGICaptureEx*>(capture.get())->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER), S_OK);
        const DWORD me = GetCurrentThreadId();
        capture->Init(&rect, host.get());
        EXPECT_EQ(winsim::ThreadDpiAwareness(me), own) << "after Init";
        ReadStatus(&afterInit);
        capture->Start();
        EXPECT_EQ(winsim::ThreadDpiAwareness(me), own) << "after Start";
        stopEvents.push_back(capture->GetStopEvent());
        EXPECT_TRUE(host->WaitForFrames(count));
        ReadStatus(&running);
        capture->Stop();
        EXPECT_EQ(winsim::ThreadDpiAwareness(me), own) << "after Stop";
    }

    // The end of one case of a table: capture undone and nothing left alive.
    void EndCase() {
        if (capture) capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        stopEvents.clear();
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
    }

    void ReadStatus(DXGICaptureStatus* status) {
        *status = DXGICaptureStatus();
        status->size = DXGICAPTURE_STATUS_SIZE_4;
        EXPECT_HR(static_cast<IDXGICaptureEx*>(capture.get())->GetStatus(status), S_OK);
    }

    RECT rect{};
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DXGICapture> capture;
    std::vector<HANDLE> stopEvents;
    std::atomic<DpiAwareness> captureAwareness{DpiAwareness::Unaware};
    std::atomic<DpiAwareness> deliveryAwareness{DpiAwareness::Unaware};
    int clockCalls = 0;
    DXGICaptureStatus afterInit{}, running{};
};

// Every host awareness x every scale x every back end: every delivered frame is the physical
// desktop at the physical rectangle, pointer included, from the first frame on.
TEST_F(DpiCapture, EveryHostAwarenessGetsThePhysicalDesktopOnScaledMonitors) {
    const HostAwareness hosts[] = {
        {"unaware process", DpiAwareness::Unaware, nullptr, DpiAwareness::Unaware},
        {"system-aware process", DpiAwareness::System, nullptr, DpiAwareness::System},
        {"per-monitor v2 process", DpiAwareness::PerMonitorV2, nullptr, DpiAwareness::PerMonitorV2},
        {"unaware process, thread made system aware", DpiAwareness::Unaware, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE,
         DpiAwareness::System},
    };
    const struct {
        const char* name;
        Backend backend;
    } backends[] = {{"duplication", Backend::Duplication}, {"GDI", Backend::WholeGdi}, {"GDI part", Backend::PartGdi}};
    for (const HostAwareness& h : hosts)
        for (const Layout& layout : Layouts())
            for (const auto& b : backends) {
                if (b.backend == Backend::PartGdi && layout.outputs.size() < 2) continue;
                SCOPED_TRACE(std::string(h.name) + ", " + layout.name + ", " + b.name);
                // Each case on a thread of its own, so that an awareness it sets ends with it.
                std::thread([&] {
                    winsim::Reset();
                    winsim::SetProcessDpiAwareness(h.process);
                    if (h.threadOwn) {
                        ASSERT_NE(SetThreadDpiAwarenessContext(h.threadOwn), nullptr);
                    }
                    SetUpDesktop(layout, b.backend);
                    Capture(layout.region, h.expected, 3);
                    const std::vector<BYTE> expected = ExpectedWithPointer(layout.region, layout.pointer);
                    const std::vector<FakeHost::Frame> frames = host->frames();
                    EXPECT_GE(frames.size(), 3u);
                    for (size_t k = 0; k < frames.size(); ++k) {
                        const ::testing::AssertionResult same = SameFrame(frames[k].pixels, expected, layout.region);
                        EXPECT_TRUE(same) << "frame " << k;
                        if (!same) break;
                    }
                    EXPECT_TRUE(PerMonitor(captureAwareness.load())) << "capture thread";
                    EXPECT_TRUE(PerMonitor(deliveryAwareness.load())) << "delivery thread";
                    // The status: the awareness got, the outputs in physical pixels with their DPI.
                    for (const DXGICaptureStatus* status : {&afterInit, &running})
                        EXPECT_EQ(status->dpiAwareness, DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2);
                    // The outputs set up for duplication (none while the whole frame is GDI's).
                    if (b.backend != Backend::WholeGdi) {
                        EXPECT_EQ(running.outputCount, layout.outputs.size());
                        for (UINT i = 0; i < running.outputCount && i < layout.outputs.size(); ++i) {
                            EXPECT_EQ(running.outputs[i].desktop, layout.outputs[i].desktop) << "output " << i;
                            EXPECT_EQ(running.outputDpi[i], 96 * layout.scales[i] / 100) << "output " << i;
                        }
                    }
                    EndCase();
                }).join();
                if (HasFatalFailure()) return;
            }
}

// Where the system refuses per-monitor version 2 and accepts version 1 (Windows 10 version 1607;
// Wine 8's answer, modelled here as winsim's Version1 system), the engine's threads run with
// version 1, and the frames are as exact.
TEST_F(DpiCapture, VersionOneWhereVersionTwoIsRefused) {
    winsim::SetThreadDpiApi(winsim::ThreadDpiApi::Version1);
    const Layout layout = Layouts()[1];  // 150%
    SetUpDesktop(layout, Backend::Duplication);
    Capture(layout.region, DpiAwareness::Unaware, 3);
    const std::vector<BYTE> expected = ExpectedWithPointer(layout.region, layout.pointer);
    for (const FakeHost::Frame& frame : host->frames()) ASSERT_TRUE(SameFrame(frame.pixels, expected, layout.region));
    EXPECT_EQ(captureAwareness.load(), DpiAwareness::PerMonitor);
    EXPECT_EQ(deliveryAwareness.load(), DpiAwareness::PerMonitor);
    EXPECT_EQ(afterInit.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_PER_MONITOR);
    EXPECT_EQ(running.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_PER_MONITOR);
    ASSERT_EQ(running.outputCount, 1u);
    EXPECT_EQ(running.outputDpi[0], 144u);
    // Version 2 was asked for first on every thread, and refused.
    const std::vector<std::vector<long long>> asked = dxgitest::Args("SetThreadDpiAwarenessContext");
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0][0], reinterpret_cast<long long>(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
    EXPECT_EQ(asked[1][0], reinterpret_cast<long long>(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE));
}

// Without per-thread awareness (before Windows 10 version 1607) the engine changes nothing: its
// threads have the process's awareness, and the status says so. A per-monitor aware process (its
// manifest) still gets the physical desktop.
TEST_F(DpiCapture, WithoutThreadAwarenessTheProcessesAwarenessStands) {
    winsim::SetThreadDpiApi(winsim::ThreadDpiApi::Absent);
    winsim::SetProcessDpiAwareness(DpiAwareness::PerMonitor);
    const Layout layout = Layouts()[3];  // mixed
    SetUpDesktop(layout, Backend::Duplication);
    Capture(layout.region, DpiAwareness::PerMonitor, 3);
    const std::vector<BYTE> expected = ExpectedWithPointer(layout.region, layout.pointer);
    for (const FakeHost::Frame& frame : host->frames()) ASSERT_TRUE(SameFrame(frame.pixels, expected, layout.region));
    EXPECT_EQ(winsim::CallCount("SetThreadDpiAwarenessContext"), 0u);
    EXPECT_EQ(afterInit.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_NONE);
    EXPECT_EQ(running.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_NONE);
    ASSERT_EQ(running.outputCount, 2u);
    EXPECT_EQ(running.outputDpi[0], 192u);
    EXPECT_EQ(running.outputDpi[1], 96u);
}

// Smaller status sizes never see the new fields; the host's block past them is left alone.
TEST_F(DpiCapture, TheScaleFieldsComeOnlyWithSizeFour) {
    winsim::SetOutputScale(0, 150);
    const RECT region{0, 0, 64, 32};
    Capture(region, DpiAwareness::Unaware, 1);
    std::vector<BYTE> block(sizeof(DXGICaptureStatus), 0xC7);
    const UINT size = DXGICAPTURE_STATUS_SIZE_3;
    std::memcpy(block.data(), &size, sizeof size);
    EXPECT_HR(static_cast<IDXGICaptureEx*>(capture.get())->GetStatus(reinterpret_cast<DXGICaptureStatus*>(block.data())),
              S_OK);
    for (size_t i = size; i < block.size(); ++i) ASSERT_EQ(block[i], 0xC7) << "byte " << i;
    DXGICaptureStatus status;
    ReadStatus(&status);
    EXPECT_EQ(status.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2);
    ASSERT_EQ(status.outputCount, 1u);
    EXPECT_EQ(status.outputDpi[0], 144u);
    for (UINT i = 1; i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) EXPECT_EQ(status.outputDpi[i], 0u) << "entry " << i;
}

}  // namespace
