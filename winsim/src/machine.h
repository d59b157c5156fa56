// winsim internals shared by the simulated subsystems: the call gate (log + fault injection),
// accounting, reset hooks and the desktop image. Not for tests; they use winsim/control.h.
#ifndef WINSIM_MACHINE_H
#define WINSIM_MACHINE_H

#include "winsim/control.h"

#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace winsim::detail {

// Every simulated API function calls this first: it logs the call with its key arguments and
// answers the failure to return when a fault is armed for it.
std::optional<long> Enter(const char* call, std::initializer_list<long long> args = {});
// The machine clock in microseconds (QueryPerformanceCounter).
LONGLONG ClockMicroseconds();

// Accounting of live objects. `object` is the identity; `what` describes it in reports.
void Track(Kind kind, const void* object, std::string what);
void Untrack(Kind kind, const void* object);
bool IsTracked(Kind kind, const void* object);

// Subsystems register what Reset() must restore (their settings and object tables).
// Call from a namespace-scope initialiser: `static bool registered = OnReset(...)`.
bool OnReset(std::function<void()> hook);

// The desktop image, guarded by DesktopLock(): `bounds` is the union of the outputs.
struct Desktop {
    RECT bounds;
    std::vector<DWORD> pixels;  // row-major over bounds
    std::vector<OutputConfig> outputs;
    ULONG version;
};
std::mutex& DesktopLock();
Desktop& DesktopState();  // DesktopLock() held
// The screen's pixel at (x, y), black outside every output; DesktopLock() held.
DWORD ScreenPixelLocked(const Desktop& desktop, LONG x, LONG y);

DWORD ThreadId();

}  // namespace winsim::detail

#endif
