// SPDX-License-Identifier: MIT
// RecordingHost: a host callback for the Windows suites that notes everything the engine tells it
// and asks of it, with a clock and a region of the test's choosing.
//
// Every GetFrameRect gets a fresh random tag; the host notes the tag, the buffer index, the
// region, the thread and the frame index that its own clock says the frame must carry (0 for the
// first frame after Init, else the last clock position rounded half away from zero). Every
// OnFrameCaptured notes the tag, the index, the buffer's address, the thread and, if asked, a
// copy of the frame. Callbacks come on the engine's threads; the lists are read under a lock.
#ifndef TESTS_WINDOWS_RECORDING_HOST_H
#define TESTS_WINDOWS_RECORDING_HOST_H

#include "dll_host.h"
#include "engine_unload.h"
#include "message_pump.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <vector>

struct FrameRequest {
    int tag;
    int bufferIndex;
    RECT region;
    unsigned expectedIndex;
    DWORD thread;
    int label;  // what the test's label source said when the frame was asked for
};

struct DeliveredFrame {
    int tag;
    unsigned index;
    const BYTE* buffer;
    DWORD thread;
    std::vector<BYTE> pixels;
};

// Clocks: called on the capture thread, they write the frame duration and return the position.
using HostClock = std::function<float(float* duration)>;

// Position = time since the clock was made, in frames of durationMs.
inline HostClock RealClock(float durationMs) {
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    return [=](float* duration) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        *duration = durationMs;
        return static_cast<float>(static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart /
                                  durationMs);
    };
}

// The positions in turn, then the last one for ever.
inline HostClock ScriptedClock(std::vector<float> positions, float durationMs) {
    auto next = std::make_shared<size_t>(0);
    return [=](float* duration) {
        *duration = durationMs;
        const float position = positions[*next < positions.size() ? *next : positions.size() - 1];
        if (*next < positions.size()) ++*next;
        return position;
    };
}

inline unsigned RoundHalfAway(float position) {
    return static_cast<unsigned>(static_cast<long long>(std::round(position)));
}

class RecordingHost : public IDXGICaptureCallback {
public:
    explicit RecordingHost(const RECT& rect, HostClock clock = RealClock(10.0f))
        : rect_(rect), clock_(std::move(clock)), random_(0x5EED) {
        region_ = [this](size_t) { return rect_; };
    }

    int stride() const { return ((rect_.right - rect_.left) * 24 + 31) / 32 * 4; }
    int height() const { return rect_.bottom - rect_.top; }

    // Setters: only while the engine is stopped.
    void SetClock(HostClock clock) { clock_ = std::move(clock); }
    // The region for the n-th GetFrameRect call (from 0).
    void SetRegions(std::function<RECT(size_t)> region) { region_ = std::move(region); }
    void KeepPixels(bool keep) { keepPixels_ = keep; }
    // How long every OnFrameCaptured takes: keeps frames in flight.
    void SetDeliveryTime(DWORD ms) { deliveryMs_ = ms; }
    // Read in every GetFrameRect and noted with the request.
    void SetLabelSource(const std::atomic<int>* label) { label_ = label; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        const float position = clock_(duration);
        std::lock_guard<std::mutex> lock(mutex_);
        lastPosition_ = position;
        captureThreads_.insert(GetCurrentThreadId());
        ++positionCalls_;
        return position;
    }

    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) override {
        std::lock_guard<std::mutex> lock(mutex_);
        FrameRequest request;
        do request.tag = static_cast<int>(random_()); while (!tags_.insert(request.tag).second);
        request.bufferIndex = bufferIndex;
        request.region = region_(requests_.size());
        request.expectedIndex = firstSinceInit_ ? 0u : RoundHalfAway(lastPosition_);
        request.thread = GetCurrentThreadId();
        request.label = label_ ? label_->load() : 0;
        lastRequestFirst_ = firstSinceInit_;
        firstSinceInit_ = false;
        captureThreads_.insert(request.thread);
        requests_.push_back(request);
        *tag = request.tag;
        *region = request.region;
    }

    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back({bufferIndex, tag});
        captureThreads_.insert(GetCurrentThreadId());
        // A failed frame stays due: if it was the first since Init, so is the next attempt.
        if (lastRequestFirst_) firstSinceInit_ = true;
    }

    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) override {
        DeliveredFrame delivered;
        delivered.tag = tag;
        delivered.index = frameIndex;
        delivered.buffer = frame;
        delivered.thread = GetCurrentThreadId();
        if (keepPixels_) delivered.pixels.assign(frame, frame + static_cast<size_t>(stride()) * height());
        if (deliveryMs_) Sleep(deliveryMs_);
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(std::move(delivered));
        lastIndex_.store(frameIndex);
        delivered_.store(deliveries_.size());
    }

    size_t delivered() const { return delivered_.load(); }
    // The index of the latest frame delivered (meaningful once one has been).
    unsigned lastIndex() const { return lastIndex_.load(); }
    size_t requested() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }
    size_t positionCalls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return positionCalls_;
    }
    std::vector<FrameRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<DeliveredFrame> deliveries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }
    std::vector<std::pair<int, int>> failures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }
    std::set<DWORD> captureThreads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return captureThreads_;
    }
    // The request that handed out this tag, or null.
    const FrameRequest* Find(const std::vector<FrameRequest>& requests, int tag) const {
        for (const FrameRequest& request : requests)
            if (request.tag == tag) return &request;
        return nullptr;
    }

    // Pumps the test's messages until n frames have arrived in all.
    bool WaitForDeliveries(size_t n, DWORD timeoutMs = 10000) {
        return PumpUntil([&] { return delivered() >= n; }, timeoutMs);
    }
    // How many delivered frames were asked for while the label source said `label`.
    size_t DeliveredWithLabel(int label) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t count = 0;
        for (const DeliveredFrame& frame : deliveries_) {
            const FrameRequest* request = Find(requests_, frame.tag);
            if (request && request->label == label) ++count;
        }
        return count;
    }

private:
    RECT rect_;
    HostClock clock_;
    std::function<RECT(size_t)> region_;
    bool keepPixels_ = false;
    DWORD deliveryMs_ = 0;
    const std::atomic<int>* label_ = nullptr;

    mutable std::mutex mutex_;
    std::mt19937 random_;
    std::set<int> tags_;
    float lastPosition_ = 0.0f;
    bool firstSinceInit_ = true;
    bool lastRequestFirst_ = false;
    size_t positionCalls_ = 0;
    std::vector<FrameRequest> requests_;
    std::vector<DeliveredFrame> deliveries_;
    std::vector<std::pair<int, int>> failures_;
    std::set<DWORD> captureThreads_;
    std::atomic<size_t> delivered_{0};
    std::atomic<unsigned> lastIndex_{0};
};

// One Init to Uninit of the process-wide engine; declared after its host, so the capture has
// stopped before the host goes, whichever way the test ends.
class CaptureSession {
public:
    CaptureSession(IDXGICapture* capture, const RECT& rect, IDXGICaptureCallback* host) : capture_(capture) {
        capture_->Init(&rect, host);
    }
    ~CaptureSession() { capture_->Uninit(); }
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;
    IDXGICapture* operator->() const { return capture_; }

private:
    IDXGICapture* capture_;
};

#endif
