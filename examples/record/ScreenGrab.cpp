// SPDX-License-Identifier: MIT
#include "ScreenGrab.h"

bool GrabScreen(const RECT& area, std::vector<BYTE>& pixels, std::string& error) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) {
        error = "an empty area";
        return false;
    }
    const int stride = (width * 24 + 31) / 32 * 4;
    pixels.assign(static_cast<size_t>(stride) * height, 0);
    HDC screen = GetDC(nullptr);
    if (!screen) {
        error = "GetDC of the screen failed";
        return false;
    }
    bool done = false;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    if (!memory) {
        error = "CreateCompatibleDC failed";
    } else if (!bitmap) {
        error = "CreateCompatibleBitmap failed";
    } else {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // CAPTUREBLT: layered windows too, as the screen shows them.
        const bool copied = old && BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
        // GetDIBits reads a bitmap that no DC holds.
        if (old) SelectObject(memory, old);
        if (!old) {
            error = "SelectObject of the bitmap failed";
        } else if (!copied) {
            error = "BitBlt of the screen failed";
        } else {
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = -height;  // top-down
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biCompression = BI_RGB;
            done = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == height;
            if (!done) error = "GetDIBits failed";
        }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return done;
}
