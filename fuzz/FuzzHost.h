// SPDX-License-Identifier: MIT
// FuzzHost: the host of the host fuzzer. It answers the engine's callbacks from a FuzzScript and
// checks, on every callback, what the interface promises a host:
// - the capture thread's callbacks never overlap, nor do deliveries, and none comes after Stop;
// - buffer indices go 0, 1, 2, 0, ... from every Start, and a failed frame is asked again with
//   the same buffer index;
// - a failure notice is for the frame just asked for, with its tag and buffer index;
// - frames arrive in the order they were asked for, each tag once, never one that failed; frame
//   indices grow; the first frame after Init is frame 0; a buffer index always names the same
//   buffer (one of three distinct ones) between Init and Uninit; every byte of a frame is readable.
// A broken promise, or an engine that stops calling it, ends the process (the fuzzer's crash).
// The watchdog counts only the engine's time: what the host spends in its own callbacks (a
// platform change it makes from GetFramePosition, a slow delivery) is the host's, not the engine's.
//
// What the script can make of the platform is bounded, so that an input's run never grows beyond
// what a test can wait for: every output stays inside kDesktopArena however often it is moved, so
// the simulated desktop (whose image spans all outputs) never exceeds that; and an input makes at
// most kMaxDesktopChanges changes that repaint it (moves and repaints); later ones are left out.
//
// Runs are parked, not raced: once a run's budget of GetFramePosition calls is spent, the next
// call blocks until the host thread resumes it with a new budget or releases it to stop. While it
// is parked the host thread changes the platform and inspects the capture object with the capture
// thread at a known point. The call that releases it to stop answers a NaN position, which leaves
// nothing due unless no frame has been captured since Init (then frame 0 is, as for any position).
// A slow delivery takes its time from the frozen clock, which only the capture thread moves, so
// how long it holds the in-flight count does not depend on the machine's speed.
#ifndef FUZZ_FUZZHOST_H
#define FUZZ_FUZZHOST_H

#include "fuzz/FuzzScript.h"

#include <DXGICapture.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FuzzHost : public IDXGICaptureCallback {
public:
    explicit FuzzHost(const FuzzScript& script);

    // Ends the process with `what` unless ok; with a printf format of %lld conversions, the
    // message is only formatted when it is needed.
    static void Check(bool ok, const std::string& what);
    template <class... Args> static void Check(bool ok, const char* format, Args... args) {
        if (!ok) Fail(format, static_cast<long long>(args)...);
    }
    [[noreturn]] static void Fail(const char* format, ...);
    // The desktop area that outputs stay in, and how many repainting changes an input makes.
    static constexpr RECT kDesktopArena = {-512, -384, 1024, 768};
    static constexpr int kMaxDesktopChanges = 64;
    // Makes the platform change (on the calling thread, while no other thread calls the host).
    void Apply(const FuzzScript::Event& event);

    // The host thread's side. BeginInit: a new Init with `rect`, whose frames hold `frameBytes`.
    void BeginInit(const RECT& rect, std::size_t frameBytes);
    // Before Start: the run's budget. After Start: the run's stop event.
    void BeginRun(int budget);
    void SetStopEvent(HANDLE event) { stopEvent_ = event; }
    // Waits until the capture thread is parked; ends the process if it stops calling the host.
    void WaitParked();
    bool Parked();
    void Resume(int budget);
    // Lets the parked call return so that the pass ends with nothing new due; the caller has set
    // the capture thread's stop event first.
    void ReleaseToStop();
    // Stop or Uninit has returned: no callback may come until the next run.
    void Stopped();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override;
    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) override;
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override;
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) override;

private:
    struct Asked {
        int bufferIndex;
        unsigned serial;        // order of asking since Init
        bool firstSinceInit;    // no frame was captured since Init before this one was asked
        bool failed;
        bool delivered;
    };
    // Marks the capture thread busy for the scope of a callback.
    class CaptureThreadCall {
    public:
        explicit CaptureThreadCall(FuzzHost& host);
        ~CaptureThreadCall();

    private:
        FuzzHost& host_;
    };
    // The host's own work on one engine thread, for its scope: not the engine's time.
    class HostWork {
    public:
        HostWork(FuzzHost& host, std::atomic<long long>& since);
        ~HostWork();

    private:
        FuzzHost& host_;
        std::atomic<long long>& since_;
    };
    // The host's time on the engine's threads: finished work plus the work in progress, in
    // microseconds of the steady clock.
    long long HostMicroseconds() const;
    void SlowDelivery(DWORD ms);

    const FuzzScript& script_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Parking; guarded by lock_.
    int callsLeft_ = 0;
    bool parked_ = false;
    bool releaseToStop_ = false;
    // Capture thread only.
    std::size_t step_ = 0;
    std::size_t region_ = 0;
    float position_ = 0.0f;  // the last finite position answered
    RECT last_{};
    bool askedInRun_ = false;
    int lastBufferIndex_ = 0;
    bool lastFailed_ = false;
    int lastTag_ = 0;
    unsigned asked_ = 0;      // since Init
    unsigned failedCount_ = 0;  // since Init
    // Delivery thread only.
    std::size_t delivery_ = 0;
    std::vector<BYTE> scratch_;
    // Shared, guarded by lock_.
    std::map<int, Asked> askedTags_;
    unsigned lastDeliveredSerial_ = 0;
    bool deliveredSinceInit_ = false;
    unsigned lastIndex_ = 0;
    const BYTE* buffers_[3] = {};
    std::size_t frameBytes_ = 0;

    // Host work: finished, and the start of the work in progress on each thread (0: none).
    std::atomic<long long> hostMicroseconds_{0};
    std::atomic<long long> captureWorkSince_{0};
    std::atomic<long long> deliveryWorkSince_{0};
    std::atomic<int> desktopChanges_{0};

    std::atomic<HANDLE> stopEvent_{nullptr};
    std::atomic<bool> stopped_{true};
    std::atomic<bool> captureBusy_{false};
    std::atomic<bool> deliveryBusy_{false};
};

#endif
