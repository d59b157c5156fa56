// SPDX-License-Identifier: MIT
#include "pointer/GDICursor.h"

void GDICursor::Draw(HDC dc, const RECT& region, int width, int height) {
    CURSORINFO info;
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return;
    if (info.hCursor != m_cursor) {
        ICONINFO icon;
        if (!GetIconInfo(info.hCursor, &icon)) return;
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        m_cursor = info.hCursor;
        m_hotSpot.x = static_cast<LONG>(icon.xHotspot);
        m_hotSpot.y = static_cast<LONG>(icon.yHotspot);
    }
    // In bitmap pixels; a cursor (at most 256 pixels a side) that cannot reach the bitmap is not drawn.
    const long long x = static_cast<long long>(info.ptScreenPos.x) - m_hotSpot.x - region.left;
    const long long y = static_cast<long long>(info.ptScreenPos.y) - m_hotSpot.y - region.top;
    const long long kReach = 1024;
    if (x >= width || y >= height || x < -kReach || y < -kReach) return;
    DrawIconEx(dc, static_cast<int>(x), static_cast<int>(y), info.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}
