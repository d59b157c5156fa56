// SPDX-License-Identifier: MIT
// A host for the winsim suites: a scriptable clock and region, and a record of every callback.
#ifndef TESTS_FAKE_HOST_H
#define TESTS_FAKE_HOST_H

#include <DXGICapture.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class FakeHost : public IDXGICaptureCallback {
public:
    struct Frame {
        std::vector<BYTE> pixels;  // a copy taken during the call
        const BYTE* buffer;
        int tag;
        UINT index;
        DWORD thread;
    };
    struct Request {
        int bufferIndex;
        int tag;
        RECT region;
    };
    struct Failure {
        int bufferIndex;
        int tag;
    };

    explicit FakeHost(RECT region, size_t frameBytes) : region_(region), frameBytes_(frameBytes) {}

    // The clock: by default one frame further on every call, 10 ms a frame.
    std::function<float(float* duration)> clock = [this](float* duration) {
        *duration = 10.0f;
        return static_cast<float>(calls_++);
    };
    // The region of each frame; by default the Init rectangle.
    std::function<RECT(int bufferIndex)> region = [this](int) { return region_; };
    // Runs inside OnFrameCaptured, after the copy.
    std::function<void(const Frame&)> onCaptured;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* out) override {
        *tag = 1000 + nextTag_++;
        *out = region(bufferIndex);
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(Request{bufferIndex, *tag, *out});
        captureThread_ = GetCurrentThreadId();
    }
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override {
        std::lock_guard<std::mutex> guard(lock_);
        failures_.push_back(Failure{bufferIndex, tag});
        changed_.notify_all();
    }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int index) override {
        Frame record{std::vector<BYTE>(frame, frame + frameBytes_), frame, tag, index, GetCurrentThreadId()};
        if (onCaptured) onCaptured(record);
        std::lock_guard<std::mutex> guard(lock_);
        frames_.push_back(std::move(record));
        changed_.notify_all();
    }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override { return clock(duration); }

    // Waits (real time, at most 10 s) until `count` frames have arrived.
    bool WaitForFrames(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    }
    bool WaitForFailures(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return failures_.size() >= count; });
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    std::vector<Failure> failures() {
        std::lock_guard<std::mutex> guard(lock_);
        return failures_;
    }
    DWORD captureThread() {
        std::lock_guard<std::mutex> guard(lock_);
        return captureThread_;
    }

private:
    RECT region_;
    size_t frameBytes_;
    int calls_ = 0;
    int nextTag_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<Request> requests_;
    std::vector<Failure> failures_;
    DWORD captureThread_ = 0;
};

inline size_t FrameBytes(const RECT& r) {
    return static_cast<size_t>(((r.right - r.left) * 24 + 31) / 32 * 4) * (r.bottom - r.top);
}

#endif
