// SPDX-License-Identifier: MIT
// HDR outputs: each duplicated in 16-bit float where DuplicateOutput1 is there and accepts, its
// part converted to sRGB with the monitor's SDR white level (within one level of the reference
// conversion, in every rotation); SDR content on an HDR monitor as on an SDR one; the fallbacks to
// DuplicateOutput and their 8-bit images; a white-level change followed; the kept image and the
// damage path with 8-byte pixels; an HDR and an SDR output in one captured frame, and the status.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "fake_host.h"
#include "hresult_text.h"

#include "capture/DXGICaptureProbe.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/SdrWhiteLevel.h"
#include "frame/FrameDamage.h"
#include "pixels/ScRgbConvertReference.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using dxgitest::MarkedFrame;

// Varied scRGB content: negative, above white, NaN and infinity among ordinary values.
std::uint64_t HdrPattern(LONG x, LONG y) {
    const float inf = std::numeric_limits<float>::infinity();
    const float r = static_cast<float>(x % 97) / 40.0f - 0.2f;
    const float g = static_cast<float>(y % 53) / 20.0f;
    float b = static_cast<float>((x + y) % 13) / 6.0f;
    if (x % 31 == 0) b = std::numeric_limits<float>::quiet_NaN();
    if (y % 29 == 0) b = (x & 1) ? inf : -inf;
    return winsim::ScRgbPixel(r, g, b);
}

// An 8-bit picture, as SDR content.
DWORD SdrPattern(LONG x, LONG y) {
    return static_cast<DWORD>((x * 5 + y) & 0xFF) | static_cast<DWORD>((x ^ y) & 0xFF) << 8 |
           static_cast<DWORD>((y * 3 + 17) & 0xFF) << 16;
}

// What the frame should hold for `region`: on an HDR output, the reference conversion of what it
// composes at its white level; elsewhere on an output, the desktop's 8-bit pixel; off every output
// and in the rows' padding, `off` (MarkedFrame's marker by default).
std::vector<BYTE> Expected(const RECT& region, BYTE off = dxgitest::kMarker) {
    std::vector<BYTE> frame(static_cast<size_t>(dxgitest::StrideOf(region)) * dxgitest::Height(region), off);
    const int stride = dxgitest::StrideOf(region);
    const std::vector<winsim::OutputConfig> outputs = winsim::Outputs();
    for (LONG y = region.top; y < region.bottom; ++y)
        for (LONG x = region.left; x < region.right; ++x) {
            const winsim::OutputConfig* on = nullptr;
            for (const winsim::OutputConfig& o : outputs)
                if (x >= o.desktop.left && x < o.desktop.right && y >= o.desktop.top && y < o.desktop.bottom) on = &o;
            if (!on) continue;
            BYTE* out = &frame[static_cast<size_t>(y - region.top) * stride + 3 * (x - region.left)];
            if (on->hdr) {
                const std::uint64_t p = winsim::DesktopScRgbPixel(x, y);
                const float scale = 1000.0f / static_cast<float>(on->sdrWhiteLevel);
                out[0] = ScRgbToSrgb8(static_cast<WORD>(p >> 32), scale);
                out[1] = ScRgbToSrgb8(static_cast<WORD>(p >> 16), scale);
                out[2] = ScRgbToSrgb8(static_cast<WORD>(p), scale);
            } else {
                const DWORD p = winsim::DesktopPixel(x, y);
                out[0] = static_cast<BYTE>(p);
                out[1] = static_cast<BYTE>(p >> 8);
                out[2] = static_cast<BYTE>(p >> 16);
            }
        }
    return frame;
}

// Every byte within one level of the expected one (the conversion's variants may round
// differently from the reference by one level); the first few that are not are named.
::testing::AssertionResult WithinOneLevel(const std::vector<BYTE>& got, const std::vector<BYTE>& expected) {
    if (got.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    size_t off = 0;
    std::string first;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = static_cast<int>(got[i]) - static_cast<int>(expected[i]);
        if (d >= -1 && d <= 1) continue;
        if (off++ < 5) first += " byte " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", expected " +
                                std::to_string(expected[i]) + ";";
    }
    if (off == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << off << " bytes off by more than one level:" << first;
}

size_t FormatOfTexturesMade(DXGI_FORMAT format) {
    size_t count = 0;
    for (const winsim::LoggedCall& call : winsim::CallLog("CreateTexture2D")) count += call.args[4] == format;
    return count;
}

class HdrDuplicator : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        winsim::FreezeClock(1000);
        // DuplicateOutput1 answers only a per-monitor aware thread.
        winsim::SetProcessDpiAwareness(winsim::DpiAwareness::PerMonitorV2);
        d3d = std::make_unique<dxgitest::TestDevice>();
    }
    void TearDown() override {
        dupl.reset();
        d3d.reset();
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        WinsimTest::TearDown();
    }
    HRESULT Init(RECT capture, UINT index = 0) {
        dupl = std::make_unique<DuplicationManager>(FrameGeometry(capture));
        return dupl->InitDupl(d3d->device, d3d->context, index, capture);
    }
    // One pass that must write the part.
    std::vector<BYTE> Frame(const RECT& capture) {
        std::vector<BYTE> frame = MarkedFrame(capture);
        bool done = false;
        const HRESULT hr = dupl->GetFrame(frame.data(), true, done);
        EXPECT_EQ(hr, S_OK) << "GetFrame: got hr " << Hr(hr);
        EXPECT_TRUE(done);
        return frame;
    }

    std::unique_ptr<dxgitest::TestDevice> d3d;
    std::unique_ptr<DuplicationManager> dupl;
};

// ---- 16-bit float duplication ----

TEST_F(HdrDuplicator, AnHdrOutputIsConvertedWithItsWhiteLevelInEveryRotation) {
    struct RotationCase {
        const char* name;
        RECT desktop;
        UINT rotation;
        RECT capture;
    };
    const RotationCase cases[] = {
        {"upright", {0, 0, 320, 200}, DXGI_MODE_ROTATION_IDENTITY, {10, 20, 250, 180}},
        {"90 degrees", {0, 0, 200, 320}, DXGI_MODE_ROTATION_ROTATE90, {15, 7, 190, 300}},
        {"180 degrees", {0, 0, 320, 200}, DXGI_MODE_ROTATION_ROTATE180, {0, 3, 311, 200}},
        {"270 degrees", {0, 0, 200, 320}, DXGI_MODE_ROTATION_ROTATE270, {1, 30, 200, 319}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetOutputs({{c.desktop, c.rotation, true, 2500}});
        winsim::PaintDesktopScRgb(c.desktop, HdrPattern);
        winsim::ClearCallLog();
        ASSERT_EQ(Init(c.capture), S_OK);
        const std::vector<BYTE> frame = Frame(c.capture);
        EXPECT_TRUE(WithinOneLevel(frame, Expected(c.capture)));
        EXPECT_TRUE(dupl->DuplicatedWithFormats());
        EXPECT_EQ(dupl->Format(), DXGI_FORMAT_R16G16B16A16_FLOAT);
        EXPECT_EQ(dupl->SdrWhiteLevel(), 2500u);
        EXPECT_EQ(winsim::CallCount("DuplicateOutput"), 0u);
        const auto asked = winsim::CallLog("DuplicateOutput1");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args[4], 2) << "two formats";
        EXPECT_EQ(asked[0].args[5], DXGI_FORMAT_R16G16B16A16_FLOAT) << "16-bit float first";
        EXPECT_EQ(asked[0].args[6], DXGI_FORMAT_B8G8R8A8_UNORM);
        EXPECT_EQ(FormatOfTexturesMade(DXGI_FORMAT_R16G16B16A16_FLOAT), 2u) << "staging and the kept image";
        dupl.reset();
    }
}

TEST_F(HdrDuplicator, SdrContentOnAnHdrMonitorLooksAsOnAnSdrMonitor) {
    const RECT output{0, 0, 256, 160};
    const RECT capture{0, 0, 256, 160};
    winsim::SetOutputs({{output, 1}});
    winsim::PaintDesktop(SdrPattern);
    ASSERT_EQ(Init(capture), S_OK);
    const std::vector<BYTE> onSdr = Frame(capture);
    EXPECT_EQ(dupl->Format(), DXGI_FORMAT_B8G8R8A8_UNORM) << "an SDR output's own format";
    dupl.reset();

    // The same picture on an HDR monitor whose SDR content is shown at 200 nits.
    winsim::SetOutputHdr(0, true, 2500);
    winsim::PaintDesktop(SdrPattern);
    ASSERT_EQ(Init(capture), S_OK);
    const std::vector<BYTE> onHdr = Frame(capture);
    EXPECT_EQ(dupl->Format(), DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_TRUE(WithinOneLevel(onHdr, onSdr));
    dupl.reset();

    // What the legacy duplication gives there instead: not the SDR picture (the fault mended).
    winsim::FailCall("QueryInterface:IDXGIOutput5", E_NOINTERFACE, 1, true);
    ASSERT_EQ(Init(capture), S_OK);
    const std::vector<BYTE> legacy = Frame(capture);
    EXPECT_EQ(dupl->Format(), DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_FALSE(WithinOneLevel(legacy, onSdr)) << "Windows' own conversion at 200 nits is brighter";
}

// ---- Fallbacks ----

TEST_F(HdrDuplicator, FallsBackToDuplicateOutputWhereDuplicateOutput1IsMissingOrRefuses) {
    const RECT output{0, 0, 200, 120};
    struct FallbackCase {
        const char* name;
        std::function<void()> arrange;
        HRESULT duplicate1;  // what DuplicatedOutput1Result() gives
        bool asked1;         // whether DuplicateOutput1 was called
    };
    const FallbackCase cases[] = {
        {"no IDXGIOutput5 (before Windows 10 1703)",
         [] { winsim::FailCall("QueryInterface:IDXGIOutput5", E_NOINTERFACE, 1, true); }, E_NOINTERFACE, false},
        {"thread not per-monitor DPI aware",
         [] { winsim::SetProcessDpiAwareness(winsim::DpiAwareness::Unaware); }, DXGI_ERROR_UNSUPPORTED, true},
        {"system-aware thread", [] { winsim::SetProcessDpiAwareness(winsim::DpiAwareness::System); },
         DXGI_ERROR_UNSUPPORTED, true},
        {"refused as unsupported", [] { winsim::FailCall("DuplicateOutput1", DXGI_ERROR_UNSUPPORTED); },
         DXGI_ERROR_UNSUPPORTED, true},
        {"refused with an invalid argument", [] { winsim::FailCall("DuplicateOutput1", E_INVALIDARG); }, E_INVALIDARG,
         true},
        {"refused, not implemented", [] { winsim::FailCall("DuplicateOutput1", E_NOTIMPL); }, E_NOTIMPL, true},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::FreezeClock(1000);
        winsim::SetProcessDpiAwareness(winsim::DpiAwareness::PerMonitorV2);
        d3d = std::make_unique<dxgitest::TestDevice>();
        winsim::SetOutputs({{output, 1, true, 2000}});
        winsim::PaintDesktopScRgb(output, HdrPattern);
        c.arrange();
        ASSERT_EQ(Init(output), S_OK);
        EXPECT_FALSE(dupl->DuplicatedWithFormats());
        EXPECT_EQ(dupl->DuplicateOutput1Result(), c.duplicate1) << "got hr " << Hr(dupl->DuplicateOutput1Result());
        EXPECT_EQ(winsim::CallCount("DuplicateOutput1"), c.asked1 ? 1u : 0u);
        EXPECT_EQ(winsim::CallCount("DuplicateOutput"), 1u);
        // The legacy duplication's 8-bit image, as GDI would read it too.
        const std::vector<BYTE> frame = Frame(output);
        EXPECT_EQ(dupl->Format(), DXGI_FORMAT_B8G8R8A8_UNORM);
        EXPECT_EQ(dupl->SdrWhiteLevel(), 0u);
        EXPECT_TRUE(dxgitest::SameFrame(frame, winsim::ExpectedFrame(output, dxgitest::kMarker), output));
        EXPECT_EQ(FormatOfTexturesMade(DXGI_FORMAT_R16G16B16A16_FLOAT), 0u);
        dupl.reset();
        d3d.reset();
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
    }
}

TEST_F(HdrDuplicator, WhenBothCallsRefuseDuplicateOutputsResultIsTheSetUpsResult) {
    winsim::SetOutputs({{RECT{0, 0, 200, 120}, 1, true, 1000}});
    winsim::FailCall("DuplicateOutput1", E_ACCESSDENIED);
    winsim::SetDuplicateOutputResult(0, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    const HRESULT hr = Init(RECT{0, 0, 200, 120});
    EXPECT_EQ(hr, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) << "got hr " << Hr(hr);
    EXPECT_EQ(dupl->DuplicateOutput1Result(), E_ACCESSDENIED);
}

// ---- The white level ----

TEST_F(HdrDuplicator, AWhiteLevelChangeIsFollowedIntoEveryFrameBuffer) {
    const RECT output{0, 0, 160, 100};
    winsim::SetOutputs({{output, 1, true, 1000}});
    winsim::PaintDesktop(SdrPattern);
    winsim::PaintDesktopScRgb(RECT{40, 30, 90, 70}, HdrPattern);
    ASSERT_EQ(Init(output), S_OK);
    // Frames written as the engine writes them: by way of its own copy of the frame, into three
    // frame buffers in turn.
    FrameDamage lacks;
    std::vector<BYTE> image = MarkedFrame(output);
    const int kBuffers = 3;
    std::vector<std::vector<BYTE>> buffers(kBuffers, MarkedFrame(output));
    auto pass = [&](int i) {
        bool done = false;
        const HRESULT hr = dupl->GetFrame(buffers[i].data(), true, done, image.data(), lacks);
        EXPECT_EQ(hr, S_OK) << "got hr " << Hr(hr);
        lacks.Clear();
    };
    for (int i = 0; i < kBuffers; ++i) pass(i);
    for (int i = 0; i < kBuffers; ++i) EXPECT_TRUE(WithinOneLevel(buffers[i], Expected(output))) << i;
    EXPECT_EQ(dupl->SdrWhiteLevel(), 1000u);

    // The user turns SDR content brightness up. Read again once the last reading is old enough.
    winsim::SetSdrWhiteLevel(0, 3000);
    winsim::AdvanceClock(DuplicationManager::kWhiteLevelPeriodMs);
    for (int i = 0; i < kBuffers; ++i) pass(i);
    EXPECT_EQ(dupl->SdrWhiteLevel(), 3000u);
    for (int i = 0; i < kBuffers; ++i) EXPECT_TRUE(WithinOneLevel(buffers[i], Expected(output))) << i;
}

TEST_F(HdrDuplicator, AWhiteLevelThatCannotBeReadCountsAsEightyNits) {
    const RECT output{0, 0, 120, 80};
    winsim::SetOutputs({{output, 1, true, 2500}});
    winsim::PaintDesktopScRgb(output, HdrPattern);
    winsim::FailCall("DisplayConfigGetDeviceInfo", ERROR_NOT_SUPPORTED, 1, true);
    ASSERT_EQ(Init(output), S_OK);
    const std::vector<BYTE> frame = Frame(output);
    EXPECT_EQ(dupl->SdrWhiteLevel(), kDefaultSdrWhiteLevel);
    winsim::SetSdrWhiteLevel(0, kDefaultSdrWhiteLevel);  // what the conversion assumed
    EXPECT_TRUE(WithinOneLevel(frame, Expected(output)));
}

// ---- The kept image with 8-byte pixels ----

TEST_F(HdrDuplicator, PartialCopiesOfAnHdrOutputStayExact) {
    const RECT output{0, 0, 300, 200};
    const RECT capture{20, 10, 280, 190};
    winsim::SetOutputs({{output, DXGI_MODE_ROTATION_ROTATE180, true, 2000}});
    winsim::PaintDesktopScRgb(output, HdrPattern);
    ASSERT_EQ(Init(capture), S_OK);
    FrameDamage lacks;
    std::vector<BYTE> image = MarkedFrame(capture);
    std::vector<BYTE> buffer = MarkedFrame(capture);
    auto pass = [&]() {
        bool done = false;
        const HRESULT hr = dupl->GetFrame(buffer.data(), true, done, image.data(), lacks);
        EXPECT_EQ(hr, S_OK) << "got hr " << Hr(hr);
        lacks.Clear();
    };
    pass();
    EXPECT_TRUE(WithinOneLevel(buffer, Expected(capture)));
    // A small painted square and a moved window: only they are copied and converted.
    winsim::PaintDesktopScRgb(RECT{50, 40, 70, 55}, [](LONG x, LONG y) { return winsim::ScRgbPixel(3.0f, 0.5f * x / 300, -1.0f + y); });
    pass();
    EXPECT_EQ(dupl->Narrowed(), 20u * 15u);
    EXPECT_TRUE(WithinOneLevel(buffer, Expected(capture)));
    ASSERT_TRUE(winsim::MoveDesktopRect(RECT{100, 100, 160, 140}, POINT{30, 20}));
    pass();
    EXPECT_EQ(dupl->Narrowed(), 60u * 40u);
    EXPECT_TRUE(WithinOneLevel(buffer, Expected(capture)));
}

// ---- End to end: an HDR and an SDR output in one frame ----

class HdrCapture : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        winsim::SetProcessDpiAwareness(winsim::DpiAwareness::PerMonitorV2);
        capture_ = std::make_unique<DXGICapture>();
    }
    void TearDown() override {
        capture_->Uninit();
        if (capture_->GetStopEvent()) CloseHandle(capture_->GetStopEvent());
        capture_.reset();
        WinsimTest::TearDown();
    }
    std::unique_ptr<DXGICapture> capture_;
};

TEST_F(HdrCapture, AnHdrAndAnSdrOutputMixInOneFrameEachWithItsOwnConversion) {
    const RECT hdr{0, 0, 320, 240}, sdr{320, 0, 640, 200};
    const RECT region{200, 20, 500, 220};  // both outputs and the corner below the SDR one
    winsim::SetOutputs({{hdr, DXGI_MODE_ROTATION_ROTATE90, true, 2500}, {sdr, 1}});
    winsim::PaintDesktop(SdrPattern);
    winsim::PaintDesktopScRgb(RECT{220, 40, 300, 200}, HdrPattern);
    const size_t bytes = static_cast<size_t>(dxgitest::StrideOf(region)) * dxgitest::Height(region);
    FakeHost host(region, bytes);
    capture_->Init(&region, &host);
    capture_->Start();
    ASSERT_TRUE(host.WaitForFrames(3));
    capture_->Stop();
    // The corner no output covers is black in a frame.
    const std::vector<BYTE> expected = Expected(region, 0);
    const std::vector<FakeHost::Frame> frames = host.frames();
    EXPECT_TRUE(WithinOneLevel(frames.back().pixels, expected));

    void* out = nullptr;
    ASSERT_EQ(static_cast<IDXGICapture&>(*capture_).QueryInterface(IID_IDXGICaptureEx, &out), S_OK);
    DXGICaptureStatus status;
    std::memset(&status, 0xA5, sizeof status);
    status.size = DXGICAPTURE_STATUS_SIZE_4;
    ASSERT_EQ(static_cast<IDXGICaptureEx*>(out)->GetStatus(&status), S_OK);
    ASSERT_EQ(status.outputCount, 2u);
    EXPECT_EQ(status.outputs[0].backend, DXGICAPTURE_BACKEND_NONE) << "stopped";
    // Stopped, no output has an image of its own any more; the formats were those while running.
    EXPECT_EQ(status.outputFormat[0], DXGICAPTURE_FORMAT_NONE);
    EXPECT_EQ(status.outputSdrWhiteLevel[0], 0u);
    for (UINT k = 2; k < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++k) {
        EXPECT_EQ(status.outputFormat[k], 0u);
        EXPECT_EQ(status.outputSdrWhiteLevel[k], 0u);
    }
}

TEST_F(HdrCapture, TheStatusGivesEachOutputsFormatAndWhiteLevelWhileRunning) {
    const RECT hdr{0, 0, 200, 100}, sdr{200, 0, 400, 100};
    const RECT region{100, 0, 300, 100};
    winsim::SetOutputs({{hdr, 1, true, 2500}, {sdr, 1}});
    const size_t bytes = static_cast<size_t>(dxgitest::StrideOf(region)) * dxgitest::Height(region);
    FakeHost host(region, bytes);
    void* out = nullptr;
    ASSERT_EQ(static_cast<IDXGICapture&>(*capture_).QueryInterface(IID_IDXGICaptureEx, &out), S_OK);
    IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(out);
    DXGICaptureStatus status;
    host.onCaptured = [&](const FakeHost::Frame&) {
        std::memset(&status, 0xA5, sizeof status);
        status.size = DXGICAPTURE_STATUS_SIZE_4;
        EXPECT_EQ(ex->GetStatus(&status), S_OK);
    };
    capture_->Init(&region, &host);
    capture_->Start();
    ASSERT_TRUE(host.WaitForFrames(3));
    capture_->Stop();
    ASSERT_EQ(status.outputCount, 2u);
    EXPECT_EQ(status.outputFormat[0], DXGICAPTURE_FORMAT_RGBA16F);
    EXPECT_EQ(status.outputSdrWhiteLevel[0], 2500u);
    EXPECT_EQ(status.outputFormat[1], DXGICAPTURE_FORMAT_BGRA8);
    EXPECT_EQ(status.outputSdrWhiteLevel[1], 0u);
}

}  // namespace
