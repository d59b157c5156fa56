// SPDX-License-Identifier: MIT
#include "fuzz/FuzzHost.h"

#include "winsim/control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Coordinates move with 32-bit wrap-around, as the engine's own arithmetic on them does.
LONG Add(LONG a, LONG b) { return static_cast<LONG>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }

// The start of an extent of `size` at `value`, moved as little as needed to lie in [low, high).
LONG Within(LONG value, LONG size, LONG low, LONG high) { return std::max(low, std::min(value, high - size)); }

long long SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const auto kWatchdog = std::chrono::seconds(20);  // of the engine's own time

}  // namespace

FuzzHost::FuzzHost(const FuzzScript& script) : script_(script) {}

void FuzzHost::Check(bool ok, const std::string& what) {
    if (!ok) Fail("%s", what.c_str());
}

void FuzzHost::Fail(const char* format, ...) {
    std::fprintf(stderr, "host fuzzer: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

void FuzzHost::Apply(const FuzzScript::Event& event) {
    const UINT count = static_cast<UINT>(winsim::Outputs().size());
    const bool repaints = event.kind == FuzzScript::Event::Repaint || event.kind == FuzzScript::Event::MoveOutput;
    if (repaints && desktopChanges_++ >= kMaxDesktopChanges) return;
    switch (event.kind) {
    case FuzzScript::Event::LoseAccess:
        if (event.output < count) winsim::LoseAccess(event.output);
        break;
    case FuzzScript::Event::DuplicateResult:
        if (event.output < count) winsim::SetDuplicateOutputResult(event.output, event.result);
        break;
    case FuzzScript::Event::Repaint: {
        const DWORD seed = event.value;
        winsim::PaintDesktop([seed](LONG x, LONG y) {
            return 0xFF000000u | ((static_cast<DWORD>(x) * 2654435761u) ^ (static_cast<DWORD>(y) * 40503u) ^ seed);
        });
        break;
    }
    case FuzzScript::Event::QueueImage:
        if (event.output < count) winsim::QueueImage(event.output, event.flag, event.value);
        break;
    case FuzzScript::Event::MoveOutput: {
        std::vector<winsim::OutputConfig> outputs = winsim::Outputs();
        if (event.output >= outputs.size()) break;
        RECT& r = outputs[event.output].desktop;
        const LONG width = r.right - r.left, height = r.bottom - r.top;
        const LONG left = Within(r.left + event.dx, width, kDesktopArena.left, kDesktopArena.right);
        const LONG top = Within(r.top + event.dy, height, kDesktopArena.top, kDesktopArena.bottom);
        r = RECT{left, top, left + width, top + height};
        outputs[event.output].rotation = event.rotation;
        winsim::SetOutputs(outputs);
        break;
    }
    case FuzzScript::Event::ArmFault: winsim::FailCall(event.call, event.result, event.value, event.flag); break;
    }
}

void FuzzHost::BeginInit(const RECT& rect, std::size_t frameBytes) {
    std::lock_guard<std::mutex> guard(lock_);
    askedTags_.clear();
    lastDeliveredSerial_ = 0;
    deliveredSinceInit_ = false;
    lastIndex_ = 0;
    for (const BYTE*& buffer : buffers_) buffer = nullptr;
    frameBytes_ = frameBytes;
    last_ = rect;
    asked_ = 0;
    failedCount_ = 0;
}

void FuzzHost::BeginRun(int budget) {
    std::lock_guard<std::mutex> guard(lock_);
    callsLeft_ = budget;
    parked_ = false;
    releaseToStop_ = false;
    askedInRun_ = false;
    lastFailed_ = false;
    stopEvent_ = nullptr;
    stopped_ = false;
}

void FuzzHost::WaitParked() {
    // The engine's time is the time waited less the host's own work meanwhile on its threads.
    const long long began = SteadyMicroseconds();
    const long long hostBefore = HostMicroseconds();
    const long long limit = std::chrono::duration_cast<std::chrono::microseconds>(kWatchdog).count();
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (changed_.wait_for(guard, std::chrono::milliseconds(100), [&] { return parked_; })) return;
        const long long host = HostMicroseconds() - hostBefore;
        const long long engine = SteadyMicroseconds() - began - host;
        Check(engine < limit,
              "the engine stopped calling the host: no GetFramePosition for %lld s of its own time "
              "(and %lld ms in the host's callbacks)",
              limit / 1000000, host / 1000);
    }
}

bool FuzzHost::Parked() {
    std::lock_guard<std::mutex> guard(lock_);
    return parked_;
}

void FuzzHost::Resume(int budget) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        callsLeft_ = budget;
        parked_ = false;
    }
    changed_.notify_all();
}

void FuzzHost::ReleaseToStop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        releaseToStop_ = true;
        parked_ = false;
    }
    changed_.notify_all();
}

void FuzzHost::Stopped() { stopped_ = true; }

FuzzHost::CaptureThreadCall::CaptureThreadCall(FuzzHost& host) : host_(host) {
    Check(!host_.stopped_, "a capture-thread callback after Stop returned");
    Check(!host_.captureBusy_.exchange(true), "two capture-thread callbacks at once");
}

FuzzHost::CaptureThreadCall::~CaptureThreadCall() { host_.captureBusy_ = false; }

FuzzHost::HostWork::HostWork(FuzzHost& host, std::atomic<long long>& since) : host_(host), since_(since) {
    since_ = SteadyMicroseconds();
}

FuzzHost::HostWork::~HostWork() {
    const long long began = since_.exchange(0);
    host_.hostMicroseconds_ += SteadyMicroseconds() - began;
}

long long FuzzHost::HostMicroseconds() const {
    // Work in progress counts up to now. It is read before the finished work, so that one ending
    // meanwhile is counted twice rather than not at all: the engine gets more time, never less.
    const long long now = SteadyMicroseconds();
    long long total = 0;
    for (const std::atomic<long long>* since : {&captureWorkSince_, &deliveryWorkSince_}) {
        const long long began = *since;
        if (began) total += now - began;
    }
    return total + hostMicroseconds_;
}

float STDMETHODCALLTYPE FuzzHost::GetFramePosition(float* duration) {
    CaptureThreadCall call(*this);
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (callsLeft_ == 0) {
            parked_ = true;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !parked_; });
            if (releaseToStop_) return std::nanf("");
        }
        --callsLeft_;
    }
    HostWork work(*this, captureWorkSince_);
    const FuzzScript::ClockStep& step = script_.clock[step_++ % script_.clock.size()];
    if (step.hostMs) winsim::AdvanceClock(step.hostMs);  // a slow host clock
    if (step.hasEvent) Apply(step.event);
    const float position = step.absolute ? step.value : position_ + step.value;
    if (std::isfinite(position)) position_ = position;
    if (step.writesDuration) *duration = step.duration;
    return position;
}

void STDMETHODCALLTYPE FuzzHost::GetFrameRect(int bufferIndex, int* tag, RECT* region) {
    CaptureThreadCall call(*this);
    Check(bufferIndex >= 0 && bufferIndex < 3, "GetFrameRect with buffer index %lld", bufferIndex);
    const int expected = !askedInRun_ ? 0 : lastFailed_ ? lastBufferIndex_ : (lastBufferIndex_ + 1) % 3;
    Check(bufferIndex == expected, "GetFrameRect with buffer index %lld, expected %lld", bufferIndex, expected);

    const FuzzScript::Region& step = script_.regions[region_++ % script_.regions.size()];
    const LONG width = static_cast<LONG>(static_cast<std::uint32_t>(last_.right) - static_cast<std::uint32_t>(last_.left));
    const LONG height = static_cast<LONG>(static_cast<std::uint32_t>(last_.bottom) - static_cast<std::uint32_t>(last_.top));
    RECT next;
    next.left = step.absolute ? step.x : Add(last_.left, step.x);
    next.top = step.absolute ? step.y : Add(last_.top, step.y);
    next.right = Add(next.left, step.resize ? step.width : width);
    next.bottom = Add(next.top, step.resize ? step.height : height);
    if (!step.resize) last_ = next;  // a resized region is a one-off; the size stays the Init size
    *region = next;

    const int issued = static_cast<int>(0x9E3779B9u * (asked_ + 1));  // distinct, of every sign
    *tag = issued;
    {
        std::lock_guard<std::mutex> guard(lock_);
        askedTags_[issued] = Asked{bufferIndex, asked_, asked_ == failedCount_, false, false};
    }
    ++asked_;
    askedInRun_ = true;
    lastBufferIndex_ = bufferIndex;
    lastFailed_ = false;
    lastTag_ = issued;
}

void STDMETHODCALLTYPE FuzzHost::OnFrameFailed(int bufferIndex, int tag) {
    CaptureThreadCall call(*this);
    Check(askedInRun_ && !lastFailed_ && tag == lastTag_ && bufferIndex == lastBufferIndex_,
          "OnFrameFailed(%lld, %lld) is not for the frame just asked for (tag %lld)", bufferIndex, tag, lastTag_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        askedTags_[tag].failed = true;
    }
    ++failedCount_;
    lastFailed_ = true;
}

void FuzzHost::SlowDelivery(DWORD ms) {
    // Until the frozen clock has moved on by `ms`, unless capture is stopping or parked (then the
    // clock stands still). The real-time bound only keeps a broken engine from hanging here.
    const DWORD until = winsim::ClockNow() + ms;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (static_cast<LONG>(winsim::ClockNow() - until) < 0) {
        const HANDLE stop = stopEvent_;
        if (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return;
        if (Parked() || std::chrono::steady_clock::now() > giveUp) return;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

void STDMETHODCALLTYPE FuzzHost::OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) {
    Check(!stopped_, "OnFrameCaptured after Stop returned");
    Check(!deliveryBusy_.exchange(true), "two deliveries at once");
    Check(frame != nullptr, "OnFrameCaptured with no frame");
    std::size_t bytes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto asked = askedTags_.find(tag);
        Check(asked != askedTags_.end(), "OnFrameCaptured with tag %lld, never given", tag);
        Asked& a = asked->second;
        Check(!a.failed, "OnFrameCaptured with tag %lld, which failed", tag);
        Check(!a.delivered, "OnFrameCaptured twice with tag %lld", tag);
        Check(!deliveredSinceInit_ || a.serial > lastDeliveredSerial_,
              "frame asked as %lld delivered after frame asked as %lld", a.serial, lastDeliveredSerial_);
        Check(!deliveredSinceInit_ || frameIndex > lastIndex_,
              "frame index %lld after %lld", frameIndex, lastIndex_);
        Check(!a.firstSinceInit || frameIndex == 0, "first frame after Init has index %lld", frameIndex);
        const BYTE*& known = buffers_[a.bufferIndex];
        if (!known) {
            for (const BYTE* other : buffers_) Check(other != frame, "two buffer indices name the same buffer");
            known = frame;
        }
        Check(known == frame, "buffer index %lld names another buffer than before", a.bufferIndex);
        a.delivered = true;
        lastDeliveredSerial_ = a.serial;
        lastIndex_ = frameIndex;
        deliveredSinceInit_ = true;
        bytes = frameBytes_;
    }
    HostWork work(*this, deliveryWorkSince_);
    // Every byte of the frame is readable: AddressSanitizer checks the whole copy.
    scratch_.resize(bytes);
    if (bytes) std::memcpy(scratch_.data(), frame, bytes);
    const DWORD ms = script_.deliveryMs[delivery_++ % script_.deliveryMs.size()];
    if (ms) SlowDelivery(ms);
    deliveryBusy_ = false;
}
