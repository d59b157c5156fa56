// SPDX-License-Identifier: MIT
// GDICursor: draws the mouse pointer into the GDI back end's bitmap: GetCursorInfo for the
// cursor, its position and whether it shows, GetIconInfo for its hot spot (asked once per cursor
// handle; the bitmaps it makes are deleted at once), DrawIconEx to draw it.
//
// Ownership: holds no GDI object between calls. Threads: one at a time, the GDI back end's.
// Failures: any failed call draws nothing.
#ifndef DXGICAPTURE_GDICURSOR_H
#define DXGICAPTURE_GDICURSOR_H

#include <windows.h>

class GDICursor {
public:
    // Draws the pointer into dc (a memory DC holding a width x height bitmap of the frame at
    // region's position), clipped to the bitmap.
    void Draw(HDC dc, const RECT& region, int width, int height);

private:
    HCURSOR m_cursor = nullptr;  // the cursor whose hot spot is known
    POINT m_hotSpot{0, 0};
};

#endif
