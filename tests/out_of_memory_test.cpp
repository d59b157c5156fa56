// SPDX-License-Identifier: MIT
// The engine when memory runs out.
// - In Start, at any one of the allocations it makes on the host's thread: no exception reaches
//   the host, Start either starts capture or leaves nothing running, no timer period raised and
//   no capture event open, and a later Start captures.
// - In a pass of the capture thread: the frame in hand (if any) fails, and capture goes on.
//
// This program replaces the global allocation functions: armed on one thread, the Nth allocation
// the engine makes there throws std::bad_alloc (the simulated platform's own are spared).
#include "winsim_fixture.h"
#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

thread_local long t_failAt = 0;  // 0: not armed
thread_local long t_made = 0;
thread_local bool t_failed = false;
std::atomic<int> g_thrown{0};  // armed allocations reached, on any thread

void* Allocate(std::size_t size) {
    // Only the engine's own allocations: on Windows a platform call fails by its result.
    if (t_failAt != 0 && !winsim::InSimulatedCall() && ++t_made == t_failAt) {
        t_failed = true;
        ++g_thrown;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

// The Nth allocation on this thread from now on fails.
void Arm(long nth) {
    t_failAt = nth;
    t_made = 0;
    t_failed = false;
}
// Whether the armed allocation was reached.
bool Disarm() {
    t_failAt = 0;
    return t_failed;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

class OutOfMemory : public WinsimTest {};

// The sweep arms 1, 2, 3, ... until Start makes fewer allocations than that.
TEST_F(OutOfMemory, AnyFailedAllocationOfStartLeavesItWholeOrUndone) {
    const RECT rect{0, 0, 64, 48};
    // A machine of two monitors, so both the compositor and its outputs are made in Start.
    winsim::SetOutputs({{{0, 0, 32, 48}, 1}, {{32, 0, 64, 48}, 1}});
    long nth = 1, undone = 0;
    for (;; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " of Start fails");
        FakeHost host{rect, FrameBytes(rect)};
        std::unique_ptr<DXGICapture> capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        Arm(nth);
        bool escaped = false;
        try {
            capture->Start();
        } catch (...) {
            escaped = true;
        }
        const bool reached = Disarm();
        EXPECT_FALSE(escaped) << "an exception left Start";
        const bool running = Probe(*capture).Running();
        // Every Start makes a delivery stop event for the host to take, as a host does here.
        std::vector<HANDLE> stopEvents{capture->GetStopEvent()};
        if (!running) {
            EXPECT_TRUE(!stopEvents[0] || WaitForSingleObject(stopEvents[0], 0) == WAIT_OBJECT_0)
                << "a host waiting for the end of delivery is not kept waiting";
            EXPECT_TRUE(reached) << "Start started nothing without running out of memory";
            EXPECT_FALSE(Probe(*capture).CaptureThreadJoinable());
            EXPECT_EQ(winsim::HeldTimerPeriods(), 0u) << "the timer period is given back";
            EXPECT_EQ(Probe(*capture).CaptureStopEvent(), INVALID_HANDLE_VALUE) << "the capture events are closed";
            EXPECT_EQ(Probe(*capture).StartedEvent(), INVALID_HANDLE_VALUE);
            capture->Start();
            stopEvents.push_back(capture->GetStopEvent());
            EXPECT_TRUE(Probe(*capture).Running()) << "a later Start works";
        }
        EXPECT_TRUE(host.WaitForFrames(2)) << "frames come after " << (running ? "this" : "a later") << " Start";
        capture->Uninit();
        capture.reset();
        for (HANDLE event : stopEvents)
            if (event) CloseHandle(event);
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
        if (!reached || HasFailure()) break;
        undone += running ? 0 : 1;
    }
    std::printf("Start made %ld allocations of its own; %ld of them failing left it undone, the rest started it\n",
                nth - 1, undone);
    EXPECT_GT(nth, 10) << "the sweep covered Start's allocations";
}

// A host that makes no allocation on the capture thread, so that only the engine's count there.
// It aims each frame at one of two monitors in turn, so every frame sets an output up, and arms
// the failure on the capture thread when the engine asks for the region of frame `armAt`.
class QuietHost : public IDXGICaptureCallback {
public:
    QuietHost(RECT first, RECT second, int armAt, long nth) : first_(first), second_(second), armAt_(armAt), nth_(nth) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        *duration = 10.0f;
        return static_cast<float>(position_++);
    }
    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* out) override {
        const int request = requests_++;
        *tag = request;
        *out = request % 2 ? second_ : first_;
        if (request == armAt_) Arm(nth_);
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override { ++failures; }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE*, int, unsigned int) override { ++frames; }

    // Waits (real time, at most 10 s) until `count` frames have arrived.
    bool WaitForFrames(int count) const {
        for (int waited = 0; frames < count; ++waited) {
            if (waited == 1000) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::atomic<int> frames{0};
    std::atomic<int> failures{0};

private:
    RECT first_, second_;
    int armAt_;
    long nth_;
    int position_ = 0;
    std::atomic<int> requests_{0};
};

TEST_F(OutOfMemory, CaptureGoesOnAfterAnAllocationFailsInAPass) {
    winsim::SetOutputs({{{0, 0, 32, 48}, 1}, {{32, 0, 64, 48}, 1}});
    const RECT left{0, 0, 32, 48}, right{32, 0, 64, 48};
    for (long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " after the third frame's region fails");
        QuietHost host(left, right, 3, nth);
        std::unique_ptr<DXGICapture> capture = std::make_unique<DXGICapture>();
        capture->Init(&left, &host);
        const int thrownBefore = g_thrown;
        capture->Start();
        ASSERT_TRUE(Probe(*capture).Running());
        HANDLE stopEvent = capture->GetStopEvent();
        // Reached once within a few frames; capture goes on after it.
        EXPECT_TRUE(host.WaitForFrames(10));
        EXPECT_EQ(g_thrown - thrownBefore, 1) << "the armed allocation was reached once";
        const int failures = host.failures;
        const int frames = host.frames;
        EXPECT_LE(failures, 1) << "at most the frame in hand failed";
        EXPECT_TRUE(host.WaitForFrames(frames + 3)) << "capture goes on";
        EXPECT_TRUE(Probe(*capture).Running());
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
    }
}

// The frame in hand when a pass ends in an exception fails as every failed frame does: the host
// hears of it after the wait before the next attempt (here the re-probe's, 500 ms), not before.
// On a frozen clock, the notice's tick against its request's; every allocation count of the
// earlier test's sweep, as one of them ends the pass with a frame in hand.
class TimedQuietHost : public QuietHost {
public:
    using QuietHost::QuietHost;
    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* out) override {
        QuietHost::GetFrameRect(bufferIndex, tag, out);
        if (*tag >= 0 && *tag < kTags) requested_[*tag] = GetTickCount();
    }
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override {
        // No allocation here: the armed count is the engine's alone.
        if (tag >= 0 && tag < kTags && notices_ < kTags) {
            waited_[notices_] = GetTickCount() - requested_[tag];
            ++notices_;
        }
        QuietHost::OnFrameFailed(bufferIndex, tag);
    }
    int notices() const { return notices_; }
    DWORD waited(int notice) const { return waited_[notice]; }

private:
    static const int kTags = 256;
    DWORD requested_[kTags] = {};
    DWORD waited_[kTags] = {};
    std::atomic<int> notices_{0};
};

TEST_F(OutOfMemory, TheFrameInHandOfAPassThatThrewFailsAfterTheWait) {
    winsim::SetOutputs({{{0, 0, 32, 48}, 1}, {{32, 0, 64, 48}, 1}});
    const RECT left{0, 0, 32, 48}, right{32, 0, 64, 48};
    int noticed = 0;
    for (long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " after the third frame's region fails");
        winsim::FreezeClock(100000);
        TimedQuietHost host(left, right, 3, nth);
        std::unique_ptr<DXGICapture> capture = std::make_unique<DXGICapture>();
        capture->Init(&left, &host);
        capture->Start();
        HANDLE stopEvent = capture->GetStopEvent();
        EXPECT_TRUE(host.WaitForFrames(10));
        capture->Stop();
        for (int i = 0; i < host.notices(); ++i) EXPECT_GE(host.waited(i), 500u) << "notice " << i;
        noticed += host.notices();
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
    }
    EXPECT_GT(noticed, 0) << "some pass ended with a frame in hand";
}

}  // namespace
