// SPDX-License-Identifier: MIT
#include "gdi/GDICursor.h"

namespace {

// A cursor's size, from its icon's bitmaps: the colour bitmap's, or for a monochrome cursor the
// mask's, whose upper half is the AND mask and lower half the XOR mask.
void IconSize(const ICONINFO& icon, LONG* width, LONG* height) {
    BITMAP bitmap;
    if (icon.hbmColor && GetObjectW(icon.hbmColor, sizeof bitmap, &bitmap) == sizeof bitmap) {
        *width = bitmap.bmWidth;
        *height = bitmap.bmHeight;
    } else if (icon.hbmMask && GetObjectW(icon.hbmMask, sizeof bitmap, &bitmap) == sizeof bitmap) {
        *width = bitmap.bmWidth;
        *height = bitmap.bmHeight / 2;
    } else {
        // Unknown: as large as a cursor can be.
        *width = *height = 256;
    }
}

}  // namespace

bool GDICursor::Locate(const RECT& frame, int width, int height) {
    m_located = nullptr;
    CURSORINFO info;
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return false;
    if (info.hCursor != m_cursor) {
        ICONINFO icon;
        if (!GetIconInfo(info.hCursor, &icon)) return false;
        IconSize(icon, &m_width, &m_height);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        m_cursor = info.hCursor;
        m_hotSpot.x = static_cast<LONG>(icon.xHotspot);
        m_hotSpot.y = static_cast<LONG>(icon.yHotspot);
    }
    // In bitmap pixels; a shape that does not reach the bitmap is not drawn.
    const long long x = static_cast<long long>(info.ptScreenPos.x) - m_hotSpot.x - frame.left;
    const long long y = static_cast<long long>(info.ptScreenPos.y) - m_hotSpot.y - frame.top;
    if (x >= width || y >= height || x + m_width <= 0 || y + m_height <= 0) return false;
    m_located = info.hCursor;
    m_x = static_cast<int>(x);
    m_y = static_cast<int>(y);
    return true;
}

void GDICursor::Draw(HDC dc) {
    if (m_located) DrawIconEx(dc, m_x, m_y, m_located, 0, 0, 0, nullptr, DI_NORMAL);
}
