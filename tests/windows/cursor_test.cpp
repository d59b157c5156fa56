// SPDX-License-Identifier: MIT
// The pointer in frames of the real DLL: a window of one colour, a monochrome cursor of known
// shape (a black square with a white border, the rest transparent, its hot spot off the corner)
// set over it at a known position, captured with the pointer option on (the square and border are
// found exactly there, the rest of the frame is the window's colour) and off (the whole frame is
// the window's colour). Under Wine capture runs through GDI, so this is GetCursorInfo,
// GetIconInfo and DrawIconEx as Wine implements them.
#include "recording_host.h"
#include "wine.h"

#include <string>
#include <vector>

namespace {

const RECT kWindow = {300, 200, 396, 272};   // the window, and the region captured
const COLORREF kColour = RGB(0x30, 0xA0, 0x60);
const int kSide = 32;                        // the cursor's size
const int kHotX = 5, kHotY = 9;              // its hot spot
const RECT kBlack = {8, 8, 20, 20};          // in cursor pixels: black
const RECT kWhite = {6, 6, 22, 22};          // in cursor pixels: white around the black
const POINT kAt = {340, 230};                // where the hot spot is put

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A monochrome cursor: AND 0, XOR 0 black; AND 0, XOR 1 white; AND 1, XOR 0 the screen.
HCURSOR MakeCursor() {
    std::vector<BYTE> andPlane(kSide * kSide / 8, 0xFF), xorPlane(kSide * kSide / 8, 0x00);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (!Inside(kWhite, x, y)) continue;
            const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
            andPlane[y * kSide / 8 + x / 8] &= static_cast<BYTE>(~bit);
            if (!Inside(kBlack, x, y)) xorPlane[y * kSide / 8 + x / 8] |= bit;
        }
    return CreateCursor(GetModuleHandleW(nullptr), kHotX, kHotY, kSide, kSide, andPlane.data(), xorPlane.data());
}

HCURSOR g_cursor = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR) {
        SetCursor(g_cursor);
        return TRUE;
    }
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client = {0, 0, kWindow.right - kWindow.left, kWindow.bottom - kWindow.top};
        HBRUSH brush = CreateSolidBrush(kColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// What a frame pixel should be with the pointer drawn (or not).
COLORREF Expected(int x, int y, bool pointer) {
    if (!pointer) return kColour;
    const int cx = kWindow.left + x - (kAt.x - kHotX), cy = kWindow.top + y - (kAt.y - kHotY);
    if (Inside(kBlack, cx, cy)) return RGB(0, 0, 0);
    if (Inside(kWhite, cx, cy)) return RGB(0xFF, 0xFF, 0xFF);
    return kColour;
}

struct Mismatch {
    int count = 0;
    int x = -1, y = -1;
    COLORREF got = 0, want = 0;
};

Mismatch Compare(const std::vector<BYTE>& pixels, bool pointer) {
    const int width = kWindow.right - kWindow.left, height = kWindow.bottom - kWindow.top;
    const int stride = (width * 24 + 31) / 32 * 4;
    Mismatch m;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BYTE* p = &pixels[static_cast<size_t>(y) * stride + x * 3];
            const COLORREF got = RGB(p[2], p[1], p[0]);
            const COLORREF want = Expected(x, y, pointer);
            if (got != want && m.count++ == 0) {
                m.x = x;
                m.y = y;
                m.got = got;
                m.want = want;
            }
        }
    return m;
}

TEST(Cursor, DrawnWhereItIsWithTheOptionAndNotWithout) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    IDXGICaptureEx* ex = nullptr;
    HRESULT hr = capture->QueryInterface(IID_IDXGICaptureEx, reinterpret_cast<void**>(&ex));
    ASSERT_EQ(hr, S_OK) << "QueryInterface: got hr " << std::hex << hr;

    g_cursor = MakeCursor();
    ASSERT_NE(g_cursor, nullptr) << "CreateCursor, error " << GetLastError();
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = g_cursor;
    windowClass.lpszClassName = L"DXGICaptureCursorTest";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"cursor", WS_POPUP | WS_VISIBLE,
                                  kWindow.left, kWindow.top, kWindow.right - kWindow.left,
                                  kWindow.bottom - kWindow.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    UpdateWindow(window);
    ASSERT_TRUE(SetCursorPos(kAt.x, kAt.y)) << "SetCursorPos, error " << GetLastError();
    SetCursor(g_cursor);
    ShowCursor(TRUE);
    PumpFor(300);

    // What the platform says about the pointer, before the engine is asked to draw it.
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetCursorInfo(&info)) << "GetCursorInfo, error " << GetLastError();
    EXPECT_EQ(info.ptScreenPos.x, kAt.x);
    EXPECT_EQ(info.ptScreenPos.y, kAt.y);
    EXPECT_NE(info.flags & CURSOR_SHOWING, 0u) << "flags " << info.flags;
    EXPECT_EQ(info.hCursor, g_cursor);

    for (bool pointer : {true, false}) {
        SCOPED_TRACE(pointer ? "option on" : "option off");
        ASSERT_EQ(ex->SetOptions(pointer ? DXGICAPTURE_OPTION_DRAW_POINTER : 0), S_OK);
        RecordingHost host(kWindow);
        host.KeepPixels(true);
        capture->Init(&kWindow, &host);
        capture->Start();
        ASSERT_TRUE(host.WaitForDeliveries(6));
        capture->Stop();
        capture->Uninit();
        CloseHandle(capture->GetStopEvent());
        const std::vector<DeliveredFrame> frames = host.deliveries();
        ASSERT_GE(frames.size(), 6u);
        // The last frames: the screen is settled by then.
        for (size_t i = frames.size() - 3; i < frames.size(); ++i) {
            const Mismatch m = Compare(frames[i].pixels, pointer);
            EXPECT_EQ(m.count, 0) << "frame " << i << ": first at (" << m.x << "," << m.y << ") got " << std::hex
                                  << m.got << ", expected " << m.want;
        }
    }
    ASSERT_EQ(ex->SetOptions(0), S_OK);

    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
    DestroyCursor(g_cursor);
}

}  // namespace
