// SPDX-License-Identifier: MIT
// GDICapture: the objects it makes and releases, in order; its frame header; a grab as the capture
// loop makes it (BitBlt, then GetDIBits) and a frame written into the bitmap and read back.
#include "winsim_fixture.h"

#include "dxgi/Adapters.h"
#include "gdi/GDICaptureProbe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

long long H(const void* handle) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle)); }

const char* const kGdiCalls[] = {"GetDC",     "ReleaseDC", "CreateCompatibleDC", "CreateCompatibleBitmap",
                                 "SelectObject", "DeleteDC", "DeleteObject",      "BitBlt",
                                 "GetDIBits", "SetDIBits"};

// The GDI calls in the log, each as its name and arguments.
std::vector<std::pair<std::string, std::vector<long long>>> GdiCalls() {
    std::vector<std::pair<std::string, std::vector<long long>>> calls;
    for (const winsim::LoggedCall& call : winsim::CallLog())
        for (const char* name : kGdiCalls)
            if (call.name == name) calls.emplace_back(call.name, call.args);
    return calls;
}

using Calls = std::vector<std::pair<std::string, std::vector<long long>>>;

Calls ReleaseCalls(const GDICapture& gdi) {
    return {{"DeleteDC", {H(Probe(gdi).BlitDC())}},
            {"DeleteDC", {H(Probe(gdi).ReadDC())}},
            {"DeleteObject", {H(Probe(gdi).Bitmap())}},
            {"ReleaseDC", {0, H(Probe(gdi).ScreenDC())}}};
}

size_t Stride(int width) { return static_cast<size_t>((width * 24 + 31) / 32 * 4); }

// One grab at (left, top), into a buffer of exactly the frame's size, with desktop composition on
// (SRCCOPY) or off (SRCCOPY | CAPTUREBLT) as rop asks. ok receives what the grab answered.
std::vector<BYTE> Grab(GDICapture& gdi, LONG left, LONG top, DWORD rop, bool* ok = nullptr) {
    winsim::SetDwmComposition(S_OK, rop == SRCCOPY ? TRUE : FALSE);
    std::vector<BYTE> frame(Stride(Probe(gdi).Width()) * Probe(gdi).Height(), 0xCD);
    const RECT region{left, top, left + Probe(gdi).Width(), top + Probe(gdi).Height()};
    const bool grabbed = gdi.Grab(region, frame.data());
    if (ok) *ok = grabbed;
    return frame;
}

// The monitors as the engine lists them.
MonitorList Listed() {
    Adapters adapters;
    EXPECT_EQ(adapters.Enumerate(), S_OK);
    return adapters.Monitors();
}

}  // namespace

class GDICaptureTest : public WinsimTest {};

TEST_F(GDICaptureTest, MakesItsObjectsInOrderAndReleasesThemInOrder) {
    winsim::ClearCallLog();
    Calls expectedRelease;
    {
        GDICapture gdi(FrameGeometry::OfSize(300, 200));
        ASSERT_NE(Probe(gdi).ScreenDC(), nullptr);
        ASSERT_NE(Probe(gdi).BlitDC(), nullptr);
        ASSERT_NE(Probe(gdi).ReadDC(), nullptr);
        ASSERT_NE(Probe(gdi).Bitmap(), nullptr);
        const Calls made = {{"GetDC", {0}},
                            {"CreateCompatibleDC", {H(Probe(gdi).ScreenDC())}},
                            {"CreateCompatibleDC", {H(Probe(gdi).ScreenDC())}},
                            {"CreateCompatibleBitmap", {H(Probe(gdi).ScreenDC()), 300, 200}},
                            {"SelectObject", {H(Probe(gdi).BlitDC()), H(Probe(gdi).Bitmap())}}};
        EXPECT_EQ(GdiCalls(), made);

        winsim::BitmapState bitmap{};
        ASSERT_TRUE(winsim::InspectBitmap(Probe(gdi).Bitmap(), &bitmap));
        EXPECT_EQ(bitmap.width, 300);
        EXPECT_EQ(bitmap.height, 200);
        EXPECT_EQ(bitmap.bitsPerPixel, 32) << "made from the screen DC, not from a memory DC";
        EXPECT_EQ(bitmap.selectedInto, Probe(gdi).BlitDC());
        winsim::BitmapState readSelection{};
        ASSERT_TRUE(winsim::InspectBitmap(winsim::SelectedBitmap(Probe(gdi).ReadDC()), &readSelection));
        EXPECT_TRUE(readSelection.stock) << "no bitmap of ours is selected into the read DC";
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::DC), 3u) << winsim::LiveReport();
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::GdiObject), 1u) << winsim::LiveReport();

        expectedRelease = ReleaseCalls(gdi);
        winsim::ClearCallLog();
    }
    EXPECT_EQ(GdiCalls(), expectedRelease);
}

TEST_F(GDICaptureTest, HeaderDescribesTheTopDown24BitFrameBuffer) {
    // Built over poisoned storage, so a member it leaves unset shows.
    alignas(GDICapture) unsigned char storage[sizeof(GDICapture)];
    std::memset(storage, 0xCD, sizeof(storage));
    GDICapture* gdi = new (storage) GDICapture(FrameGeometry::OfSize(641, 7));
    const BITMAPINFOHEADER& h = Probe(*gdi).BitmapInfo().bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 641);
    EXPECT_EQ(h.biHeight, -7);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    const RGBQUAD& colour = Probe(*gdi).BitmapInfo().bmiColors[0];
    EXPECT_EQ(colour.rgbBlue | colour.rgbGreen | colour.rgbRed | colour.rgbReserved, 0);
    EXPECT_EQ(Probe(*gdi).Width(), 641);
    EXPECT_EQ(Probe(*gdi).Height(), 7);
    gdi->~GDICapture();
}

TEST_F(GDICaptureTest, AFailureLeavesANullAndDestructionStillReleasesEveryHandle) {
    struct Case {
        const char* call;
        unsigned nth;
        bool screen, blit, read, bitmap;  // which handles exist
        bool bitmapSelected;
    };
    const Case cases[] = {
        // Without a screen DC the memory DCs are still made (NULL asks for the screen's format),
        // but no bitmap is.
        {"GetDC", 1, false, true, true, false, false},
        {"CreateCompatibleDC", 1, true, false, true, true, false},
        {"CreateCompatibleDC", 2, true, true, false, true, true},
        {"CreateCompatibleBitmap", 1, true, true, true, false, false},
        // A bitmap that cannot be selected would never receive a blit: it goes, and grabs fail.
        {"SelectObject", 1, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        winsim::Reset();
        winsim::FailCall(c.call, 0, c.nth);
        Calls expectedRelease;
        {
            GDICapture gdi(FrameGeometry::OfSize(40, 30));
            gdi.SetMonitors(Listed());
            EXPECT_EQ(Probe(gdi).ScreenDC() != nullptr, c.screen);
            EXPECT_EQ(Probe(gdi).BlitDC() != nullptr, c.blit);
            EXPECT_EQ(Probe(gdi).ReadDC() != nullptr, c.read);
            EXPECT_EQ(Probe(gdi).Bitmap() != nullptr, c.bitmap);
            if (Probe(gdi).BlitDC()) {
                EXPECT_EQ(winsim::SelectedBitmap(Probe(gdi).BlitDC()) == Probe(gdi).Bitmap(), c.bitmapSelected);
            }
            EXPECT_EQ(Probe(gdi).Width(), 40);
            EXPECT_EQ(Probe(gdi).Height(), 30);
            // A grab does not crash, and fails unless it has every handle.
            bool ok = true;
            Grab(gdi, 0, 0, SRCCOPY, &ok);
            EXPECT_EQ(ok, c.screen && c.blit && c.read && c.bitmap);
            expectedRelease = ReleaseCalls(gdi);
            winsim::ClearCallLog();
        }
        EXPECT_EQ(GdiCalls(), expectedRelease);
        EXPECT_TRUE(winsim::LiveObjects().empty()) << winsim::LiveReport();
    }
}

TEST_F(GDICaptureTest, GrabGivesTheDesktopRegion) {
    // The primary output and one left of it, 200 pixels higher; no output left of x = -1280,
    // right of x = 1920, above y = -200 on the left or above y = 0 on the right.
    winsim::SetOutputs({{RECT{0, 0, 1920, 1080}, 1}, {RECT{-1280, -200, 0, 824}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) { return winsim::DefaultDesktopPixel(x, y) | 0x00010101u; });
    const DWORD copyBlt = SRCCOPY | CAPTUREBLT;
    struct Case {
        RECT region;
        DWORD rop;
        const char* what;
    };
    const Case cases[] = {
        {{10, 20, 11, 27}, SRCCOPY, "1 pixel wide: 3 bytes of row, 1 of padding"},
        {{10, 20, 12, 27}, copyBlt, "2 pixels wide: 2 bytes of padding"},
        {{10, 20, 13, 27}, SRCCOPY, "3 pixels wide: 3 bytes of padding"},
        {{100, 50, 164, 98}, copyBlt, "no padding"},
        {{-1000, -150, -990, -140}, SRCCOPY, "on the output left of and above the primary one"},
        {{-6, -205, 7, -190}, copyBlt, "across both outputs' edges: black above them and right of x = 0"},
        {{-1285, 500, -1270, 505}, SRCCOPY, "past the left edge of the desktop"},
        {{1915, 1075, 1925, 1085}, copyBlt, "past the right and bottom edges of the screen"},
        {{3000, 3000, 3005, 3002}, SRCCOPY, "outside every output: all black"},
        // Inside the virtual screen's bounds, where the screen DC shows no monitor's picture.
        {{100, -150, 110, -140}, SRCCOPY, "the corner right of the left output, above the primary one"},
        {{-10, 820, 10, 830}, copyBlt, "across the left output's bottom-right corner"},
    };
    const MonitorList monitors = Listed();
    ASSERT_EQ(monitors.Count(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDICapture gdi(FrameGeometry(c.region));
        gdi.SetMonitors(monitors);
        bool ok = false;
        winsim::ClearCallLog();
        const std::vector<BYTE> frame = Grab(gdi, c.region.left, c.region.top, c.rop, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(frame, winsim::ExpectedFrame(c.region));
        const std::vector<winsim::LoggedCall> blits = winsim::CallLog("BitBlt");
        if (blits.empty()) continue;  // nothing of the region is on the screen
        const winsim::LoggedCall& bitblt = blits.back();
        if (c.region.left >= -1280 && c.region.top >= -200 && c.region.right <= 1920 && c.region.bottom <= 1080) {
            EXPECT_EQ(bitblt.args[6], c.region.left) << "on the screen, the source origin is the region's, unchanged";
            EXPECT_EQ(bitblt.args[7], c.region.top);
        }
        EXPECT_EQ(static_cast<DWORD>(bitblt.args[8]), c.rop);
    }
}

TEST_F(GDICaptureTest, AFrameWrittenIntoTheBitmapIsReadBackUntilABlitSucceeds) {
    // 3 pixels wide, so every row carries padding.
    GDICapture gdi(FrameGeometry::OfSize(3, 4));
    gdi.SetMonitors(Listed());
    const size_t stride = Stride(3);
    std::vector<BYTE> seed(stride * 4);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<BYTE>(i * 37 + 11);
    EXPECT_TRUE(gdi.WriteFrame(seed.data()));
    std::vector<BYTE> expected = seed;
    for (size_t row = 0; row < 4; ++row) expected[row * stride + 9] = expected[row * stride + 10] = expected[row * stride + 11] = 0;

    // A blit that fails leaves the frame in place, and the grab reads it back, failed.
    winsim::FailCall("BitBlt", 0);
    bool ok = true;
    EXPECT_EQ(Grab(gdi, 50, 60, SRCCOPY, &ok), expected);
    EXPECT_FALSE(ok);

    const RECT region{50, 60, 53, 64};
    EXPECT_EQ(Grab(gdi, region.left, region.top, SRCCOPY), winsim::ExpectedFrame(region));
}

TEST_F(GDICaptureTest, WithoutTheMonitorsAWholeFrameFailsAndPartsComeAsTheScreenShowsThem) {
    // Two monitors of different heights: the corner below the right one is inside the virtual
    // screen's bounds, where the screen DC shows no monitor's picture.
    winsim::SetOutputs({{RECT{0, 0, 100, 100}, 1}, {RECT{100, 0, 200, 50}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) { return winsim::DefaultDesktopPixel(x, y) | 0x00010101u; });
    const RECT region{90, 40, 110, 60};  // over that corner
    GDICapture gdi{FrameGeometry(region)};
    winsim::ClearCallLog();
    bool ok = true;
    const std::vector<BYTE> frame = Grab(gdi, region.left, region.top, SRCCOPY, &ok);
    EXPECT_FALSE(ok) << "nothing says which of the frame is a monitor's picture";
    EXPECT_EQ(frame, std::vector<BYTE>(frame.size(), 0xCD)) << "the buffer is not written";
    EXPECT_TRUE(winsim::CallLog("BitBlt").empty());
    EXPECT_TRUE(winsim::CallLog("GetSystemMetrics").empty()) << "the virtual screen's bounds stand for nothing";

    // A part the caller knows to be on a monitor comes as the screen shows it, at its place.
    const RECT part{90, 40, 100, 60};
    const std::vector<BYTE> expected = winsim::ExpectedFrame(region);
    std::vector<BYTE> buffer(expected.size(), 0xCD);
    EXPECT_TRUE(gdi.GrabParts(region, &part, 1, buffer.data()));
    const size_t stride = Stride(20);
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 20 * 3; ++x)
            EXPECT_EQ(buffer[y * stride + x], x < 10 * 3 ? expected[y * stride + x] : 0xCD) << "row " << y << " byte " << x;

    // With the monitors known, the whole frame: black in the corner.
    gdi.SetMonitors(Listed());
    EXPECT_EQ(Grab(gdi, region.left, region.top, SRCCOPY, &ok), expected);
    EXPECT_TRUE(ok);
}

TEST_F(GDICaptureTest, EveryPartIsGrabbedHoweverMany) {
    // 40 parts of 3 columns side by side over one monitor: each comes in at its place, the last as
    // the first.
    winsim::SetOutputs({{RECT{0, 0, 200, 100}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) { return winsim::DefaultDesktopPixel(x, y) | 0x00010101u; });
    const RECT region{10, 5, 130, 25};
    GDICapture gdi{FrameGeometry(region)};
    gdi.SetMonitors(Listed());
    std::vector<RECT> parts;
    for (LONG k = 0; k < 40; ++k) parts.push_back(RECT{region.left + 3 * k, region.top, region.left + 3 * k + 3, region.bottom});
    const std::vector<BYTE> expected = winsim::ExpectedFrame(region);
    std::vector<BYTE> buffer(expected.size(), 0xCD);
    EXPECT_TRUE(gdi.GrabParts(region, parts.data(), static_cast<UINT>(parts.size()), buffer.data()));
    const size_t stride = Stride(120);
    for (size_t k = 0; k < parts.size(); ++k)
        for (size_t y = 0; y < 20; ++y)
            ASSERT_TRUE(std::equal(buffer.begin() + y * stride + k * 9, buffer.begin() + y * stride + k * 9 + 9,
                                   expected.begin() + y * stride + k * 9))
                << "part " << k << ", row " << y;
}

TEST_F(GDICaptureTest, MoreThanSixteenMonitorsAreListedAndEveryGrabOverThemIsTheDesktop) {
    // 24 monitors in a row, of two heights: the corners below the lower ones are no monitor's.
    std::vector<winsim::OutputConfig> outputs;
    for (LONG i = 0; i < 24; ++i) outputs.push_back({RECT{20 * i, 0, 20 * i + 20, i % 2 ? 10 : 6}, 1});
    winsim::SetOutputs(outputs);
    winsim::PaintDesktop([](LONG x, LONG y) { return winsim::DefaultDesktopPixel(x, y) | 0x00010101u; });
    const MonitorList monitors = Listed();
    ASSERT_TRUE(monitors.Known());
    ASSERT_EQ(monitors.Count(), 24u);
    for (UINT i = 0; i < monitors.Count(); ++i) EXPECT_EQ(monitors[i].left, static_cast<LONG>(20 * i));
    const RECT region{5, 0, 475, 12};
    GDICapture gdi{FrameGeometry(region)};
    gdi.SetMonitors(monitors);
    bool ok = false;
    EXPECT_EQ(Grab(gdi, region.left, region.top, SRCCOPY, &ok), winsim::ExpectedFrame(region));
    EXPECT_TRUE(ok);
}

TEST_F(GDICaptureTest, AFrameReachingPastTheCoordinateRangeIsBlackThere) {
    // A frame at the far end of the range shows the range's last columns (or rows) and, past them,
    // no monitor at all: black there, not what an earlier grab left in the bitmap.
    winsim::SetOutputs({{RECT{0, 0, 200, 100}, 1}});
    winsim::PaintDesktop([](LONG x, LONG y) { return winsim::DefaultDesktopPixel(x, y) | 0x00010101u; });
    const LONG kMax = 0x7FFFFFFF;
    const struct {
        LONG left, top;
        const char* what;
    } cases[] = {
        {kMax - 10, 10, "10 columns left of the end, 20 past it"},
        {10, kMax - 3, "3 rows above the end, 7 past it"},
        {kMax - 1, kMax, "1 column and no row before the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GDICapture gdi(FrameGeometry::OfSize(30, 10));
        gdi.SetMonitors(Listed());
        bool ok = false;
        const RECT first{20, 20, 50, 30};
        ASSERT_EQ(Grab(gdi, first.left, first.top, SRCCOPY, &ok), winsim::ExpectedFrame(first)) << "the grab before";
        // Only the region's position counts (its right and bottom would not fit).
        std::vector<BYTE> frame(Stride(30) * 10, 0xCD);
        EXPECT_TRUE(gdi.Grab(RECT{c.left, c.top, c.left, c.top}, frame.data()));
        EXPECT_EQ(frame, std::vector<BYTE>(frame.size(), 0)) << "no monitor is in the frame";
    }
}
