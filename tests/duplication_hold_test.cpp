// SPDX-License-Identifier: MIT
// A lost output holds its last image. When an output's duplication loses access (a program taking
// it fullscreen, and leaving it; winsim::ShowFullscreenProgram), its part comes from its kept
// image, unchanged and marked held, while the duplication is made again (asked at every frame
// while DuplicateOutput refuses: both of the refusals a switch may give, E_ACCESSDENIED and
// DXGI_ERROR_UNSUPPORTED, and none), for at most kHoldMs; past that the fallbacks a loss had
// before take over. A mode change to another size or rotation holds nothing. With one device and
// with several adapters; then through the capture object, as a host sees it.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "fake_host.h"
#include "hresult_text.h"

#include "capture/DXGICapture.h"
#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "frame/EngineConstants.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dxgitest::kMarker;
using dxgitest::MarkedFrame;
using dxgitest::SameFrame;

// Two small outputs side by side; the region meets both.
const RECT kLeft{0, 0, 160, 120};
const RECT kRight{160, 0, 320, 120};
const RECT kRegion{100, 20, 220, 100};
// A frame every 16 ms of the frozen clock (60 frames a second).
const DWORD kFrameMs = 16;

DWORD Pattern(LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>((x * 7 + y * 13) & 0xFFFFFF) | 0x404040u; }

enum class Layout { OneDevice, TwoAdapters };
const char* Name(Layout layout) { return layout == Layout::OneDevice ? "one device" : "two adapters"; }

void Apply(Layout layout, const winsim::OutputConfig& left, const winsim::OutputConfig& right) {
    if (layout == Layout::OneDevice) {
        winsim::SetOutputs({left, right});
        return;
    }
    std::vector<winsim::AdapterConfig> adapters(2);
    adapters[0].description = "adapter 0";
    adapters[0].luid = winsim::DefaultAdapterLuid;
    adapters[0].outputs = {left};
    adapters[1].description = "adapter 1";
    adapters[1].luid = LUID{0x1001, 0};
    adapters[1].outputs = {right};
    winsim::SetAdapters(adapters);
}

// The compositor over kRegion as its owner sets it up, in either layout.
class Composition {
public:
    explicit Composition(Layout layout) : layout_(layout), multi_(FrameGeometry(kRegion)), image_(MarkedFrame(kRegion)) {
        bool unsupported = true;
        if (layout == Layout::OneDevice) {
            ok_ = multi_.InitDupl(d3d_.device, d3d_.context, unsupported, kRegion);
        } else {
            EXPECT_TRUE(defaultDevice_.Create());
            devices_.reset(new AdapterDevices(&defaultDevice_));
            EXPECT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory_.Put())), S_OK);
            ok_ = multi_.InitDupl(devices_.get(), factory_.Get(), unsupported, kRegion);
        }
        EXPECT_FALSE(unsupported);
    }
    bool ok() const { return ok_; }
    MultipleDuplicationManager& multi() { return multi_; }
    // One frame after `ms` of the clock, by way of the engine's image, into `frame`.
    const CompositorFrame& Frame(std::vector<BYTE>& frame, DWORD ms = kFrameMs) {
        winsim::AdvanceClock(ms);
        frame = MarkedFrame(kRegion);
        return multi_.GetFrame(frame.data(), 4, image_.data());
    }
    // The state of the region's left output (output 0 of the first adapter).
    OutputState LeftState() const { return multi_.Output(0).State(); }

private:
    Layout layout_;
    // Declared before the compositor, so that its duplications go first.
    dxgitest::TestDevice d3d_;
    D3DDevice defaultDevice_;
    std::unique_ptr<AdapterDevices> devices_;
    ComPtr<IDXGIFactory1> factory_;
    MultipleDuplicationManager multi_;
    std::vector<BYTE> image_;
    bool ok_ = false;
};

// Whether `changed` lists a pixel of the left output's part.
bool ChangesLeftPart(const FrameDamage& changed) {
    if (changed.Whole()) return true;
    for (size_t i = 0; i < changed.Count(); ++i) {
        const RECT& c = changed.Rect(i);
        if (c.left + kRegion.left < kLeft.right && c.right > c.left && c.bottom > c.top) return true;
    }
    return false;
}

size_t SetUpCalls() { return winsim::CallCount("DuplicateOutput1") + winsim::CallCount("DuplicateOutput"); }

class DuplicationHold : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        winsim::FreezeClock(1000);
    }
};

// A program takes the left output fullscreen, then leaves it. Until its new duplication has its
// first image, every frame is the image before the switch (held, not a change), the right
// output's part goes on, DuplicateOutput is asked at every frame while it refuses, and the frame
// after the refusal ends is the new picture. Nothing is ever black or read through GDI.
TEST_F(DuplicationHold, AFullscreenSwitchHoldsTheLastImageUntilTheNewDuplicationHasOne) {
    struct Case {
        Layout layout;
        DWORD refusedMs;
        HRESULT refusal;
    } cases[] = {
        {Layout::OneDevice, 0, E_ACCESSDENIED},          {Layout::OneDevice, 200, E_ACCESSDENIED},
        {Layout::OneDevice, 200, DXGI_ERROR_UNSUPPORTED}, {Layout::TwoAdapters, 0, E_ACCESSDENIED},
        {Layout::TwoAdapters, 200, E_ACCESSDENIED},       {Layout::TwoAdapters, 200, DXGI_ERROR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.layout) << ", refused " << c.refusedMs << " ms with " << Hr(c.refusal));
        winsim::Reset();
        winsim::FreezeClock(1000);
        Apply(c.layout, {kLeft, DXGI_MODE_ROTATION_IDENTITY}, {kRight, DXGI_MODE_ROTATION_IDENTITY});
        winsim::PaintDesktop(Pattern);
        {
            Composition comp(c.layout);
            ASSERT_TRUE(comp.ok());
            std::vector<BYTE> frame;
            ASSERT_HR(comp.Frame(frame).hr, S_OK);
            ASSERT_TRUE(SameFrame(frame, winsim::ExpectedFrame(kRegion, kMarker), kRegion));

            for (bool show : {true, false}) {
                SCOPED_TRACE(show ? "the program takes the output" : "the program leaves it");
                const std::vector<BYTE> before = winsim::ExpectedFrame(kRegion, kMarker);
                const DWORD switchedAt = winsim::ClockNow();
                if (show) {
                    winsim::ShowFullscreenProgram(0, c.refusedMs, c.refusal);
                } else {
                    winsim::HideFullscreenProgram(0, c.refusedMs, c.refusal);
                }
                const std::vector<BYTE> after = winsim::ExpectedFrame(kRegion, kMarker);
                ASSERT_FALSE(SameFrame(before, after, kRegion)) << "the switch shows a new picture";
                int held = 0;
                bool lostSeen = false;
                for (int n = 0; n < 100; ++n) {
                    const size_t asked = SetUpCalls();
                    // Held exactly while the frame begins before the refusals end.
                    const DWORD start = winsim::ClockNow() + kFrameMs;
                    const bool refused = start - switchedAt < c.refusedMs;
                    const CompositorFrame& got = comp.Frame(frame);
                    EXPECT_EQ(got.held, refused) << "frame " << n << " at " << start - switchedAt << " ms";
                    ASSERT_HR(got.hr, S_OK) << "frame " << n;
                    ASSERT_TRUE(got.gdiParts.empty()) << "nothing through GDI";
                    lostSeen = lostSeen || got.lost;
                    if (!got.held) {
                        // The new picture, in the first frame after the refusals ended.
                        ASSERT_TRUE(SameFrame(frame, after, kRegion)) << "frame " << n;
                        EXPECT_NE(comp.LeftState(), OutputState::Held);
                        EXPECT_TRUE(ChangesLeftPart(got.changed)) << "the new picture is a change";
                        break;
                    }
                    ++held;
                    EXPECT_EQ(comp.LeftState(), OutputState::Held);
                    EXPECT_EQ(comp.multi().Output(0).Facts().state, OutputState::Held);
                    EXPECT_EQ(comp.multi().Output(0).Record().Result(), c.refusal) << "the refusal, as answered";
                    // The held image: the output as it was; the right output's part as it is.
                    ASSERT_TRUE(SameFrame(frame, before, kRegion)) << "held frame " << n;
                    EXPECT_FALSE(ChangesLeftPart(got.changed)) << "a held part is no change";
                    EXPECT_GT(SetUpCalls(), asked) << "asked again in every held frame";
                }
                EXPECT_TRUE(lostSeen) << "the loss is reported";
                if (c.refusedMs == 0) {
                    EXPECT_EQ(held, 0) << "made again at once, in the frame that met the loss";
                } else {
                    EXPECT_GE(held, static_cast<int>(c.refusedMs / (kFrameMs + 8))) << "frames held";
                }
            }
        }
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
    }
}

// A program whose switch refuses duplication longer than the bound: held frames for kHoldMs from
// the loss, then the fallbacks of a loss without a hold: with one device the frame fails (the
// owner rebuilds), with several adapters the output's part comes through GDI, asked again on the
// re-probe schedule.
TEST_F(DuplicationHold, PastTheBoundTheFallbacksTakeOver) {
    for (Layout layout : {Layout::OneDevice, Layout::TwoAdapters}) {
        SCOPED_TRACE(Name(layout));
        winsim::Reset();
        winsim::FreezeClock(1000);
        Apply(layout, {kLeft, DXGI_MODE_ROTATION_IDENTITY}, {kRight, DXGI_MODE_ROTATION_IDENTITY});
        winsim::PaintDesktop(Pattern);
        Composition comp(layout);
        ASSERT_TRUE(comp.ok());
        std::vector<BYTE> frame;
        ASSERT_HR(comp.Frame(frame).hr, S_OK);
        const std::vector<BYTE> before = winsim::ExpectedFrame(kRegion, kMarker);
        winsim::ShowFullscreenProgram(0, 10 * kHoldMs, E_ACCESSDENIED);
        const DWORD lostAt = winsim::ClockNow() + kFrameMs;  // met by the next frame
        int held = 0;
        for (;;) {
            // Held exactly while the frame begins within the bound of the loss.
            const DWORD start = winsim::ClockNow() + kFrameMs;
            const CompositorFrame& got = comp.Frame(frame);
            EXPECT_EQ(got.held, start - lostAt < kHoldMs) << "at " << start - lostAt << " ms";
            if (!got.held) {
                if (layout == Layout::OneDevice) {
                    EXPECT_HR(got.hr, DXGI_ERROR_ACCESS_LOST) << "the frame fails; the owner rebuilds";
                } else {
                    ASSERT_HR(got.hr, S_OK);
                    EXPECT_EQ(comp.LeftState(), OutputState::Missing) << "GDI for its part, asked again";
                    ASSERT_EQ(got.gdiParts.size(), 1u);
                    EXPECT_EQ(got.gdiParts[0], (RECT{kRegion.left, kRegion.top, kLeft.right, kRegion.bottom}));
                }
                break;
            }
            ASSERT_HR(got.hr, S_OK);
            ASSERT_TRUE(SameFrame(frame, before, kRegion)) << "held frame " << held;
            ASSERT_LT(++held, 1000);
        }
        EXPECT_GE(held, static_cast<int>(kHoldMs / (kFrameMs + 8)));
    }
}

// A mode change to another size, or a rotation, leaves no image of the output as it is now:
// nothing is held, and the loss goes to the fallbacks in the frame that meets it (one device: the
// frame fails; several adapters: the output is set up anew, its part through GDI until its first
// image).
TEST_F(DuplicationHold, AModeChangeToANewSizeOrARotationHoldsNothing) {
    struct Case {
        const char* what;
        winsim::OutputConfig left;
    } cases[] = {
        {"a new size", {RECT{0, 0, 140, 100}, DXGI_MODE_ROTATION_IDENTITY}},
        {"a rotation", {kLeft, DXGI_MODE_ROTATION_ROTATE90}},
    };
    for (Layout layout : {Layout::OneDevice, Layout::TwoAdapters})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Name(layout) << ", " << c.what);
            winsim::Reset();
            winsim::FreezeClock(1000);
            Apply(layout, {kLeft, DXGI_MODE_ROTATION_IDENTITY}, {kRight, DXGI_MODE_ROTATION_IDENTITY});
            winsim::PaintDesktop(Pattern);
            Composition comp(layout);
            ASSERT_TRUE(comp.ok());
            std::vector<BYTE> frame;
            ASSERT_HR(comp.Frame(frame).hr, S_OK);
            Apply(layout, c.left, {kRight, DXGI_MODE_ROTATION_IDENTITY});
            winsim::PaintDesktop(Pattern);
            const CompositorFrame& got = comp.Frame(frame);
            EXPECT_FALSE(got.held);
            EXPECT_NE(comp.LeftState(), OutputState::Held);
            if (layout == Layout::OneDevice) {
                EXPECT_HR(got.hr, DXGI_ERROR_ACCESS_LOST) << "the frame fails at once";
                continue;
            }
            ASSERT_HR(got.hr, S_OK);
            // Set up anew: every part as the desktop is now (GDI's parts as GDI reads them).
            std::vector<BYTE> expected = winsim::ExpectedFrame(kRegion, kMarker);
            for (const RECT& part : got.gdiParts) {
                RECT p;
                if (!IntersectRect(&p, &part, &kRegion)) continue;
                for (LONG y = p.top; y < p.bottom; ++y)
                    std::memcpy(frame.data() + (y - kRegion.top) * dxgitest::StrideOf(kRegion) + (p.left - kRegion.left) * 3,
                                expected.data() + (y - kRegion.top) * dxgitest::StrideOf(kRegion) + (p.left - kRegion.left) * 3,
                                static_cast<size_t>(p.right - p.left) * 3);
            }
            EXPECT_TRUE(SameFrame(frame, expected, kRegion));
            EXPECT_TRUE(got.changed.Whole()) << "every part written anew";
        }
}

// ---- Through the capture object ----

IDXGICaptureEx* Ex(DXGICapture& capture) {
    void* out = nullptr;
    EXPECT_EQ(static_cast<IDXGICapture&>(capture).QueryInterface(IID_IDXGICaptureEx, &out), S_OK);
    return static_cast<IDXGICaptureEx*>(out);
}

DXGICaptureStatus StatusOf(IDXGICaptureEx* ex, UINT size = sizeof(DXGICaptureStatus)) {
    DXGICaptureStatus status;
    std::memset(&status, 0, sizeof status);
    status.size = size;
    EXPECT_HR(ex->GetStatus(&status), S_OK);
    return status;
}

bool AllBlack(const std::vector<BYTE>& pixels) {
    for (BYTE b : pixels)
        if (b != 0) return false;
    return true;
}

// A host recording a fullscreen game's switch: every frame delivered is the desktop before it or
// the game's picture (never black, nothing grabbed through GDI, no frame failed); frames with the
// held image are counted (framesHeld) and, while held, the output's entry says HELD, through
// duplication (a host that reads a smaller status size sees NOT_YET_IMAGED there).
TEST_F(DuplicationHold, AHostRecordingAFullscreenSwitchGetsHeldFramesNeverGdiBlack) {
    for (HRESULT refusal : {E_ACCESSDENIED, DXGI_ERROR_UNSUPPORTED}) {
        SCOPED_TRACE(Hr(refusal));
        winsim::Reset();
        const RECT screen{0, 0, 96, 64};
        winsim::SetOutputs({{screen, DXGI_MODE_ROTATION_IDENTITY}});
        winsim::PaintDesktop(Pattern);
        const std::vector<BYTE> desktop = winsim::ExpectedFrame(screen);
        FakeHost host(screen, FrameBytes(screen));
        auto capture = std::make_unique<DXGICapture>();
        IDXGICaptureEx* ex = Ex(*capture);
        void* view = nullptr;
        ASSERT_HR(static_cast<IDXGICapture&>(*capture).QueryInterface(IID_IDXGICaptureFrameChanges, &view), S_OK);
        IDXGICaptureFrameChanges* changes = static_cast<IDXGICaptureFrameChanges*>(view);
        // What each frame says it changed, by its index (read while it is delivered).
        std::mutex lock;
        std::map<UINT, UINT> changedPixels;
        host.onCaptured = [&](const FakeHost::Frame& frame) {
            DXGICaptureFrameChanges c;
            std::memset(&c, 0, sizeof c);
            c.size = sizeof c;
            EXPECT_HR(changes->GetFrameChanges(frame.buffer, &c), S_OK);
            std::lock_guard<std::mutex> guard(lock);
            changedPixels[frame.index] = c.whole ? 0xFFFFFFFFu : c.changedPixels;
        };
        capture->Init(&screen, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();  // the host's to close
        ASSERT_TRUE(host.WaitForFrames(3));
        winsim::ClearCallLog();
        winsim::ShowFullscreenProgram(0, 300, refusal);
        const std::vector<BYTE> game = winsim::ExpectedFrame(screen);
        bool heldSeen = false, olderSizeSeen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const DXGICaptureStatus status = StatusOf(ex);
            if (status.outputCount == 1 && status.outputs[0].reason == DXGICAPTURE_REASON_HELD) {
                heldSeen = true;
                EXPECT_EQ(status.outputs[0].backend, DXGICAPTURE_BACKEND_DUPLICATION);
                EXPECT_EQ(status.backend, DXGICAPTURE_BACKEND_DUPLICATION);
                const DXGICaptureStatus older = StatusOf(ex, DXGICAPTURE_STATUS_SIZE_4);
                if (older.outputCount == 1 && older.outputs[0].reason == DXGICAPTURE_REASON_NOT_YET_IMAGED)
                    olderSizeSeen = true;
            }
            const std::vector<FakeHost::Frame> frames = host.frames();
            if (!frames.empty() && frames.back().pixels == game) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the game's picture never came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        capture->Stop();
        const DXGICaptureStatus status = StatusOf(ex);
        EXPECT_TRUE(heldSeen) << "the entry said HELD while held";
        EXPECT_TRUE(olderSizeSeen) << "a smaller status size reads NOT_YET_IMAGED there";
        EXPECT_GT(status.framesHeld, 0u);
        EXPECT_EQ(host.failures().size(), 0u) << "no frame failed";
        EXPECT_EQ(status.framesFailed, 0u);
        EXPECT_EQ(winsim::CallCount("BitBlt"), 0u) << "nothing read through GDI";
        // A held image is no change: a frame that shows what the frame before it showed says so.
        const std::vector<FakeHost::Frame> frames = host.frames();
        for (size_t i = 1; i < frames.size(); ++i) {
            std::lock_guard<std::mutex> guard(lock);
            if (frames[i].pixels == frames[i - 1].pixels)
                EXPECT_EQ(changedPixels[frames[i].index], 0u) << "frame " << frames[i].index << " unchanged";
            else
                EXPECT_GT(changedPixels[frames[i].index], 0u) << "frame " << frames[i].index << " changed";
        }
        size_t held = 0;
        for (const FakeHost::Frame& frame : host.frames()) {
            EXPECT_FALSE(AllBlack(frame.pixels)) << "frame " << frame.index << " is black";
            const bool isDesktop = frame.pixels == desktop;
            EXPECT_TRUE(isDesktop || frame.pixels == game) << "frame " << frame.index << " is neither";
            held += isDesktop ? 1 : 0;
        }
        EXPECT_LE(status.framesHeld, held) << "held frames show the desktop before the switch";
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
    }
}

}  // namespace
