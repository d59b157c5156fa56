// SPDX-License-Identifier: MIT
// GDICursor: draws the mouse pointer into the GDI back end's bitmap: GetCursorInfo for the
// cursor, its position and whether it shows, GetIconInfo for its hot spot and GetObjectW on its
// bitmaps for its size (asked once per cursor handle; the bitmaps it makes are deleted at once),
// DrawIconEx to draw it.
//
// Ownership: holds no GDI object between calls. Threads: one at a time, the GDI back end's.
// Failures: any failed call draws nothing.
#ifndef DXGICAPTURE_GDICURSOR_H
#define DXGICAPTURE_GDICURSOR_H

#include <windows.h>

class GDICursor {
public:
    // Asks where the pointer is now: true when it shows and its shape meets a width x height
    // bitmap of the frame whose desktop area is frame (then Draw draws it there).
    bool Locate(const RECT& frame, int width, int height);
    // Draws the pointer Locate found into dc (a memory DC holding that bitmap), clipped to it.
    void Draw(HDC dc);

private:
    HCURSOR m_cursor = nullptr;  // the cursor whose hot spot and size are known
    POINT m_hotSpot{0, 0};
    LONG m_width = 0;  // the shape's size
    LONG m_height = 0;
    // What Locate found: the cursor and its top-left in bitmap pixels.
    HCURSOR m_located = nullptr;
    int m_x = 0;
    int m_y = 0;
};

#endif
