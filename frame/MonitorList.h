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
// A value: no platform call, any thread. It holds as many monitors as are added; one that cannot be
// added for want of memory makes the list unknown. Uncovered works in room its caller keeps
// (Workspace), grown to the list's size at its first use and kept: no allocation after that.
#ifndef DXGICAPTURE_MONITORLIST_H
#define DXGICAPTURE_MONITORLIST_H

#include <windows.h>

#include <vector>

class MonitorList {
public:
    // Uncovered's room: the monitors' parts within the area, the rows where one begins or ends,
    // and the rectangles it gives. Owned by its caller, used by one call at a time.
    struct Workspace {
        std::vector<RECT> parts;
        std::vector<LONG> edges;
        std::vector<RECT> uncovered;
    };

    // Unknown.
    MonitorList() = default;
    // Known, empty (no monitor at all); Add fills it.
    static MonitorList Empty();
    // Adds a monitor; if there is no memory for it the list becomes unknown. Empty rectangles are
    // left out.
    void Add(const RECT& monitor);

    bool Known() const { return m_known; }
    UINT Count() const { return static_cast<UINT>(m_monitors.size()); }
    const RECT& operator[](UINT i) const { return m_monitors[i]; }

    // Whether area shares a pixel with a monitor (false for an unknown list).
    bool Meets(const RECT& area) const;
    // The parts of area that no monitor covers, as disjoint rectangles in desktop coordinates, in
    // work.uncovered (an unknown list gives none). False, with none given, when work could not be
    // grown to the room the list needs (no memory).
    bool Uncovered(const RECT& area, Workspace& work) const;

private:
    bool m_known = false;
    std::vector<RECT> m_monitors;
};

#endif
