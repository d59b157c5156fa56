// SPDX-License-Identifier: MIT
// ThreadDpi: the per-monitor DPI awareness of the threads the engine captures on, so that every
// coordinate it meets (the outputs' rectangles, GDI grabs, the pointer) is in physical pixels of
// the virtual desktop whatever the host's own awareness. A thread that is not per-monitor aware is
// given DPI-normalised (logical) coordinates on a scaled monitor, while the duplicated image keeps
// its physical size.
//
// - MakeThreadPerMonitorAware, on a thread of the engine's own (capture, delivery): per-monitor
//   version 2 where the system accepts it, else version 1 (Windows 10 version 1607 has only
//   version 1; Wine 8 refuses version 2 with ERROR_INVALID_PARAMETER and honours version 1), for
//   the rest of the thread's life.
// - ThreadDpiScope, on a host thread the engine borrows (Init, Start, Stop): the same for the
//   scope's life; its end gives the thread back the context it had.
// The process's awareness is the host's and is never changed. SetThreadDpiAwarenessContext is
// found at run time in user32: where it is missing (before Windows 10 version 1607) nothing is
// changed and the threads keep the process's awareness (DXGICAPTURE_DPI_AWARENESS_NONE).
//
// Threads: any; each call concerns the calling thread only.
#ifndef DXGICAPTURE_THREADDPI_H
#define DXGICAPTURE_THREADDPI_H

#include <windows.h>

// The awareness the calling thread got: DXGICAPTURE_DPI_AWARENESS_*.
UINT MakeThreadPerMonitorAware();

class ThreadDpiScope {
public:
    ThreadDpiScope();
    ~ThreadDpiScope();
    ThreadDpiScope(const ThreadDpiScope&) = delete;
    ThreadDpiScope& operator=(const ThreadDpiScope&) = delete;

    // DXGICAPTURE_DPI_AWARENESS_*: what the thread has during the scope.
    UINT Awareness() const { return m_awareness; }

private:
    typedef DPI_AWARENESS_CONTEXT(WINAPI* SetContextFn)(DPI_AWARENESS_CONTEXT context);

    SetContextFn m_set;                // SetThreadDpiAwarenessContext (null where missing)
    DPI_AWARENESS_CONTEXT m_previous;  // null when nothing was changed
    UINT m_awareness;
};

#endif
