// The real DLL in a real Windows process: loading, the export, the interface and the lifecycle
// on real Win32 events.
#include "dll_host.h"

namespace {

TEST(Dll, ExportHandsOutOneObject) {
    PFN_CreateDXGICaptureInstance create = LoadEngine();
    ASSERT_NE(create, nullptr) << "DXGICapture.dll or its export CreateDXGICaptureInstance not found, error "
                               << GetLastError();
    IDXGICapture* first = nullptr;
    IDXGICapture* second = nullptr;
    EXPECT_EQ(create(&first), &first) << "the export returns the out pointer it was given";
    EXPECT_EQ(create(&second), &second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

TEST(Dll, StubsOfIUnknownDoNothing) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    void* poison = reinterpret_cast<void*>(0x5A5A5A5A);
    void* out = poison;
    EXPECT_EQ(capture->QueryInterface(IID_IUnknown, &out), 0);
    EXPECT_EQ(out, poison) << "QueryInterface leaves the out pointer alone";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(capture->AddRef(), 0u);
        EXPECT_EQ(capture->Release(), 0u);
    }
    EXPECT_EQ(capture->GetStopEvent(), Engine()->GetStopEvent()) << "still the same, usable object";
}

TEST(Dll, StopEventFollowsTheLifecycle) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetStopEvent(), nullptr) << "no stop event before the first Start";

    RECT rect{0, 0, 64, 48};
    CountingHost host(rect);
    capture->Init(&rect, &host);
    capture->Start();
    HANDLE first = capture->GetStopEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT) << "unsignalled while running";
    capture->Start();  // a no-op while running
    EXPECT_EQ(capture->GetStopEvent(), first);
    Sleep(50);
    capture->Stop();
    EXPECT_EQ(capture->GetStopEvent(), first);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "signalled after Stop";
    capture->Stop();  // a no-op while stopped

    capture->Start();
    HANDLE second = capture->GetStopEvent();
    EXPECT_NE(second, first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "an earlier event stays valid and signalled";
    capture->Uninit();
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "Uninit stops first";
    capture->Uninit();  // nothing to do
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Dll, StartStopCyclesEndEveryThread) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RECT rect{10, 10, 90, 70};
    CountingHost host(rect);
    capture->Init(&rect, &host);
    for (int i = 0; i < 20; ++i) {
        capture->Start();
        capture->Stop();
        CloseHandle(capture->GetStopEvent());
    }
    capture->Uninit();
}

}  // namespace
