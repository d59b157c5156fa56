// SPDX-License-Identifier: MIT
// winsim's desktops and sessions, as the capture thread meets them: the secure desktop shown and
// hidden, following the input desktop, GDI reads of a desktop that is not shown (both ways reports
// give), a session disconnected and reconnected, a remote session. The sources are named in
// winsim/control.h.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include <memory>
#include <string>

namespace {

class WinsimSession : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        d3d = std::make_unique<dxgitest::TestDevice>();
    }
    void TearDown() override {
        d3d.reset();
        WinsimTest::TearDown();
    }
    // Output 0 of the default adapter, and a duplication of it through `device`.
    HRESULT Duplicate(ID3D11Device* device, IDXGIOutputDuplication** duplication) {
        IDXGIDevice* dxgiDevice = nullptr;
        EXPECT_HR(device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
        IDXGIAdapter* adapter = nullptr;
        EXPECT_HR(dxgiDevice->GetParent(IID_PPV_ARGS(&adapter)), S_OK);
        dxgiDevice->Release();
        IDXGIOutput* plain = nullptr;
        EXPECT_HR(adapter->EnumOutputs(0, &plain), S_OK);
        adapter->Release();
        IDXGIOutput1* output = nullptr;
        EXPECT_HR(plain->QueryInterface(IID_PPV_ARGS(&output)), S_OK);
        plain->Release();
        const HRESULT hr = output->DuplicateOutput(device, duplication);
        output->Release();
        return hr;
    }
    static HRESULT Acquire(IDXGIOutputDuplication* duplication) {
        DXGI_OUTDUPL_FRAME_INFO info;
        IDXGIResource* resource = nullptr;
        const HRESULT hr = duplication->AcquireNextFrame(0, &info, &resource);
        if (resource) {
            resource->Release();
            duplication->ReleaseFrame();
        }
        return hr;
    }
    static std::string NameOf(HDESK desktop) {
        WCHAR name[32] = {};
        DWORD needed = 0;
        if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed)) return "(failed)";
        std::string text;
        for (const WCHAR* c = name; *c; ++c) text += static_cast<char>(*c);
        EXPECT_EQ(needed, (text.size() + 1) * sizeof(WCHAR));
        return text;
    }
    // A BitBlt of the screen pixel (x, y) through a screen DC got on this thread now: its answer
    // and the pixel read (0x00RRGGBB).
    static BOOL ReadScreen(LONG x, LONG y, DWORD* pixel) {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
        HGDIOBJ old = SelectObject(memory, bitmap);
        const BOOL done = BitBlt(memory, 0, 0, 1, 1, screen, x, y, SRCCOPY);
        winsim::BitmapState state;
        winsim::InspectBitmap(bitmap, &state);
        *pixel = state.pixels[0];
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return done;
    }
    std::unique_ptr<dxgitest::TestDevice> d3d;
};

TEST_F(WinsimSession, TheSecureDesktopEndsDuplicationAndRefusesAnOrdinaryProcess) {
    HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(NameOf(input), "Default");
    EXPECT_EQ(NameOf(GetThreadDesktop(GetCurrentThreadId())), "Default");
    EXPECT_FALSE(CloseDesktop(GetThreadDesktop(GetCurrentThreadId()))) << "the initial desktop's handle";
    EXPECT_TRUE(CloseDesktop(input));
    IDXGIOutputDuplication* duplication = nullptr;
    ASSERT_HR(Duplicate(d3d->device, &duplication), S_OK);
    EXPECT_HR(Acquire(duplication), S_OK);

    winsim::ShowSecureDesktop();
    EXPECT_HR(Acquire(duplication), DXGI_ERROR_ACCESS_LOST) << "a desktop switch";
    duplication->Release();
    duplication = reinterpret_cast<IDXGIOutputDuplication*>(1);
    EXPECT_HR(Duplicate(d3d->device, &duplication), E_ACCESSDENIED);
    EXPECT_EQ(duplication, nullptr);
    EXPECT_EQ(OpenInputDesktop(0, FALSE, GENERIC_ALL), nullptr) << "Winlogon is LocalSystem's";
    EXPECT_EQ(winsim::DesktopPixel(10, 10), winsim::SecureDesktopPixel(10, 10));

    winsim::HideSecureDesktop();
    EXPECT_EQ(winsim::DesktopPixel(10, 10), winsim::DefaultDesktopPixel(10, 10)) << "the user's desktop as it was";
    ASSERT_HR(Duplicate(d3d->device, &duplication), S_OK);
    EXPECT_HR(Acquire(duplication), S_OK);
    duplication->Release();
}

TEST_F(WinsimSession, AProcessThatMayOpenTheSecureDesktopDuplicatesItFromAThreadOnIt) {
    winsim::SetOpensSecureDesktop(true);
    winsim::ShowSecureDesktop();
    IDXGIOutputDuplication* duplication = nullptr;
    EXPECT_HR(Duplicate(d3d->device, &duplication), E_ACCESSDENIED) << "from a thread on Default";
    HDESK initial = GetThreadDesktop(GetCurrentThreadId());
    HDESK secure = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    ASSERT_NE(secure, nullptr);
    EXPECT_EQ(NameOf(secure), "Winlogon");
    ASSERT_TRUE(SetThreadDesktop(secure));
    EXPECT_EQ(winsim::ThreadDesktopName(GetCurrentThreadId()), "Winlogon");
    EXPECT_FALSE(CloseDesktop(secure)) << "a thread is on it";
    ASSERT_HR(Duplicate(d3d->device, &duplication), S_OK);
    EXPECT_HR(Acquire(duplication), S_OK);
    DWORD pixel = 0;
    EXPECT_TRUE(ReadScreen(5, 6, &pixel));
    EXPECT_EQ(pixel, winsim::SecureDesktopPixel(5, 6) & 0x00FFFFFFu);

    winsim::HideSecureDesktop();
    EXPECT_HR(Acquire(duplication), DXGI_ERROR_ACCESS_LOST);
    duplication->Release();
    ASSERT_TRUE(SetThreadDesktop(initial));
    EXPECT_TRUE(CloseDesktop(secure));
}

// Reports differ on what a GDI read of a desktop that is not shown gives: both ways.
TEST_F(WinsimSession, GdiOffTheShownDesktopFailsOrReadsBlack) {
    struct Case {
        const char* name;
        winsim::OffDesktopScreen read;
        void (*away)();
        void (*back)();
    } cases[] = {
        {"secure desktop, reads fail", winsim::OffDesktopScreen::Fails, winsim::ShowSecureDesktop, winsim::HideSecureDesktop},
        {"secure desktop, reads black", winsim::OffDesktopScreen::Black, winsim::ShowSecureDesktop, winsim::HideSecureDesktop},
        {"disconnected, reads fail", winsim::OffDesktopScreen::Fails, winsim::DisconnectSession, [] { winsim::ReconnectSession(); }},
        {"disconnected, reads black", winsim::OffDesktopScreen::Black, winsim::DisconnectSession, [] { winsim::ReconnectSession(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetOffDesktopScreen(c.read);
        DWORD pixel = 0;
        ASSERT_TRUE(ReadScreen(7, 3, &pixel));
        EXPECT_EQ(pixel, winsim::DefaultDesktopPixel(7, 3) & 0x00FFFFFFu);
        c.away();
        pixel = 0x123456;
        const BOOL done = ReadScreen(7, 3, &pixel);
        if (c.read == winsim::OffDesktopScreen::Fails) {
            EXPECT_FALSE(done);
        } else {
            EXPECT_TRUE(done);
            EXPECT_EQ(pixel, 0u) << "black, with success";
        }
        c.back();
        EXPECT_TRUE(ReadScreen(7, 3, &pixel));
        EXPECT_EQ(pixel, winsim::DefaultDesktopPixel(7, 3) & 0x00FFFFFFu);
    }
}

TEST_F(WinsimSession, ADisconnectedSessionRefusesDuplicationUntilReconnectedAndAWhileAfter) {
    IDXGIOutputDuplication* duplication = nullptr;
    ASSERT_HR(Duplicate(d3d->device, &duplication), S_OK);
    winsim::DisconnectSession();
    EXPECT_HR(Acquire(duplication), DXGI_ERROR_ACCESS_LOST);
    duplication->Release();
    EXPECT_HR(Duplicate(d3d->device, &duplication), DXGI_ERROR_SESSION_DISCONNECTED);
    EXPECT_HR(Duplicate(d3d->device, &duplication), DXGI_ERROR_SESSION_DISCONNECTED);
    winsim::ReconnectSession(2);
    EXPECT_HR(Duplicate(d3d->device, &duplication), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    EXPECT_HR(Duplicate(d3d->device, &duplication), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    ASSERT_HR(Duplicate(d3d->device, &duplication), S_OK);
    EXPECT_HR(Acquire(duplication), S_OK) << "the reconnected desktop is a new image";
    duplication->Release();
}

TEST_F(WinsimSession, ARemoteSessionSaysSoAndCannotDuplicate) {
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
    winsim::SetAdapters(winsim::RemoteSession());
    winsim::SetRemoteSession(true);
    EXPECT_NE(GetSystemMetrics(SM_REMOTESESSION), 0);
    d3d = std::make_unique<dxgitest::TestDevice>();  // on the remote session's adapter
    IDXGIOutputDuplication* duplication = nullptr;
    EXPECT_HR(Duplicate(d3d->device, &duplication), DXGI_ERROR_UNSUPPORTED);
}

}  // namespace
