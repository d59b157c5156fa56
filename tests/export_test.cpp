// The module's face on the host build: the export builds one object on its first call, the
// interface's IUnknown stubs do nothing, and the module entry does nothing but its attach.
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

TEST_F(Export, IUnknownSlotsAreStubs) {
    IDXGICapture* capture = nullptr;
    CreateDXGICaptureInstance(&capture);
    const IID anyInterfaces[] = {IID_IUnknown, IID{0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}}};
    for (const IID& iid : anyInterfaces) {
        void* poison = reinterpret_cast<void*>(0x5A5A5A5A);
        void* out = poison;
        EXPECT_EQ(capture->QueryInterface(iid, &out), 0);
        EXPECT_EQ(out, poison) << "the out pointer is left as it was";
    }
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
