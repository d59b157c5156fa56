// SPDX-License-Identifier: MIT
// PatternWindow: what the Windows suites draw on the screen for the engine to capture. A
// borderless topmost window over the whole virtual screen shows a pattern in which every pixel
// tells its position and the pattern's seed, and never black, so a frame shows whether each of
// its pixels came from the right place of the screen, from the right picture, or from nowhere.
#ifndef TESTS_WINDOWS_PATTERN_WINDOW_H
#define TESTS_WINDOWS_PATTERN_WINDOW_H

#include "message_pump.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// The header of a top-down 32-bit image of width x height.
inline BITMAPINFO TopDown32(LONG width, LONG height) {
    // biSizeImage stays zero, which BI_RGB allows: GDI works the size out from the width, height
    // and depth.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The minus sign makes row 0 the top line. Callers rely on it when they address pixel (x, y)
    // as y * width + x without flipping rows.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly width * 4 bytes, with no padding, so callers need no separate
    // stride.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The constructor prepares the image and a hidden window, Show() draws a seed's pattern and waits
// for it to reach the screen, and the destructor takes it away. WindowProc paints from the same
// image that Show() fills. The window belongs to the thread that constructs the object, so that
// thread has to make the calls and pump the messages.
class PatternWindow {
public:
    PatternWindow() {
        // The origin is negative when a monitor lies left of or above the primary one, so
        // positions are kept in screen coordinates and not assumed to start at 0.
        screen_.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        screen_.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        screen_.right = screen_.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        screen_.bottom = screen_.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        width_ = screen_.right - screen_.left;
        height_ = screen_.bottom - screen_.top;

        BITMAPINFO info = TopDown32(width_, height_);
        imageDC_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        // A DIB section gives both a bitmap that BitBlt can read and memory that Show() can write
        // directly. On failure bits stays null, and Show() reports it.
        image_ = CreateDIBSection(imageDC_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<BYTE*>(bits);
        // The DC's first bitmap is kept because image_ can't be deleted while it is still
        // selected.
        oldBitmap_ = SelectObject(imageDC_, image_);

        WNDCLASSW windowClass = {};
        HINSTANCE instance = GetModuleHandleW(nullptr);
        // A window class is registered once per process, so a later PatternWindow finds it here
        // and skips the registration.
        if (!GetClassInfoW(instance, L"DXGICaptureTestPattern", &windowClass)) {
            windowClass.lpfnWndProc = WindowProc;
            windowClass.hInstance = instance;
            windowClass.lpszClassName = L"DXGICaptureTestPattern";
            RegisterClassW(&windowClass);
        }
        // Without WS_VISIBLE the window stays hidden until Show(). The last argument hands this
        // object to WindowProc by way of WM_NCCREATE.
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"DXGICaptureTestPattern", L"pattern", WS_POPUP,
                                  screen_.left, screen_.top, width_, height_, nullptr, nullptr, instance, this);
    }

    ~PatternWindow() {
        // The window goes first, since its painting reads imageDC_, which is released below.
        if (window_) DestroyWindow(window_);
        PumpMessages();
        SelectObject(imageDC_, oldBitmap_);
        DeleteObject(image_);
        DeleteDC(imageDC_);
    }

    // A copy would release the same window and GDI objects twice, and the window keeps a pointer
    // to the one object that created it.
    PatternWindow(const PatternWindow&) = delete;
    PatternWindow& operator=(const PatternWindow&) = delete;

    // The pattern's colour (B, G, R) at screen position (x, y). The high bit of red is always set.
    static void Colour(int x, int y, int seed, BYTE* bgr) {
        // Blue and green hold the low eight bits of x and y, shifted by the seed; red adds three
        // more bits of x, two of y and two of the seed. For one seed, colours repeat only after
        // 2048 pixels across or 1024 down. Example: (40, 30) with seed 2 gives blue 40 + 74 = 114,
        // green 30 + 182 = 212 and red 0x80 | 0x40 = 0xC0.
        bgr[0] = static_cast<BYTE>(x + 37 * seed);
        bgr[1] = static_cast<BYTE>(y + 91 * seed);
        bgr[2] = static_cast<BYTE>(0x80 | ((x >> 8) & 7) | (((y >> 8) & 3) << 3) | ((seed & 3) << 5));
    }

    const RECT& screen() const { return screen_; }

    // Draws seed's pattern and waits until a read-back of the whole screen through GDI shows it.
    ::testing::AssertionResult Show(int seed) {
        if (!window_ || !bits_) return ::testing::AssertionFailure() << "no pattern window, error " << GetLastError();
        for (int y = 0; y < height_; ++y) {
            BYTE* row = bits_ + static_cast<size_t>(y) * width_ * 4;
            for (int x = 0; x < width_; ++x) {
                Colour(screen_.left + x, screen_.top + y, seed, row + x * 4);
                // The fourth byte is unused in a BI_RGB image, and the comparisons skip it.
                row[x * 4 + 3] = 0;
            }
        }
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        // Brings the window back above other topmost windows that may have come up since it was
        // created.
        SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        InvalidateRect(window_, nullptr, FALSE);
        // UpdateWindow sends WM_PAINT straight to WindowProc, so the new image is painted before
        // the wait begins.
        UpdateWindow(window_);
        std::string mismatch;
        // Painting may reach the screen with a delay, so the read-back is repeated for up to five
        // seconds. Each failed try overwrites mismatch, and the message therefore describes the
        // last one.
        if (PumpUntil([&] { return ScreenShows(seed, mismatch); }, 5000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the screen does not show pattern " << seed << ": " << mismatch;
    }

private:
    bool ScreenShows(int seed, std::string& mismatch) {
        std::vector<BYTE> pixels(static_cast<size_t>(width_) * height_ * 4);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width_, height_);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // CAPTUREBLT includes layered windows, so one lying over the pattern shows up as a
        // mismatch.
        BitBlt(dc, 0, 0, width_, height_, screen, screen_.left, screen_.top, SRCCOPY | CAPTUREBLT);
        // The bitmap leaves dc before GetDIBits is called with that same DC.
        SelectObject(dc, old);
        BITMAPINFO info = TopDown32(width_, height_);
        const int lines = GetDIBits(dc, bitmap, 0, height_, pixels.data(), &info, DIB_RGB_COLORS);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        if (lines != height_) {
            mismatch = "GetDIBits read " + std::to_string(lines) + " lines";
            return false;
        }
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                BYTE want[3];
                Colour(screen_.left + x, screen_.top + y, seed, want);
                const BYTE* got = &pixels[(static_cast<size_t>(y) * width_ + x) * 4];
                // Only blue, green and red are compared; the fourth byte of a screen read-back
                // carries no colour.
                if (std::memcmp(got, want, 3) != 0) {
                    mismatch = "first difference at (" + std::to_string(screen_.left + x) + "," +
                               std::to_string(screen_.top + y) + ")";
                    return false;
                }
            }
        return true;
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        // Null for messages that arrive before WM_NCCREATE, hence the check of self before
        // painting.
        PatternWindow* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Claims the background as erased, so no other colour flashes up before the pattern covers
        // the whole window.
        if (message == WM_ERASEBKGND) return 1;
        if (message == WM_PAINT && self) {
            PAINTSTRUCT paint;
            // BeginPaint validates the window's update region. Without it WM_PAINT would be
            // generated again and again, and PumpMessages() would not run out of messages.
            HDC dc = BeginPaint(window, &paint);
            BitBlt(dc, 0, 0, self->width_, self->height_, self->imageDC_, 0, 0, SRCCOPY);
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    RECT screen_;
    int width_;
    int height_;
    HWND window_;
    HDC imageDC_;
    HBITMAP image_;
    HGDIOBJ oldBitmap_;
    // Points into image_'s memory and is gone once image_ is deleted, so it is not freed
    // separately.
    BYTE* bits_;
};

// Whether a delivered frame (24-bit, rows of stride bytes) of the region's size shows the screen at
// the region: seed's pattern where the region lies on the screen, black where it does not.
inline ::testing::AssertionResult FrameShowsScreen(const std::vector<BYTE>& frame, int stride, const RECT& region,
                                                   int seed, const RECT& screen) {
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    // Every row is read at a multiple of stride, so a shorter buffer is refused before any pixel
    // is indexed.
    if (frame.size() < static_cast<size_t>(stride) * height)
        return ::testing::AssertionFailure() << "frame of " << frame.size() << " bytes";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = region.left + x;
            const int sy = region.top + y;
            BYTE want[3] = {0, 0, 0};
            // Right and bottom are exclusive, as in any RECT: on a screen from 0 to 1920, x = 1919
            // is on it and 1920 expects black.
            const bool onScreen = sx >= screen.left && sx < screen.right && sy >= screen.top && sy < screen.bottom;
            if (onScreen) PatternWindow::Colour(sx, sy, seed, want);
            const BYTE* got = &frame[static_cast<size_t>(y) * stride + x * 3];
            // Every wrong pixel is counted, but only the first is described: wrong++ runs only
            // after a mismatch and yields 0 just once.
            if (std::memcmp(got, want, 3) != 0 && wrong++ == 0) {
                char text[160];
                // Bytes lie in memory as blue, green, red and are printed in reverse, so the text
                // reads as red, green, blue.
                std::snprintf(text, sizeof text, "pixel (%d,%d) of the frame, screen (%d,%d)%s: got %02x%02x%02x, expected %02x%02x%02x",
                              x, y, sx, sy, onScreen ? "" : " off the screen", got[2], got[1], got[0], want[2], want[1],
                              want[0]);
                first = text;
            }
        }
    if (!wrong) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " of " << width * height << " pixels wrong for region ("
                                         << region.left << "," << region.top << ")-(" << region.right << ","
                                         << region.bottom << ") and pattern " << seed << "; first " << first;
}

// What one plain BitBlt from the screen DC and GetDIBits (the GDI grab's two calls) make of the
// region: a note for a frame that does not show the screen, telling the engine's fault from the
// platform's.
inline std::string PlainGrabNote(const RECT& region, int seed, const RECT& screen) {
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    // Rows of a 24-bit DIB are padded to a multiple of four bytes: width 5 needs 15 bytes, and
    // (120 + 31) / 32 * 4 gives 16.
    const int stride = (width * 24 + 31) / 32 * 4;
    // The buffer starts as zeros, so rows that GetDIBits does not fill count as black in the check
    // below.
    std::vector<BYTE> frame(static_cast<size_t>(stride) * height);
    HDC screenDC = GetDC(nullptr);
    HDC blitDC = CreateCompatibleDC(screenDC);
    HDC readDC = CreateCompatibleDC(screenDC);
    HBITMAP bitmap = CreateCompatibleBitmap(screenDC, width, height);
    HGDIOBJ old = SelectObject(blitDC, bitmap);
    BitBlt(blitDC, 0, 0, width, height, screenDC, region.left, region.top, SRCCOPY | CAPTUREBLT);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(readDC, bitmap, 0, height, frame.data(), &info, DIB_RGB_COLORS);
    SelectObject(blitDC, old);
    DeleteObject(bitmap);
    DeleteDC(readDC);
    DeleteDC(blitDC);
    ReleaseDC(nullptr, screenDC);
    const ::testing::AssertionResult plain = FrameShowsScreen(frame, stride, region, seed, screen);
    return plain ? "a plain BitBlt of this region from the screen DC shows it right"
                 : std::string("a plain BitBlt of this region from the screen DC is wrong too (") + plain.message() +
                       "): the platform does not copy a source that reaches past the screen, so the grab has to "
                       "clip it to the screen and blacken the rest itself";
}

#endif
