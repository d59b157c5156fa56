// SPDX-License-Identifier: MIT
// DisplayLayout: how many monitors the desktop has and the virtual screen they make up, as
// GetSystemMetrics gives them (SM_CMONITORS, "the number of monitors attached to the desktop", and
// SM_XVIRTUALSCREEN ... SM_CYVIRTUALSCREEN, the bounding rectangle of all of them: "Multiple
// Monitor System Metrics" on learn.microsoft.com). Two of them taken at different times differ
// once a monitor came or went or the monitors' bounds moved, with or without an adapter coming or
// going, which IDXGIFactory1::IsCurrent alone does not tell ("TRUE, no adapter changes"). It is
// the cheap check that the display changed: five reads of the system's metrics, no listing of
// adapters or outputs.
//
// The virtual screen is given in the calling thread's DPI view: compare layouts taken by threads
// of the same awareness (the engine sets its outputs up per-monitor aware on every thread).
//
// Changed is the one rule for "the display changed since": the factory that listed it no longer
// lists the adapters present, or the layout differs. DisplayWatch keeps its factory by it, and the
// compositor asks it on its owner's schedule.
//
// A plain value; Now() calls GetSystemMetrics from any thread, Changed also the factory's
// IsCurrent. Failures: a metric that cannot be read is 0 (GetSystemMetrics' failure), which a
// later good reading differs from.
#ifndef DXGICAPTURE_DISPLAYLAYOUT_H
#define DXGICAPTURE_DISPLAYLAYOUT_H

#include <windows.h>
#include <dxgi.h>

class DisplayLayout {
public:
    // Nothing read: unequal to every layout that Now() gives.
    DisplayLayout() = default;
    static DisplayLayout Now();

    bool operator==(const DisplayLayout& other) const;
    bool operator!=(const DisplayLayout& other) const { return !(*this == other); }

    // Whether the display changed since this layout was taken: factory (borrowed; null: none to
    // ask) no longer lists the adapters present (IsCurrent, asked first), or the layout now
    // differs from this one. now: the layout now, taken by the caller (null: taken here, only once
    // the factory said it is current).
    bool Changed(IDXGIFactory1* factory, const DisplayLayout* now = nullptr) const;

private:
    int m_monitors = -1;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};

#endif
