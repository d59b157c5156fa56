// SPDX-License-Identifier: MIT
// ScreenGrab: an area of the screen read through GDI on its own (BitBlt of the screen DC into a
// bitmap, GetDIBits out of it), in the layout of the engine's frames (24-bit B, G, R, rows
// top-down, each padded to four bytes), for `record --check` to set beside what the engine
// delivered for the same area.
//
// Any thread; the caller's DPI awareness decides what the coordinates mean (physical pixels for a
// per-monitor aware thread). Holds no GDI object after it returns.
#ifndef RECORD_SCREENGRAB_H
#define RECORD_SCREENGRAB_H

#include <windows.h>

#include <string>
#include <vector>

// Reads `area` (virtual-desktop coordinates, right and bottom exclusive, not empty) into pixels.
// On failure returns false and names the call that failed in error.
bool GrabScreen(const RECT& area, std::vector<BYTE>& pixels, std::string& error);

#endif
