// SPDX-License-Identifier: MIT
// winsim internals: the DPI awareness of the calling thread, as the graphics and GDI parts ask
// about it (the awareness contexts are modelled in dpi.cpp; their sources are named there and in
// winsim/control.h).
#ifndef WINSIM_DPI_H
#define WINSIM_DPI_H

#include "winsim/control.h"

namespace winsim::detail {

// The calling thread's awareness: the one SetThreadDpiAwarenessContext gave it last, else the
// process's (SetProcessDpiAwareness).
DpiAwareness CallingThreadDpiAwareness();

// Whether the calling thread is per-monitor DPI aware (version 1 or 2), as
// IDXGIOutput5::DuplicateOutput1 requires of its caller.
bool CallingThreadPerMonitorAware();

}  // namespace winsim::detail

#endif
