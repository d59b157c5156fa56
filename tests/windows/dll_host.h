// SPDX-License-Identifier: MIT
// What the Windows suites share: the real DLL loaded as a host loads it, and a host callback that
// records what the engine tells it.
#ifndef TESTS_WINDOWS_DLL_HOST_H
#define TESTS_WINDOWS_DLL_HOST_H

#include <DXGICapture.h>

#include <gtest/gtest.h>

#include <atomic>

// Loads DXGICapture.dll from the program's folder once and finds the export by name.
inline PFN_CreateDXGICaptureInstance LoadEngine() {
    static HMODULE module = LoadLibraryW(L"DXGICapture.dll");
    if (!module) return nullptr;
    return reinterpret_cast<PFN_CreateDXGICaptureInstance>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateDXGICaptureInstance")));
}

inline IDXGICapture* Engine() {
    PFN_CreateDXGICaptureInstance create = LoadEngine();
    if (!create) return nullptr;
    IDXGICapture* capture = nullptr;
    create(&capture);
    return capture;
}

// A host with a clock that advances one frame per call, a fixed region and counters.
class CountingHost : public IDXGICaptureCallback {
public:
    explicit CountingHost(RECT region, float duration = 10.0f) : region_(region), duration_(duration) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* region) override {
        *tag = ++tags_;
        *region = region_;
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override { ++failed; }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE*, int, unsigned int) override { ++captured; }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        *duration = duration_;
        position_ += 1.0f;
        return position_;
    }

    std::atomic<int> captured{0};
    std::atomic<int> failed{0};

private:
    RECT region_;
    float duration_;
    float position_ = 0.0f;
    int tags_ = 0;
};

#endif
