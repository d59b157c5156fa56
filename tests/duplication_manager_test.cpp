// SPDX-License-Identifier: MIT
// The output duplicator: set-up geometry for upright and rotated outputs (intersection, offsets,
// stride, staging texture, source box), the frame it writes, the first-frame wait, frames that
// do not come, re-aiming, destruction, and every failure path.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/DuplicationManagerProbe.h"

#include <functional>
#include <limits>
#include <memory>

namespace {

using dxgitest::Args;
using dxgitest::ExpectedPart;
using dxgitest::MarkedFrame;
using dxgitest::SameFrame;

const RECT kPrimary{0, 0, 1920, 1080};

class Duplicator : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        winsim::FreezeClock(1000);
        d3d = std::make_unique<dxgitest::TestDevice>();
    }
    void TearDown() override {
        dupl.reset();
        d3d.reset();
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        WinsimTest::TearDown();
    }

    HRESULT Init(UINT index, RECT capture) {
        dupl = std::make_unique<DuplicationManager>(FrameGeometry(capture));
        return dupl->InitDupl(d3d->device, d3d->context, index, capture);
    }

    // The frame area that the duplicator writes: its intersection in frame coordinates.
    RECT Part(const RECT& capture) const {
        const RECT& r = dupl->Part();
        return RECT{r.left - capture.left, r.top - capture.top, r.right - capture.left, r.bottom - capture.top};
    }

    std::unique_ptr<dxgitest::TestDevice> d3d;
    std::unique_ptr<DuplicationManager> dupl;
};

struct Example {
    const char* name;
    std::vector<winsim::OutputConfig> outputs;
    UINT index;
    RECT capture;
    RECT intersection;
    int offsetX, offsetY, stride;
    UINT stagingWidth, stagingHeight;
    D3D11_BOX box;
};

TEST_F(Duplicator, SetsUpEachOutputsPartAndWritesItUpright) {
    const RECT portraitLeft{-1080, -300, 0, 1620};  // left of the primary output, reaching above it
    const Example examples[] = {
        {"upright", {{kPrimary, 1}}, 0, {100, 100, 500, 400}, {100, 100, 500, 400}, 0, 0, 1200, 400, 300,
         {100, 100, 0, 500, 400, 1}},
        {"rotation value 0 is upright", {{kPrimary, 0}}, 0, {100, 100, 500, 400}, {100, 100, 500, 400}, 0, 0, 1200,
         400, 300, {100, 100, 0, 500, 400, 1}},
        {"left of two", {{kPrimary, 1}, {{1920, 0, 3840, 1080}, 1}}, 0, {1800, 0, 2100, 200}, {1800, 0, 1920, 200}, 0,
         0, 900, 120, 200, {1800, 0, 0, 1920, 200, 1}},
        {"right of two", {{kPrimary, 1}, {{1920, 0, 3840, 1080}, 1}}, 1, {1800, 0, 2100, 200}, {1920, 0, 2100, 200},
         120, 0, 900, 180, 200, {0, 0, 0, 180, 200, 1}},
        {"right of two, rectangle above it", {{kPrimary, 1}, {{1920, 0, 3840, 1080}, 1}}, 1, {1800, -50, 2100, 150},
         {1920, 0, 2100, 150}, 120, 50, 900, 180, 150, {0, 0, 0, 180, 150, 1}},
        {"rectangle left of the output", {{kPrimary, 1}}, 0, {-100, 50, 200, 150}, {0, 50, 200, 150}, 100, 0, 900,
         200, 100, {0, 50, 0, 200, 150, 1}},
        {"90 degrees", {{{0, 0, 1080, 1920}, 2}}, 0, {100, 200, 400, 600}, {100, 200, 400, 600}, 0, 0, 900, 400, 300,
         {200, 680, 0, 600, 980, 1}},
        {"270 degrees", {{{0, 0, 1080, 1920}, 4}}, 0, {100, 200, 400, 600}, {100, 200, 400, 600}, 0, 0, 900, 400, 300,
         {1320, 100, 0, 1720, 400, 1}},
        {"180 degrees", {{kPrimary, 3}}, 0, {100, 100, 500, 400}, {100, 100, 500, 400}, 0, 0, 1200, 400, 300,
         {1420, 680, 0, 1820, 980, 1}},
        // A rectangle across a portrait output at negative coordinates and the primary one.
        {"negative output, upright part", {{kPrimary, 1}, {portraitLeft, 2}}, 0, {-200, 1000, 100, 1150},
         {0, 1000, 100, 1080}, 200, 0, 900, 100, 80, {0, 1000, 0, 100, 1080, 1}},
        {"negative output at 90 degrees", {{kPrimary, 1}, {portraitLeft, 2}}, 1, {-200, 1000, 100, 1150},
         {-200, 1000, 0, 1150}, 0, 0, 900, 150, 200, {1300, 0, 0, 1450, 200, 1}},
        {"negative output at 270 degrees", {{kPrimary, 1}, {portraitLeft, 4}}, 1, {-200, 1000, 100, 1150},
         {-200, 1000, 0, 1150}, 0, 0, 900, 150, 200, {470, 880, 0, 620, 1080, 1}},
        {"negative output at 180 degrees", {{kPrimary, 1}, {portraitLeft, 3}}, 1, {-200, 1000, 100, 1150},
         {-200, 1000, 0, 1150}, 0, 0, 900, 200, 150, {0, 470, 0, 200, 620, 1}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        winsim::SetOutputs(e.outputs);
        winsim::ClearCallLog();
        ASSERT_HR(Init(e.index, e.capture), S_OK);
        EXPECT_EQ(dupl->Part(), e.intersection);
        EXPECT_EQ(Probe(*dupl).OffsetX(), e.offsetX);
        EXPECT_EQ(Probe(*dupl).OffsetY(), e.offsetY);
        EXPECT_EQ(dupl->Frame().Stride(), e.stride);
        EXPECT_TRUE(Probe(*dupl).WaitFirstFrame());
        EXPECT_EQ(winsim::RefCount(d3d->device), 2u) << "the duplicator holds a reference of its own";
        EXPECT_EQ(winsim::RefCount(d3d->context), 1u) << "the context is borrowed";
        // Width, Height, MipLevels, ArraySize, Format, SampleDesc, Usage, BindFlags, CPUAccessFlags, MiscFlags
        const std::vector<long long> stagingDesc{e.stagingWidth, e.stagingHeight, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, 1,
                                                 0, D3D11_USAGE_STAGING, 0,
                                                 D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0};
        EXPECT_EQ(Args("CreateTexture2D"), (std::vector<std::vector<long long>>{stagingDesc}))
            << "no kept image before the first image";

        std::vector<BYTE> frame = MarkedFrame(e.capture);
        bool done = false;
        ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
        EXPECT_TRUE(done);
        // With the first image, the kept desktop image: the output's whole image in its scan-out
        // orientation.
        const RECT& od = e.outputs[e.index].desktop;
        const bool quarter = e.outputs[e.index].rotation == 2 || e.outputs[e.index].rotation == 4;
        const long long imageWidth = quarter ? od.bottom - od.top : od.right - od.left;
        const long long imageHeight = quarter ? od.right - od.left : od.bottom - od.top;
        EXPECT_EQ(Args("CreateTexture2D"),
                  (std::vector<std::vector<long long>>{stagingDesc,
                                                       {imageWidth, imageHeight, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, 1, 0,
                                                        D3D11_USAGE_DEFAULT, 0, 0, 0, 0}}));
        EXPECT_FALSE(Probe(*dupl).WaitFirstFrame());
        // The first image whole into the kept image, then the part's box of it into staging.
        const auto copies = Args("CopySubresourceRegion");
        ASSERT_EQ(copies.size(), 2u);
        const long long staging = reinterpret_cast<long long>(Probe(*dupl).StagingResource());
        const long long kept = reinterpret_cast<long long>(Probe(*dupl).DesktopImage());
        EXPECT_EQ(copies[0][0], kept);
        EXPECT_EQ(std::vector<long long>(copies[0].begin() + 1, copies[0].begin() + 5), (std::vector<long long>{0, 0, 0, 0}));
        EXPECT_EQ(std::vector<long long>(copies[0].begin() + 7, copies[0].end()), (std::vector<long long>(6, -1)))
            << "the whole image, without a box";
        EXPECT_EQ(copies[1][0], staging);
        EXPECT_EQ(copies[1][5], kept);
        EXPECT_EQ(std::vector<long long>(copies[1].begin() + 1, copies[1].begin() + 5), (std::vector<long long>{0, 0, 0, 0}));
        EXPECT_EQ(copies[1][6], 0) << "source subresource";
        const D3D11_BOX& b = e.box;
        EXPECT_EQ(std::vector<long long>(copies[1].begin() + 7, copies[1].end()),
                  (std::vector<long long>{b.left, b.top, b.front, b.right, b.bottom, b.back}));
        EXPECT_TRUE(SameFrame(frame, ExpectedPart(e.capture, Part(e.capture)), e.capture));
        EXPECT_EQ(Probe(*dupl).FrameTexture(), nullptr) << "the frame went back before the pixels were converted";
        dupl.reset();
        EXPECT_EQ(winsim::RefCount(d3d->device), 1u);
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << winsim::LiveReport();
    }
}

TEST_F(Duplicator, KeepsTheDesktopImageUpToDateFromEachFramesRectangles) {
    // A portrait output turned 90 degrees: its desktop image is 1920 x 1080, and desktop (x, y)
    // shows at image (y, 1079 - x). The part: desktop (100, 200)-(400, 600).
    const RECT capture{100, 200, 400, 600};
    auto pixel = [](LONG x, LONG y) { return 0x00010203u * static_cast<DWORD>((x * 3 + y) & 0x3F); };
    struct Case {
        const char* name;
        std::function<void()> change;
        // The boxes copied into the kept image (left, top, right, bottom; -1 each: the whole image).
        std::vector<std::vector<long long>> boxes;
    } cases[] = {
        {"a paint", [&] { winsim::PaintDesktopRect(RECT{10, 20, 30, 50}, pixel); }, {{20, 1050, 50, 1070}}},
        {"a paint outside the part", [&] { winsim::PaintDesktopRect(RECT{900, 1800, 910, 1810}, pixel); },
         {{1800, 170, 1810, 180}}},
        {"a move", [] { winsim::MoveDesktopRect(RECT{150, 300, 250, 350}, POINT{0, 0}); }, {{300, 830, 350, 930}}},
        {"metadata that cannot be read",
         [&] {
             winsim::FailCall("GetFrameDirtyRects", DXGI_ERROR_ACCESS_LOST);
             winsim::PaintDesktopRect(RECT{0, 0, 5, 5}, pixel);
         },
         {{-1, -1, -1, -1}}},
        {"more metadata than the bound",
         [&] {
             // Single pixels on every other column: more rectangles than the bound takes.
             for (LONG x = 0; x < 1080; x += 2) winsim::PaintDesktopRect(RECT{x, x % 7, x + 1, x % 7 + 1}, pixel);
         },
         {{-1, -1, -1, -1}}},
    };
    winsim::SetOutputs({{{0, 0, 1080, 1920}, 2}});
    ASSERT_HR(Init(0, capture), S_OK);
    std::vector<BYTE> frame = MarkedFrame(capture);
    bool done = false;
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    const long long kept = reinterpret_cast<long long>(Probe(*dupl).DesktopImage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        winsim::ClearCallLog();
        frame = MarkedFrame(capture);
        ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
        EXPECT_TRUE(done);
        std::vector<std::vector<long long>> boxes;
        for (const auto& copy : Args("CopySubresourceRegion")) {
            if (copy[0] != kept) continue;
            EXPECT_EQ(copy[2], copy[7] == -1 ? 0 : copy[7]) << "each rectangle lands where it is";
            EXPECT_EQ(copy[3], copy[8] == -1 ? 0 : copy[8]);
            boxes.push_back({copy[7], copy[8], copy[10], copy[11]});
        }
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(dxgitest::Sequence({"ReleaseFrame", "Map"}), (std::vector<std::string>{"ReleaseFrame", "Map"}))
            << "the frame goes back before the part is read";
        EXPECT_TRUE(SameFrame(frame, ExpectedPart(capture, Part(capture)), capture));
    }
    static_assert(DuplicationManager::kMetadataBound < sizeof(RECT) * 540, "the bound case lists more than the bound");
}

class FirstFrame : public Duplicator, public testing::WithParamInterface<bool> {};

TEST_P(FirstFrame, NeverWaitsAndTakesOnlyAnImageWithMetadataWhateverThePass) {
    const bool finalPass = GetParam();
    const RECT capture{100, 100, 300, 200};
    winsim::SetFirstImage(0, winsim::FirstImage::None);
    ASSERT_HR(Init(0, capture), S_OK);
    winsim::QueueImage(0, false);       // a pointer update at once
    winsim::QueueImage(0, false, 150);  // another one 150 ms later
    winsim::QueueImage(0, true, 320);   // the desktop image
    winsim::ClearCallLog();
    const std::vector<BYTE> marked = MarkedFrame(capture);
    std::vector<BYTE> frame = marked;
    bool done = true;
    const DWORD start = winsim::ClockNow();
    for (DWORD at : {0u, 150u, 300u}) {
        SCOPED_TRACE(testing::Message() << "at " << at << " ms");
        winsim::AdvanceClock(at - (winsim::ClockNow() - start));
        ASSERT_HR(dupl->GetFrame(frame.data(), finalPass, done), S_OK);
        EXPECT_FALSE(done) << "no image yet: nothing written, on the final pass too";
        EXPECT_FALSE(dupl->Imaged());
        EXPECT_EQ(frame, marked);
    }
    EXPECT_EQ(winsim::ClockNow() - start, 300u) << "no call waited";
    EXPECT_EQ(winsim::CallCount("ReleaseFrame"), 2u) << "both updates handed back unused";
    winsim::AdvanceClock(20);
    ASSERT_HR(dupl->GetFrame(frame.data(), finalPass, done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_TRUE(dupl->Imaged());
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>(4, {0, 0})))
        << "the pointer update, the second update, a time-out, the image: every one without waiting";
    EXPECT_EQ(winsim::CallCount("CopySubresourceRegion"), 2u) << "into the kept image, then the part into staging";
    EXPECT_TRUE(SameFrame(frame, ExpectedPart(capture, Part(capture)), capture));

    // Once running, a frame without metadata is used like any other.
    winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x * 131 + y * 7); });
    winsim::QueueImage(0, false);
    winsim::ClearCallLog();
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>{{0, 0}}));
    EXPECT_TRUE(SameFrame(frame, ExpectedPart(capture, Part(capture)), capture)) << "the repainted desktop";
}

INSTANTIATE_TEST_SUITE_P(FinalPassOrNot, FirstFrame, testing::Bool());

TEST_F(Duplicator, WithoutANewImageOnlyTheFinalPassWritesThePreviousOne) {
    const RECT capture{-50, 1000, 130, 1100};
    ASSERT_HR(Init(0, capture), S_OK);
    std::vector<BYTE> frame = MarkedFrame(capture);
    bool done = false;
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    const std::vector<BYTE> expected = ExpectedPart(capture, Part(capture));

    frame = MarkedFrame(capture);
    winsim::ClearCallLog();
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    EXPECT_FALSE(done);
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>{{0, 0}})) << "never blocks once running";
    EXPECT_EQ(winsim::CallCount("Map"), 0u);
    EXPECT_TRUE(SameFrame(frame, MarkedFrame(capture), capture)) << "nothing written";

    ASSERT_HR(dupl->GetFrame(frame.data(), true, done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(winsim::CallCount("CopySubresourceRegion"), 0u);
    EXPECT_TRUE(SameFrame(frame, expected, capture)) << "the previous image, again";
    EXPECT_EQ(winsim::ClockNow(), 1000u);
}

TEST_F(Duplicator, AReAimKeepsTheDuplicationAndWritesTheMovedPartFromTheKeptImageAtOnce) {
    const RECT first{100, 100, 200, 150};
    const RECT moved{300, 200, 400, 250};
    const RECT edge{1870, 200, 1970, 250};  // half off the output: a narrower part
    ASSERT_HR(Init(0, first), S_OK);
    std::vector<BYTE> frame = MarkedFrame(first);
    bool done = false;
    ASSERT_HR(dupl->GetFrame(frame.data(), true, done), S_OK);
    const IDXGIOutputDuplication* duplication = Probe(*dupl).Duplication();

    struct Step {
        RECT rect;
        size_t stagingTextures;  // made by the re-aim
    } steps[] = {{moved, 0}, {edge, 1}, {moved, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "UpdateRect " << step.rect);
        winsim::ClearCallLog();
        ASSERT_TRUE(dupl->UpdateRect(step.rect));
        EXPECT_FALSE(Probe(*dupl).WaitFirstFrame()) << "no first image to wait for";
        EXPECT_EQ(Probe(*dupl).Duplication(), duplication) << "the same duplication";
        EXPECT_EQ(winsim::CallCount("DuplicateOutput") + winsim::CallCount("GetDesc"), 0u);
        EXPECT_EQ(winsim::CallCount("CreateTexture2D"), step.stagingTextures) << "staging only for another size";
        frame = MarkedFrame(step.rect);
        ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
        EXPECT_TRUE(done) << "the moved part is written from the kept image without a new one";
        EXPECT_TRUE(SameFrame(frame, ExpectedPart(step.rect, Part(step.rect)), step.rect));
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 6u)
            << "device, context, output, duplication, staging texture, kept image\n" << winsim::LiveReport();
    }
    // Nothing new after that: only the final pass writes the part again.
    frame = MarkedFrame(moved);
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    EXPECT_FALSE(done);
    // A change painted while the part is elsewhere is in the kept image when it comes back.
    winsim::PaintDesktopRect(RECT{110, 110, 120, 120}, [](LONG x, LONG y) { return static_cast<DWORD>(x ^ y); });
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    ASSERT_TRUE(dupl->UpdateRect(first));
    frame = MarkedFrame(first);
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_TRUE(SameFrame(frame, ExpectedPart(first, Part(first)), first));
}

TEST_F(Duplicator, ReAimedOffTheOutputItIsDestroyedAtOnce) {
    const RECT capture{100, 100, 200, 150};
    ASSERT_HR(Init(0, capture), S_OK);
    std::vector<BYTE> frame = MarkedFrame(capture);
    bool done = false;
    ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    IDXGIOutputDuplication* duplication = Probe(*dupl).Duplication();

    EXPECT_FALSE(dupl->UpdateRect(RECT{2000, 0, 2100, 50}));
    EXPECT_FALSE(dupl->MeetsCapture());
    EXPECT_EQ(Probe(*dupl).Duplication(), duplication) << "the old duplication stays";
    winsim::ClearCallLog();
    const DWORD before = winsim::ClockNow();
    dupl.reset();
    EXPECT_EQ(Args("AcquireNextFrame"), (std::vector<std::vector<long long>>{})) << "no frame is taken first";
    EXPECT_EQ(winsim::ClockNow() - before, 0u);
    EXPECT_EQ(winsim::CallCount("ReleaseFrame"), 0u);
}

TEST_F(Duplicator, DestroyedBeforeItsFirstFrameItReleasesTheDuplicationAtOnce) {
    ASSERT_HR(Init(0, RECT{0, 0, 64, 64}), S_OK);
    const long long duplication = reinterpret_cast<long long>(Probe(*dupl).Duplication());
    winsim::ClearCallLog();
    dupl.reset();
    std::vector<std::string> calls;
    for (const winsim::LoggedCall& call : winsim::CallLog()) {
        if (call.name == "AcquireNextFrame") calls.push_back("AcquireNextFrame " + std::to_string(call.args[1]));
        if (call.name == "ReleaseFrame") calls.push_back("ReleaseFrame");
        if (call.name == "Release" && call.args == std::vector<long long>{duplication, 0}) calls.push_back("duplication gone");
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"duplication gone"})) << "the platform needs no frame taken first";
    EXPECT_EQ(winsim::ClockNow(), 1000u) << "no waiting";
}

// A refused duplication (its part goes through GDI) costs no staging texture: in a 32-bit process
// one the size of the part is address space that the GDI grab needs too. Nor does any other
// refusal of DuplicateOutput.
TEST_F(Duplicator, RefusedDuplicationMakesNoStagingTexture) {
    winsim::SetOutputs({{kPrimary, 1}});
    for (HRESULT refusal : {DXGI_ERROR_UNSUPPORTED, E_ACCESSDENIED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE}) {
        SCOPED_TRACE(Hr(refusal));
        winsim::SetDuplicateOutputResult(0, refusal);
        winsim::ResetMemoryPeaks();
        const size_t before = winsim::MemoryInUse().stagingTextures;
        winsim::ClearCallLog();
        EXPECT_HR(Init(0, RECT{0, 0, 640, 480}), refusal);
        EXPECT_EQ(winsim::CallCount("CreateTexture2D"), 0u);
        EXPECT_EQ(winsim::MemoryPeaks().stagingTextures, before) << "not even for a while";
        dupl.reset();
    }
    // Duplicated: the staging texture of the part, and nothing else yet.
    winsim::SetDuplicateOutputResult(0, S_OK);
    const size_t before = winsim::MemoryInUse().stagingTextures;
    ASSERT_HR(Init(0, RECT{0, 0, 640, 480}), S_OK);
    EXPECT_EQ(winsim::MemoryInUse().stagingTextures - before, size_t{640} * 480 * 4);
    EXPECT_EQ(winsim::MemoryInUse().gpuTextures, 0u) << "no kept image before the first image";
}

TEST_F(Duplicator, SetUpFailuresReturnThePlatformsResult) {
    winsim::SetOutputs({{kPrimary, 1}});
    struct Case {
        const char* name;
        std::function<void()> arm;
        HRESULT expected;
        UINT index = 0;
        RECT capture{100, 100, 300, 200};
    } cases[] = {
        {"device query", [] { winsim::FailCall("QueryInterface:IDXGIDevice", E_NOINTERFACE); }, E_NOINTERFACE},
        {"adapter", [] { winsim::FailCall("GetParent", E_OUTOFMEMORY); }, E_OUTOFMEMORY},
        {"output enumeration", [] { winsim::FailCall("EnumOutputs", E_POINTER); }, E_POINTER},
        {"no such output", [] {}, DXGI_ERROR_NOT_FOUND, 1},
        {"description", [] { winsim::FailCall("GetDesc", E_INVALIDARG); }, E_INVALIDARG},
        {"rectangle touching the output's edge", [] {}, E_FAIL, 0, {1920, 0, 2000, 100}},
        {"rectangle off the output", [] {}, E_FAIL, 0, {-500, -500, -100, -100}},
        {"IDXGIOutput1", [] { winsim::FailCall("QueryInterface:IDXGIOutput1", E_NOINTERFACE); }, E_NOINTERFACE},
        {"staging texture", [] { winsim::FailCall("CreateTexture2D", E_OUTOFMEMORY); }, E_OUTOFMEMORY},
        {"staging resource", [] { winsim::FailCall("QueryInterface:ID3D11Resource", E_NOINTERFACE); }, E_NOINTERFACE},
        {"unsupported", [] { winsim::SetDuplicateOutputResult(0, DXGI_ERROR_UNSUPPORTED); }, DXGI_ERROR_UNSUPPORTED},
        {"secure desktop", [] { winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED); }, E_ACCESSDENIED},
        {"too many duplications", [] { winsim::SetDuplicateOutputResult(0, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE); },
         DXGI_ERROR_NOT_CURRENTLY_AVAILABLE},
        {"session disconnected", [] { winsim::SetDuplicateOutputResult(0, DXGI_ERROR_SESSION_DISCONNECTED); },
         DXGI_ERROR_SESSION_DISCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm();
        const HRESULT hr = Init(c.index, c.capture);
        EXPECT_EQ(hr, c.expected) << "Got hr " << Hr(hr) << ", expected " << Hr(c.expected);
        dupl.reset();
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << "all but the test's device and context released\n"
                                                                  << winsim::LiveReport();
        EXPECT_EQ(winsim::RefCount(d3d->device), 1u);
        winsim::ClearFaults();
        winsim::SetDuplicateOutputResult(0, S_OK);
    }

    dupl = std::make_unique<DuplicationManager>(FrameGeometry(RECT{0, 0, 10, 10}));
    EXPECT_HR(dupl->InitDupl(nullptr, d3d->context, 0, RECT{0, 0, 10, 10}), E_FAIL);
    EXPECT_HR(dupl->InitDupl(d3d->device, nullptr, 0, RECT{0, 0, 10, 10}), E_FAIL);
    EXPECT_EQ(Probe(*dupl).Device(), nullptr) << "nothing stored";
    EXPECT_EQ(Probe(*dupl).Context(), nullptr);
    EXPECT_EQ(winsim::RefCount(d3d->device), 1u);
}

TEST_F(Duplicator, FrameFailuresReturnThePlatformsResult) {
    const RECT capture{10, 20, 110, 70};
    struct Case {
        const char* name;
        bool running;  // past the first frame
        std::function<void()> arm;
        HRESULT expected;
        bool done;       // the previous image was written
    } cases[] = {
        {"first frame", false, [] { winsim::FailCall("AcquireNextFrame", DXGI_ERROR_ACCESS_LOST); },
         DXGI_ERROR_ACCESS_LOST, false},
        {"access lost", true, [] { winsim::LoseAccess(0); }, DXGI_ERROR_ACCESS_LOST, false},
        {"acquisition", true, [] { winsim::FailCall("AcquireNextFrame", E_OUTOFMEMORY); }, E_OUTOFMEMORY, false},
        {"texture query", true,
         [] {
             winsim::QueueImage(0);
             winsim::FailCall("QueryInterface:ID3D11Texture2D", E_NOINTERFACE);
         },
         E_NOINTERFACE, false},
        {"resource query", true,
         [] {
             winsim::QueueImage(0);
             winsim::FailCall("QueryInterface:ID3D11Resource", E_NOINTERFACE);
         },
         E_NOINTERFACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(Init(0, capture), S_OK);
        std::vector<BYTE> frame = MarkedFrame(capture);
        bool done = false;
        if (c.running) {
            ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
        }
        const std::vector<BYTE> previous = c.running ? ExpectedPart(capture, Part(capture)) : MarkedFrame(capture);
        winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(0x00FFFFFF - x - y); });
        c.arm();
        frame = MarkedFrame(capture);
        done = !c.done;
        const HRESULT hr = dupl->GetFrame(frame.data(), true, done);
        EXPECT_EQ(hr, c.expected) << "Got hr " << Hr(hr);
        EXPECT_EQ(done, c.done);
        EXPECT_TRUE(SameFrame(frame, c.done ? previous : MarkedFrame(capture), capture));
        dupl.reset();
        winsim::ClearFaults();
    }
}

TEST_F(Duplicator, AFrameWhoseTextureQueryFailedStaysAcquired) {
    const RECT capture{10, 20, 110, 70};
    ASSERT_HR(Init(0, capture), S_OK);
    std::vector<BYTE> frame = MarkedFrame(capture);
    bool done = false;
    winsim::FailCall("QueryInterface:ID3D11Texture2D", E_NOINTERFACE);
    EXPECT_HR(dupl->GetFrame(frame.data(), false, done), E_NOINTERFACE);
    winsim::QueueImage(0);
    EXPECT_HR(dupl->GetFrame(frame.data(), false, done), DXGI_ERROR_INVALID_CALL)
        << "the platform still counts the frame as acquired";
}

TEST_F(Duplicator, AFailedReleaseFrameIsNotReported) {
    const RECT capture{10, 20, 110, 70};
    ASSERT_HR(Init(0, capture), S_OK);
    std::vector<BYTE> frame = MarkedFrame(capture);
    bool done = false;
    winsim::FailCall("ReleaseFrame", E_FAIL);
    EXPECT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_TRUE(SameFrame(frame, ExpectedPart(capture, Part(capture)), capture));
    EXPECT_NE(Probe(*dupl).FrameTexture(), nullptr) << "kept until a release succeeds";
}

// The part's pixels come through Map: a failed one fails the part (the frame's caller then fails
// the frame), whether a new image came or the previous one is written again.
TEST_F(Duplicator, AFailedMapFailsThePartAndLeavesItAsItWas) {
    const RECT capture{10, 20, 110, 70};
    struct Case {
        const char* what;
        HRESULT result;
        bool newImage;  // else the final pass writes the previous image again
    } cases[] = {
        {"a new image, out of memory", E_OUTOFMEMORY, true},
        {"a new image, the device removed", DXGI_ERROR_DEVICE_REMOVED, true},
        {"the previous image again, out of memory", E_OUTOFMEMORY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_HR(Init(0, capture), S_OK);
        std::vector<BYTE> frame = MarkedFrame(capture);
        bool done = false;
        if (!c.newImage) {
            ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);  // the first image
            frame = MarkedFrame(capture);
        }
        winsim::ClearCallLog();
        winsim::FailCall("Map", c.result);
        EXPECT_HR(dupl->GetFrame(frame.data(), !c.newImage, done), c.result);
        EXPECT_FALSE(done) << "the part holds no image of this frame";
        EXPECT_TRUE(SameFrame(frame, MarkedFrame(capture), capture));
        EXPECT_EQ(winsim::CallCount("Map"), 1u);
        EXPECT_EQ(winsim::CallCount("Unmap"), 0u) << "nothing to unmap";
        EXPECT_HR(dupl->CopyToBuffer(frame.data()), S_OK);
        EXPECT_TRUE(SameFrame(frame, ExpectedPart(capture, Part(capture)), capture)) << "the image is still there";
        EXPECT_EQ(winsim::CallCount("Unmap"), 1u);
        dupl.reset();
    }
}

TEST_F(Duplicator, ReAimingKeepsTheFrameSizeOfTheSetUp) {
    const RECT capture{100, 100, 200, 150};  // 100 x 50
    ASSERT_HR(Init(0, capture), S_OK);
    struct Case {
        RECT given;
        RECT aimedAt;  // the rectangle captured: the given position, the set-up size
        bool meets;
    } cases[] = {
        {{150, 120, 1000, 1000}, {150, 120, 250, 170}, true},  // larger
        {{150, 120, 160, 125}, {150, 120, 250, 170}, true},    // smaller
        {{150, 120, 50, 60}, {150, 120, 250, 170}, true},      // right and bottom before left and top
        {{1860, 1060, 1861, 1061}, {1860, 1060, 1960, 1110}, true},  // partly off the output
        {{std::numeric_limits<LONG>::max() - 10, 0, std::numeric_limits<LONG>::max(), 10}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UpdateRect " << c.given);
        ASSERT_EQ(dupl->UpdateRect(c.given), c.meets);
        if (!c.meets) continue;
        EXPECT_EQ(dupl->Frame().Stride(), 300);
        std::vector<BYTE> frame = MarkedFrame(capture);  // exactly the set-up size
        bool done = false;
        ASSERT_HR(dupl->GetFrame(frame.data(), false, done), S_OK);
        EXPECT_TRUE(done);
        EXPECT_TRUE(SameFrame(frame, ExpectedPart(c.aimedAt, Part(c.aimedAt)), c.aimedAt));
    }
}

}  // namespace
