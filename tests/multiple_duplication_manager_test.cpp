// SPDX-License-Identifier: MIT
// The multi-output compositor: which outputs it sets up and when it reports duplication as
// unsupported, following a moved rectangle, the passes of GetFrame within its time limit, and the
// black area where no output is.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/D3DDevice.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "dxgi/MultipleDuplicationManagerProbe.h"
#include "frame/EngineConstants.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using dxgitest::Args;
using dxgitest::ExpectedPart;
using dxgitest::kMarker;
using dxgitest::MarkedFrame;
using dxgitest::SameFrame;

// Three outputs in a row with gaps between them.
const std::vector<winsim::OutputConfig> kRowWithGaps = {
    {{0, 0, 100, 80}, 1}, {{120, 0, 200, 80}, 1}, {{220, 0, 300, 80}, 1}};

class Compositor : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        RaiseTimerPeriod();  // as the capturing engine does: 2 ms polls last 2 ms
        winsim::FreezeClock(1000);
        d3d = std::make_unique<dxgitest::TestDevice>();
    }
    void TearDown() override {
        multi.reset();
        EXPECT_EQ(winsim::RefCount(d3d->device), 1u) << "the device is borrowed";
        EXPECT_EQ(winsim::RefCount(d3d->context), 1u) << "the context is borrowed";
        d3d.reset();
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        WinsimTest::TearDown();
    }

    bool Init(RECT rect, bool* unsupported = nullptr) {
        multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry(rect));
        bool flag = true;
        const bool result = multi->InitDupl(d3d->device, d3d->context, flag, rect);
        if (unsupported) *unsupported = flag;
        return result;
    }

    // The outputs whose duplication writes its part.
    std::vector<UINT> Occupied() const {
        std::vector<UINT> slots;
        for (UINT i = 0; i < multi->OutputCount(); ++i)
            if (multi->Output(i).Serves()) slots.push_back(i);
        return slots;
    }
    // The outputs that hold a duplication, those the rectangle left included.
    std::vector<UINT> Kept() const {
        std::vector<UINT> slots;
        for (UINT i = 0; i < multi->OutputCount(); ++i)
            if (multi->Output(i).HasDuplication()) slots.push_back(i);
        return slots;
    }

    // The output indices of the logged AcquireNextFrame calls, in order.
    static std::vector<long long> Acquisitions() {
        std::vector<long long> outputs;
        for (const auto& args : Args("AcquireNextFrame")) outputs.push_back(args[0]);
        return outputs;
    }

    std::vector<RECT> Uncovered() const {
        std::vector<RECT> rects;
        const RGNDATA* uncovered = Probe(*multi).UncoveredRects();
        if (!uncovered) return rects;
        rects.resize(uncovered->rdh.nCount);
        if (!rects.empty())
            std::memcpy(rects.data(), reinterpret_cast<const BYTE*>(uncovered) + sizeof(RGNDATAHEADER),
                        rects.size() * sizeof(RECT));
        return rects;
    }

    std::unique_ptr<dxgitest::TestDevice> d3d;
    std::unique_ptr<MultipleDuplicationManager> multi;
};

TEST_F(Compositor, SetsUpTheOutputsTheRectangleMeetsUnlessOneIsUnsupported) {
    const RECT across{50, 10, 250, 60};
    const std::vector<long long> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* name;
        std::function<void()> arm;
        RECT rect;
        bool result, unsupported;
        std::vector<UINT> occupied;
        std::vector<long long> enumerated;
    } cases[] = {
        {"all three", [] {}, across, true, false, {0, 1, 2}, all},
        {"output 1 unsupported", [] { winsim::SetDuplicateOutputResult(1, DXGI_ERROR_UNSUPPORTED); }, across, false, true,
         {}, {0, 1}},
        {"output 0 unsupported", [] { winsim::SetDuplicateOutputResult(0, DXGI_ERROR_UNSUPPORTED); }, across, false, true,
         {}, {0}},
        {"output 1 on a secure desktop", [] { winsim::SetDuplicateOutputResult(1, E_ACCESSDENIED); }, across, true, false,
         {0, 2}, all},
        {"every output refusing",
         [] {
             for (UINT i = 0; i < 3; ++i) winsim::SetDuplicateOutputResult(i, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
         },
         across, false, false, {}, all},
        {"only output 2", [] {}, {230, 0, 260, 30}, true, false, {2}, all},
        {"in a gap", [] {}, {100, 0, 120, 80}, false, false, {}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetOutputs(kRowWithGaps);
        for (UINT i = 0; i < 3; ++i) winsim::SetDuplicateOutputResult(i, S_OK);
        c.arm();
        winsim::ClearCallLog();
        bool unsupported = !c.unsupported;
        EXPECT_EQ(Init(c.rect, &unsupported), c.result);
        EXPECT_EQ(unsupported, c.unsupported);
        EXPECT_EQ(Occupied(), c.occupied);
        std::vector<long long> enumerated;
        for (const auto& args : Args("EnumOutputs")) enumerated.push_back(args[0]);
        EXPECT_EQ(enumerated, c.enumerated);
        EXPECT_EQ(winsim::RefCount(d3d->device), 1u + c.occupied.size()) << "one reference per occupied slot";
        EXPECT_EQ(Probe(*multi).UncoveredRects() != nullptr, c.result) << "region data only after success";
        multi.reset();
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << winsim::LiveReport();
    }
}

// Output 0's set-up failing once. Before the output is described nothing says where it is, so
// while it is asked again the bounds of the area no other output covers come through GDI; a
// described output that IntersectRect wrongly says is not met is missing with its own part; an
// index the adapter says it does not have is no output at all.
TEST_F(Compositor, AnOutputWhoseSetUpFailsIsLeftToGdiWhereverItMayBe) {
    const RECT across{50, 10, 250, 60};
    struct Case {
        const char* call;
        long result;
        bool undescribed, missing;
        std::vector<RECT> gdiParts;
    } cases[] = {
        {"QueryInterface:IDXGIDevice", E_NOINTERFACE, true, false, {{50, 10, 220, 60}}},
        {"GetParent", E_FAIL, true, false, {{50, 10, 220, 60}}},
        {"EnumOutputs", E_FAIL, true, false, {{50, 10, 220, 60}}},
        {"GetDesc", E_FAIL, true, false, {{50, 10, 220, 60}}},
        {"IntersectRect", 0, false, true, {{50, 10, 100, 60}}},
        {"EnumOutputs", DXGI_ERROR_NOT_FOUND, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " answering " + Hr(c.result));
        winsim::SetOutputs(kRowWithGaps);
        winsim::FailCall(c.call, c.result, 1);
        ASSERT_TRUE(Init(across));
        EXPECT_EQ(Occupied(), (std::vector<UINT>{1, 2}));
        EXPECT_EQ(multi->Output(0).Undescribed(), c.undescribed);
        EXPECT_EQ(multi->Output(0).State() == OutputState::Missing, c.missing);
        EXPECT_EQ(multi->HasMissing(), c.undescribed || c.missing) << "asked again on the re-probe schedule";

        BYTE frame[200 * 50 * 3];
        const CompositorFrame& got = multi->GetFrame(frame, 0);
        EXPECT_HR(got.hr, S_OK);
        // The duplicated outputs have their first images, so only what the failure left is GDI's.
        const std::vector<RECT> parts = got.gdiParts;
        const UINT count = static_cast<UINT>(parts.size());
        ASSERT_EQ(count, c.gdiParts.size());
        for (UINT k = 0; k < count; ++k)
            EXPECT_TRUE(std::memcmp(&parts[k], &c.gdiParts[k], sizeof(RECT)) == 0)
                << "part " << k << ": " << parts[k].left << "," << parts[k].top << "-" << parts[k].right << ","
                << parts[k].bottom;

        multi->RetryMissing();
        const std::vector<UINT> afterRetry =
            c.undescribed || c.missing ? std::vector<UINT>{0, 1, 2} : std::vector<UINT>{1, 2};
        EXPECT_EQ(Occupied(), afterRetry);
        EXPECT_FALSE(multi->Output(0).Undescribed());
        EXPECT_FALSE(multi->HasMissing());
        multi.reset();
    }
}

TEST_F(Compositor, WithoutADeviceNothingIsTriedAndTheFlagIsCleared) {
    multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry(RECT{0, 0, 10, 10}));
    bool unsupported = true;
    EXPECT_FALSE(multi->InitDupl(nullptr, d3d->context, unsupported, RECT{0, 0, 10, 10}));
    EXPECT_FALSE(unsupported);
    unsupported = true;
    EXPECT_FALSE(multi->InitDupl(d3d->device, nullptr, unsupported, RECT{0, 0, 10, 10}));
    EXPECT_FALSE(unsupported);
    EXPECT_EQ(Probe(*multi).Device(), nullptr);
    EXPECT_EQ(winsim::CallCount("EnumOutputs"), 0u);
}

TEST_F(Compositor, FollowsTheRectangleOntoOutputsAndOffThem) {
    // Two outputs of different heights side by side.
    winsim::SetOutputs({{{0, 0, 100, 80}, 1}, {{100, 0, 200, 60}, 1}});
    ASSERT_TRUE(Init(RECT{10, 10, 60, 50}));
    EXPECT_EQ(Occupied(), (std::vector<UINT>{0}));
    EXPECT_TRUE(Uncovered().empty()) << "wholly inside output 0";

    // An output the rectangle leaves keeps its duplication (no new one when it comes back) until
    // it has not been met again for a re-probe's time.
    // The indices past the adapter's two outputs answered DXGI_ERROR_NOT_FOUND at the set-up: no
    // move asks for them again.
    struct Step {
        RECT rect;
        std::vector<UINT> occupied;
        std::vector<UINT> kept;
        std::vector<RECT> uncovered;  // frame coordinates
        std::vector<long long> enumerated;  // the output indices asked for
    } steps[] = {
        {{120, 5, 170, 45}, {1}, {0, 1}, {}, {1}},                     // moved onto output 1 only
        {{80, 30, 130, 70}, {0, 1}, {0, 1}, {{20, 30, 50, 40}}, {}},  // across both: below the shorter one is black
        {{-30, 70, 20, 110}, {0}, {0, 1}, {{0, 0, 30, 10}, {0, 10, 50, 40}}, {}},  // beside and below output 0
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "UpdateRect " << s.rect);
        winsim::ClearCallLog();
        EXPECT_TRUE(multi->UpdateRect(s.rect));
        EXPECT_EQ(Occupied(), s.occupied);
        EXPECT_EQ(Kept(), s.kept);
        EXPECT_EQ(Uncovered(), s.uncovered);
        EXPECT_EQ(winsim::CallCount("CreateRectRgnIndirect") == 0, s.uncovered.empty())
            << "a rectangle that one output covers needs no region to say nothing is uncovered";
        std::vector<long long> enumerated;
        for (const auto& args : Args("EnumOutputs")) enumerated.push_back(args[0]);
        EXPECT_EQ(enumerated, s.enumerated);
        EXPECT_EQ(winsim::RefCount(d3d->device), 1u + s.kept.size()) << "each duplication holds the device";
        std::vector<BYTE> frame = MarkedFrame(s.rect);
        ASSERT_HR(multi->GetFrame(frame.data(), 50).hr, S_OK);
        EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(s.rect, kMarker), s.rect));
        EXPECT_EQ(winsim::CallCount("DuplicateOutput"), s.rect.left == 120 ? 1u : 0u)
            << "only an output reached for the first time is duplicated";
    }
    winsim::AdvanceClock(kReprobeMs);
    std::vector<BYTE> frame = MarkedFrame(steps[2].rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 50).hr, S_OK);
    EXPECT_EQ(Kept(), (std::vector<UINT>{0})) << "output 1, left a re-probe's time ago, is let go of";
    EXPECT_EQ(winsim::RefCount(d3d->device), 2u);
}

// Several adapters: a lost access lists the adapters again, and an output the rectangle had left
// is the same output listed again: it keeps its duplication, and is let go of a re-probe's time
// after the rectangle left it, not sooner.
TEST_F(Compositor, AnOutputLeftIsKeptItsTimeThroughAListingAfresh) {
    winsim::SetAdapters(winsim::TwoAdapters());
    D3DDevice defaultDevice;
    ASSERT_TRUE(defaultDevice.Create());
    AdapterDevices devices(&defaultDevice);
    ComPtr<IDXGIFactory1> factory;
    ASSERT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put())), S_OK);
    const RECT across{1800, 100, 2000, 200};  // over both monitors
    multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry(across));
    bool unsupported = true;
    ASSERT_TRUE(multi->InitDupl(&devices, factory.Get(), unsupported, across));
    std::vector<BYTE> frame = MarkedFrame(across);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    const RECT onFirst{100, 100, 300, 200};
    ASSERT_TRUE(multi->UpdateRect(onFirst));
    ASSERT_EQ(multi->OutputCount(), 2u);
    EXPECT_TRUE(multi->Output(1).Left()) << "left at 1000 ms";

    const DWORD keep = kReprobeMs;
    winsim::AdvanceClock(keep / 2);
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, 1);  // output 0's
    frame = MarkedFrame(onFirst);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK) << "the lost access is met by listing the adapters again";
    EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(onFirst, kMarker), onFirst));
    ASSERT_TRUE(multi->Output(1).Left()) << "listed again, unchanged: its duplication stays";
    winsim::AdvanceClock(keep / 2 - 1);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    EXPECT_TRUE(multi->Output(1).Left()) << "left a re-probe's time less 1 ms ago: still kept";
    winsim::AdvanceClock(1);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    EXPECT_FALSE(multi->Output(1).HasDuplication()) << "left a re-probe's time ago: let go of";
    multi.reset();
}

// Several adapters: the adapter of the one output the rectangle meets goes. Its duplication's lost
// access lists the adapters again, which leaves no output to duplicate: the frame fails with that
// lost access, from that output, which is no longer in the list.
TEST_F(Compositor, AnAdapterGoneWithTheOnlyOutputMetFailsTheFrame) {
    const std::vector<winsim::AdapterConfig> two = winsim::TwoAdapters();
    winsim::SetAdapters(two);
    D3DDevice defaultDevice;
    ASSERT_TRUE(defaultDevice.Create());
    AdapterDevices devices(&defaultDevice);
    ComPtr<IDXGIFactory1> factory;
    ASSERT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put())), S_OK);
    const RECT onSecond{2000, 100, 2200, 200};
    multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry(onSecond));
    bool unsupported = true;
    ASSERT_TRUE(multi->InitDupl(&devices, factory.Get(), unsupported, onSecond));
    std::vector<BYTE> frame = MarkedFrame(onSecond);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    ASSERT_EQ(multi->OutputCount(), 2u);

    winsim::SetAdapters({two[0]});
    const CompositorFrame& got = multi->GetFrame(frame.data(), 0);
    EXPECT_HR(got.hr, DXGI_ERROR_ACCESS_LOST);
    EXPECT_TRUE(got.outputFailed);
    EXPECT_EQ(got.failedOutput, 0u) << "output 0 of the adapter that went";
    ASSERT_EQ(multi->OutputCount(), 1u) << "the adapters as they are now";
    EXPECT_FALSE(multi->HasOutput());
    EXPECT_NE(multi->Output(0).Record().Result(), DXGI_ERROR_ACCESS_LOST) << "another output's record";
    multi.reset();
}

TEST_F(Compositor, ATimeLimitOfZeroMakesOneFinalPass) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{50, 10, 250, 60};
    ASSERT_TRUE(Init(rect));
    winsim::ClearCallLog();
    std::vector<BYTE> frame = MarkedFrame(rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    EXPECT_EQ(winsim::CallCount("Sleep"), 0u);
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>{{0, 0}, {1, 0}, {2, 0}}))
        << "each output once, without waiting for its first image";
    EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect));

    winsim::ClearCallLog();
    frame = MarkedFrame(rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 0).hr, S_OK);
    EXPECT_EQ(winsim::CallCount("Sleep"), 0u);
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect)) << "every output's previous image";
}

TEST_F(Compositor, OutputsThatAllDeliverInTheFirstPassNeedNoSleep) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{50, 10, 250, 60};
    ASSERT_TRUE(Init(rect));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first images" : "a repainted desktop");
        if (round == 1) winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x * 3 + y * 1000); });
        winsim::ClearCallLog();
        std::vector<BYTE> frame = MarkedFrame(rect);
        ASSERT_HR(multi->GetFrame(frame.data(), 100).hr, S_OK);
        EXPECT_EQ(winsim::CallCount("Sleep"), 0u);
        EXPECT_EQ(Acquisitions(), (std::vector<long long>{0, 1, 2}));
        EXPECT_EQ(winsim::ClockNow(), 1000u);
        EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect));
    }
}

TEST_F(Compositor, PassesEvery2MsUntilTheLimitAndAsksNoOutputTwice) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{50, 10, 250, 60};
    ASSERT_TRUE(Init(rect));
    std::vector<BYTE> frame = MarkedFrame(rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 100).hr, S_OK);
    winsim::QueueImage(1, true, 5);  // output 1 delivers in the pass at 6 ms
    winsim::ClearCallLog();
    frame = MarkedFrame(rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 10).hr, S_OK);
    EXPECT_EQ(Args("Sleep"), (std::vector<std::vector<long long>>(5, {2}))) << "passes at 0, 2, 4, 6 and 8 ms";
    EXPECT_EQ(Acquisitions(), (std::vector<long long>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 0, 2}))
        << "then the final pass, without output 1";
    EXPECT_EQ(winsim::CallCount("CopySubresourceRegion"), 2u)
        << "only output 1 had a new image: into its kept image, then its part into staging";
    EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect));
}

TEST_F(Compositor, AnOutputsErrorEndsTheCallAtOnce) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{50, 10, 250, 60};
    ASSERT_TRUE(Init(rect));
    std::vector<BYTE> frame = MarkedFrame(rect);
    ASSERT_HR(multi->GetFrame(frame.data(), 100).hr, S_OK);
    winsim::ClearCallLog();
    // Not a lost access, which the output would hold through (see duplication_hold_test).
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL, 8);  // output 1 in the third pass
    frame = MarkedFrame(rect);
    const CompositorFrame& got = multi->GetFrame(frame.data(), 100);
    const HRESULT hr = got.hr;
    EXPECT_EQ(hr, DXGI_ERROR_INVALID_CALL) << "Got hr " << Hr(hr);
    EXPECT_EQ(Acquisitions(), (std::vector<long long>{0, 1, 2, 0, 1, 2, 0, 1})) << "output 2 not called in that pass";
    EXPECT_EQ(winsim::CallCount("Sleep"), 2u);
    EXPECT_TRUE(SameFrame(frame, MarkedFrame(rect), rect)) << "nothing written, the gaps not painted";
    EXPECT_EQ(Occupied(), (std::vector<UINT>{0, 1, 2})) << "GetFrame never empties a slot";
}

TEST_F(Compositor, WithNoOutputLeftTheFrameIsBlack) {
    winsim::SetOutputs(kRowWithGaps);
    ASSERT_TRUE(Init(RECT{10, 10, 60, 50}));
    const RECT off{400, -20, 450, 20};
    EXPECT_TRUE(multi->UpdateRect(off));
    EXPECT_TRUE(Occupied().empty());
    EXPECT_EQ(Uncovered(), (std::vector<RECT>{{0, 0, 50, 40}}));
    winsim::ClearCallLog();
    std::vector<BYTE> frame = MarkedFrame(off);
    ASSERT_HR(multi->GetFrame(frame.data(), 100).hr, S_OK);
    EXPECT_EQ(winsim::CallCount("Sleep"), 0u);
    EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(off, kMarker), off)) << "black, the row padding untouched";

    const RECT back{230, 10, 280, 50};
    EXPECT_TRUE(multi->UpdateRect(back));
    EXPECT_EQ(Occupied(), (std::vector<UINT>{2})) << "found again";
    EXPECT_EQ(Kept(), (std::vector<UINT>{0, 2})) << "output 0, left just now, kept";
}

TEST_F(Compositor, AnyRectangleKeepsTheFrameSizeOfTheSetUp) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{30, 10, 130, 60};  // 100 x 50 across outputs 0 and 1
    ASSERT_TRUE(Init(rect));
    struct Case {
        RECT given;
        RECT aimedAt;
    } cases[] = {
        {{-40, 20, 500, 500}, {-40, 20, 60, 70}},     // larger, reaching left of every output
        {{150, 40, 151, 41}, {150, 40, 250, 90}},     // smaller, reaching below them
        {{260, 60, 0, 0}, {260, 60, 360, 110}},       // inverted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UpdateRect " << c.given);
        EXPECT_TRUE(multi->UpdateRect(c.given));
        EXPECT_EQ(multi->Frame().Stride(), 300);
        std::vector<BYTE> frame = MarkedFrame(rect);  // exactly the set-up size
        ASSERT_HR(multi->GetFrame(frame.data(), 20).hr, S_OK);
        EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(c.aimedAt, kMarker), c.aimedAt));
    }
}

// Any region call that fails leaves no region data (an output left in the region would be painted
// black over its image): the whole frame is painted black and every part written over it, so the
// gaps are black all the same.
TEST_F(Compositor, WithoutRegionDataTheGapsAreStillBlack) {
    winsim::SetOutputs(kRowWithGaps);
    const RECT rect{50, 10, 250, 60};  // frame columns: output 0 to 50, gap to 70, output 1 to 150, gap to 170, output 2
    const RECT outputs[] = {{0, 0, 50, 50}, {70, 0, 150, 50}, {170, 0, 200, 50}};
    const std::vector<RECT> gaps = {{50, 0, 70, 50}, {150, 0, 170, 50}};
    struct Case {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"the rectangle's region", [] { winsim::FailCall("CreateRectRgnIndirect", 0, 1); }},
        {"the size query", [] { winsim::FailCall("GetRegionData", 0, 1); }},
        {"filling the block", [] { winsim::FailCall("GetRegionData", 0, 2); }},
        {"output 1's region", [] { winsim::FailCall("CreateRectRgnIndirect", 0, 3); }},
        {"taking output 1 out", [] { winsim::FailCall("CombineRgn", 0, 2); }},
        {"moving into frame coordinates", [] { winsim::FailCall("OffsetRgn", 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm();
        ASSERT_TRUE(Init(rect));
        winsim::ClearFaults();
        EXPECT_EQ(Probe(*multi).UncoveredRects(), nullptr);
        std::vector<BYTE> frame = MarkedFrame(rect);
        ASSERT_HR(multi->GetFrame(frame.data(), 20).hr, S_OK);

        std::vector<BYTE> expected = MarkedFrame(rect);
        for (const RECT& part : outputs) {
            const std::vector<BYTE> written = ExpectedPart(rect, part);
            for (size_t i = 0; i < expected.size(); ++i)
                if (written[i] != kMarker) expected[i] = written[i];
        }
        for (const RECT& b : gaps)
            for (LONG y = b.top; y < b.bottom; ++y) std::memset(&expected[y * 600 + b.left * 3], 0, (b.right - b.left) * 3);
        EXPECT_TRUE(SameFrame(frame, expected, rect));
    }
}

// A frame at the far end of the coordinate range: an output that ends there, and past the end the
// frame shows no output at all. That part is black in every frame, as where no output is.
TEST_F(Compositor, PastTheEndOfTheCoordinateRangeTheFrameIsBlack) {
    const LONG kMax = 0x7FFFFFFF;
    winsim::SetOutputs({{{kMax - 100, 0, kMax, 60}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) {
        return 0xFF010101u | (static_cast<DWORD>(x) * 7u + static_cast<DWORD>(y) * 13u) << 8;
    });
    multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry::OfSize(100, 30));
    bool unsupported = true;
    // Only the position counts: right and bottom would not fit.
    ASSERT_TRUE(multi->InitDupl(d3d->device, d3d->context, unsupported, RECT{kMax - 50, 10, kMax - 50, 10}));
    const RECT shown{kMax - 50, 10, kMax, 40};  // the frame's first 50 columns
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        std::vector<BYTE> frame(300 * 30, kMarker);
        ASSERT_HR(multi->GetFrame(frame.data(), 20).hr, S_OK);
        const std::vector<BYTE> desktop = winsim::ExpectedFrame(shown);  // 150 bytes a row, padded to 152
        for (int y = 0; y < 30; ++y) {
            ASSERT_TRUE(std::equal(frame.begin() + y * 300, frame.begin() + y * 300 + 150, desktop.begin() + y * 152))
                << "row " << y << ": the output's part";
            ASSERT_EQ(std::vector<BYTE>(frame.begin() + y * 300 + 150, frame.begin() + y * 300 + 300),
                      std::vector<BYTE>(150, 0))
                << "row " << y << ": black past the end";
        }
    }
}

// At the near end of the range: an output that begins a little right of and below the frame's
// corner. Its changes come into the frame at their place, through the engine's image.
TEST_F(Compositor, AtTheStartOfTheCoordinateRangeChangesComeInAtTheirPlace) {
    const LONG kMin = -0x7FFFFFFF - 1;
    const RECT output{kMin + 10, kMin + 5, kMin + 110, kMin + 65};
    winsim::SetOutputs({{output, 1}});
    auto paint = [](DWORD seed) {
        return [seed](LONG x, LONG y) { return 0xFF010101u | (static_cast<DWORD>(x) * 7u + static_cast<DWORD>(y) * 13u + seed) << 8; };
    };
    winsim::PaintDesktop(paint(0));
    multi = std::make_unique<MultipleDuplicationManager>(FrameGeometry::OfSize(100, 50));
    bool unsupported = true;
    const RECT region{kMin, kMin, kMin + 100, kMin + 50};
    ASSERT_TRUE(multi->InitDupl(d3d->device, d3d->context, unsupported, region));
    std::vector<BYTE> image = MarkedFrame(region);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        if (n > 0) {
            ASSERT_TRUE(winsim::PaintDesktopRect(RECT{kMin + 20, kMin + 15, kMin + 30 + n, kMin + 25}, paint(n)));
        }
        std::vector<BYTE> frame = MarkedFrame(region);
        ASSERT_HR(multi->GetFrame(frame.data(), 20, image.data()).hr, S_OK);
        EXPECT_TRUE(SameFrame(frame, winsim::ExpectedFrame(region, kMarker), region));
    }
}

}  // namespace
