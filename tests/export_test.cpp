// SPDX-License-Identifier: MIT
// The module's face on the host build: the export builds one object on its first call, the
// object is not reference counted, and the module entry does nothing but its attach.
#include "winsim_fixture.h"

#include <DXGICapture.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

// The process-wide object lives until the process ends and keeps its device; this suite is the
// only one in its program that creates it.
class Export : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        AllowLiveObjects();
    }
};

TEST_F(Export, TheFirstCallBuildsTheOneObject) {
    IDXGICapture* first = nullptr;
    EXPECT_EQ(CreateDXGICaptureInstance(&first), &first) << "the export returns its argument";
    ASSERT_NE(first, nullptr);
    const size_t creations = winsim::CallCount("D3D11CreateDevice");
    EXPECT_EQ(creations, 1u) << "the constructor ran and made its device";
    IDXGICapture* second = nullptr;
    CreateDXGICaptureInstance(&second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), creations) << "the constructor runs once";
}

TEST_F(Export, IUnknownSlotsAreThoseOfAnObjectThatIsNotCounted) {
    IDXGICapture* capture = nullptr;
    CreateDXGICaptureInstance(&capture);
    // QueryInterface's edge cases are capture_extension_test's; here, the exported object's.
    void* out = nullptr;
    EXPECT_EQ(capture->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(capture));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(capture->AddRef(), 0u);
        EXPECT_EQ(capture->Release(), 0u);
    }
    RECT rect{0, 0, 8, 8};
    capture->Init(&rect, nullptr);  // still usable after any number of Release calls
    capture->Start();
    capture->Uninit();
    CloseHandle(capture->GetStopEvent());
}

TEST_F(Export, DllMainAnswersTrueAndDoesNothingElse) {
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH})
        EXPECT_TRUE(DllMain(nullptr, reason, nullptr)) << "reason " << reason;
    EXPECT_TRUE(winsim::CallLog().empty()) << "no platform call: the capture object is not made at load";
}

}  // namespace
