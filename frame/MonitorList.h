// SPDX-License-Identifier: MIT
// MonitorList: where the display outputs (monitors) are on the virtual desktop, as DXGI's list of
// adapters last described them (Adapters::Monitors makes one), and the arithmetic on it that the
// GDI back end needs: whether a rectangle meets a monitor, and the parts of a rectangle that no
// monitor covers. The screen DC shows no monitor's picture there (on Windows it is undefined; under
// Wine it is the X root window's), so a frame takes black there instead, as duplication gives it.
//
// A list may be unknown (never listed, or the listing failed): then nothing is said about where the
// monitors are, and its users keep to the virtual screen's bounds.
//
// A plain value: no platform call, any thread. At most kMax monitors: a listing with more is
// unknown.
#ifndef DXGICAPTURE_MONITORLIST_H
#define DXGICAPTURE_MONITORLIST_H

#include <windows.h>

class MonitorList {
public:
    static const UINT kMax = 16;
    // The most rectangles Uncovered can give: (2 * kMax + 1) bands of at most kMax + 1 gaps each.
    static const UINT kMaxUncovered = (2 * kMax + 1) * (kMax + 1);

    // Unknown.
    MonitorList() = default;
    // Known, empty (no monitor at all); Add fills it.
    static MonitorList Empty();
    // Adds a monitor; past kMax the list becomes unknown. Empty rectangles are left out.
    void Add(const RECT& monitor);

    bool Known() const { return m_known; }
    UINT Count() const { return m_count; }
    const RECT& operator[](UINT i) const { return m_monitors[i]; }

    // Whether area shares a pixel with a monitor (false for an unknown list).
    bool Meets(const RECT& area) const;
    // The parts of area that no monitor covers, as disjoint rectangles in desktop coordinates,
    // into out (room for kMaxUncovered); their number. An unknown list gives none.
    UINT Uncovered(const RECT& area, RECT* out) const;

private:
    bool m_known = false;
    UINT m_count = 0;
    RECT m_monitors[kMax] = {};
};

#endif
