// SPDX-License-Identifier: MIT
// The simulated GDI, USER and DWM: the platform rules that the GDI back end lives by.
#include "winsim_fixture.h"
#include "hresult_text.h"

#include <dwmapi.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

size_t Stride(LONG width) { return static_cast<size_t>((width * 24 + 31) / 32 * 4); }

BITMAPINFO TopDown24(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

winsim::BitmapState Inspect(HBITMAP bitmap) {
    winsim::BitmapState state{};
    EXPECT_TRUE(winsim::InspectBitmap(bitmap, &state)) << "no bitmap " << bitmap;
    return state;
}

}  // namespace

class WinsimGdi : public WinsimTest {};

// The facts behind these (the stock bitmap, SelectObject, deleting a selected bitmap, ReleaseDC
// against DeleteDC) are checked on both builds in platform_facts_test.cpp; here, what winsim adds:
// its accounting, its inspection of bitmaps and DCs, and the misuse it refuses.
TEST_F(WinsimGdi, TheStockBitmapIsNoOnesAndInspectionFollowsTheSelection) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HDC other = CreateCompatibleDC(nullptr);
    HBITMAP stock = winsim::SelectedBitmap(dc);
    EXPECT_EQ(stock, GetCurrentObject(dc, OBJ_BITMAP));
    EXPECT_TRUE(Inspect(stock).stock);
    EXPECT_EQ(Inspect(stock).selectedInto, nullptr) << "the stock bitmap is held by any number of DCs";
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::GdiObject), 0u) << "the stock bitmap is no one's";
    EXPECT_EQ(winsim::SelectedBitmap(screen), nullptr);
    EXPECT_EQ(GetCurrentObject(screen, OBJ_BITMAP), nullptr) << "winsim's screen DC holds no bitmap object";
    EXPECT_EQ(GetCurrentObject(dc, 6 /* OBJ_FONT */), nullptr) << "nor any other kind of object";

    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 2);
    SelectObject(dc, bitmap);
    EXPECT_EQ(Inspect(bitmap).selectedInto, dc);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_EQ(winsim::SelectedBitmap(other), stock);
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_EQ(Inspect(bitmap).selectedInto, nullptr);
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::GdiObject), 1u) << winsim::LiveReport();
    EXPECT_TRUE(Inspect(stock).stock) << "a deleted stock bitmap stays";

    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, GetObjectDescribesBitmapsOnly) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP colour = CreateCompatibleBitmap(screen, 7, 3);
    HBITMAP mono = CreateCompatibleBitmap(memory, 17, 2);
    const RECT rect{0, 0, 4, 4};
    HRGN region = CreateRectRgnIndirect(&rect);
    struct Case {
        HGDIOBJ object;
        LONG width, height, widthBytes;
        WORD bits;
        const char* what;
    } cases[] = {
        {colour, 7, 3, 28, 32, "a 32-bit bitmap"},
        {mono, 17, 2, 4, 1, "a monochrome bitmap: rows padded to 16 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetObjectW(c.object, 0, nullptr), static_cast<int>(sizeof(BITMAP))) << "the size asked for";
        BITMAP b;
        std::memset(&b, 0xCC, sizeof b);
        ASSERT_EQ(GetObjectW(c.object, sizeof b, &b), static_cast<int>(sizeof b));
        EXPECT_EQ(b.bmType, 0);
        EXPECT_EQ(b.bmWidth, c.width);
        EXPECT_EQ(b.bmHeight, c.height);
        EXPECT_EQ(b.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(b.bmPlanes, 1);
        EXPECT_EQ(b.bmBitsPixel, c.bits);
        EXPECT_EQ(b.bmBits, nullptr);
        BITMAP untouched;
        std::memset(&untouched, 0xCC, sizeof untouched);
        EXPECT_EQ(GetObjectW(c.object, sizeof untouched - 1, &untouched), 0) << "too small a buffer";
        EXPECT_EQ(untouched.bmWidth, static_cast<LONG>(0xCCCCCCCC)) << "nothing written";
    }
    BITMAP b;
    EXPECT_EQ(GetObjectW(region, sizeof b, &b), 0) << "regions do not describe themselves in winsim";
    EXPECT_EQ(GetObjectW(nullptr, sizeof b, &b), 0);
    for (HGDIOBJ object : {colour, mono, region}) EXPECT_TRUE(DeleteObject(object));
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, ARefusedDeleteKeepsTheBitmapCounted) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    SelectObject(dc, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::GdiObject), 1u);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    winsim::BitmapState gone{};
    EXPECT_FALSE(winsim::InspectBitmap(bitmap, &gone));
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, DcsAreCountedByKindAndMisuseIsRefused) {
    HDC screen = GetDC(nullptr);
    HDC second = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr) << "winsim has no windows";
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::DC), 3u) << winsim::LiveReport();
    EXPECT_NE(winsim::LiveReport().find("screen DC"), std::string::npos) << winsim::LiveReport();
    EXPECT_NE(winsim::LiveReport().find("memory DC"), std::string::npos) << winsim::LiveReport();

    // Windows deletes a DC from GetDC when asked, against the rule that it goes back with
    // ReleaseDC; winsim refuses, so that the DC stays counted and the test's leak check shows it.
    EXPECT_FALSE(DeleteDC(screen)) << "a DC from GetDC goes back with ReleaseDC";
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(0x99)), nullptr) << "an unknown DC is no model";
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::DC), 3u);

    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released once";
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
    EXPECT_TRUE(DeleteDC(memory));
}

TEST_F(WinsimGdi, CompatibleBitmapTakesTheFormatOfItsDc) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP colour = CreateCompatibleBitmap(screen, 6, 1);
    HBITMAP mono = CreateCompatibleBitmap(memory, 6, 1);  // the classic mistake: the memory DC holds the stock bitmap
    HBITMAP empty = CreateCompatibleBitmap(screen, 0, 5);
    EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 14, (1 << 12) + 1), nullptr) << "beyond winsim's limit";
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 6, 1), nullptr);
    EXPECT_EQ(Inspect(colour).bitsPerPixel, 32);
    EXPECT_EQ(Inspect(mono).bitsPerPixel, 1);
    const winsim::BitmapState emptyState = Inspect(empty);
    EXPECT_EQ(emptyState.width, 1);
    EXPECT_EQ(emptyState.height, 1);
    EXPECT_EQ(emptyState.bitsPerPixel, 1);
    EXPECT_FALSE(emptyState.stock) << "a bitmap of its own, to be deleted like any other";
    EXPECT_EQ(Inspect(colour).pixels, std::vector<DWORD>(6, winsim::NewBitmapPixel));

    // Through a monochrome bitmap the screen comes back as black and white only.
    winsim::PaintDesktop([](LONG x, LONG) { return x == 2 ? 0xFFFFFFFFu : 0xFF808080u; });
    SelectObject(memory, mono);
    EXPECT_TRUE(BitBlt(memory, 0, 0, 6, 1, screen, 0, 0, SRCCOPY));
    EXPECT_EQ(Inspect(mono).pixels, (std::vector<DWORD>{0, 0, 0x00FFFFFF, 0, 0, 0}));
    SelectObject(memory, colour);
    EXPECT_TRUE(BitBlt(memory, 0, 0, 6, 1, screen, 0, 0, SRCCOPY));
    EXPECT_EQ(Inspect(colour).pixels,
              (std::vector<DWORD>{0x808080, 0x808080, 0xFFFFFF, 0x808080, 0x808080, 0x808080}))
        << "the screen has no alpha channel";

    DeleteDC(memory);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::GdiObject), 3u) << winsim::LiveReport();
    for (HBITMAP bitmap : {colour, mono, empty}) EXPECT_TRUE(DeleteObject(bitmap));
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, BitBltClipsToTheDestinationAndReadsTheScreenAsItIsNow) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 5, 4);
    SelectObject(memory, bitmap);
    struct Case {
        int x, y, width, height, x1, y1;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 5, 4, 100, 200, "the whole bitmap"},
        {-2, -1, 4, 3, 100, 200, "starting above and left of the bitmap"},
        {3, 2, 100, 100, 7, 9, "reaching past the bitmap's right and bottom"},
        {1, 1, 2, 1, -3, -4, "a negative source origin"},
        {5, 0, 3, 3, 0, 0, "wholly right of the bitmap"},
        {0, 0, 0, 4, 0, 0, "no width"},
        {1, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFF0, 0x7FFFFFF0, "extents that would overflow"},
    };
    LONG paint = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++paint;
        winsim::PaintDesktop([&](LONG x, LONG y) { return static_cast<DWORD>(paint << 20 | (x & 0x3FF) << 10 | (y & 0x3FF)); });
        // Start every case from a known fill.
        std::vector<BYTE> fill(Stride(5) * 4, 0x11);
        BITMAPINFO info = TopDown24(5, 4);
        ASSERT_EQ(SetDIBits(nullptr, bitmap, 0, 4, fill.data(), &info, DIB_RGB_COLORS), 4);
        EXPECT_TRUE(BitBlt(memory, c.x, c.y, c.width, c.height, screen, c.x1, c.y1, SRCCOPY));
        const winsim::BitmapState state = Inspect(bitmap);
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 5; ++x) {
                const bool inside = x >= c.x && y >= c.y && static_cast<long long>(x) < static_cast<long long>(c.x) + c.width &&
                                    static_cast<long long>(y) < static_cast<long long>(c.y) + c.height;
                const DWORD expected = inside ? winsim::DesktopPixel(c.x1 + (x - c.x), c.y1 + (y - c.y)) & 0xFFFFFF : 0x111111;
                EXPECT_EQ(state.pixels[y * 5 + x], expected) << "at (" << x << ", " << y << ")";
            }
    }
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

// A screen DC kept across a change of the display settings: no page says what it reads, and
// winsim gives both answers (SetKeptScreenDc). Only a change of the outputs' set or geometry
// counts; a repaint or a change of nothing is none. A DC got after the change reads as usual.
TEST_F(WinsimGdi, AScreenDcKeptAcrossADisplayChangeReadsAsItsAnswerSays) {
    const std::vector<winsim::OutputConfig> panel = {{RECT{0, 0, 1920, 1080}, 1}};
    struct Change {
        const char* what;
        std::function<void()> change;
        bool isOne;  // a change of the display settings
    } changes[] = {
        {"a monitor plugged in", [&] { winsim::SetOutputs({panel[0], {RECT{1920, 0, 3200, 1024}, 1}}); }, true},
        {"another resolution", [] { winsim::SetOutputs({{RECT{0, 0, 1280, 720}, 1}}); }, true},
        {"turned upside down", [] { winsim::SetOutputs({{RECT{0, 0, 1920, 1080}, 3}}); }, true},
        {"a dock arriving", [] { winsim::PlugAdapter(winsim::DockAdapter()); }, true},
        {"the same outputs set again", [&] { winsim::SetOutputs(panel); }, false},
        {"a repaint", [] { winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x ^ y); }); }, false},
    };
    const std::pair<winsim::KeptScreenDc, const char*> answers[] = {
        {winsim::KeptScreenDc::FollowsTheDisplay, "follows the display"},
        {winsim::KeptScreenDc::FailsAfterAChange, "fails after a change"},
    };
    for (const auto& answer : answers) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(answer.second) + "; " + c.what);
            winsim::Reset();
            winsim::SetKeptScreenDc(answer.first);
            winsim::SetOutputs(panel);
            HDC kept = GetDC(nullptr);
            HDC memory = CreateCompatibleDC(kept);
            HBITMAP bitmap = CreateCompatibleBitmap(kept, 4, 4);
            SelectObject(memory, bitmap);
            EXPECT_TRUE(BitBlt(memory, 0, 0, 4, 4, kept, 100, 100, SRCCOPY)) << "before the change";
            c.change();
            const bool fails = c.isOne && answer.first == winsim::KeptScreenDc::FailsAfterAChange;
            EXPECT_EQ(BitBlt(memory, 0, 0, 4, 4, kept, 100, 100, SRCCOPY) != FALSE, !fails) << "the kept DC";
            if (!fails) {
                // It reads the screen as it is now.
                const winsim::BitmapState state = Inspect(bitmap);
                EXPECT_EQ(state.pixels[0], winsim::DesktopPixel(100, 100) & 0xFFFFFF);
            }
            HDC fresh = GetDC(nullptr);
            EXPECT_TRUE(BitBlt(memory, 0, 0, 4, 4, fresh, 100, 100, SRCCOPY)) << "a DC got after the change";
            ReleaseDC(nullptr, fresh);
            DeleteDC(memory);
            DeleteObject(bitmap);
            ReleaseDC(nullptr, kept);
        }
    }
}

TEST_F(WinsimGdi, BitBltCopiesOnly) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    SelectObject(memory, bitmap);
    struct Case {
        HDC dest, source;
        int width;
        DWORD rop;
        BOOL result;
        const char* what;
    };
    const Case cases[] = {
        {memory, screen, 2, SRCCOPY, TRUE, "SRCCOPY"},
        {memory, screen, 2, SRCCOPY | CAPTUREBLT, TRUE, "SRCCOPY | CAPTUREBLT"},
        {memory, screen, 2, 0x00EE0086u, FALSE, "SRCPAINT"},
        {memory, screen, 2, 0x00000042u, FALSE, "BLACKNESS"},
        {memory, screen, -2, SRCCOPY, FALSE, "a negative extent"},
        {screen, memory, 2, SRCCOPY, FALSE, "onto the screen"},
        {memory, nullptr, 2, SRCCOPY, FALSE, "no source"},
        {nullptr, screen, 2, SRCCOPY, FALSE, "no destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BitBlt(c.dest, 0, 0, c.width, 2, c.source, 0, 0, c.rop), c.result);
    }
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, DibCallsExchangeOnlyTheWholeTopDown24BitImage) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HDC reader = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 3, 2);
    SelectObject(memory, bitmap);  // selected elsewhere, as the engine keeps it

    std::vector<BYTE> seed(Stride(3) * 2);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<BYTE>(0x30 + i);
    const BITMAPINFO good = TopDown24(3, 2);
    ASSERT_EQ(SetDIBits(reader, bitmap, 0, 2, seed.data(), &good, DIB_RGB_COLORS), 2);
    const std::vector<DWORD> seeded = Inspect(bitmap).pixels;
    EXPECT_EQ(seeded[0], 0x323130u);
    EXPECT_EQ(seeded[3], 0x3E3D3Cu) << "the second row starts after the first row's padding";

    struct Case {
        const char* what;
        void (*change)(BITMAPINFO&, UINT& start, UINT& lines, UINT& usage);
    };
    const Case cases[] = {
        {"a core header", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biSize = 12; }},
        {"a version 4 header", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biSize = 108; }},
        {"bottom-up", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biHeight = 2; }},
        {"32 bits", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biBitCount = 32; }},
        {"BI_BITFIELDS", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biCompression = 3; }},
        {"another width", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biWidth = 4; }},
        {"another height", [](BITMAPINFO& i, UINT&, UINT&, UINT&) { i.bmiHeader.biHeight = -3; }},
        {"DIB_PAL_COLORS", [](BITMAPINFO&, UINT&, UINT&, UINT& usage) { usage = 1; }},
        {"from line 1", [](BITMAPINFO&, UINT& start, UINT&, UINT&) { start = 1; }},
        {"one line of two", [](BITMAPINFO&, UINT&, UINT& lines, UINT&) { lines = 1; }},
        {"no lines", [](BITMAPINFO&, UINT&, UINT& lines, UINT&) { lines = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BITMAPINFO info = good;
        UINT start = 0, lines = 2, usage = DIB_RGB_COLORS;
        c.change(info, start, lines, usage);
        std::vector<BYTE> out(seed.size() + 64, 0xCD);
        EXPECT_EQ(GetDIBits(reader, bitmap, start, lines, out.data(), &info, usage), 0);
        EXPECT_EQ(out, std::vector<BYTE>(seed.size() + 64, 0xCD)) << "nothing written";
        std::vector<BYTE> other(seed.size() + 64, 0x77);
        EXPECT_EQ(SetDIBits(reader, bitmap, start, lines, other.data(), &info, usage), 0);
        EXPECT_EQ(Inspect(bitmap).pixels, seeded) << "nothing changed";
    }

    std::vector<BYTE> out(seed.size(), 0xCD);
    BITMAPINFO info = good;
    EXPECT_EQ(GetDIBits(reader, bitmap, 0, 2, nullptr, &info, DIB_RGB_COLORS), 0) << "no header query";
    EXPECT_EQ(GetDIBits(reader, bitmap, 0, 2, out.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(reader, nullptr, 0, 2, out.data(), &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 2, out.data(), &info, DIB_RGB_COLORS), 0) << "GetDIBits needs its DC";
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 2, seed.data(), &good, DIB_RGB_COLORS), 2) << "SetDIBits does not";
    EXPECT_EQ(SetDIBits(reader, bitmap, 0, 2, nullptr, &good, DIB_RGB_COLORS), 0);

    // More lines than the bitmap has: the bitmap's lines, padding written as 0.
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, 100, out.data(), &info, DIB_RGB_COLORS), 2);
    std::vector<BYTE> expected = seed;
    for (size_t i : {9u, 10u, 11u, 21u, 22u, 23u}) expected[i] = 0;
    EXPECT_EQ(out, expected);

    DeleteDC(memory);
    DeleteDC(reader);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

TEST_F(WinsimGdi, DwmCompositionAnswersAsConfigured) {
    struct Case {
        HRESULT result;
        BOOL enabled;
    };
    BOOL enabled = 7;
    EXPECT_HR(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, TRUE) << "composition is on by default, as on Windows 8 and later";
    for (const Case& c : {Case{S_OK, FALSE}, Case{E_FAIL, TRUE}, Case{S_FALSE, TRUE}}) {
        winsim::SetDwmComposition(c.result, c.enabled);
        enabled = 7;
        EXPECT_HR(DwmIsCompositionEnabled(&enabled), c.result);
        EXPECT_EQ(enabled, c.enabled);
    }
    winsim::FailCall("DwmIsCompositionEnabled", static_cast<long>(E_ACCESSDENIED));
    enabled = 7;
    EXPECT_HR(DwmIsCompositionEnabled(&enabled), E_ACCESSDENIED);
    EXPECT_EQ(enabled, 7) << "an injected failure writes nothing";
    EXPECT_HR(DwmIsCompositionEnabled(nullptr), E_INVALIDARG);
    EXPECT_EQ(winsim::CallCount("DwmIsCompositionEnabled"), 6u);
    winsim::Reset();
    EXPECT_HR(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, TRUE);
}

TEST_F(WinsimGdi, ResetForgetsEveryDcAndBitmap) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    SelectObject(memory, bitmap);
    winsim::Reset();
    EXPECT_TRUE(winsim::LiveObjects().empty()) << winsim::LiveReport();
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    winsim::BitmapState gone{};
    EXPECT_FALSE(winsim::InspectBitmap(bitmap, &gone));
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(Inspect(winsim::SelectedBitmap(fresh)).stock) << "a new stock bitmap after the reset";
    DeleteDC(fresh);
}
