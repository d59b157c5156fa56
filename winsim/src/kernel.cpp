// SPDX-License-Identifier: MIT
// Simulated kernel services: the clock, Sleep, events and handles, interlocked operations.
#include "machine.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <thread>

namespace winsim {
namespace {

// ---- Clock ----

using steady = std::chrono::steady_clock;

struct Clock {
    std::mutex lock;
    bool frozen = false;
    DWORD frozenAt = 0;
    steady::time_point origin = steady::now();  // real time at which the reading was `base`
    DWORD base = 0;
};

Clock& TheClock() {
    static Clock clock;
    return clock;
}

DWORD ReadLocked(const Clock& clock) {
    if (clock.frozen) return clock.frozenAt;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - clock.origin).count();
    return clock.base + static_cast<DWORD>(elapsed);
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

// Advances a frozen clock by `ms`; answers whether the clock is frozen.
bool PassVirtualTime(DWORD ms) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (!clock.frozen) return false;
    clock.frozenAt += ms;
    return true;
}

// ---- Events ----

struct Event {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset;
    bool signalled;
};

struct HandleTable {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<Event>> events;
    std::uintptr_t next = 0x1000;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

std::shared_ptr<Event> Lookup(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.events.find(handle);
    return it == table.events.end() ? nullptr : it->second;
}

}  // namespace

void ResetClock() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.frozen = false;
    clock.base = 0;
    clock.origin = steady::now();
}

void ResetKernel() {
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        table.events.clear();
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
    clock.frozenAt = now;
}

void AdvanceClock(DWORD milliseconds) { PassVirtualTime(milliseconds); }

void ThawClock() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (!clock.frozen) return;
    clock.base = clock.frozenAt;
    clock.origin = steady::now();
    clock.frozen = false;
}

DWORD ClockNow() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return ReadLocked(clock);
}

namespace detail {
LONGLONG ClockMicroseconds() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (clock.frozen) return static_cast<LONGLONG>(clock.frozenAt) * 1000;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - clock.origin).count();
    return static_cast<LONGLONG>(clock.base) * 1000 + elapsed;
}
}  // namespace detail

bool detail::ClockFrozen() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return clock.frozen;
}

}  // namespace winsim

using winsim::detail::Enter;

DWORD WINAPI GetTickCount(void) { return winsim::ClockNow(); }
DWORD WINAPI timeGetTime(void) { return winsim::ClockNow(); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = winsim::detail::ClockMicroseconds();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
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
    auto event = std::make_shared<winsim::Event>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    HANDLE handle = reinterpret_cast<HANDLE>(table.next);
    table.next += 4;
    table.events[handle] = event;
    winsim::detail::Track(winsim::Kind::Handle, handle, manualReset ? "event (manual reset)" : "event (auto reset)");
    return handle;
}

BOOL WINAPI SetEvent(HANDLE handle) {
    const auto entered = Enter("SetEvent", {reinterpret_cast<long long>(handle)});
    if (entered) return FALSE;
    auto event = winsim::Lookup(handle);
    if (!event) return FALSE;
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    event->changed.notify_all();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto entered = Enter("WaitForSingleObject", {reinterpret_cast<long long>(handle), milliseconds});
    if (entered) return WAIT_FAILED;
    auto event = winsim::Lookup(handle);
    if (!event) return WAIT_FAILED;
    std::unique_lock<std::mutex> guard(event->lock);
    auto take = [&] {
        if (!event->manualReset) event->signalled = false;
        return WAIT_OBJECT_0;
    };
    if (event->signalled) return take();
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
        event->changed.wait(guard, [&] { return event->signalled; });
        return take();
    }
    if (winsim::detail::ClockFrozen()) {
        guard.unlock();
        winsim::PassVirtualTime(winsim::LastsMs(milliseconds));
        std::this_thread::yield();
        return WAIT_TIMEOUT;
    }
    if (event->changed.wait_for(guard, winsim::Lasts(milliseconds), [&] { return event->signalled; }))
        return take();
    return WAIT_TIMEOUT;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    const auto entered = Enter("CloseHandle", {reinterpret_cast<long long>(handle)});
    if (entered) return FALSE;
    winsim::HandleTable& table = winsim::Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.events.erase(handle) == 0) return FALSE;
    winsim::detail::Untrack(winsim::Kind::Handle, handle);
    return TRUE;
}

HANDLE WINAPI GetProcessHeap(void) {
    static int heap;
    return &heap;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    const auto entered = Enter("HeapAlloc", {static_cast<long long>(bytes)});
    if (entered || heap != GetProcessHeap()) return nullptr;
    return (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != GetProcessHeap()) return FALSE;
    std::free(memory);
    return TRUE;
}

LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
