// SPDX-License-Identifier: MIT
// A minimal C++ host: shows a 64x64 window of one colour at the top-left of the desktop, captures
// that rectangle at 30 frames a second until a frame shows the window's colour in every pixel
// (a buffer the engine never wrote would be black), and prints that frame's index.
#include <DXGICapture.h>

#include <atomic>
#include <cstdio>

namespace {

const int kSide = 64;                          // rows of 64 * 3 bytes need no padding
const BYTE kColour[3] = {0x30, 0xA0, 0xE0};  // B, G, R of our window

class Host : public IDXGICaptureCallback {
public:
    Host() : captured_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Host() { CloseHandle(captured_); }

    void StartClock() { start_ = GetTickCount(); }
    HANDLE Captured() const { return captured_; }
    unsigned FrameIndex() const { return frameIndex_; }
    int Frames() const { return frames_; }
    const BYTE* LastPixel() const { return last_; }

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
        *region = RECT{0, 0, kSide, kSide};
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override {}
    // Delivery thread: the frame is valid only during this call.
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int, unsigned int frameIndex) override {
        ++frames_;
        for (int i = 0; i < 3; ++i) last_[i] = frame[i];
        for (int i = 0; i < kSide * kSide * 3; ++i)
            if (frame[i] != kColour[i % 3]) return;
        frameIndex_ = frameIndex;
        SetEvent(captured_);
    }
    // Capture thread: the clock, in frames of 1000/30 ms since StartClock.
    float STDMETHODCALLTYPE GetFramePosition(float* frameDuration) override {
        *frameDuration = 1000.0f / 30.0f;
        return static_cast<float>(GetTickCount() - start_) / (1000.0f / 30.0f);
    }

private:
    HANDLE captured_;  // set on the first frame that shows our window
    DWORD start_ = 0;
    std::atomic<int> frames_{0};
    unsigned frameIndex_ = 0;
    BYTE last_[3] = {};  // B, G, R of the last frame's top-left pixel
};

// Our window: its class paints it in kColour; topmost, so that nothing covers it.
HWND ShowOurWindow(HBRUSH brush) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = brush;
    windowClass.lpszClassName = L"MinimalHost";
    RegisterClassW(&windowClass);
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"MinimalHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, kSide,
                           kSide, nullptr, nullptr, windowClass.hInstance, nullptr);
}

}  // namespace

int main() {
    const DWORD giveUp = GetTickCount() + 10000;
    const HBRUSH brush = CreateSolidBrush(RGB(kColour[2], kColour[1], kColour[0]));
    const HWND window = ShowOurWindow(brush);

    Host host;
    IDXGICapture* capture = nullptr;
    CreateDXGICaptureInstance(&capture);
    const RECT rect = {0, 0, kSide, kSide};
    capture->Init(&rect, &host);
    host.StartClock();
    capture->Start();
    // The window's messages are pumped while we wait, so that it is drawn.
    const HANDLE captured = host.Captured();
    DWORD woke;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        woke = MsgWaitForMultipleObjects(1, &captured, FALSE, 100, QS_ALLINPUT);
    } while (woke != WAIT_OBJECT_0 && static_cast<LONG>(giveUp - GetTickCount()) > 0);
    capture->Stop();
    capture->Uninit();
    DestroyWindow(window);
    DeleteObject(brush);

    if (woke != WAIT_OBJECT_0) {
        const BYTE* last = host.LastPixel();
        std::printf("no frame showed our window within 10 s: %d frames, the last one's top-left pixel B,G,R = %u,%u,%u\n",
                    host.Frames(), last[0], last[1], last[2]);
        return 1;
    }
    std::printf("captured frame %u: all %dx%d pixels B,G,R = %u,%u,%u, the colour of our window\n", host.FrameIndex(),
                kSide, kSide, kColour[0], kColour[1], kColour[2]);
    return 0;
}
