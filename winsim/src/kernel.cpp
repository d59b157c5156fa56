// SPDX-License-Identifier: MIT
// Simulated kernel services: the clock, Sleep, events, waitable timers and handles, interlocked
// operations.
#include "machine.h"
#include "memory.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <optional>
#include <vector>
#include <thread>

namespace winsim {
namespace {

// ---- Clock ----

using steady = std::chrono::steady_clock;

struct Clock {
    std::mutex lock;
    bool frozen = false;
    LONGLONG frozenAtUs = 0;
    steady::time_point origin = steady::now();  // real time at which the reading was `baseUs`
    LONGLONG baseUs = 0;
};

Clock& TheClock() {
    static Clock clock;
    return clock;
}

// The machine clock in microseconds. GetTickCount is its whole milliseconds, low 32 bits kept.
LONGLONG ReadUsLocked(const Clock& clock) {
    if (clock.frozen) return clock.frozenAtUs;
    return clock.baseUs + std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - clock.origin).count();
}

DWORD ReadLocked(const Clock& clock) { return static_cast<DWORD>(ReadUsLocked(clock) / 1000); }

LONGLONG NowUs() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return ReadUsLocked(clock);
}

// The real moment at which a running clock reads `us`; a frozen clock never gets there by itself.
std::optional<steady::time_point> RealTimeAt(LONGLONG us) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (clock.frozen) return std::nullopt;
    return clock.origin + std::chrono::microseconds(us - clock.baseUs);
}

// ---- Timer period ----

// The system timer's period, in microseconds: the smallest period a timeBeginPeriod holds, else
// the default of 15.625 ms. Sleeps and timed waits last a whole number of periods.
constexpr long long kDefaultPeriodUs = 15625;

struct TimerPeriods {
    std::mutex lock;
    std::multiset<UINT> held;  // in milliseconds, one entry per timeBeginPeriod not yet ended
};

TimerPeriods& ThePeriods() {
    static TimerPeriods periods;
    return periods;
}

long long PeriodUs() {
    TimerPeriods& periods = ThePeriods();
    std::lock_guard<std::mutex> guard(periods.lock);
    if (periods.held.empty()) return kDefaultPeriodUs;
    return std::min<long long>(kDefaultPeriodUs, static_cast<long long>(*periods.held.begin()) * 1000);
}

// How long a sleep or a timed wait of `ms` lasts: rounded up to whole periods.
std::chrono::microseconds Lasts(DWORD ms) {
    if (ms == 0) return std::chrono::microseconds(0);
    const long long period = PeriodUs();
    const long long wanted = static_cast<long long>(ms) * 1000;
    return std::chrono::microseconds((wanted + period - 1) / period * period);
}

// The same in whole milliseconds of virtual time, rounded up.
DWORD LastsMs(DWORD ms) { return static_cast<DWORD>((Lasts(ms).count() + 999) / 1000); }

// Advances a frozen clock by `us`; answers whether the clock is frozen.
bool PassVirtualMicroseconds(LONGLONG us) {
    {
        Clock& clock = TheClock();
        std::lock_guard<std::mutex> guard(clock.lock);
        if (!clock.frozen) return false;
        clock.frozenAtUs += us;
    }
    // Queued images may have fallen due.
    detail::NoteGraphicsChange();
    return true;
}

// Advances a frozen clock by `ms`; answers whether the clock is frozen.
bool PassVirtualTime(DWORD ms) { return PassVirtualMicroseconds(static_cast<LONGLONG>(ms) * 1000); }

// ---- Waitable objects: events and timers ----

struct Waitable {
    bool timer = false;
    bool manualReset = false;
    bool signalled = false;
    // Timers: whether one is high resolution, the due time on the machine clock while it is set,
    // and its period in microseconds (0: signals once).
    bool highResolution = false;
    std::optional<LONGLONG> dueUs;
    LONGLONG periodUs = 0;
};

// One lock and one condition for every waitable object, so that a wait on several of them sees
// each change.
struct HandleTable {
    std::mutex lock;
    std::condition_variable changed;
    std::map<HANDLE, std::shared_ptr<Waitable>> objects;
    std::uintptr_t next = 0x1000;
    bool highResolutionTimers = true;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// table.lock held.
std::shared_ptr<Waitable> LookupLocked(HandleTable& table, HANDLE handle) {
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

HANDLE AddLocked(HandleTable& table, std::shared_ptr<Waitable> object, const char* what) {
    HANDLE handle = reinterpret_cast<HANDLE>(table.next);
    table.next += 4;
    table.objects[handle] = std::move(object);
    winsim::detail::Track(winsim::Kind::Handle, handle, what);
    return handle;
}

// A timer whose due time has come is signalled (and re-armed if periodic); table.lock held.
void ExpireLocked(Waitable& object, LONGLONG nowUs) {
    if (!object.timer || !object.dueUs || nowUs < *object.dueUs) return;
    object.signalled = true;
    if (object.periodUs > 0) {
        while (*object.dueUs <= nowUs) *object.dueUs += object.periodUs;
    } else {
        object.dueUs.reset();
    }
}

// The outcome of a wait on `objects` for one of them (or all, waitAll) once nothing more is to
// come at `nowUs`: WAIT_OBJECT_0 + the lowest index satisfied, taking what it takes (an auto-reset
// object is reset by the completed wait), or WAIT_TIMEOUT. table.lock held.
DWORD TryTakeLocked(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, LONGLONG nowUs) {
    for (const auto& object : objects) ExpireLocked(*object, nowUs);
    auto take = [](Waitable& object) {
        if (!object.manualReset) object.signalled = false;
    };
    if (waitAll) {
        for (const auto& object : objects)
            if (!object->signalled) return WAIT_TIMEOUT;
        for (const auto& object : objects) take(*object);
        return WAIT_OBJECT_0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->signalled) continue;
        take(*objects[i]);
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
}

// The earliest due time of the set timers among `objects`; table.lock held.
std::optional<LONGLONG> NextDueLocked(const std::vector<std::shared_ptr<Waitable>>& objects) {
    std::optional<LONGLONG> next;
    for (const auto& object : objects)
        if (object->timer && object->dueUs && (!next || *object->dueUs < *next)) next = object->dueUs;
    return next;
}

// Waits on `objects` (looked up already) as WaitForMultipleObjects does.
DWORD Wait(HandleTable& table, std::unique_lock<std::mutex>& guard, const std::vector<std::shared_ptr<Waitable>>& objects,
           bool waitAll, DWORD milliseconds) {
    DWORD outcome = TryTakeLocked(objects, waitAll, NowUs());
    if (outcome != WAIT_TIMEOUT || milliseconds == 0) return outcome;
    const LONGLONG limitUs = milliseconds == INFINITE ? 0 : Lasts(milliseconds).count();
    if (winsim::detail::ClockFrozen()) {
        // Virtual time: whatever comes first, a timer's due time or the time-out, passes at once.
        // Events are set by other threads only, so a wait without either blocks in real time.
        const LONGLONG startUs = NowUs();
        const std::optional<LONGLONG> due = NextDueLocked(objects);
        if (due && (milliseconds == INFINITE || *due - startUs <= static_cast<LONGLONG>(LastsMs(milliseconds)) * 1000)) {
            PassVirtualMicroseconds(*due - startUs);
            outcome = TryTakeLocked(objects, waitAll, NowUs());
            if (outcome != WAIT_TIMEOUT) return outcome;
        }
        if (milliseconds != INFINITE) {
            guard.unlock();
            PassVirtualTime(LastsMs(milliseconds));
            std::this_thread::yield();
            return WAIT_TIMEOUT;
        }
    }
    const auto deadline = steady::now() + std::chrono::microseconds(limitUs);
    for (;;) {
        outcome = TryTakeLocked(objects, waitAll, NowUs());
        if (outcome != WAIT_TIMEOUT) return outcome;
        std::optional<steady::time_point> wake;
        if (milliseconds != INFINITE) wake = deadline;
        if (const std::optional<LONGLONG> due = NextDueLocked(objects)) {
            const std::optional<steady::time_point> at = RealTimeAt(*due);
            if (at && (!wake || *at < *wake)) wake = at;
        }
        if (!wake) {
            table.changed.wait(guard);
            continue;
        }
        if (milliseconds != INFINITE && steady::now() >= deadline) return WAIT_TIMEOUT;
        table.changed.wait_until(guard, *wake);
    }
}

}  // namespace

void ResetClock() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.frozen = false;
    clock.baseUs = 0;
    clock.origin = steady::now();
}

void ResetKernel() {
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        table.objects.clear();
        table.highResolutionTimers = true;
    }
    TimerPeriods& periods = ThePeriods();
    std::lock_guard<std::mutex> guard(periods.lock);
    periods.held.clear();
}

double TimerPeriodMs() { return static_cast<double>(PeriodUs()) / 1000.0; }

size_t HeldTimerPeriods() {
    TimerPeriods& periods = ThePeriods();
    std::lock_guard<std::mutex> guard(periods.lock);
    return periods.held.size();
}

void FreezeClock(DWORD now) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.frozen = true;
    clock.frozenAtUs = static_cast<LONGLONG>(now) * 1000;
}

void AdvanceClock(DWORD milliseconds) { PassVirtualTime(milliseconds); }

void ThawClock() {
    {
        Clock& clock = TheClock();
        std::lock_guard<std::mutex> guard(clock.lock);
        if (!clock.frozen) return;
        clock.baseUs = clock.frozenAtUs;
        clock.origin = steady::now();
        clock.frozen = false;
    }
    detail::NoteGraphicsChange();
    // Waits on timers now end in real time.
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    table.changed.notify_all();
}

DWORD ClockNow() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return ReadLocked(clock);
}

void SetHighResolutionTimers(bool available) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    table.highResolutionTimers = available;
}

LONGLONG SystemTime() { return kSystemTimeAtClockZero + NowUs() * 10; }

namespace detail {
LONGLONG ClockMicroseconds() { return NowUs(); }
}  // namespace detail

bool detail::ClockFrozen() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return clock.frozen;
}

}  // namespace winsim

using winsim::detail::Enter;

DWORD WINAPI GetTickCount(void) {
    const winsim::detail::Observed observed("GetTickCount");
    return winsim::ClockNow();
}
DWORD WINAPI timeGetTime(void) {
    const winsim::detail::Observed observed("timeGetTime");
    return winsim::ClockNow();
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    const winsim::detail::Observed observed("QueryPerformanceCounter");
    if (!count) return FALSE;
    count->QuadPart = winsim::detail::ClockMicroseconds();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    const winsim::detail::Observed observed("QueryPerformanceFrequency");
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000000;
    return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
    const auto entered = Enter("Sleep", {milliseconds});
    if (winsim::PassVirtualTime(winsim::LastsMs(milliseconds))) {
        // Virtual time passes at once; give the other threads a moment so a frozen-clock loop
        // cannot starve them.
        std::this_thread::sleep_for(std::chrono::microseconds(milliseconds ? 20 : 0));
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(winsim::Lasts(milliseconds));
}

MMRESULT WINAPI timeBeginPeriod(UINT period) {
    const auto entered = Enter("timeBeginPeriod", {period});
    if (entered) return TIMERR_NOCANDO;
    if (period == 0) return TIMERR_NOCANDO;
    winsim::TimerPeriods& periods = winsim::ThePeriods();
    std::lock_guard<std::mutex> guard(periods.lock);
    periods.held.insert(period);
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period) {
    const auto entered = Enter("timeEndPeriod", {period});
    if (entered) return TIMERR_NOCANDO;
    winsim::TimerPeriods& periods = winsim::ThePeriods();
    std::lock_guard<std::mutex> guard(periods.lock);
    const auto held = periods.held.find(period);
    if (held == periods.held.end()) return TIMERR_NOCANDO;  // not begun: nothing to end
    periods.held.erase(held);
    return TIMERR_NOERROR;
}

DWORD WINAPI GetCurrentThreadId(void) { return winsim::detail::ThreadId(); }

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    const auto entered = Enter("CreateEventW", {manualReset, initialState});
    if (entered) return nullptr;
    auto event = std::make_shared<winsim::Waitable>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    return winsim::AddLocked(table, std::move(event), manualReset ? "event (manual reset)" : "event (auto reset)");
}

BOOL WINAPI SetEvent(HANDLE handle) {
    const auto entered = Enter("SetEvent", {reinterpret_cast<long long>(handle)});
    if (entered) return FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto event = winsim::LookupLocked(table, handle);
    if (!event || event->timer) return FALSE;
    event->signalled = true;
    table.changed.notify_all();
    return TRUE;
}

HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD) {
    const auto entered = Enter("CreateWaitableTimerExW", {flags});
    if (entered) return nullptr;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    const bool highResolution = (flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0;
    if (highResolution && !table.highResolutionTimers) return nullptr;  // before Windows 10 version 1803
    auto timer = std::make_shared<winsim::Waitable>();
    timer->timer = true;
    timer->manualReset = (flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0;
    timer->highResolution = highResolution;
    return winsim::AddLocked(table, std::move(timer), highResolution ? "waitable timer (high resolution)" : "waitable timer");
}

BOOL WINAPI SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE, LPVOID, BOOL) {
    const auto entered = Enter("SetWaitableTimer", {reinterpret_cast<long long>(handle), dueTime ? dueTime->QuadPart : 0, period});
    if (entered || !dueTime || period < 0) return FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto timer = winsim::LookupLocked(table, handle);
    if (!timer || !timer->timer) return FALSE;
    const LONGLONG nowUs = winsim::NowUs();
    // 100 ns units; a relative time is rounded up to whole microseconds, the machine clock's unit.
    LONGLONG delayUs = dueTime->QuadPart < 0 ? (-dueTime->QuadPart + 9) / 10
                                             : (dueTime->QuadPart - winsim::SystemTime() + 9) / 10;
    if (delayUs < 0) delayUs = 0;
    if (!timer->highResolution && delayUs > 0) {
        // An ordinary timer ends on the system timer's period, as Sleep does.
        const LONGLONG periodUs = winsim::PeriodUs();
        delayUs = (delayUs + periodUs - 1) / periodUs * periodUs;
    }
    timer->signalled = false;
    timer->dueUs = nowUs + delayUs;
    timer->periodUs = static_cast<LONGLONG>(period) * 1000;
    table.changed.notify_all();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto entered = Enter("WaitForSingleObject", {reinterpret_cast<long long>(handle), milliseconds});
    if (entered) return WAIT_FAILED;
    winsim::HandleTable& table = winsim::Handles();
    std::unique_lock<std::mutex> guard(table.lock);
    auto object = winsim::LookupLocked(table, handle);
    if (!object) return WAIT_FAILED;
    return winsim::Wait(table, guard, {object}, false, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    const auto entered = Enter("WaitForMultipleObjects",
                               {count, handles && count > 0 ? reinterpret_cast<long long>(handles[0]) : 0,
                                handles && count > 1 ? reinterpret_cast<long long>(handles[1]) : 0, waitAll, milliseconds});
    if (entered || !handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
    winsim::HandleTable& table = winsim::Handles();
    std::unique_lock<std::mutex> guard(table.lock);
    std::vector<std::shared_ptr<winsim::Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = winsim::LookupLocked(table, handles[i]);
        if (!object) return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    return winsim::Wait(table, guard, objects, waitAll != FALSE, milliseconds);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    const auto entered = Enter("CloseHandle", {reinterpret_cast<long long>(handle)});
    if (entered) return FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.objects.erase(handle) == 0) return FALSE;
    winsim::detail::Untrack(winsim::Kind::Handle, handle);
    return TRUE;
}

HANDLE WINAPI GetProcessHeap(void) {
    static int heap;
    return &heap;
}

namespace {
// The live heap blocks and their sizes as asked for, for the memory books (MemoryPool::Heap).
struct HeapBlocks {
    std::mutex lock;
    std::map<const void*, SIZE_T> sizes;
};
HeapBlocks& TheHeapBlocks() {
    static HeapBlocks blocks;
    return blocks;
}
}  // namespace

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    const auto entered = Enter("HeapAlloc", {static_cast<long long>(bytes)});
    if (entered || heap != GetProcessHeap()) return nullptr;
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!block) return nullptr;
    HeapBlocks& blocks = TheHeapBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    blocks.sizes[block] = bytes;
    winsim::detail::AddMemory(winsim::MemoryPool::Heap, bytes);
    return block;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != GetProcessHeap()) return FALSE;
    {
        HeapBlocks& blocks = TheHeapBlocks();
        std::lock_guard<std::mutex> guard(blocks.lock);
        const auto block = blocks.sizes.find(memory);
        if (block != blocks.sizes.end()) {
            winsim::detail::TakeMemory(winsim::MemoryPool::Heap, block->second);
            blocks.sizes.erase(block);
        }
    }
    std::free(memory);
    return TRUE;
}

LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
