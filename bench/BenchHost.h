// SPDX-License-Identifier: MIT
// BenchHost: a host for the capture benchmarks. Its clock, and what it does inside each callback,
// are functions the benchmark sets before Init; by default a callback only counts. It copies
// nothing and takes no lock of its own, so the engine's threads meet as little host work as a
// recorder could give them.
//
// Threads: the clock, the region and the failure notice are called on the engine's capture
// thread, the frame on its delivery thread; the counts may be read from any thread.
#ifndef BENCH_BENCHHOST_H
#define BENCH_BENCHHOST_H

#include <DXGICapture.h>

#include <atomic>
#include <functional>

class BenchHost : public IDXGICaptureCallback {
public:
    explicit BenchHost(RECT region) : region_(region) {}

    // GetFramePosition. The default: one frame further on every call, 16.67 ms a frame.
    std::function<float(float* duration)> clock;
    // Runs in GetFrameRect, after the tag is written and before the region is: it may move the
    // region (the one it leaves stays the region from then on).
    std::function<void(int bufferIndex, RECT* region)> onRect;
    // Runs in OnFrameCaptured.
    std::function<void(BYTE* frame, int tag, unsigned index)> onCaptured;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) override;
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override;
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int index) override;
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override;

    long positions() const { return positions_.load(std::memory_order_acquire); }
    long frames() const { return frames_.load(std::memory_order_acquire); }
    long failures() const { return failures_.load(std::memory_order_acquire); }

private:
    RECT region_;
    int nextTag_ = 0;
    std::atomic<long> positions_{0};
    std::atomic<long> frames_{0};
    std::atomic<long> failures_{0};
};

#endif
