// SPDX-License-Identifier: MIT
// winsim's DPI model: the per-thread awareness contexts on systems with and without them, and
// (further down) what threads of each awareness see on scaled monitors. The sources are named in
// winsim/control.h.
#include "winsim_fixture.h"

#include "winsim/src/dpi.h"

#include <thread>

namespace {

using winsim::DpiAwareness;
using winsim::ThreadDpiApi;

class WinsimDpi : public WinsimTest {};

DpiAwareness Mine() { return winsim::ThreadDpiAwareness(GetCurrentThreadId()); }

// The four functions as a caller finds them: through user32's GetProcAddress.
template <typename F>
F* Find(const char* name) {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// SetThreadDpiAwarenessContext on each system, for each context: whether it is taken, and the
// awareness the thread has after it.
struct SetCase {
    const char* name;
    ThreadDpiApi api;
    DPI_AWARENESS_CONTEXT context;
    bool taken;
    DpiAwareness after;  // starting from the process's: unaware
};

TEST_F(WinsimDpi, SetThreadContextTakesWhatTheSystemHas) {
    const SetCase cases[] = {
        {"v2 system, unaware", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_UNAWARE, true, DpiAwareness::Unaware},
        {"v2 system, system aware", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, true,
         DpiAwareness::System},
        {"v2 system, per-monitor v1", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, true,
         DpiAwareness::PerMonitor},
        {"v2 system, per-monitor v2", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, true,
         DpiAwareness::PerMonitorV2},
        {"v2 system, invalid", ThreadDpiApi::Version2, reinterpret_cast<DPI_AWARENESS_CONTEXT>(INT_PTR{-9}), false,
         DpiAwareness::Unaware},
        // Windows 10 1607, and Wine 8 (its answer, checked on this machine: version 2 refused with
        // ERROR_INVALID_PARAMETER, version 1 honoured).
        {"v1 system (Wine 8), per-monitor v2", ThreadDpiApi::Version1, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
         false, DpiAwareness::Unaware},
        {"v1 system (Wine 8), per-monitor v1", ThreadDpiApi::Version1, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, true,
         DpiAwareness::PerMonitor},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetThreadDpiApi(c.api);
        const auto set = Find<decltype(SetThreadDpiAwarenessContext)>("SetThreadDpiAwarenessContext");
        ASSERT_NE(set, nullptr);
        const DPI_AWARENESS_CONTEXT previous = set(c.context);
        EXPECT_EQ(previous != nullptr, c.taken);
        if (c.taken) {
            EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(previous), DPI_AWARENESS_UNAWARE);
            EXPECT_TRUE(AreDpiAwarenessContextsEqual(previous, DPI_AWARENESS_CONTEXT_UNAWARE));
        }
        EXPECT_EQ(Mine(), c.after);
        const bool perMonitor = c.after == DpiAwareness::PerMonitor || c.after == DpiAwareness::PerMonitorV2;
        EXPECT_EQ(winsim::detail::CallingThreadPerMonitorAware(), perMonitor);
    }
}

TEST_F(WinsimDpi, SystemWithoutThreadAwarenessHasNoneOfTheFunctions) {
    winsim::SetThreadDpiApi(ThreadDpiApi::Absent);
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    ASSERT_NE(user32, nullptr);
    for (const char* name : {"SetThreadDpiAwarenessContext", "GetThreadDpiAwarenessContext",
                             "AreDpiAwarenessContextsEqual", "GetAwarenessFromDpiAwarenessContext"})
        EXPECT_EQ(GetProcAddress(user32, name), nullptr) << name;
    winsim::SetThreadDpiApi(ThreadDpiApi::Version2);
    EXPECT_NE(GetProcAddress(user32, "SetThreadDpiAwarenessContext"), nullptr);
    EXPECT_EQ(GetProcAddress(user32, "SetProcessDpiAwarenessContextX"), nullptr);
    EXPECT_EQ(GetModuleHandleA("gdi99.dll"), nullptr);
}

// Contexts the system gives compare only through AreDpiAwarenessContextsEqual, and restore the
// thread's awareness when set again.
TEST_F(WinsimDpi, GivenContextsRestoreAndCompareOnlyThroughTheApi) {
    winsim::SetProcessDpiAwareness(DpiAwareness::System);
    EXPECT_EQ(Mine(), DpiAwareness::System);
    const DPI_AWARENESS_CONTEXT start = GetThreadDpiAwarenessContext();
    EXPECT_NE(start, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(start, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE));
    EXPECT_FALSE(AreDpiAwarenessContextsEqual(start, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE));

    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(previous, start));
    EXPECT_TRUE(winsim::detail::CallingThreadPerMonitorAware());
    // Another thread keeps the process's awareness.
    DpiAwareness other = DpiAwareness::Unaware;
    std::thread([&] { other = Mine(); }).join();
    EXPECT_EQ(other, DpiAwareness::System);

    EXPECT_NE(SetThreadDpiAwarenessContext(previous), nullptr);
    EXPECT_EQ(Mine(), DpiAwareness::System);
    EXPECT_FALSE(winsim::detail::CallingThreadPerMonitorAware());
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(INT_PTR{-9})),
              DPI_AWARENESS_INVALID);
}

}  // namespace
