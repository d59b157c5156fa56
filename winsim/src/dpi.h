// SPDX-License-Identifier: MIT
// winsim internals: the DPI awareness of the calling thread, as the graphics and GDI parts ask
// about it (the awareness contexts are modelled in dpi.cpp; their sources are named there and in
// winsim/control.h).
#ifndef WINSIM_DPI_H
#define WINSIM_DPI_H

#include "machine.h"

namespace winsim::detail {

// The calling thread's awareness: the one SetThreadDpiAwarenessContext gave it last, else the
// process's (SetProcessDpiAwareness).
DpiAwareness CallingThreadDpiAwareness();

// Whether the calling thread is per-monitor DPI aware (version 1 or 2), as
// IDXGIOutput5::DuplicateOutput1 requires of its caller.
bool CallingThreadPerMonitorAware();

// What the calling thread sees of the scaled desktop (the sources are named in winsim/control.h).
// Each takes DesktopLock(). Output `number` as in control.h's "Output numbers".
// The effective DPI of output `number` as its scale sets it (96 at 100%).
UINT OutputDpi(UINT number);
// Output `number`'s rectangle as the calling thread sees it (IDXGIOutput::GetDesc).
RECT ThreadViewOfOutput(UINT number, const RECT& physical);
// A physical desktop point as the calling thread sees it (the cursor's position).
POINT ThreadViewOfPoint(POINT physical);
// The virtual screen's bounds as the calling thread sees them (GetSystemMetrics).
RECT ThreadViewOfBounds();
// The HMONITOR of output `number` (IDXGIOutput::GetDesc's Monitor), and back: false for a handle
// that is no output's now.
HMONITOR MonitorHandle(UINT number);
bool MonitorNumber(HMONITOR monitor, UINT* number);
// Output `number`'s DPI as GetDpiForMonitor(MDT_EFFECTIVE_DPI) gives it to the calling thread.
UINT ThreadViewOfDpi(UINT number);

}  // namespace winsim::detail

#endif
