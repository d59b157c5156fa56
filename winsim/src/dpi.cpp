// SPDX-License-Identifier: MIT
// The simulated DPI awareness of threads (see winsim/control.h for what is modelled and its
// sources), and user32's module handle for GetProcAddress.
#include "dpi.h"

#include "machine.h"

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
});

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

// The one loaded module winsim names: user32.
HMODULE User32() {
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

namespace detail {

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
    return winsim::SameNameIgnoringCase(name, "user32.dll") || winsim::SameNameIgnoringCase(name, "user32")
               ? winsim::User32()
               : nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    const auto entered = Enter("GetProcAddress", {reinterpret_cast<long long>(module)});
    if (entered || module != winsim::User32() || !name) return nullptr;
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
