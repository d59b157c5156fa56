// SPDX-License-Identifier: MIT
// winsim internals shared by the simulated subsystems: the call gate (log + fault injection),
// accounting, reset hooks and the desktop image. Not for tests; they use winsim/control.h.
#ifndef WINSIM_MACHINE_H
#define WINSIM_MACHINE_H

#include "winsim/control.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace winsim::detail {

// One simulated API call in progress on this thread: it logs the call with its key arguments
// and holds the failure to return when a fault is armed for it. While one lives the thread is
// inside a simulated call (InSimulatedCall), so every simulated function keeps it to its end.
class Call {
public:
    Call(const char* call, std::initializer_list<long long> args);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // Whether a fault was armed for this call, and the failure it answers.
    explicit operator bool() const { return fault_.has_value(); }
    long operator*() const { return *fault_; }

private:
    std::optional<long> fault_;
    const char* call_;
    CallObserver* observer_ = nullptr;  // the one that saw this call enter, if any
};

// A simulated call that is never logged and never fails (the clock reads), reported to the call
// observer all the same: from construction to destruction, when no other simulated call is in
// progress on this thread.
class Observed {
public:
    explicit Observed(const char* call);
    ~Observed();
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

private:
    const char* call_;
    CallObserver* observer_ = nullptr;
};

// Every simulated API function calls this first and keeps what it answers to its end.
inline Call Enter(const char* call, std::initializer_list<long long> args = {}) { return Call(call, args); }
// The machine clock in microseconds (QueryPerformanceCounter).
LONGLONG ClockMicroseconds();

// Accounting of live objects. `object` is the identity; `what` describes it in reports.
void Track(Kind kind, const void* object, std::string what);
void Untrack(Kind kind, const void* object);
bool IsTracked(Kind kind, const void* object);

// Subsystems register what Reset() must restore (their settings and object tables).
// Call from a namespace-scope initialiser: `static bool registered = OnReset(...)`.
bool OnReset(std::function<void()> hook);

// One arrival of a display adapter: `serial` tells it apart from the same adapter (LUID) before it
// went and after it came back; serial 1 is the default adapter as Reset makes it.
struct AdapterState {
    AdapterConfig config;  // LUID filled in
    unsigned serial;
};

// The common part of a and b into *common; false (and *common empty) if they do not meet. Not
// the API's IntersectRect, which is logged.
inline bool Intersect(const RECT& a, const RECT& b, RECT* common) {
    const RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
                 a.bottom < b.bottom ? a.bottom : b.bottom};
    const bool meet = r.left < r.right && r.top < r.bottom;
    *common = meet ? r : RECT{0, 0, 0, 0};
    return meet;
}

// One new desktop image's change, in desktop coordinates: the rectangle painted, or the
// destination of a move whose source rectangle (of the same size) began at `source`.
struct DesktopChange {
    ULONG version;  // the desktop version this change made
    RECT rect;
    bool move;
    POINT source;
};

// The desktop image, guarded by DesktopLock(): `bounds` is the union of the outputs.
struct Desktop {
    RECT bounds;
    std::vector<DWORD> pixels;  // row-major over bounds
    // scRGB pixels painted on HDR outputs (PaintDesktopScRgb), row-major over bounds where
    // scrgbSet says so; both empty until the first such paint. Elsewhere a pixel is SDR content.
    std::vector<std::uint64_t> scrgb;
    std::vector<bool> scrgbSet;
    std::vector<OutputConfig> outputs;  // every adapter's, adapter by adapter
    std::vector<AdapterState> adapters;  // in enumeration order
    ULONG version;
    // The changes of the newest versions, oldest first; versions up to `forgotten` are no longer
    // listed (a reader that last saw one of them takes the whole desktop as changed).
    std::vector<DesktopChange> changes;
    ULONG forgotten;
    // Monitors arriving or going (see control.h, SetMonitorArrival): what that does to the
    // duplications of the outputs that stay, and how many such changes cost them their access.
    bool arrivalLosesAccess = false;
    unsigned arrivalMark = 0;  // never reset: duplications compare it with the one they were made at
    // Every monitor arriving or going counts (never reset); whether a factory made before one
    // lists its adapters' outputs as they were (see control.h, SetStaleFactoryOutputs).
    unsigned outputSet = 0;
    bool staleFactoryOutputs = false;
    // Every change of the display settings (an output that came, went, moved, was resized or
    // turned) counts (never reset); whether a screen DC got before one fails its reads (see
    // control.h, SetKeptScreenDc).
    unsigned displaySettings = 0;
    bool keptScreenDcFails = false;
    // Hybrid-GPU laptops (see control.h): whether an output a shim lists can be duplicated with a
    // device of the adapter that drives it, and whether factories are IDXGIFactory6 ones.
    bool shimDrivingDeviceAccepted = true;
    bool factory6 = true;
    // The desktop rectangles of the outputs a fullscreen program holds (ShowFullscreenProgram),
    // with the pixels each showed before: GDI reads them black.
    struct Fullscreen {
        RECT desktop;
        std::vector<DWORD> saved;  // row-major over desktop
    };
    std::vector<Fullscreen> fullscreen;
};
std::mutex& DesktopLock();
Desktop& DesktopState();  // DesktopLock() held
// The screen's pixel at (x, y), black outside every output; on an HDR output, its scRGB pixel
// as the legacy 8-bit conversion gives it (LegacyOfScRgb); DesktopLock() held.
DWORD ScreenPixelLocked(const Desktop& desktop, LONG x, LONG y);
// Brings the outputs' scan-out images that duplications hand out up to the desktop's newest
// version where nobody holds them, rendering again only what changed, as a compositor does when
// content changes; the others are brought up to date when next handed out. Called after a change
// of pixels alone (the outputs as they were); DesktopLock() held.
void ComposeScanoutsLocked(const Desktop& desktop);
// The output holding (x, y), or NULL; DesktopLock() held.
const OutputConfig* OutputAtLocked(const Desktop& desktop, LONG x, LONG y);
// What HDR output `output` composes at (x, y), a pixel of it (see control.h, "HDR displays");
// DesktopLock() held.
std::uint64_t ScRgbPixelLocked(const Desktop& desktop, const OutputConfig& output, LONG x, LONG y);
// SDR content (an 8-bit B, G, R pixel) in scRGB at `sdrWhiteLevel` (1000 = 80 nits = 1.0).
std::uint64_t ScRgbOfSdr(DWORD pixel, ULONG sdrWhiteLevel);
// The 8-bit B, G, R, A pixel the legacy duplication gives for an scRGB pixel: each channel clamped
// to [0, 1] and sRGB-encoded; alpha 0xFF.
DWORD LegacyOfScRgb(std::uint64_t pixel);
// The present adapter with `serial`, or NULL; DesktopLock() held.
const AdapterState* FindAdapterLocked(const Desktop& desktop, unsigned serial);
// The output number of output `index` of the adapter at `position`; DesktopLock() held.
UINT OutputNumberLocked(const Desktop& desktop, size_t position, UINT index);

DWORD ThreadId();

bool ClockFrozen();

// What a duplication waiting in AcquireNextFrame waits for: any change that may bring it a frame
// (a new desktop version, a pointer change, an output's settings). GraphicsChanges() counts them;
// NoteGraphicsChange() counts one more and wakes every waiter, and is called after the change is
// made (with or without the subsystem's lock held: the wake's own lock is taken last and alone).
// WaitForGraphicsChange returns once the count is past `seen` or at `until`, whichever comes first.
unsigned long long GraphicsChanges();
void NoteGraphicsChange();
void WaitForGraphicsChange(unsigned long long seen, std::chrono::steady_clock::time_point until);
// Bumped by every PaintDesktop and SetOutputs.
ULONG DesktopVersion();

}  // namespace winsim::detail

#endif
