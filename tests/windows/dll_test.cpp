// SPDX-License-Identifier: MIT
// The real DLL in a real Windows process: loading, the export, the interface and the lifecycle
// on real Win32 events.
#include "dll_host.h"

#include <string>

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

TEST(Dll, QueryInterfaceAnswersAsCOMRequires) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    void* const poison = reinterpret_cast<void*>(0x5A5A5A5A);
    struct Case {
        const char* name;
        const IID* iid;
        bool nullOut;
        HRESULT result;
        void* expected;
    };
    IDXGICaptureEx* ex = nullptr;
    ASSERT_EQ(capture->QueryInterface(IID_IDXGICaptureEx, reinterpret_cast<void**>(&ex)), S_OK);
    ASSERT_NE(ex, nullptr);
    const IID unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, false, S_OK, capture},
        {"IDXGICapture", &IID_IDXGICapture, false, S_OK, capture},
        {"IDXGICaptureEx", &IID_IDXGICaptureEx, false, S_OK, ex},
        {"unknown IID", &unknown, false, E_NOINTERFACE, nullptr},
        {"IUnknown, null out", &IID_IUnknown, true, E_POINTER, nullptr},
        {"unknown IID, null out", &unknown, true, E_POINTER, nullptr},
    };
    IUnknown* const faces[] = {capture, ex};
    for (IUnknown* face : faces) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (face == capture ? " via IDXGICapture" : " via IDXGICaptureEx"));
            void* out = poison;
            const HRESULT hr = face->QueryInterface(*c.iid, c.nullOut ? nullptr : &out);
            EXPECT_EQ(hr, c.result) << "got hr " << std::hex << hr;
            if (!c.nullOut) {
                EXPECT_EQ(out, c.expected);
            }
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(face->AddRef(), 0u);
            EXPECT_EQ(face->Release(), 0u);
        }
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
