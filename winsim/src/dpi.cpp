// SPDX-License-Identifier: MIT
// The simulated DPI awareness of threads (see winsim/control.h for what is modelled and its
// sources), and user32's module handle for GetProcAddress.
#include "dpi.h"

#include "machine.h"
#include "version.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace winsim {
namespace {

struct DpiState {
    std::mutex lock;
    DpiAwareness process = DpiAwareness::Unaware;
    ThreadDpiApi api = ThreadDpiApi::Version2;
    std::map<DWORD, DpiAwareness> threads;  // threads given their own awareness
    std::map<std::pair<long long, UINT>, UINT> scales;  // by adapter LUID and output index, in percent
};

DpiState& Dpi() {
    static DpiState state;
    return state;
}

const bool registered = detail::OnReset([] {
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    state.process = DpiAwareness::Unaware;
    state.api = ThreadDpiApi::Version2;
    state.threads.clear();
    state.scales.clear();
});

constexpr UINT kBaseDpi = 96;

// Output `number`'s adapter LUID and index on it; a number past the last counts on in the last
// adapter. DesktopLock() held.
std::pair<long long, UINT> OutputKeyLocked(const detail::Desktop& desktop, UINT number) {
    UINT first = 0;
    for (size_t i = 0; i < desktop.adapters.size(); ++i) {
        const UINT count = static_cast<UINT>(desktop.adapters[i].config.outputs.size());
        if (number < first + count || i + 1 == desktop.adapters.size())
            return {LuidValue(desktop.adapters[i].config.luid), number - first};
        first += count;
    }
    return {0, number};
}

// DesktopLock() and the DPI state's lock held.
UINT OutputDpiLocked(const detail::Desktop& desktop, const DpiState& state, UINT number) {
    const auto scale = state.scales.find(OutputKeyLocked(desktop, number));
    const UINT percent = scale != state.scales.end() ? scale->second : 100;
    return (kBaseDpi * percent + 50) / 100;
}

// The system DPI: the primary monitor's, the one at (0, 0), else output 0's.
UINT SystemDpiLocked(const detail::Desktop& desktop, const DpiState& state) {
    for (size_t i = 0; i < desktop.outputs.size(); ++i)
        if (desktop.outputs[i].desktop.left == 0 && desktop.outputs[i].desktop.top == 0)
            return OutputDpiLocked(desktop, state, static_cast<UINT>(i));
    return OutputDpiLocked(desktop, state, 0);
}

DpiAwareness ThreadAwarenessLocked(const DpiState& state, DWORD thread);

// The DPI the calling thread sees output `number` with.
UINT ThreadDpiLocked(const detail::Desktop& desktop, const DpiState& state, UINT number) {
    switch (ThreadAwarenessLocked(state, detail::ThreadId())) {
    case DpiAwareness::Unaware: return kBaseDpi;
    case DpiAwareness::System: return SystemDpiLocked(desktop, state);
    case DpiAwareness::PerMonitor:
    case DpiAwareness::PerMonitorV2: break;
    }
    return OutputDpiLocked(desktop, state, number);
}

LONG Scaled(LONG length, UINT to, UINT from) {
    return static_cast<LONG>((static_cast<long long>(length) * to + from / 2) / from);
}

// Output `number`'s rectangle as the calling thread sees it: its top-left kept, its size scaled.
RECT ViewOfOutputLocked(const detail::Desktop& desktop, const DpiState& state, UINT number, const RECT& physical) {
    const UINT seen = ThreadDpiLocked(desktop, state, number);
    const UINT dpi = OutputDpiLocked(desktop, state, number);
    return RECT{physical.left, physical.top, physical.left + Scaled(physical.right - physical.left, seen, dpi),
                physical.top + Scaled(physical.bottom - physical.top, seen, dpi)};
}

// The contexts the system gives out: not the constants (they carry flags, see control.h), one per
// awareness. Any value with these bits set would do; these are winsim's own.
constexpr INT_PTR kGivenContextBase = 0x6010;

DPI_AWARENESS_CONTEXT GivenContext(DpiAwareness awareness) {
    return reinterpret_cast<DPI_AWARENESS_CONTEXT>(kGivenContextBase + 0x100 * static_cast<INT_PTR>(awareness));
}

// The awareness a context stands for, in either form; none for an invalid one or for version 2
// where the system does not have it.
std::optional<DpiAwareness> AwarenessOf(DPI_AWARENESS_CONTEXT context, ThreadDpiApi api) {
    if (api == ThreadDpiApi::Absent) return std::nullopt;
    std::optional<DpiAwareness> awareness;
    if (context == DPI_AWARENESS_CONTEXT_UNAWARE) awareness = DpiAwareness::Unaware;
    else if (context == DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) awareness = DpiAwareness::System;
    else if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) awareness = DpiAwareness::PerMonitor;
    else if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) awareness = DpiAwareness::PerMonitorV2;
    for (DpiAwareness given : {DpiAwareness::Unaware, DpiAwareness::System, DpiAwareness::PerMonitor,
                               DpiAwareness::PerMonitorV2})
        if (context == GivenContext(given)) awareness = given;
    if (awareness == DpiAwareness::PerMonitorV2 && api != ThreadDpiApi::Version2) return std::nullopt;
    return awareness;
}

DpiAwareness ThreadAwarenessLocked(const DpiState& state, DWORD thread) {
    const auto own = state.threads.find(thread);
    return own != state.threads.end() ? own->second : state.process;
}

// The modules winsim names: user32 (loaded, as the engine links it) and shcore (Windows 8.1 on).
HMODULE User32() {
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}
HMODULE Shcore() {
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

template <typename F>
FARPROC AsFarProc(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

void SetProcessDpiAwareness(DpiAwareness awareness) {
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    state.process = awareness;
}

void SetThreadDpiApi(ThreadDpiApi api) {
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    state.api = api;
}

DpiAwareness ThreadDpiAwareness(DWORD threadId) {
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    return ThreadAwarenessLocked(state, threadId);
}

void SetOutputScale(UINT output, UINT percent) {
    std::lock_guard<std::mutex> desktopGuard(detail::DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    state.scales[OutputKeyLocked(detail::DesktopState(), output)] = percent > 0 ? percent : 100;
}

UINT OutputScale(UINT output) {
    std::lock_guard<std::mutex> desktopGuard(detail::DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto scale = state.scales.find(OutputKeyLocked(detail::DesktopState(), output));
    return scale != state.scales.end() ? scale->second : 100;
}

namespace detail {

UINT OutputDpi(UINT number) {
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    return OutputDpiLocked(DesktopState(), state, number);
}

RECT ThreadViewOfOutput(UINT number, const RECT& physical) {
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    return ViewOfOutputLocked(DesktopState(), state, number, physical);
}

POINT ThreadViewOfPoint(POINT physical) {
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const Desktop& desktop = DesktopState();
    for (size_t i = 0; i < desktop.outputs.size(); ++i) {
        const RECT& r = desktop.outputs[i].desktop;
        if (physical.x < r.left || physical.x >= r.right || physical.y < r.top || physical.y >= r.bottom) continue;
        const UINT number = static_cast<UINT>(i);
        const UINT seen = ThreadDpiLocked(desktop, state, number);
        const UINT dpi = OutputDpiLocked(desktop, state, number);
        return POINT{r.left + Scaled(physical.x - r.left, seen, dpi), r.top + Scaled(physical.y - r.top, seen, dpi)};
    }
    return physical;  // on no monitor: as it is
}

RECT ThreadViewOfBounds() {
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const Desktop& desktop = DesktopState();
    RECT bounds{0, 0, 0, 0};
    for (size_t i = 0; i < desktop.outputs.size(); ++i) {
        const RECT r = ViewOfOutputLocked(desktop, state, static_cast<UINT>(i), desktop.outputs[i].desktop);
        if (i == 0) {
            bounds = r;
            continue;
        }
        bounds = RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                      std::max(bounds.bottom, r.bottom)};
    }
    return bounds;
}

HMONITOR MonitorHandle(UINT number) {
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x10000 + number));
}

bool MonitorNumber(HMONITOR monitor, UINT* number) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(monitor);
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    if (value < 0x10000 || value - 0x10000 >= DesktopState().outputs.size()) return false;
    *number = static_cast<UINT>(value - 0x10000);
    return true;
}

UINT ThreadViewOfDpi(UINT number) {
    std::lock_guard<std::mutex> desktopGuard(DesktopLock());
    DpiState& state = Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    return ThreadDpiLocked(DesktopState(), state, number);
}

DpiAwareness CallingThreadDpiAwareness() { return ThreadDpiAwareness(ThreadId()); }

bool CallingThreadPerMonitorAware() {
    const DpiAwareness awareness = CallingThreadDpiAwareness();
    return awareness == DpiAwareness::PerMonitor || awareness == DpiAwareness::PerMonitorV2;
}

}  // namespace detail
}  // namespace winsim

using winsim::detail::Enter;

DPI_AWARENESS_CONTEXT WINAPI SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    const auto entered = Enter("SetThreadDpiAwarenessContext", {reinterpret_cast<long long>(context)});
    if (entered) return nullptr;
    winsim::DpiState& state = winsim::Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::optional<winsim::DpiAwareness> awareness = winsim::AwarenessOf(context, state.api);
    if (!awareness) return nullptr;
    const DWORD thread = winsim::detail::ThreadId();
    const winsim::DpiAwareness previous = winsim::ThreadAwarenessLocked(state, thread);
    state.threads[thread] = *awareness;
    return winsim::GivenContext(previous);
}

DPI_AWARENESS_CONTEXT WINAPI GetThreadDpiAwarenessContext(void) {
    const auto entered = Enter("GetThreadDpiAwarenessContext", {});
    winsim::DpiState& state = winsim::Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    return winsim::GivenContext(winsim::ThreadAwarenessLocked(state, winsim::detail::ThreadId()));
}

BOOL WINAPI AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b) {
    const auto entered = Enter("AreDpiAwarenessContextsEqual", {});
    winsim::DpiState& state = winsim::Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto first = winsim::AwarenessOf(a, state.api);
    const auto second = winsim::AwarenessOf(b, state.api);
    return first && second && *first == *second;
}

DPI_AWARENESS WINAPI GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    const auto entered = Enter("GetAwarenessFromDpiAwarenessContext", {});
    winsim::DpiState& state = winsim::Dpi();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto awareness = winsim::AwarenessOf(context, state.api);
    if (!awareness) return DPI_AWARENESS_INVALID;
    switch (*awareness) {
    case winsim::DpiAwareness::Unaware: return DPI_AWARENESS_UNAWARE;
    case winsim::DpiAwareness::System: return DPI_AWARENESS_SYSTEM_AWARE;
    case winsim::DpiAwareness::PerMonitor:
    case winsim::DpiAwareness::PerMonitorV2: return DPI_AWARENESS_PER_MONITOR_AWARE;
    }
    return DPI_AWARENESS_INVALID;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    const auto entered = Enter("GetModuleHandleA", {});
    if (entered || !name) return nullptr;
    if (winsim::SameNameIgnoringCase(name, "ntdll.dll") || winsim::SameNameIgnoringCase(name, "ntdll"))
        return winsim::detail::Ntdll();
    return winsim::SameNameIgnoringCase(name, "user32.dll") || winsim::SameNameIgnoringCase(name, "user32")
               ? winsim::User32()
               : nullptr;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    const auto entered = Enter("LoadLibraryExA", {flags});
    if (entered || !name || file) return nullptr;
    if (winsim::SameNameIgnoringCase(name, "shcore.dll")) return winsim::Shcore();
    if (winsim::SameNameIgnoringCase(name, "user32.dll")) return winsim::User32();
    return nullptr;
}

HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
    const auto entered = Enter("GetDpiForMonitor", {reinterpret_cast<long long>(monitor), type});
    if (entered) return *entered;
    if (!dpiX || !dpiY || type != MDT_EFFECTIVE_DPI) return E_INVALIDARG;
    UINT number = 0;
    if (!winsim::detail::MonitorNumber(monitor, &number)) return E_INVALIDARG;
    *dpiX = *dpiY = winsim::detail::ThreadViewOfDpi(number);
    return S_OK;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    const auto entered = Enter("GetProcAddress", {reinterpret_cast<long long>(module)});
    if (entered || !name) return nullptr;
    if (module == winsim::detail::Ntdll()) return winsim::detail::NtdllProcAddress(name);
    if (module == winsim::Shcore())
        return std::strcmp(name, "GetDpiForMonitor") == 0 ? winsim::AsFarProc(&GetDpiForMonitor) : nullptr;
    if (module != winsim::User32()) return nullptr;
    {
        winsim::DpiState& state = winsim::Dpi();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.api == winsim::ThreadDpiApi::Absent) return nullptr;
    }
    if (std::strcmp(name, "SetThreadDpiAwarenessContext") == 0) return winsim::AsFarProc(&SetThreadDpiAwarenessContext);
    if (std::strcmp(name, "GetThreadDpiAwarenessContext") == 0) return winsim::AsFarProc(&GetThreadDpiAwarenessContext);
    if (std::strcmp(name, "AreDpiAwarenessContextsEqual") == 0) return winsim::AsFarProc(&AreDpiAwarenessContextsEqual);
    if (std::strcmp(name, "GetAwarenessFromDpiAwarenessContext") == 0)
        return winsim::AsFarProc(&GetAwarenessFromDpiAwarenessContext);
    return nullptr;
}
