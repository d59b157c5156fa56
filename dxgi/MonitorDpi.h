// SPDX-License-Identifier: MIT
// MonitorDpi: a monitor's effective DPI (96 at 100% display scaling, 144 at 150%), through shcore's
// GetDpiForMonitor (Windows 8.1 and later), found at run time so that the engine still loads where
// it is missing. The answer depends on the calling thread's DPI awareness: only on a per-monitor
// aware thread is it the monitor's own (an unaware thread is told 96), which the engine's threads
// are (see capture/ThreadDpi.h).
//
// Threads: any. Failures: 0 where the system has no such call, the monitor is unknown (null
// included) or the call fails. shcore, once loaded from the system directory, stays loaded for
// the process's life.
#ifndef DXGICAPTURE_MONITORDPI_H
#define DXGICAPTURE_MONITORDPI_H

#include <windows.h>

UINT MonitorDpi(HMONITOR monitor);

#endif
