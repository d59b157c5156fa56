// SPDX-License-Identifier: MIT
// Capture across several display adapters, end to end through the capture object: every output
// duplicated with a device of the adapter that drives it, outputs that cannot be duplicated
// grabbed alone through GDI, and changes of the display set followed without failed frames.
// The oracle is the simulated desktop: every delivered frame must equal it byte for byte.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "fake_host.h"
#include "hresult_text.h"

#include "capture/DXGICaptureProbe.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "frame/EngineConstants.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using dxgitest::SameFrame;

constexpr long long kDefault = 0x1000;  // LuidValue of the default adapter
constexpr long long kSecond = 0x1001;   // adapter 1 of TwoAdapters and HybridLaptop
constexpr long long kDock = 0x2000;

std::vector<RECT> BitBltSources() {
    std::vector<RECT> sources;
    for (const winsim::LoggedCall& call : winsim::CallLog("BitBlt")) {
        const auto& a = call.args;  // dest, x, y, width, height, source, x1, y1, rop
        sources.push_back(RECT{static_cast<LONG>(a[6]), static_cast<LONG>(a[7]), static_cast<LONG>(a[6] + a[3]),
                               static_cast<LONG>(a[7] + a[4])});
    }
    return sources;
}

// The adapters (LUID values) of the outputs duplicated, and whether each was asked with a device
// of the output's own adapter.
struct Duplications {
    std::multiset<long long> outputAdapters;
    std::vector<std::string> foreign;
};
Duplications Duplicated() {
    Duplications got;
    for (const winsim::LoggedCall& call : dxgitest::DuplicationSetUps()) {
        got.outputAdapters.insert(call.args[1]);
        if (call.args[1] != call.args[2])
            got.foreign.push_back("output " + std::to_string(call.args[0]) + " of adapter " +
                                  std::to_string(call.args[1]) + " with a device of " + std::to_string(call.args[2]));
    }
    return got;
}

class MultiAdapterCapture : public WinsimTest {
protected:
    void TearDown() override {
        if (capture) capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        WinsimTest::TearDown();
    }
    void Begin(RECT r) {
        rect = r;
        host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
        capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, host.get());
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    }
    // Waits (real time, at most 10 s) for a frame after the first `after` frames that shows the
    // desktop at `region`, then for `more` frames after it; every one of those must show it too.
    ::testing::AssertionResult ShowsDesktopFrom(size_t after, RECT region, size_t more = 3) {
        const std::vector<BYTE> expected = winsim::ExpectedFrame(region);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t first = 0;
        for (;;) {
            const std::vector<FakeHost::Frame> frames = host->frames();
            for (size_t k = std::max(after, first); k < frames.size() && !first; ++k)
                if (frames[k].pixels == expected) first = k + 1;
            if (first) break;
            if (std::chrono::steady_clock::now() > deadline) {
                if (frames.size() <= after) return ::testing::AssertionFailure() << "no frame after " << after;
                return ::testing::AssertionFailure()
                       << "no frame shows the desktop; the last: " << SameFrame(frames.back().pixels, expected, region).message();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!host->WaitForFrames(first + more)) return ::testing::AssertionFailure() << "frames stopped coming";
        const std::vector<FakeHost::Frame> frames = host->frames();
        for (size_t k = first; k < first + more; ++k) {
            ::testing::AssertionResult same = SameFrame(frames[k].pixels, expected, region);
            if (!same) return same << " (frame " << k << ")";
        }
        return ::testing::AssertionSuccess();
    }
    size_t FrameCount() { return host->frames().size(); }
    // Ends the capture (Uninit stops it) and lets go of its stop events.
    void End() {
        capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        stopEvents.clear();
    }
    // Ends it having misused nothing, and with nothing of it left alive (devices included).
    void EndAndExpectNothingLeft() {
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        End();
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "devices included:\n" << winsim::LiveReport();
    }

    RECT rect{};
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DXGICapture> capture;
    std::vector<HANDLE> stopEvents;
};

// ---- Layouts ----

// What GetStatus says of one output met: which output of which adapter (its index in DXGI's list
// and its own there; its rectangle and rotation are the layout's), and who captures it, why.
struct OutputExpect {
    UINT adapter;
    UINT output;
    UINT backend;
    UINT reason;
    HRESULT result;
};
OutputExpect DuplicatedOutput(UINT adapter, UINT output) {
    return {adapter, output, DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK};
}

struct LayoutCase {
    const char* what;
    std::vector<winsim::AdapterConfig> adapters;
    RECT region;
    std::multiset<long long> duplicated;  // the adapters of the outputs duplicated, one per output
    size_t ownDevices;                    // devices made besides the default device
    std::vector<RECT> gdiParts;           // what GDI must read in every frame, and all it may read
    bool gdiForGood;                      // the whole capture latched to GDI
    std::vector<OutputExpect> status;     // the status's outputs, in order
};

std::vector<winsim::AdapterConfig> With(std::vector<winsim::AdapterConfig> adapters, size_t index,
                                        void (*change)(winsim::AdapterConfig&)) {
    change(adapters.at(index));
    return adapters;
}

// Twelve monitors of 200x150 over three adapters, four in a row each, the rows one below the
// other; the third adapter's turned by 90, 180, 270 and 0 degrees. More than one device's ten
// output indices: every listed output is one of the compositor's.
std::vector<winsim::AdapterConfig> TwelveOverThree() {
    std::vector<winsim::AdapterConfig> adapters;
    const UINT rotations[3][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {2, 3, 4, 1}};
    for (LONG a = 0; a < 3; ++a) {
        winsim::AdapterConfig adapter{"winsim adapter " + std::to_string(a), LUID{0x1000u + static_cast<DWORD>(a), 0},
                                      0, {}, S_OK, S_OK};
        for (LONG o = 0; o < 4; ++o)
            adapter.outputs.push_back({RECT{o * 200, a * 150, o * 200 + 200, a * 150 + 150}, rotations[a][o]});
        adapters.push_back(adapter);
    }
    return adapters;
}

std::vector<OutputExpect> AllDuplicated(UINT adapters, UINT outputs) {
    std::vector<OutputExpect> all;
    for (UINT a = 0; a < adapters; ++a)
        for (UINT o = 0; o < outputs; ++o) all.push_back(DuplicatedOutput(a, o));
    return all;
}

std::vector<LayoutCase> Layouts() {
    return {
        {"twelve monitors over three adapters, every one duplicated", TwelveOverThree(), RECT{10, 5, 790, 445},
         {kDefault, kDefault, kDefault, kDefault, kSecond, kSecond, kSecond, kSecond, 0x1002, 0x1002, 0x1002, 0x1002}, 2,
         {}, false, AllDuplicated(3, 4)},
        {"two adapters, a monitor each, black below the smaller one", winsim::TwoAdapters(), RECT{1800, 900, 2100, 1100},
         {kDefault, kSecond}, 1, {}, false, {DuplicatedOutput(0, 0), DuplicatedOutput(1, 0)}},
        {"the second adapter's monitor turned by 270 degrees",
         With(winsim::TwoAdapters(), 1, [](winsim::AdapterConfig& a) { a.outputs[0].rotation = DXGI_MODE_ROTATION_ROTATE270; }),
         RECT{1850, 950, 2010, 1060}, {kDefault, kSecond}, 1, {}, false, {DuplicatedOutput(0, 0), DuplicatedOutput(1, 0)}},
        {"hybrid laptop: the panel on adapter 1, none on the default adapter", winsim::HybridLaptop(),
         RECT{100, 100, 401, 303}, {kSecond}, 1, {}, false, {DuplicatedOutput(1, 0)}},
        {"docked: panel, dock monitor and the dock's portrait monitor turned by 90 degrees", winsim::Docked(),
         RECT{-150, 1000, 1990, 1130}, {kDefault, kDock, kDock}, 1, {}, false,
         {DuplicatedOutput(0, 0), DuplicatedOutput(1, 0), DuplicatedOutput(1, 1)}},
        {"only the second adapter's monitor met: no device made for the default one's sake", winsim::TwoAdapters(),
         RECT{2000, 100, 2200, 250}, {kSecond}, 1, {}, false, {DuplicatedOutput(1, 0)}},
        {"the second adapter cannot duplicate: its part alone through GDI",
         With(winsim::TwoAdapters(), 1, [](winsim::AdapterConfig& a) { a.duplicateResult = DXGI_ERROR_UNSUPPORTED; }),
         RECT{1800, 900, 2100, 1100}, {kDefault, kSecond}, 1, {RECT{1920, 900, 2100, 1024}}, false,
         {DuplicatedOutput(0, 0),
          {1, 0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}}},
        {"no device can be made on the second adapter: its part through GDI, asked again",
         With(winsim::TwoAdapters(), 1, [](winsim::AdapterConfig& a) { a.createDeviceResult = E_FAIL; }),
         RECT{1800, 900, 2100, 1100}, {kDefault}, 0, {RECT{1920, 900, 2100, 1024}}, false,
         {DuplicatedOutput(0, 0), {1, 0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NO_DEVICE, E_FAIL}}},
        {"remote session: every output unsupported, GDI for good", winsim::RemoteSession(), RECT{100, 100, 300, 200},
         {kDefault}, 0, {}, true,
         {{0, 0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}}},
    };
}

TEST_F(MultiAdapterCapture, EveryLayoutIsCapturedAsTheDesktopShowsIt) {
    for (const LayoutCase& c : Layouts()) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        stopEvents.clear();
        winsim::SetAdapters(c.adapters);
        winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x * 2654435761u ^ y * 40503u); });
        winsim::ClearCallLog();
        Begin(c.region);
        ASSERT_TRUE(ShowsDesktopFrom(0, c.region, 4));
        // From the host's thread while frames come: set up, every duplication has had its image.
        DXGICaptureStatus status;
        status.size = sizeof status;
        ASSERT_EQ(capture->GetStatus(&status), S_OK);
        capture->Stop();

        EXPECT_EQ(status.backend, c.gdiForGood ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_DUPLICATION);
        ASSERT_EQ(status.outputCount, c.status.size());
        for (size_t k = 0; k < c.status.size(); ++k) {
            const OutputExpect& want = c.status[k];
            const DXGICaptureOutputStatus& got = status.outputs[k];
            SCOPED_TRACE("status entry " + std::to_string(k));
            EXPECT_EQ(got.adapter, want.adapter);
            EXPECT_EQ(got.output, want.output);
            const winsim::OutputConfig& output = c.adapters.at(want.adapter).outputs.at(want.output);
            EXPECT_EQ(got.desktop, output.desktop);
            EXPECT_EQ(got.rotation, output.rotation);
            EXPECT_EQ(got.backend, want.backend);
            EXPECT_EQ(got.reason, want.reason);
            EXPECT_HR(got.lastResult, want.result);
        }

        EXPECT_EQ(host->failures().size(), 0u);
        EXPECT_EQ(Probe(*capture).GdiMode(), c.gdiForGood);
        EXPECT_EQ(Probe(*capture).DxgiUnsupported(), c.gdiForGood);
        const Duplications got = Duplicated();
        EXPECT_EQ(got.foreign, std::vector<std::string>()) << "every output with a device of its own adapter";
        if (!c.gdiForGood) {
            EXPECT_EQ(got.outputAdapters, c.duplicated);
        } else {
            EXPECT_EQ(std::set<long long>(got.outputAdapters.begin(), got.outputAdapters.end()),
                      std::set<long long>(c.duplicated.begin(), c.duplicated.end()));
        }
        EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), c.ownDevices) << "devices stay until the object goes";
        const std::vector<RECT> sources = BitBltSources();
        if (!c.gdiForGood) {
            const size_t frames = FrameCount();
            for (const RECT& part : c.gdiParts)
                EXPECT_GE(static_cast<size_t>(std::count(sources.begin(), sources.end(), part)), frames)
                    << "GDI reads " << part << " in every frame";
            for (const RECT& source : sources)
                EXPECT_NE(std::find(c.gdiParts.begin(), c.gdiParts.end(), source), c.gdiParts.end())
                    << "GDI read " << source << ", beyond the parts it has to";
        } else {
            EXPECT_FALSE(sources.empty());
        }
        EndAndExpectNothingLeft();
    }
}

// ---- Hybrid-GPU laptops ----
//
// The default device is on the discrete GPU (adapter 0), while the integrated one (adapter 1)
// drives the panel. Which adapter DXGI lists the panel under depends on the GPU the process was
// placed on, and whether the driving adapter's device can duplicate an output that the discrete
// adapter lists is not documented: each answer winsim models (control.h, "Hybrid-GPU laptops")
// is a case. In each, the frames are the desktop, and the status says which adapter the default
// device is on and which adapter's device duplicates each output.

// One entry of the status: which output of which adapter, its back end, and the adapter whose
// device duplicates it (kNoAdapter: none).
struct HybridEntry {
    UINT adapter;
    UINT output;
    UINT backend;
    UINT duplicatingAdapter;
};

struct HybridCase {
    const char* what;
    std::vector<winsim::AdapterConfig> adapters;
    std::function<void()> arrange;  // after SetAdapters
    RECT region;
    UINT backend;  // the whole capture's
    std::vector<HybridEntry> entries;
    // The duplication set-ups, as {listing adapter, device's adapter} LUID values, in order.
    std::vector<std::pair<long long, long long>> setUps;
};

std::vector<HybridCase> HybridCases() {
    const UINT dup = DXGICAPTURE_BACKEND_DUPLICATION;
    const UINT gdi = DXGICAPTURE_BACKEND_GDI;
    const std::pair<long long, long long> refused{kDefault, kDefault}, driven{kDefault, kSecond};
    std::vector<winsim::AdapterConfig> external = winsim::HybridLaptopOnDiscrete();
    external[0].outputs = {{RECT{1920, 0, 3840, 1080}, DXGI_MODE_ROTATION_IDENTITY}};
    auto noDisplayConfiguration = [] { winsim::FailCall("QueryDisplayConfig", ERROR_INVALID_PARAMETER, 1, true); };
    return {
        {"the integrated GPU lists the panel: its own device duplicates it", winsim::HybridLaptop(), [] {},
         RECT{100, 100, 401, 303}, dup, {{1, 0, dup, 1}}, {{kSecond, kSecond}}},
        {"the discrete GPU lists the panel: refused with its device, duplicated with the integrated one's",
         winsim::HybridLaptopOnDiscrete(), [] {}, RECT{100, 100, 401, 303}, dup, {{0, 0, dup, 1}}, {refused, driven}},
        {"the same, the display configuration unreadable: the minimum-power adapter is the one",
         winsim::HybridLaptopOnDiscrete(), noDisplayConfiguration, RECT{100, 100, 401, 303}, dup, {{0, 0, dup, 1}},
         {refused, driven}},
        {"the same, the integrated GPU's device refused as well: GDI",
         winsim::HybridLaptopOnDiscrete(), [] { winsim::SetShimDuplication(winsim::ShimDuplication::Refused); },
         RECT{100, 100, 401, 303}, gdi, {{0, 0, gdi, kNoAdapter}}, {refused, driven}},
        {"the display configuration unreadable and no IDXGIFactory6 (Wine, Windows before 10 1803): GDI",
         winsim::HybridLaptopOnDiscrete(),
         [=] {
             noDisplayConfiguration();
             winsim::SetFactory6(false);
         },
         RECT{100, 100, 401, 303}, gdi, {{0, 0, gdi, kNoAdapter}}, {refused}},
        {"an external monitor on the discrete GPU beside the panel: each on the device of its adapter", external, [] {},
         RECT{1800, 900, 2100, 1000}, dup, {{0, 0, dup, 0}, {0, 1, dup, 1}}, {{kDefault, kDefault}, refused, driven}},
    };
}

TEST_F(MultiAdapterCapture, AHybridLaptopsPanelIsDuplicatedWithADeviceOfTheAdapterThatDrivesIt) {
    for (const HybridCase& c : HybridCases()) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        stopEvents.clear();
        winsim::SetAdapters(c.adapters);
        c.arrange();
        winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x * 2654435761u ^ y * 40503u); });
        winsim::ClearCallLog();
        Begin(c.region);
        ASSERT_TRUE(ShowsDesktopFrom(0, c.region, 4));
        DXGICaptureStatus status;
        status.size = DXGICAPTURE_STATUS_SIZE_5;
        ASSERT_EQ(capture->GetStatus(&status), S_OK);
        capture->Stop();

        EXPECT_EQ(status.backend, c.backend);
        EXPECT_EQ(status.deviceAdapter, 0u) << "the default device is on the discrete GPU, adapter 0";
        ASSERT_EQ(status.outputCount, c.entries.size());
        for (size_t k = 0; k < c.entries.size(); ++k) {
            SCOPED_TRACE("status entry " + std::to_string(k));
            const HybridEntry& want = c.entries[k];
            EXPECT_EQ(status.outputs[k].adapter, want.adapter);
            EXPECT_EQ(status.outputs[k].output, want.output);
            EXPECT_EQ(status.outputs[k].backend, want.backend);
            EXPECT_EQ(status.outputDuplicatingAdapter[k], want.duplicatingAdapter);
            if (want.backend == DXGICAPTURE_BACKEND_GDI) {
                EXPECT_EQ(status.outputs[k].reason, DXGICAPTURE_REASON_UNSUPPORTED);
                EXPECT_HR(status.outputs[k].lastResult, DXGI_ERROR_UNSUPPORTED);
            }
        }
        std::vector<std::pair<long long, long long>> setUps;
        for (const winsim::LoggedCall& call : dxgitest::DuplicationSetUps()) setUps.emplace_back(call.args[1], call.args[2]);
        // The first compositor's: a GDI capture latched to GDI asks no more.
        setUps.resize(std::min(setUps.size(), c.setUps.size()));
        EXPECT_EQ(setUps, c.setUps);
        EXPECT_EQ(host->failures().size(), 0u);
        EndAndExpectNothingLeft();
    }
}

// DuplicateOutput's documentation: after DXGI_ERROR_UNSUPPORTED, "wait for system notification of
// desktop switches and mode changes and then call DuplicateOutput again". An output refused so
// (or, with one adapter, the whole system) whose answer has since become a passing one stays on
// GDI while nothing happens, and is duplicated after a desktop switch (a UAC prompt shown and
// gone) or a display change (a monitor plugged in beside it).
TEST_F(MultiAdapterCapture, AnUnsupportedOutputIsAskedAgainAfterADesktopSwitchOrADisplayChange) {
    struct Case {
        const char* what;
        bool oneAdapter;
        std::function<void()> notice;
    };
    const Case cases[] = {
        {"one adapter, a desktop switch", true,
         [] {
             winsim::ShowSecureDesktop();
             // A UAC prompt's while: long enough for the capture thread to see it.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             winsim::HideSecureDesktop();
         }},
        {"the second of two adapters, a desktop switch", false,
         [] {
             winsim::ShowSecureDesktop();
             // A UAC prompt's while: long enough for the capture thread to see it.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             winsim::HideSecureDesktop();
         }},
        {"the second of two adapters, a monitor plugged into the first", false,
         [] {
             std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
             adapters[0].outputs.push_back({RECT{-1280, 0, 0, 1024}, DXGI_MODE_ROTATION_IDENTITY});
             winsim::SetAdapters(adapters);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        stopEvents.clear();
        if (!c.oneAdapter) winsim::SetAdapters(winsim::TwoAdapters());
        const UINT refused = c.oneAdapter ? 0 : winsim::OutputNumber(1, 0);
        const size_t entry = c.oneAdapter ? 0 : 1;
        winsim::SetDuplicateOutputResult(refused, DXGI_ERROR_UNSUPPORTED);
        const RECT region = c.oneAdapter ? RECT{100, 100, 300, 200} : RECT{1800, 100, 2100, 300};
        Begin(region);
        auto entryBackend = [&]() -> UINT {
            DXGICaptureStatus status;
            status.size = DXGICAPTURE_STATUS_SIZE_5;
            if (capture->GetStatus(&status) != S_OK || status.outputCount <= entry) return 0;
            return status.outputs[entry].backend;
        };
        auto waitFor = [&](UINT backend) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (entryBackend() != backend && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return entryBackend() == backend;
        };
        ASSERT_TRUE(ShowsDesktopFrom(0, region));
        ASSERT_TRUE(waitFor(DXGICAPTURE_BACKEND_GDI));
        // The answer passes now, but nothing has said so: two re-probes later, still GDI.
        winsim::SetDuplicateOutputResult(refused, S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(entryBackend(), static_cast<UINT>(DXGICAPTURE_BACKEND_GDI)) << "asked again without a notice";
        c.notice();
        EXPECT_TRUE(waitFor(DXGICAPTURE_BACKEND_DUPLICATION)) << "not asked again after the notice";
        capture->Stop();
        End();
    }
}

// ---- Changes of the display set ----

TEST_F(MultiAdapterCapture, TheRegionMovingOntoAnotherAdaptersMonitorGetsItsDeviceThen) {
    winsim::SetAdapters(winsim::TwoAdapters());
    const RECT first{100, 100, 300, 250};
    const RECT second{1850, 100, 2050, 250};
    RECT now = first;
    std::mutex lock;
    host = nullptr;
    rect = first;
    host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
    host->region = [&](int) {
        std::lock_guard<std::mutex> guard(lock);
        return now;
    };
    capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, host.get());
    capture->Start();
    stopEvents.push_back(capture->GetStopEvent());
    ASSERT_TRUE(ShowsDesktopFrom(0, first));
    // Read on the host's thread while frames come: the count is settled, as only set-up changes it.
    EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), 0u) << "no device before an output of its adapter is met";
    const size_t before = FrameCount();
    {
        std::lock_guard<std::mutex> guard(lock);
        now = second;
    }
    ASSERT_TRUE(ShowsDesktopFrom(before, second));
    capture->Stop();
    EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), 1u);
    EXPECT_EQ(host->failures().size(), 0u);
    EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
}

TEST_F(MultiAdapterCapture, AModeChangeOnOneAdapterSetsUpOnlyItsOutputAgain) {
    winsim::SetAdapters(winsim::TwoAdapters());
    const RECT region{1800, 900, 2100, 1100};
    winsim::ClearCallLog();
    Begin(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    const size_t before = FrameCount();
    // Adapter 1's monitor turns and grows; adapter 0's stays as it is.
    std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
    adapters[1].outputs[0] = {RECT{1920, 0, 2944, 1280}, DXGI_MODE_ROTATION_ROTATE90};
    winsim::SetAdapters(adapters);
    ASSERT_TRUE(ShowsDesktopFrom(before, region));
    capture->Stop();
    EXPECT_EQ(Duplicated().outputAdapters, (std::multiset<long long>{kDefault, kSecond, kSecond}))
        << "the unchanged monitor keeps its duplication";
    EXPECT_EQ(host->failures().size(), 0u) << "frames keep coming";
    EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
}

TEST_F(MultiAdapterCapture, ADockGoingAndComingIsFollowedAndThePanelKeepsItsDuplication) {
    winsim::SetAdapters(winsim::Docked());
    const RECT region{1800, 900, 2100, 1100};
    winsim::ClearCallLog();
    Begin(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), 1u);

    size_t before = FrameCount();
    ASSERT_TRUE(winsim::UnplugAdapter(winsim::DockAdapter().luid));
    ASSERT_TRUE(ShowsDesktopFrom(before, region)) << "black where the dock's monitor was";
    before = FrameCount();
    winsim::PlugAdapter(winsim::DockAdapter());
    ASSERT_TRUE(ShowsDesktopFrom(before, region)) << "the dock's monitor again";
    capture->Stop();
    EXPECT_EQ(Duplicated().outputAdapters, (std::multiset<long long>{kDefault, kDock, kDock}))
        << "the panel once, the dock's monitor on each arrival";
    EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), 1u) << "the removed device is let go of, a new one made";
    EXPECT_EQ(host->failures().size(), 0u);
    EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
}

TEST_F(MultiAdapterCapture, ADockArrivingAtALaptopWithOneAdapterIsCaptured) {
    winsim::SetAdapters(winsim::Undocked());
    const RECT region{1800, 900, 2100, 1100};
    Begin(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    const size_t before = FrameCount();
    winsim::PlugAdapter(winsim::DockAdapter());
    ASSERT_TRUE(ShowsDesktopFrom(before, region));
    capture->Stop();
    EXPECT_EQ(host->failures().size(), 0u);
    EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
}

// A monitor plugged into an adapter that already drives one, and pulled again: with one adapter,
// with several, and on a laptop whose panel and external monitor share the integrated GPU. No
// adapter comes or goes, so IsCurrent stays TRUE; whether the duplications of the monitors that
// stay lose their access is not documented, and both answers are tried. Either way the new
// monitor is set up within a re-probe's time: the frames show it as the desktop does, and the
// status lists it, duplicated; once it is pulled, black again where it was.
TEST_F(MultiAdapterCapture, AMonitorPluggedIntoAnAdapterInUseIsCapturedAndOnePulledIsLetGo) {
    struct ArrivalCase {
        const char* what;
        std::vector<winsim::AdapterConfig> before;
        size_t adapter;             // the adapter that gains a monitor
        winsim::OutputConfig plugged;
        RECT region;                // meets the monitors present and the one plugged in
        std::vector<std::pair<UINT, UINT>> statusBefore, statusAfter;  // {adapter, output} met, in order
    };
    const ArrivalCase cases[] = {
        {"one adapter", winsim::Undocked(), 0, {RECT{1920, 0, 3200, 1024}, 1}, RECT{1800, 900, 2100, 1100},
         {{0, 0}}, {{0, 0}, {0, 1}}},
        {"two adapters, a second monitor on the default one", winsim::TwoAdapters(), 0, {RECT{0, 1080, 1920, 2160}, 1},
         RECT{1800, 1000, 2100, 1200}, {{0, 0}, {1, 0}}, {{0, 0}, {0, 1}, {1, 0}}},
        {"two adapters, a second monitor on adapter 1", winsim::TwoAdapters(), 1, {RECT{3200, 0, 4480, 1024}, 1},
         RECT{3100, 900, 3300, 1100}, {{1, 0}}, {{1, 0}, {1, 1}}},
        {"hybrid laptop: an external monitor beside the panel on the integrated GPU", winsim::HybridLaptop(), 1,
         {RECT{1920, 0, 3840, 1080}, DXGI_MODE_ROTATION_IDENTITY}, RECT{1800, 900, 2100, 1100}, {{1, 0}},
         {{1, 0}, {1, 1}}},
    };
    const std::pair<winsim::MonitorArrival, const char*> answers[] = {
        {winsim::MonitorArrival::KeepsDuplications, "the other duplications go on"},
        {winsim::MonitorArrival::LosesAccess, "every duplication loses its access"},
    };
    auto statusLists = [&](const std::vector<winsim::AdapterConfig>& adapters,
                           const std::vector<std::pair<UINT, UINT>>& want) -> ::testing::AssertionResult {
        DXGICaptureStatus status;
        status.size = sizeof status;
        if (capture->GetStatus(&status) != S_OK) return ::testing::AssertionFailure() << "no status";
        if (status.outputCount != want.size())
            return ::testing::AssertionFailure() << status.outputCount << " outputs listed, not " << want.size();
        for (size_t k = 0; k < want.size(); ++k) {
            const DXGICaptureOutputStatus& got = status.outputs[k];
            const winsim::OutputConfig& output = adapters.at(want[k].first).outputs.at(want[k].second);
            if (got.adapter != want[k].first || got.output != want[k].second || !(got.desktop == output.desktop) ||
                got.backend != DXGICAPTURE_BACKEND_DUPLICATION || got.reason != DXGICAPTURE_REASON_OK)
                return ::testing::AssertionFailure()
                       << "entry " << k << ": output " << got.output << " of adapter " << got.adapter << " at "
                       << got.desktop << ", backend " << got.backend << ", reason " << got.reason << "; wanted output "
                       << want[k].second << " of adapter " << want[k].first << " at " << output.desktop << ", duplicated";
        }
        return ::testing::AssertionSuccess();
    };
    for (const ArrivalCase& c : cases) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(c.what) + "; " + answer.second);
            winsim::Reset();
            stopEvents.clear();
            winsim::SetMonitorArrival(answer.first);
            winsim::SetAdapters(c.before);
            std::vector<winsim::AdapterConfig> after = c.before;
            after[c.adapter].outputs.push_back(c.plugged);
            Begin(c.region);
            ASSERT_TRUE(ShowsDesktopFrom(0, c.region));
            EXPECT_TRUE(statusLists(c.before, c.statusBefore));

            size_t before = FrameCount();
            const size_t failedBefore = host->failures().size();
            winsim::SetAdapters(after);
            ASSERT_TRUE(ShowsDesktopFrom(before, c.region)) << "the monitor plugged in";
            EXPECT_TRUE(statusLists(after, c.statusAfter));
            // Only one device's lost access fails a frame (and rebuilds); a re-listing fails none.
            if (c.before.size() > 1 || answer.first == winsim::MonitorArrival::KeepsDuplications) {
                EXPECT_EQ(host->failures().size(), failedBefore) << "no frame fails for the arrival";
            }

            before = FrameCount();
            winsim::SetAdapters(c.before);
            ASSERT_TRUE(ShowsDesktopFrom(before, c.region)) << "black where the pulled monitor was";
            EXPECT_TRUE(statusLists(c.before, c.statusBefore));
            capture->Stop();
            EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
            EndAndExpectNothingLeft();
        }
    }
}

// ---- Displays that change, in both back ends ----

// One way capture runs while the display changes: duplicated (under either answer of what a
// monitor's arrival does to the other duplications), or through GDI alone (every duplication
// refused), under either answer of what a screen DC kept across the change reads.
struct DisplayChangeWay {
    const char* what;
    bool gdi;
    winsim::MonitorArrival arrival;
    winsim::KeptScreenDc keptDc;
};
void PrintTo(const DisplayChangeWay& way, std::ostream* out) { *out << way.what; }

class DisplaysThatChange : public MultiAdapterCapture, public ::testing::WithParamInterface<DisplayChangeWay> {
protected:
    // The layout as the way wants it: in GDI, every adapter refuses duplication.
    std::vector<winsim::AdapterConfig> AsWanted(std::vector<winsim::AdapterConfig> adapters) const {
        if (GetParam().gdi)
            for (winsim::AdapterConfig& adapter : adapters) adapter.duplicateResult = E_ACCESSDENIED;
        return adapters;
    }
    DXGICaptureStatus Status() {
        DXGICaptureStatus status;
        status.size = DXGICAPTURE_STATUS_SIZE_5;
        EXPECT_EQ(capture->GetStatus(&status), S_OK);
        return status;
    }
    // Waits (real time, at most 10 s) until the status has counted `count` layout changes.
    bool WaitForLayoutChanges(UINT count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Status().layoutChanges < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Status().layoutChanges >= count;
    }
    UINT LastIndex() {
        const std::vector<FakeHost::Frame> frames = host->frames();
        return frames.empty() ? 0 : frames.back().index;
    }
    // Begin with a host whose clock runs 100 frames a second, so that the frames kept stay few.
    void BeginPaced(RECT region) {
        rect = region;
        host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
        const auto began = std::chrono::steady_clock::now();
        host->clock = [began](float* duration) {
            *duration = 10.0f;
            return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - began).count() / 10.0f;
        };
        capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, host.get());
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    }
};

// Monitors plugged in and pulled out on each adapter (one adapter, two, a dock arriving and going,
// a dock's monitor pulled and plugged again) and resolutions changed and changed back. After each
// change the frames are the desktop again: black where an output left or no output is, the output
// that came from its first image; the status counts each change once (layoutChanges, not again at
// later checks), with lastLayoutChangeFrame between the last frame before the change and a frame
// after it was counted. In GDI, where a kept screen DC fails after a change, only new device
// contexts give frames again.
TEST_P(DisplaysThatChange, EveryChangeIsFollowedWithTheDesktopInTheFramesAndCountedOnce) {
    using Layout = std::vector<winsim::AdapterConfig>;
    const auto plusOutput = [](Layout layout, size_t adapter, winsim::OutputConfig output) {
        layout.at(adapter).outputs.push_back(output);
        return layout;
    };
    const auto withOutput = [](Layout layout, size_t adapter, size_t index, winsim::OutputConfig output) {
        layout.at(adapter).outputs.at(index) = output;
        return layout;
    };
    Layout dockedWithoutPortrait = winsim::Docked();
    dockedWithoutPortrait[1].outputs.pop_back();
    struct Case {
        const char* what;
        RECT region;  // meets the monitor that changes and one that stays
        std::vector<Layout> layouts;  // the first at Start, then each in turn
    } cases[] = {
        {"one adapter: a monitor plugged in beside the panel and pulled", RECT{1800, 900, 2100, 1100},
         {winsim::Undocked(), plusOutput(winsim::Undocked(), 0, {RECT{1920, 0, 3200, 1024}, 1}), winsim::Undocked()}},
        {"two adapters: a monitor plugged into the default one and pulled", RECT{1800, 1000, 2100, 1200},
         {winsim::TwoAdapters(), plusOutput(winsim::TwoAdapters(), 0, {RECT{0, 1080, 1920, 2160}, 1}),
          winsim::TwoAdapters()}},
        {"two adapters: a monitor plugged into adapter 1 and pulled", RECT{3100, 900, 3300, 1100},
         {winsim::TwoAdapters(), plusOutput(winsim::TwoAdapters(), 1, {RECT{3200, 0, 4480, 1024}, 1}),
          winsim::TwoAdapters()}},
        {"undocked, docked, undocked", RECT{1800, 900, 2100, 1100},
         {winsim::Undocked(), winsim::Docked(), winsim::Undocked()}},
        {"docked: the dock's portrait monitor pulled and plugged again", RECT{-150, 900, 150, 1100},
         {winsim::Docked(), dockedWithoutPortrait, winsim::Docked()}},
        {"one adapter: the panel's resolution lowered and raised again", RECT{1500, 800, 1800, 1000},
         {winsim::Undocked(), withOutput(winsim::Undocked(), 0, 0, {RECT{0, 0, 1600, 900}, 1}), winsim::Undocked()}},
        {"two adapters: adapter 1's monitor at another resolution and back", RECT{1800, 800, 2100, 1100},
         {winsim::TwoAdapters(), withOutput(winsim::TwoAdapters(), 1, 0, {RECT{1920, 0, 3520, 900}, 1}),
          winsim::TwoAdapters()}},
        // The virtual screen keeps its bounds and the monitors their count: only the lost access
        // of the monitor's duplication, or a listing, tells.
        {"two adapters: adapter 1's monitor less tall, within the virtual screen, and back", RECT{1800, 800, 2100, 1100},
         {winsim::TwoAdapters(), withOutput(winsim::TwoAdapters(), 1, 0, {RECT{1920, 0, 3200, 900}, 1}),
          winsim::TwoAdapters()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::Reset();
        stopEvents.clear();
        winsim::SetMonitorArrival(GetParam().arrival);
        winsim::SetKeptScreenDc(GetParam().keptDc);
        winsim::SetAdapters(AsWanted(c.layouts[0]));
        BeginPaced(c.region);
        ASSERT_TRUE(ShowsDesktopFrom(0, c.region));
        EXPECT_EQ(Probe(*capture).GdiMode(), GetParam().gdi);
        DXGICaptureStatus status = Status();
        EXPECT_EQ(status.layoutChanges, 0u) << "none yet";
        EXPECT_EQ(status.lastLayoutChangeFrame, kNoFrameIndex);

        for (size_t k = 1; k < c.layouts.size(); ++k) {
            SCOPED_TRACE("change " + std::to_string(k));
            const size_t before = FrameCount();
            const UINT indexBefore = LastIndex();
            winsim::SetAdapters(AsWanted(c.layouts[k]));
            ASSERT_TRUE(ShowsDesktopFrom(before, c.region)) << "the desktop after the change";
            ASSERT_TRUE(WaitForLayoutChanges(static_cast<UINT>(k)));
            // Past the frames in flight when it was counted: one captured after it.
            const size_t counted = FrameCount();
            ASSERT_TRUE(host->WaitForFrames(counted + kFrameBuffers + 1));
            status = Status();
            EXPECT_EQ(status.layoutChanges, k) << "once";
            EXPECT_GE(status.lastLayoutChangeFrame, indexBefore);
            EXPECT_LE(status.lastLayoutChangeFrame, LastIndex());
        }
        // More than a display check's period later: no change counted twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReprobeMs + 200));
        ASSERT_TRUE(ShowsDesktopFrom(FrameCount(), c.region));
        EXPECT_EQ(Status().layoutChanges, c.layouts.size() - 1);
        EXPECT_EQ(Probe(*capture).GdiMode(), GetParam().gdi);
        capture->Stop();
        EXPECT_EQ(Duplicated().foreign, std::vector<std::string>());
        EndAndExpectNothingLeft();
    }
}

// A change made while capture is stopped is followed at the next Start (or at the first check
// after it), and counted once; Init counts from nothing again.
TEST_P(DisplaysThatChange, AChangeWhileStoppedIsCountedOnceAfterStartAndInitCountsAfresh) {
    winsim::SetKeptScreenDc(GetParam().keptDc);
    winsim::SetMonitorArrival(GetParam().arrival);
    winsim::SetAdapters(AsWanted(winsim::TwoAdapters()));
    const RECT region{3100, 900, 3300, 1100};
    BeginPaced(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    capture->Stop();
    const UINT indexBefore = LastIndex();
    std::vector<winsim::AdapterConfig> plugged = winsim::TwoAdapters();
    plugged[1].outputs.push_back({RECT{3200, 0, 4480, 1024}, 1});
    winsim::SetAdapters(AsWanted(plugged));
    const size_t before = FrameCount();
    capture->Start();
    stopEvents.push_back(capture->GetStopEvent());
    ASSERT_TRUE(ShowsDesktopFrom(before, region)) << "the monitor plugged in while stopped";
    ASSERT_TRUE(WaitForLayoutChanges(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(kReprobeMs + 200));
    DXGICaptureStatus status = Status();
    EXPECT_EQ(status.layoutChanges, 1u) << "once";
    EXPECT_GE(status.lastLayoutChangeFrame, indexBefore);
    EXPECT_LE(status.lastLayoutChangeFrame, LastIndex());
    EXPECT_EQ(Probe(*capture).GdiMode(), GetParam().gdi);

    capture->Uninit();
    capture->Init(&rect, host.get());
    status = Status();
    EXPECT_EQ(status.layoutChanges, 0u) << "since Init";
    EXPECT_EQ(status.lastLayoutChangeFrame, kNoFrameIndex);
}

const DisplayChangeWay kDisplayChangeWays[] = {
    {"duplicated, the other duplications going on", false, winsim::MonitorArrival::KeepsDuplications,
     winsim::KeptScreenDc::FailsAfterAChange},
    {"duplicated, every duplication losing its access", false, winsim::MonitorArrival::LosesAccess,
     winsim::KeptScreenDc::FailsAfterAChange},
    {"GDI, a kept screen DC following the display", true, winsim::MonitorArrival::KeepsDuplications,
     winsim::KeptScreenDc::FollowsTheDisplay},
    {"GDI, a kept screen DC failing after a change", true, winsim::MonitorArrival::KeepsDuplications,
     winsim::KeptScreenDc::FailsAfterAChange},
};
std::string DisplayChangeWayName(const ::testing::TestParamInfo<DisplayChangeWay>& info) {
    static const char* const names[] = {"DuplicatedKeeping", "DuplicatedLosingAccess", "GdiDcFollows", "GdiDcFails"};
    return names[info.index];
}
INSTANTIATE_TEST_SUITE_P(BothBackEnds, DisplaysThatChange, ::testing::ValuesIn(kDisplayChangeWays), DisplayChangeWayName);

// Where a factory kept across a monitor's arrival goes on listing the outputs as they were (see
// winsim::SetStaleFactoryOutputs), the monitor plugged in is still captured after a Stop and a
// Start, whose set-up lists the adapters through the capture object's factory: a factory made
// before the display changed is made anew, as after adapters came or went.
TEST_F(MultiAdapterCapture, AMonitorPluggedInIsStillCapturedAfterARestartWhereAKeptFactoryListsNoNewOutputs) {
    winsim::SetStaleFactoryOutputs(true);
    winsim::SetAdapters(winsim::TwoAdapters());
    const RECT region{3100, 900, 3300, 1100};
    Begin(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    std::vector<winsim::AdapterConfig> plugged = winsim::TwoAdapters();
    plugged[1].outputs.push_back({RECT{3200, 0, 4480, 1024}, DXGI_MODE_ROTATION_IDENTITY});
    size_t before = FrameCount();
    winsim::SetAdapters(plugged);
    ASSERT_TRUE(ShowsDesktopFrom(before, region)) << "the monitor plugged in";
    capture->Stop();
    before = FrameCount();
    capture->Start();
    stopEvents.push_back(capture->GetStopEvent());
    ASSERT_TRUE(ShowsDesktopFrom(before, region)) << "after Start";
    capture->Stop();
    EXPECT_EQ(host->failures().size(), 0u);
}

TEST_F(MultiAdapterCapture, WithOneAdapterTheDefaultDeviceDuplicatesAndNoOtherIsMade) {
    const RECT region{100, 100, 300, 200};
    winsim::ClearCallLog();
    Begin(region);
    ASSERT_TRUE(ShowsDesktopFrom(0, region));
    capture->Stop();
    EXPECT_EQ(Probe(*capture).AdapterDeviceCount(), 0u);
    std::vector<long long> adapterArgs;
    for (const winsim::LoggedCall& call : winsim::CallLog("D3D11CreateDevice")) adapterArgs.push_back(call.args[0]);
    EXPECT_EQ(adapterArgs, std::vector<long long>{0}) << "one device, made without an adapter, as ever";
    // Asked whether a second adapter exists (index 1), and Init's listing of the monitors (the
    // adapter, then the end of the list): nothing more.
    std::vector<long long> indices;
    for (const winsim::LoggedCall& call : winsim::CallLog("EnumAdapters1")) indices.push_back(call.args[0]);
    EXPECT_EQ(indices, (std::vector<long long>{1, 0, 1})) << "only asked whether a second adapter exists";
    EXPECT_EQ(winsim::CallCount("GetDesc1"), 1u) << "the monitors listed once";
}

// From GDI a re-probe asks for duplication every half second. The adapters are listed again only
// once they changed: making a factory is costly (about 200 ms on Wine), and the one made at Init
// stays current while the same adapters are present.
TEST_F(MultiAdapterCapture, ReprobesMakeANewFactoryOnlyOnceTheAdaptersChanged) {
    winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);  // GDI, re-probing
    const RECT region{100, 100, 300, 200};
    winsim::ClearCallLog();
    Begin(region);
    auto reprobes = [&] {
        DXGICaptureStatus status;
        status.size = DXGICAPTURE_STATUS_COUNTERS_SIZE;
        return capture->GetStatus(&status) == S_OK ? status.reprobes : 0u;
    };
    auto waitForReprobes = [&](UINT count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reprobes() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return reprobes() >= count;
    };
    ASSERT_TRUE(waitForReprobes(3));
    EXPECT_EQ(winsim::CallCount("CreateDXGIFactory1"), 1u) << "only Init's";

    winsim::PlugAdapter(winsim::DockAdapter());
    const UINT after = reprobes();
    ASSERT_TRUE(waitForReprobes(after + 3));
    EXPECT_EQ(winsim::CallCount("CreateDXGIFactory1"), 2u) << "one more once the dock came";
    capture->Stop();
    EXPECT_EQ(host->failures().size(), 0u);
}

// The factory is made at Init, so that Start, which the host calls with its clock running, makes
// none (on Wine each took about 200 ms: a recording began with frame 0 and went on at frame 6);
// it is kept across Stop and Start while the same adapters are present, made again at a Start
// after adapters came or went, or after it could not be made, and gone at Uninit.
TEST_F(MultiAdapterCapture, TheFactoryIsMadeAtInitAndStartMakesOneOnlyForChangedAdapters) {
    const RECT region{100, 100, 300, 200};
    host = std::make_unique<FakeHost>(region, FrameBytes(region));
    capture = std::make_unique<DXGICapture>();
    auto factoriesMadeBy = [](const std::function<void()>& step) {
        winsim::ClearCallLog();
        step();
        return winsim::CallCount("CreateDXGIFactory1");
    };
    auto start = [&] {
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    };
    auto showsDesktop = [&] {
        const size_t before = FrameCount();
        return ShowsDesktopFrom(before, region);
    };
    struct Step {
        const char* what;
        std::function<void()> step;
        size_t factories;
    } steps[] = {
        {"Init", [&] { capture->Init(&region, host.get()); }, 1},
        {"Start", start, 0},
        {"Stop, then Start with the same adapters", [&] { capture->Stop(); start(); }, 0},
        {"Stop, a dock plugged in, Start", [&] { capture->Stop(); winsim::PlugAdapter(winsim::DockAdapter()); start(); }, 1},
        {"Uninit, then Init with the factory refused",
         [&] {
             capture->Uninit();
             winsim::FailCall("CreateDXGIFactory1", E_OUTOFMEMORY, 1, false);
             capture->Init(&region, host.get());
         },
         1},
        {"Start after the refused one", start, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(factoriesMadeBy(s.step), s.factories);
        if (Probe(*capture).Running()) {
            EXPECT_TRUE(showsDesktop());
        }
    }
    capture->Uninit();
    for (const winsim::LiveObject& object : winsim::LiveObjects())
        EXPECT_EQ(object.what.find("IDXGIFactory1"), std::string::npos) << "alive after Uninit: " << object.what;
    EXPECT_EQ(host->failures().size(), 0u);
}

}  // namespace
