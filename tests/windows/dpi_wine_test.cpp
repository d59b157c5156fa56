// SPDX-License-Identifier: MIT
// The engine's DPI awareness on a real system (here Wine): its capture and delivery threads
// per-monitor aware inside the callbacks, a DPI-unaware host thread given its own context back
// after Init, Start and Stop, and the status's outputs in physical pixels from the first frames
// on. Run in the default prefix (96 DPI) and, through tests/scripts/dpi-144.sh, in one at 144 DPI
// where Wine honours unawareness: there an unaware thread sees logical coordinates, and the engine
// must not. Every answer of the platform is printed, in hex; where Wine's differs from Windows'
// the check says so instead of pinning Wine's.
#include <DXGICapture.h>

#include <gtest/gtest.h>

#include "dll_host.h"
#include "wine.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

typedef DPI_AWARENESS_CONTEXT(WINAPI* SetContextFn)(DPI_AWARENESS_CONTEXT);
typedef DPI_AWARENESS_CONTEXT(WINAPI* GetContextFn)(void);
typedef BOOL(WINAPI* EqualFn)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
typedef int(WINAPI* AwarenessFn)(DPI_AWARENESS_CONTEXT);  // DPI_AWARENESS: -1 invalid, 0, 1, 2

struct ThreadDpiApi {
    SetContextFn set = nullptr;
    GetContextFn get = nullptr;
    EqualFn equal = nullptr;
    AwarenessFn awareness = nullptr;
    bool Present() const { return set && get && equal && awareness; }
};

template <typename F>
F Find(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

ThreadDpiApi Api() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    ThreadDpiApi api;
    api.set = Find<SetContextFn>(user32, "SetThreadDpiAwarenessContext");
    api.get = Find<GetContextFn>(user32, "GetThreadDpiAwarenessContext");
    api.equal = Find<EqualFn>(user32, "AreDpiAwarenessContextsEqual");
    api.awareness = Find<AwarenessFn>(user32, "GetAwarenessFromDpiAwarenessContext");
    return api;
}

constexpr int kPerMonitor = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

RECT VirtualScreen() {
    return RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void PrintRect(const char* what, const RECT& r) {
    std::printf("%s: (%ld, %ld)-(%ld, %ld)\n", what, static_cast<long>(r.left), static_cast<long>(r.top),
                static_cast<long>(r.right), static_cast<long>(r.bottom));
}

// What the system answers to each per-monitor context, on a thread of its own.
TEST(DpiOnWine, TheSystemsAnswerToEachPerMonitorVersion) {
    const ThreadDpiApi api = Api();
    if (!api.Present()) GTEST_SKIP() << "no per-thread DPI awareness on this system (before Windows 10 1607)";
    std::thread([&] {
        SetLastError(0);
        const DPI_AWARENESS_CONTEXT v2 = api.set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        const DWORD v2Error = GetLastError();
        std::printf("SetThreadDpiAwarenessContext(PER_MONITOR_AWARE_V2): %p, GetLastError %#lx\n",
                    static_cast<void*>(v2), static_cast<unsigned long>(v2Error));
        SetLastError(0);
        const DPI_AWARENESS_CONTEXT v1 = api.set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        const DWORD v1Error = GetLastError();
        std::printf("SetThreadDpiAwarenessContext(PER_MONITOR_AWARE): %p, GetLastError %#lx\n",
                    static_cast<void*>(v1), static_cast<unsigned long>(v1Error));
        EXPECT_NE(v1, nullptr) << "version 1 is honoured everywhere the call exists; GetLastError " << std::hex
                               << v1Error;
        if (!v2) {
            // Windows 10 1703 and later accept version 2; Wine 8 refuses it with
            // ERROR_INVALID_PARAMETER (87), as does Windows 10 1607.
            std::printf("version 2 refused (%s)\n", RunningOnWine() ? "Wine differs from Windows 10 1703+ here"
                                                                    : "a system before Windows 10 1703");
            EXPECT_EQ(v2Error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << std::hex << v2Error;
        }
        EXPECT_EQ(api.awareness(api.get()), kPerMonitor);
    }).join();
}

class ProbeHost : public CountingHost {
public:
    explicit ProbeHost(RECT region, ThreadDpiApi api) : CountingHost(region), api_(api) {}
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        captureAwareness.store(api_.awareness(api_.get()));
        return CountingHost::GetFramePosition(duration);
    }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int index) override {
        deliveryAwareness.store(api_.awareness(api_.get()));
        CountingHost::OnFrameCaptured(frame, tag, index);
    }
    std::atomic<int> captureAwareness{-2};
    std::atomic<int> deliveryAwareness{-2};

private:
    ThreadDpiApi api_;
};

// An unaware host thread (what an old recorder's is): its context stays its own across Init,
// Start and Stop; the engine's threads are per-monitor aware; the status gives the monitor in
// physical pixels, as a per-monitor aware thread sees it, from the first frames on.
TEST(DpiOnWine, AnUnawareHostGetsPhysicalPixelsAndKeepsItsContext) {
    const ThreadDpiApi api = Api();
    if (!api.Present()) GTEST_SKIP() << "no per-thread DPI awareness on this system (before Windows 10 1607)";
    // The physical desktop, as a per-monitor aware thread sees it.
    RECT physical{};
    std::thread([&] {
        ASSERT_NE(api.set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE), nullptr) << "GetLastError " << std::hex
                                                                              << GetLastError();
        physical = VirtualScreen();
    }).join();
    PrintRect("virtual screen, per-monitor aware thread", physical);

    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    IDXGICaptureEx* ex = nullptr;
    ASSERT_EQ(capture->QueryInterface(IID_IDXGICaptureEx, reinterpret_cast<void**>(&ex)), S_OK);

    std::thread([&] {
        SetLastError(0);
        const DPI_AWARENESS_CONTEXT before = api.set(DPI_AWARENESS_CONTEXT_UNAWARE);
        ASSERT_NE(before, nullptr) << "GetLastError " << std::hex << GetLastError();
        const RECT logical = VirtualScreen();
        PrintRect("virtual screen, unaware thread", logical);
        if (logical.right - logical.left != physical.right - physical.left)
            std::printf("the unaware thread sees logical coordinates (the system's DPI is not 96)\n");
        const auto unaware = [&] { return api.equal(api.get(), DPI_AWARENESS_CONTEXT_UNAWARE) != FALSE; };

        const RECT region{physical.left, physical.top, physical.left + 64, physical.top + 48};
        ProbeHost host(region, api);
        capture->Init(&region, &host);
        EXPECT_TRUE(unaware()) << "after Init: awareness " << api.awareness(api.get());
        DXGICaptureStatus status{};
        status.size = DXGICAPTURE_STATUS_SIZE_4;
        HRESULT hr = ex->GetStatus(&status);
        EXPECT_EQ(hr, S_OK) << "Got hr " << std::hex << hr;
        std::printf("status after Init: dpiAwareness %u\n", status.dpiAwareness);
        EXPECT_NE(status.dpiAwareness, DXGICAPTURE_DPI_AWARENESS_NONE) << "Init borrowed the thread per-monitor aware";
        capture->Start();
        EXPECT_TRUE(unaware()) << "after Start: awareness " << api.awareness(api.get());
        for (int i = 0; i < 500 && host.captured.load() < 3; ++i) Sleep(10);
        EXPECT_GE(host.captured.load(), 3) << "frames failed: " << host.failed.load();
        status = DXGICaptureStatus();
        status.size = DXGICAPTURE_STATUS_SIZE_4;
        hr = ex->GetStatus(&status);
        EXPECT_EQ(hr, S_OK) << "Got hr " << std::hex << hr;
        capture->Stop();
        EXPECT_TRUE(unaware()) << "after Stop: awareness " << api.awareness(api.get());
        capture->Uninit();
        api.set(before);

        EXPECT_EQ(host.captureAwareness.load(), kPerMonitor) << "capture thread";
        EXPECT_EQ(host.deliveryAwareness.load(), kPerMonitor) << "delivery thread";
        std::printf("status: dpiAwareness %u, backend %u, reason %u, lastResult %#lx, %u outputs\n",
                    status.dpiAwareness, status.backend, status.reason, static_cast<unsigned long>(status.lastResult),
                    status.outputCount);
        // Per-monitor version 2 on Windows 10 1703 and later; version 1 where that is refused (Wine 8).
        EXPECT_TRUE(status.dpiAwareness == DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2 ||
                    status.dpiAwareness == DXGICAPTURE_DPI_AWARENESS_PER_MONITOR)
            << status.dpiAwareness;
        if (RunningOnWine() && status.dpiAwareness == DXGICAPTURE_DPI_AWARENESS_PER_MONITOR)
            std::printf("version 1: Wine refuses version 2 (Windows 10 1703+ gives version 2)\n");
        ASSERT_GE(status.outputCount, 1u);
        for (UINT i = 0; i < status.outputCount; ++i) {
            PrintRect("status output", status.outputs[i].desktop);
            std::printf("status output %u: DPI %u\n", i, status.outputDpi[i]);
            EXPECT_NE(status.outputDpi[i], 0u) << "GetDpiForMonitor is there from Windows 8.1 on";
        }
        // One monitor here: the status's is the physical screen.
        if (status.outputCount == 1) {
            const RECT& got = status.outputs[0].desktop;
            EXPECT_TRUE(got.left == physical.left && got.top == physical.top && got.right == physical.right &&
                        got.bottom == physical.bottom)
                << "the status's monitor is not in physical pixels";
        }
    }).join();
}

}  // namespace
