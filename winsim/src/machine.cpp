// SPDX-License-Identifier: MIT
// The simulated machine's bookkeeping: reset, call log, fault injection, accounting.
#include "machine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <sstream>

namespace winsim {
namespace {

// Keeps the process-wide record of the simulated machine: which calls were made, which are to
// fail, and which objects are live. Constructing a Call logs it and picks up a fault armed by
// FailCall, while Track and Untrack maintain the object table that the live-object queries read.
// One mutex guards these tables; graphics changes have their own counter, mutex and condition
// variable. Reset empties the tables, then runs the subsystems' resets and the registered hooks.
struct Fault {
    long result;
    unsigned remaining;  // calls to let through before the failing one
    bool fromThenOn;
};

struct Bookkeeping {
    std::mutex lock;
    std::vector<LoggedCall> log;
    bool logEnabled = true;
    std::multimap<std::string, Fault, std::less<>> faults;  // looked up by the call's name as it comes
    std::map<std::pair<Kind, const void*>, std::string> live;
};

// Simulated calls in progress on this thread (one may make another).
thread_local int t_callDepth = 0;

std::atomic<CallObserver*> g_observer{nullptr};

Bookkeeping& Books() {
    static Bookkeeping books;
    return books;
}

// A function-local static, because OnReset runs from other files' namespace-scope initialisers,
// whose order is unspecified; a plain global vector might not be constructed yet.
std::vector<std::function<void()>>& ResetHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Handle: return "handle";
    case Kind::ComObject: return "COM object";
    case Kind::GdiObject: return "GDI object";
    case Kind::DC: return "DC";
    }
    return "?";
}

}  // namespace

namespace detail {

Call::Call(const char* call, std::initializer_list<long long> args) : call_(call) {
    if (t_callDepth == 0) {
        observer_ = g_observer.load(std::memory_order_acquire);
        if (observer_) observer_->Entered(call);
    }
    ++t_callDepth;
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    if (books.logEnabled) books.log.push_back(LoggedCall{call, std::vector<long long>(args), ThreadId()});
    auto range = books.faults.equal_range(call);
    for (auto it = range.first; it != range.second; ++it) {
        Fault& fault = it->second;
        if (fault.remaining > 0) {
            --fault.remaining;
            continue;
        }
        fault_ = fault.result;
        if (!fault.fromThenOn) books.faults.erase(it);
        return;
    }
}

Observed::Observed(const char* call) : call_(call) {
    if (t_callDepth == 0) {
        observer_ = g_observer.load(std::memory_order_acquire);
        if (observer_) observer_->Entered(call);
    }
}

Observed::~Observed() {
    if (observer_) observer_->Left(call_);
}

Call::~Call() {
    --t_callDepth;
    if (observer_) observer_->Left(call_);
}

void Track(Kind kind, const void* object, std::string what) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    // Assignment, not insertion: tracking the same kind and address again replaces the description
    // instead of adding a second entry.
    books.live[{kind, object}] = std::move(what);
}

void Untrack(Kind kind, const void* object) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    books.live.erase({kind, object});
}

bool IsTracked(Kind kind, const void* object) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    return books.live.count({kind, object}) != 0;
}

// Takes no lock, so registration must not overlap Reset, which iterates over the same vector.
bool OnReset(std::function<void()> hook) {
    ResetHooks().push_back(std::move(hook));
    return true;
}

namespace {
struct GraphicsWake {
    std::mutex lock;
    std::condition_variable changed;
    unsigned long long count = 0;
};
GraphicsWake& TheGraphicsWake() {
    static GraphicsWake wake;
    return wake;
}
}  // namespace

unsigned long long GraphicsChanges() {
    GraphicsWake& wake = TheGraphicsWake();
    std::lock_guard<std::mutex> guard(wake.lock);
    return wake.count;
}

void NoteGraphicsChange() {
    GraphicsWake& wake = TheGraphicsWake();
    {
        std::lock_guard<std::mutex> guard(wake.lock);
        ++wake.count;
    }
    // Notified after the inner block has released the lock, so that a woken waiter does not at
    // once block on it.
    wake.changed.notify_all();
}

// Take `seen` from GraphicsChanges() before examining the state: a change made between that look
// and this wait has already moved the count, and the predicate then returns without sleeping.
void WaitForGraphicsChange(unsigned long long seen, std::chrono::steady_clock::time_point until) {
    GraphicsWake& wake = TheGraphicsWake();
    std::unique_lock<std::mutex> guard(wake.lock);
    if (until == std::chrono::steady_clock::time_point::max())
        wake.changed.wait(guard, [&] { return wake.count != seen; });
    else
        wake.changed.wait_until(guard, until, [&] { return wake.count != seen; });
}

DWORD ThreadId() {
    static std::atomic<DWORD> next{1};
    // Runs once per thread, at its first call here, so ids follow the order in which threads first
    // ask, starting at 1.
    thread_local DWORD id = next++;
    return id;
}

}  // namespace detail

void ResetClock();
void ResetKernel();
void ResetDesktop();

void ObserveCalls(CallObserver* observer) { g_observer.store(observer, std::memory_order_release); }

void Reset() {
    ObserveCalls(nullptr);
    {
        Bookkeeping& books = Books();
        std::lock_guard<std::mutex> guard(books.lock);
        books.log.clear();
        books.logEnabled = true;
        books.faults.clear();
        books.live.clear();
    }
    ResetClock();
    ResetKernel();
    ResetDesktop();
    for (auto& hook : ResetHooks()) hook();
}

void FailCall(const std::string& call, long result, unsigned nth, bool fromThenOn) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    // nth counts from 1, and 0 is taken as 1, which keeps the unsigned subtraction from wrapping.
    books.faults.emplace(call, Fault{result, nth > 0 ? nth - 1 : 0, fromThenOn});
}

void ClearFaults() {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    books.faults.clear();
}

std::vector<LoggedCall> CallLog() {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    return books.log;
}

std::vector<LoggedCall> CallLog(const std::string& name) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    std::vector<LoggedCall> calls;
    for (const LoggedCall& call : books.log)
        if (call.name == name) calls.push_back(call);
    return calls;
}

size_t CallCount(const std::string& name) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    return std::count_if(books.log.begin(), books.log.end(), [&](const LoggedCall& c) { return c.name == name; });
}

void ClearCallLog() {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    books.log.clear();
}

void EnableCallLog(bool enabled) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    books.logEnabled = enabled;
}

bool InSimulatedCall() { return t_callDepth > 0; }

std::vector<LiveObject> LiveObjects() {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    std::vector<LiveObject> objects;
    // The map's order carries over: sorted by kind, then by address, not by creation.
    for (const auto& entry : books.live) objects.push_back(LiveObject{entry.first.first, entry.second});
    return objects;
}

size_t LiveCount(Kind kind) {
    Bookkeeping& books = Books();
    std::lock_guard<std::mutex> guard(books.lock);
    return std::count_if(books.live.begin(), books.live.end(), [&](const auto& e) { return e.first.first == kind; });
}

std::string LiveReport() {
    std::ostringstream out;
    for (const LiveObject& object : LiveObjects()) out << KindName(object.kind) << ": " << object.what << "\n";
    return out.str();
}

}  // namespace winsim
