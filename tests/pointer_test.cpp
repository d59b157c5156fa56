// SPDX-License-Identifier: MIT
// The mouse pointer in delivered frames, on winsim, in both back ends: a table of cases, each frame
// compared byte for byte with a reference drawing made here (the desktop as the screen shows it,
// then the pointer's shape drawn pixel by pixel at its hot spot's position less the hot spot).
// Also: the drawing routine against the same reference at every placement around a small frame,
// with the frame's bytes outside the shape (and the row padding) checked untouched.
#include "winsim_fixture.h"

#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"
#include "dxgi/DrawPointer.h"

#include <dxgi1_2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The reference ----

// What a shape pixel makes of the pixel under it (0x00RRGGBB), written out per type.
DWORD ReferencePixel(UINT type, DWORD p, DWORD under) {
    const BYTE d[3] = {static_cast<BYTE>(under), static_cast<BYTE>(under >> 8), static_cast<BYTE>(under >> 16)};
    const BYTE s[3] = {static_cast<BYTE>(p), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p >> 16)};
    const unsigned a = p >> 24;
    BYTE out[3];
    for (int c = 0; c < 3; ++c) {
        if (type == winsim::PointerMonochrome) {
            const bool andBit = p & 1u, xorBit = p & 2u;
            out[c] = static_cast<BYTE>((andBit ? d[c] : 0) ^ (xorBit ? 0xFF : 0));
        } else if (type == winsim::PointerMaskedColor) {
            out[c] = a == 0 ? s[c] : static_cast<BYTE>(d[c] ^ s[c]);
        } else {
            out[c] = static_cast<BYTE>((s[c] * a + d[c] * (255 - a) + 127) / 255);
        }
    }
    return out[0] | out[1] << 8 | out[2] << 16;
}

// The frame for region with the pointer (hot spot at `at`) drawn over the screen's pixels.
std::vector<BYTE> ReferenceFrame(const RECT& region, const winsim::PointerShape& shape, POINT at, bool visible) {
    std::vector<BYTE> frame = winsim::ExpectedFrame(region);
    if (!visible) return frame;
    const LONG width = region.right - region.left;
    const size_t stride = static_cast<size_t>((width * 24 + 31) / 32 * 4);
    for (UINT sy = 0; sy < shape.height; ++sy)
        for (UINT sx = 0; sx < shape.width; ++sx) {
            const LONG x = at.x - shape.hotSpot.x + static_cast<LONG>(sx);
            const LONG y = at.y - shape.hotSpot.y + static_cast<LONG>(sy);
            if (x < region.left || x >= region.right || y < region.top || y >= region.bottom) continue;
            BYTE* px = &frame[static_cast<size_t>(y - region.top) * stride + static_cast<size_t>(x - region.left) * 3];
            const DWORD under = px[0] | px[1] << 8 | px[2] << 16;
            const DWORD drawn = ReferencePixel(shape.type, shape.pixels[sy * shape.width + sx], under);
            px[0] = static_cast<BYTE>(drawn);
            px[1] = static_cast<BYTE>(drawn >> 8);
            px[2] = static_cast<BYTE>(drawn >> 16);
        }
    return frame;
}

// ---- Shapes ----

// Every AND/XOR combination, 13 pixels wide (a row of bits that does not fill its bytes).
winsim::PointerShape Monochrome(POINT hotSpot) {
    winsim::PointerShape shape;
    shape.type = winsim::PointerMonochrome;
    shape.width = 13;
    shape.height = 11;
    shape.hotSpot = hotSpot;
    for (UINT y = 0; y < shape.height; ++y)
        for (UINT x = 0; x < shape.width; ++x) shape.pixels.push_back((x + 2 * y) % 4);
    return shape;
}

// Alphas from 0 to 255, colours that differ per channel.
winsim::PointerShape Colour(POINT hotSpot) {
    winsim::PointerShape shape;
    shape.type = winsim::PointerColor;
    shape.width = 16;
    shape.height = 14;
    shape.hotSpot = hotSpot;
    const DWORD alphas[] = {0x00, 0xFF, 0x80, 0x01, 0xFE, 0x40, 0xC0};
    for (UINT y = 0; y < shape.height; ++y)
        for (UINT x = 0; x < shape.width; ++x)
            shape.pixels.push_back(alphas[(x + y) % 7] << 24 | (0x20 + 13 * x) << 16 | (0xF0 - 11 * y) << 8 |
                                   ((x * y * 7) & 0xFF));
    return shape;
}

winsim::PointerShape Masked(POINT hotSpot) {
    winsim::PointerShape shape;
    shape.type = winsim::PointerMaskedColor;
    shape.width = 12;
    shape.height = 10;
    shape.hotSpot = hotSpot;
    for (UINT y = 0; y < shape.height; ++y)
        for (UINT x = 0; x < shape.width; ++x)
            shape.pixels.push_back(((x + y) % 3 == 0 ? 0xFF000000u : 0u) | (0x11 * (x + 1)) << 16 | (0x80 + y) << 8 |
                                   (0x0F * y));
    return shape;
}

// ---- The cases ----

// Output 0 upright, output 1 to its right, turned by 90 degrees, output 2 above output 0.
const std::vector<winsim::OutputConfig> kOutputs = {
    {RECT{0, 0, 320, 240}, DXGI_MODE_ROTATION_IDENTITY},
    {RECT{320, 0, 500, 200}, DXGI_MODE_ROTATION_ROTATE90},
    {RECT{0, -120, 320, 0}, DXGI_MODE_ROTATION_IDENTITY},
};
const RECT kOnOutput0{100, 60, 161, 108};      // 61 x 48: rows padded
const RECT kAcrossOutputs{280, 150, 341, 198}; // over both outputs and a corner on none
const RECT kOnOutput1{380, 40, 441, 88};       // on the turned output only
// On one output, against its edge with another output that the region does not meet.
const RECT kAtOutput0sRightEdge{259, 100, 320, 148};
const RECT kAtOutput1sLeftEdge{320, 40, 381, 88};
const RECT kAtOutput0sTopEdge{100, 0, 161, 48};

// Duplication of both outputs, GDI for the whole frame, or duplication with output 1's part
// through GDI: refused (no duplication reports the pointer there: GDI's cursor is drawn) or not
// yet imaged (its duplication reports the pointer). Either way the pointer is drawn once over
// the whole frame. With output 1 on a second adapter: duplicated with that adapter's device (its
// duplication reports the pointer there), or unsupported there (its part through GDI for good,
// GDI's cursor drawn over it).
enum class BackEnd { Duplication, Gdi, Output1Refused, Output1NotImaged, Output1OnSecondAdapter, Output1Unsupported };

// kOutputs with output 1 driven by a second adapter, which duplicates with `duplicates`.
void SetOutput1OnASecondAdapter(HRESULT duplicates) {
    winsim::AdapterConfig first{"first", winsim::DefaultAdapterLuid, 0, {kOutputs[0], kOutputs[2]}, S_OK, S_OK};
    winsim::AdapterConfig second{"second", LUID{0x1001, 0}, 0, {kOutputs[1]}, duplicates, S_OK};
    winsim::SetAdapters({first, second});
}

struct PointerCase {
    const char* name;
    winsim::PointerShape shape;
    POINT at;  // the hot spot's desktop position
    bool visible;
    RECT region;
    // A second state, set once the first has been delivered: (shape, at) then.
    bool change;
    winsim::PointerShape shapeAfter;
    POINT atAfter;
};

std::vector<PointerCase> Cases() {
    return {
        {"monochrome, hot spot at the corner", Monochrome({0, 0}), {120, 70}, true, kOnOutput0, false, {}, {}},
        {"colour, hot spot off the corner", Colour({5, 7}), {130, 80}, true, kOnOutput0, false, {}, {}},
        {"masked colour, hot spot off the corner", Masked({3, 2}), {110, 90}, true, kOnOutput0, false, {}, {}},
        {"half past the region's left edge", Colour({2, 2}), {103, 75}, true, kOnOutput0, false, {}, {}},
        {"past the region's bottom-right corner", Monochrome({1, 1}), {157, 104}, true, kOnOutput0, false, {}, {}},
        {"above and left of the region, one corner in", Masked({0, 0}), {92, 53}, true, kOnOutput0, false, {}, {}},
        {"across two outputs", Colour({1, 1}), {315, 170}, true, kAcrossOutputs, false, {}, {}},
        {"on the turned output", Masked({4, 3}), {400, 60}, true, kOnOutput1, false, {}, {}},
        {"on the turned output, across its edge", Monochrome({6, 0}), {321, 160}, true, kAcrossOutputs, false, {}, {}},
        {"hidden", Colour({0, 0}), {120, 70}, false, kOnOutput0, false, {}, {}},
        {"elsewhere on the desktop", Colour({0, 0}), {10, 10}, true, kOnOutput0, false, {}, {}},
        {"shape changes between frames", Colour({5, 7}), {130, 80}, true, kOnOutput0, true, Monochrome({2, 3}),
         {130, 80}},
        {"moves to the other output", Monochrome({0, 0}), {300, 160}, true, kAcrossOutputs, true, Monochrome({0, 0}),
         {330, 165}},
        {"hidden between frames", Masked({1, 1}), {120, 70}, true, kOnOutput0, true, Masked({1, 1}), {-1, -1}},
        // The hot spot just across the region's output's edge, on an output the region does not
        // meet: no duplication of the region reports the pointer, and its shape reaches in.
        {"hot spot across the right edge", Monochrome({6, 0}), {322, 120}, true, kAtOutput0sRightEdge, false, {}, {}},
        {"hot spot across the left edge", Colour({0, 0}), {318, 60}, true, kAtOutput1sLeftEdge, false, {}, {}},
        {"hot spot across the top edge", Masked({0, 0}), {120, -3}, true, kAtOutput0sTopEdge, false, {}, {}},
        {"moves across the edge", Colour({1, 1}), {300, 120}, true, kAtOutput0sRightEdge, true, Colour({1, 1}),
         {323, 124}},
    };
}

const char* Name(BackEnd backEnd) {
    switch (backEnd) {
    case BackEnd::Duplication: return "duplication";
    case BackEnd::Gdi: return "GDI";
    case BackEnd::Output1Refused: return "1 refused";
    case BackEnd::Output1NotImaged: return "1 no image";
    case BackEnd::Output1OnSecondAdapter: return "1 adapter 1";
    case BackEnd::Output1Unsupported: return "1 unsupp.";
    }
    return "?";
}

size_t Differences(const std::vector<BYTE>& a, const std::vector<BYTE>& b, size_t* first) {
    size_t count = 0;
    *first = a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i] && count++ == 0) *first = i;
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class Pointer : public WinsimTest {};

TEST_F(Pointer, EachCaseIsDrawnByteForByteInBothBackEnds) {
    std::printf("\n%-44s %-12s %-8s %s\n", "case", "back end", "frames", "result");
    for (const PointerCase& c : Cases()) {
        for (BackEnd backEnd : {BackEnd::Duplication, BackEnd::Gdi, BackEnd::Output1Refused, BackEnd::Output1NotImaged,
                                BackEnd::Output1OnSecondAdapter, BackEnd::Output1Unsupported}) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(backEnd));
            winsim::Reset();
            if (backEnd == BackEnd::Output1OnSecondAdapter) {
                SetOutput1OnASecondAdapter(S_OK);
            } else if (backEnd == BackEnd::Output1Unsupported) {
                SetOutput1OnASecondAdapter(DXGI_ERROR_UNSUPPORTED);
            } else {
                winsim::SetOutputs(kOutputs);
            }
            if (backEnd == BackEnd::Gdi)
                for (UINT output : {0u, 1u}) winsim::SetDuplicateOutputResult(output, E_ACCESSDENIED);
            if (backEnd == BackEnd::Output1Refused) winsim::SetDuplicateOutputResult(1, E_ACCESSDENIED);
            if (backEnd == BackEnd::Output1NotImaged) winsim::SetFirstImage(1, winsim::FirstImage::None);
            // A region on output 1 alone, refused or unsupported there, is grabbed through GDI whole.
            RECT onOutput0;
            const bool gdiWhole = backEnd == BackEnd::Gdi ||
                                  ((backEnd == BackEnd::Output1Refused || backEnd == BackEnd::Output1Unsupported) &&
                                   !IntersectRect(&onOutput0, &c.region, &kOutputs[0].desktop));
            winsim::SetPointerShape(c.shape);
            winsim::SetPointer(c.at, c.visible);
            const std::vector<BYTE> before = ReferenceFrame(c.region, c.shape, c.at, c.visible);
            const bool hiddenAfter = c.atAfter.x == -1;
            const std::vector<BYTE> after =
                c.change ? ReferenceFrame(c.region, c.shapeAfter, hiddenAfter ? c.at : c.atAfter, !hiddenAfter) : before;
            ASSERT_TRUE(!c.change || before != after) << "the second state must show";
            if (!c.visible || c.at.x == 10) {
                ASSERT_EQ(before, winsim::ExpectedFrame(c.region)) << "nothing of the pointer is in the region";
            } else {
                ASSERT_NE(before, winsim::ExpectedFrame(c.region)) << "the pointer shows in the region";
            }

            size_t frames = 0, wrong = 0, firstWrongFrame = 0, afterFrames = 0, wrongByte = 0;
            {
                auto capture = std::make_unique<DXGICapture>();
                IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(capture.get());
                ASSERT_EQ(ex->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER), S_OK);
                FakeHost host(c.region, FrameBytes(c.region));
                capture->Init(&c.region, &host);
                capture->Start();
                EXPECT_EQ(Probe(*capture).GdiMode(), gdiWhole);
                ASSERT_TRUE(host.WaitForFrames(3));
                if (c.change) {
                    // The first state has been delivered; from the next frames on, the second.
                    winsim::SetPointerShape(c.shapeAfter);
                    winsim::SetPointer(hiddenAfter ? c.at : c.atAfter, !hiddenAfter);
                    const size_t seen = host.frames().size();
                    ASSERT_TRUE(host.WaitForFrames(seen + 6));
                }
                capture->Stop();
                bool changed = false;
                for (const FakeHost::Frame& frame : host.frames()) {
                    ++frames;
                    changed |= c.change && frame.pixels == after;
                    afterFrames += changed;
                    // Before the change only the first state; once the second has come, only it.
                    const std::vector<BYTE>& want = changed ? after : before;
                    size_t first = 0;
                    if (Differences(frame.pixels, want, &first) && wrong++ == 0) {
                        firstWrongFrame = frames - 1;
                        wrongByte = first;
                    }
                }
                capture->Uninit();
                CloseHandle(capture->GetStopEvent());
            }
            EXPECT_EQ(wrong, 0u) << "frame " << firstWrongFrame << " differs first at byte " << wrongByte;
            if (c.change) {
                EXPECT_GE(afterFrames, 3u) << "the second state reaches the frames";
            }
            EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
            std::printf("%-44s %-12s %-8zu %s\n", c.name, Name(backEnd), frames,
                        wrong ? "DIFFERS" : c.change ? "exact (both states)" : "exact");
        }
    }
}

TEST_F(Pointer, OffByDefaultAndWhenSwitchedOff) {
    winsim::SetOutputs(kOutputs);
    const winsim::PointerShape shape = Colour({0, 0});
    winsim::SetPointerShape(shape);
    winsim::SetPointer({120, 70}, true);
    for (BackEnd backEnd : {BackEnd::Duplication, BackEnd::Gdi}) {
        SCOPED_TRACE(Name(backEnd));
        winsim::SetDuplicateOutputResult(0, backEnd == BackEnd::Gdi ? E_ACCESSDENIED : S_OK);
        winsim::SetDuplicateOutputResult(1, backEnd == BackEnd::Gdi ? E_ACCESSDENIED : S_OK);
        for (bool setOff : {false, true}) {
            auto capture = std::make_unique<DXGICapture>();
            if (setOff) {
                IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(capture.get());
                ASSERT_EQ(ex->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER), S_OK);
                ASSERT_EQ(ex->SetOptions(0), S_OK);
            }
            FakeHost host(kOnOutput0, FrameBytes(kOnOutput0));
            capture->Init(&kOnOutput0, &host);
            const size_t shapeReads = winsim::CallCount("GetFramePointerShape");
            capture->Start();
            ASSERT_TRUE(host.WaitForFrames(3));
            capture->Stop();
            for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(kOnOutput0));
            if (backEnd == BackEnd::Gdi) {
                EXPECT_EQ(winsim::CallCount("GetCursorInfo"), 0u) << "GDI asks nothing about the cursor";
            } else {
                EXPECT_GE(winsim::CallCount("GetFramePointerShape"), shapeReads + 1)
                    << "duplication keeps the shape up to date, to draw it as soon as it is asked for";
            }
            capture->Uninit();
            CloseHandle(capture->GetStopEvent());
        }
    }
}

TEST_F(Pointer, AShapeThatCannotBeReadKeepsTheLastOneAndAFailedCursorCallDrawsNothing) {
    winsim::SetOutputs(kOutputs);
    const winsim::PointerShape first = Masked({0, 0});
    winsim::SetPointerShape(first);
    winsim::SetPointer({120, 70}, true);
    auto capture = std::make_unique<DXGICapture>();
    static_cast<IDXGICaptureEx*>(capture.get())->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER);
    FakeHost host(kOnOutput0, FrameBytes(kOnOutput0));
    capture->Init(&kOnOutput0, &host);
    capture->Start();
    ASSERT_TRUE(host.WaitForFrames(3));
    winsim::FailCall("GetFramePointerShape", DXGI_ERROR_ACCESS_LOST, 1, true);
    winsim::SetPointerShape(Monochrome({0, 0}));
    const size_t seen = host.frames().size();
    ASSERT_TRUE(host.WaitForFrames(seen + 5));
    capture->Stop();
    const std::vector<BYTE> want = ReferenceFrame(kOnOutput0, first, {120, 70}, true);
    for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, want);
    EXPECT_TRUE(host.failures().empty()) << "a pointer shape is never worth a frame";
    capture->Uninit();
    CloseHandle(capture->GetStopEvent());

    // GDI: GetIconInfo fails, so the hot spot is unknown and nothing is drawn.
    winsim::ClearFaults();
    winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);
    winsim::FailCall("GetIconInfo", 0, 1, true);
    FakeHost gdiHost(kOnOutput0, FrameBytes(kOnOutput0));
    capture->Init(&kOnOutput0, &gdiHost);
    capture->Start();
    ASSERT_TRUE(gdiHost.WaitForFrames(3));
    capture->Stop();
    for (const FakeHost::Frame& frame : gdiHost.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(kOnOutput0));
    capture->Uninit();
    CloseHandle(capture->GetStopEvent());
    capture.reset();
    EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
}

// ---- The drawing routine on its own ----

PointerImage ImageOf(const winsim::PointerShape& shape) {
    // The duplication's layout, built here independently of winsim: mono pitch 4, colour pitch w*4+4.
    PointerImage image;
    image.type = shape.type;
    image.width = shape.width;
    image.height = shape.height;
    if (shape.type == winsim::PointerMonochrome) {
        image.pitch = 4;
        image.bits.assign(static_cast<size_t>(image.pitch) * shape.height * 2, 0);
        for (UINT y = 0; y < shape.height; ++y)
            for (UINT x = 0; x < shape.width; ++x) {
                const DWORD p = shape.pixels[y * shape.width + x];
                if (p & 1) image.bits[y * image.pitch + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                if (p & 2) image.bits[(y + shape.height) * image.pitch + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
    } else {
        image.pitch = shape.width * 4 + 4;
        image.bits.assign(static_cast<size_t>(image.pitch) * shape.height, 0x77);
        for (UINT y = 0; y < shape.height; ++y)
            for (UINT x = 0; x < shape.width; ++x)
                for (int c = 0; c < 4; ++c)
                    image.bits[y * image.pitch + x * 4 + c] = static_cast<BYTE>(shape.pixels[y * shape.width + x] >> (8 * c));
    }
    return image;
}

TEST(DrawPointerRoutine, EveryPlacementAroundASmallFrameMatchesTheReferenceAndWritesNothingElse) {
    const LONG width = 9, height = 7;  // rows of 27 bytes padded to 28
    const FrameGeometry geometry = FrameGeometry::OfSize(width, height);
    const size_t stride = static_cast<size_t>(geometry.Stride());
    for (const winsim::PointerShape& shape : {Monochrome({0, 0}), Colour({0, 0}), Masked({0, 0})}) {
        const PointerImage image = ImageOf(shape);
        ASSERT_TRUE(image.Valid());
        size_t placements = 0, wrong = 0;
        for (long long top = -static_cast<long long>(shape.height) - 1; top <= height + 1; ++top)
            for (long long left = -static_cast<long long>(shape.width) - 1; left <= width + 1; ++left) {
                // A guard band around the frame, and a frame of varied bytes.
                std::vector<BYTE> block(stride * height + 64, 0xA5);
                BYTE* frame = block.data() + 32;
                for (size_t i = 0; i < stride * height; ++i) frame[i] = static_cast<BYTE>(i * 37 + 11);
                std::vector<BYTE> want = block;
                for (UINT sy = 0; sy < shape.height; ++sy)
                    for (UINT sx = 0; sx < shape.width; ++sx) {
                        const long long x = left + sx, y = top + sy;
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        BYTE* px = want.data() + 32 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                        const DWORD d = ReferencePixel(shape.type, shape.pixels[sy * shape.width + sx],
                                                       px[0] | px[1] << 8 | px[2] << 16);
                        px[0] = static_cast<BYTE>(d);
                        px[1] = static_cast<BYTE>(d >> 8);
                        px[2] = static_cast<BYTE>(d >> 16);
                    }
                DrawPointer(frame, geometry, image, left, top);
                ++placements;
                wrong += block != want;
            }
        EXPECT_EQ(wrong, 0u) << "type " << shape.type << ": of " << placements << " placements";
    }
    // Far away, at the ends of the coordinate range: nothing written.
    const PointerImage image = ImageOf(Colour({0, 0}));
    std::vector<BYTE> frame(stride * height, 0x3C);
    for (long long at : {-(1ll << 40), -(1ll << 31), (1ll << 31) - 1, 1ll << 40}) {
        DrawPointer(frame.data(), geometry, image, at, 0);
        DrawPointer(frame.data(), geometry, image, 0, at);
    }
    EXPECT_EQ(frame, std::vector<BYTE>(stride * height, 0x3C));
}

TEST(DrawPointerRoutine, ShapesWhoseBitsAreShortAreNotDrawn) {
    PointerImage image = ImageOf(Colour({0, 0}));
    image.bits.resize(image.bits.size() - 4);  // the last row's padding is not needed
    EXPECT_TRUE(image.Valid());
    image.bits.resize(image.bits.size() - 1);  // but every pixel of it is
    EXPECT_FALSE(image.Valid());
    PointerImage mono = ImageOf(Monochrome({0, 0}));
    mono.pitch = 1;  // fewer bytes than 13 pixels need
    EXPECT_FALSE(mono.Valid());
    PointerImage unknown = ImageOf(Colour({0, 0}));
    unknown.type = 3;
    EXPECT_FALSE(unknown.Valid());
    const FrameGeometry geometry = FrameGeometry::OfSize(20, 20);
    std::vector<BYTE> frame(geometry.Bytes(), 0x5A);
    for (const PointerImage* bad : {&image, &mono, &unknown}) DrawPointer(frame.data(), geometry, *bad, 0, 0);
    EXPECT_EQ(frame, std::vector<BYTE>(geometry.Bytes(), 0x5A));
}

}  // namespace
