// SPDX-License-Identifier: MIT
// A minimal C++ host: captures the top-left 64x64 pixels of the desktop at 30 frames a second
// until the first frame arrives, then prints its index and first pixel.
#include <DXGICapture.h>

#include <atomic>
#include <cstdio>

class Host : public IDXGICaptureCallback {
public:
    Host() : captured_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Host() { CloseHandle(captured_); }

    void StartClock() { start_ = GetTickCount(); }
    bool WaitForFrame(DWORD milliseconds) const { return WaitForSingleObject(captured_, milliseconds) == WAIT_OBJECT_0; }
    unsigned FrameIndex() const { return frameIndex_; }
    const BYTE* Pixel() const { return pixel_; }

    // Not reference counted: the host owns the callback object and outlives the capture.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Capture thread: the region of each due frame, and a tag that comes back with it.
    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) override {
        *tag = bufferIndex;
        *region = RECT{0, 0, 64, 64};
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override {}
    // Delivery thread: the frame is valid only during this call.
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int, unsigned int frameIndex) override {
        if (frames_.fetch_add(1) != 0) return;
        frameIndex_ = frameIndex;
        for (int i = 0; i < 3; ++i) pixel_[i] = frame[i];
        SetEvent(captured_);
    }
    // Capture thread: the clock, in frames of 1000/30 ms since StartClock.
    float STDMETHODCALLTYPE GetFramePosition(float* frameDuration) override {
        *frameDuration = 1000.0f / 30.0f;
        return static_cast<float>(GetTickCount() - start_) / (1000.0f / 30.0f);
    }

private:
    HANDLE captured_;
    DWORD start_ = 0;
    std::atomic<int> frames_{0};
    unsigned frameIndex_ = 0;
    BYTE pixel_[3] = {};
};

int main() {
    Host host;
    IDXGICapture* capture = nullptr;
    CreateDXGICaptureInstance(&capture);
    const RECT rect = {0, 0, 64, 64};
    capture->Init(&rect, &host);
    host.StartClock();
    capture->Start();
    const bool captured = host.WaitForFrame(10000);
    capture->Stop();
    capture->Uninit();

    if (!captured) {
        std::printf("no frame within 10 s\n");
        return 1;
    }
    std::printf("captured frame %u, top-left pixel B,G,R = %u,%u,%u\n", host.FrameIndex(), host.Pixel()[0],
                host.Pixel()[1], host.Pixel()[2]);
    return 0;
}
