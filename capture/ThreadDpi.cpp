// SPDX-License-Identifier: MIT
#include "capture/ThreadDpi.h"

#include <DXGICapture.h>

namespace {

typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiAwarenessContextFn)(DPI_AWARENESS_CONTEXT context);

SetThreadDpiAwarenessContextFn FindSetThreadContext() {
    // user32 is loaded: the engine links it.
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    if (!user32) return nullptr;
    return reinterpret_cast<SetThreadDpiAwarenessContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
}

// Per-monitor awareness for the calling thread through `set`: version 2, else version 1. The
// thread's previous context into *previous (null when nothing was changed).
UINT MakePerMonitorAware(SetThreadDpiAwarenessContextFn set, DPI_AWARENESS_CONTEXT* previous) {
    *previous = nullptr;
    if (!set) return DXGICAPTURE_DPI_AWARENESS_NONE;
    // An invalid context (version 2 where the system lacks it) leaves the thread as it was and
    // answers null.
    if ((*previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) != nullptr)
        return DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2;
    if ((*previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) != nullptr)
        return DXGICAPTURE_DPI_AWARENESS_PER_MONITOR;
    return DXGICAPTURE_DPI_AWARENESS_NONE;
}

}  // namespace

UINT MakeThreadPerMonitorAware() {
    DPI_AWARENESS_CONTEXT previous;
    return MakePerMonitorAware(FindSetThreadContext(), &previous);
}

ThreadDpiScope::ThreadDpiScope()
    : m_set(FindSetThreadContext()), m_previous(nullptr), m_awareness(MakePerMonitorAware(m_set, &m_previous)) {}

ThreadDpiScope::~ThreadDpiScope() {
    if (m_previous) m_set(m_previous);
}
