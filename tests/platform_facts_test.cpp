// SPDX-License-Identifier: MIT
// Platform behaviour that the engine relies on and that winsim simulates as Windows documents it:
// GDI's stock bitmap and SelectObject, deleting a selected bitmap, ReleaseDC against DeleteDC,
// banded region data, IntersectRect, Direct3D's mapped row pitch, desktop duplication, events and
// interlocked operations. The suite speaks only the Windows API and runs on both builds, so
// winsim and the real system (Wine) answer the same checks. Known differences of Wine from
// Windows are marked with WineGap.
#include "platform_test.h"
#include "texture_desc.h"

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wtsapi32.h>

#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
::testing::AssertionResult SameRects(const std::vector<RECT>& got, const std::vector<RECT>& expected) {
    bool same = got.size() == expected.size();
    for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], expected[i]);
    if (same) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure() << "got";
    for (const RECT& r : got) failure << " " << r;
    failure << ", expected";
    for (const RECT& r : expected) failure << " " << r;
    return failure;
}

// The description GetObject gives of a bitmap; bmWidth -1 if it gives none.
BITMAP Describe(HGDIOBJ bitmap) {
    BITMAP description;
    std::memset(&description, 0xCC, sizeof description);
    const int size = GetObjectW(bitmap, sizeof description, &description);
    if (size != static_cast<int>(sizeof description)) description.bmWidth = -1;
    return description;
}

using PlatformGdi = PlatformTest;

TEST_F(PlatformGdi, MemoryDcStartsWithTheStockBitmapAndSelectObjectReturnsThePreviousOne) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HDC other = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_NE(other, nullptr);
    HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_NE(stock, nullptr);
    const BITMAP stockBitmap = Describe(stock);
    EXPECT_EQ(stockBitmap.bmWidth, 1);
    EXPECT_EQ(stockBitmap.bmHeight, 1);
    EXPECT_EQ(stockBitmap.bmPlanes, 1);
    EXPECT_EQ(stockBitmap.bmBitsPixel, 1) << "a 1x1 monochrome bitmap";
    EXPECT_EQ(GetCurrentObject(other, OBJ_BITMAP), stock) << "every fresh memory DC holds the same stock bitmap";

    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(SelectObject(dc, bitmap), stock);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is selected into one DC at a time";
    EXPECT_EQ(GetCurrentObject(other, OBJ_BITMAP), stock);
    EXPECT_EQ(SelectObject(screen, bitmap), nullptr) << "bitmaps go into memory DCs only";
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap) << "a failed SelectObject changes nothing";
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_EQ(SelectObject(other, bitmap), stock) << "free again once selected out";

    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(stock)) << "deleting a stock object is allowed";
    EXPECT_EQ(Describe(stock).bmWidth, 1) << "and leaves it as it is";
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetCurrentObject(fresh, OBJ_BITMAP), stock) << "the stock bitmap stays";
    EXPECT_TRUE(DeleteDC(fresh));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(PlatformGdi, ASelectedBitmapIsDeletedOnlyAfterItsDcIsGone) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    ASSERT_NE(SelectObject(dc, bitmap), nullptr);
    // DeleteObject refuses an object selected into a DC. Wine answers TRUE instead and deletes
    // the bitmap once its DC lets go of it.
    const BOOL deleted = DeleteObject(bitmap);
    RecordProperty("DeleteObject", deleted);
    EXPECT_TRUE(!deleted || WineGap(deleted == TRUE)) << "Got " << deleted;
    EXPECT_EQ(Describe(bitmap).bmWidth, 4) << "still there while selected";
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    EXPECT_TRUE(DeleteDC(dc));
    if (!deleted) {
        EXPECT_TRUE(DeleteObject(bitmap)) << "free once its DC is gone";
    }
    EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), 0) << "gone";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a bitmap is deleted once";
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(PlatformGdi, ScreenDcsGoBackWithReleaseDcAndMemoryDcsWithDeleteDc) {
    HDC screen = GetDC(nullptr);
    HDC second = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(screen, second) << "each GetDC gives a DC of its own to give back";
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0) << "a memory DC is not released: it goes with DeleteDC";
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
    EXPECT_TRUE(DeleteDC(memory)) << "still there after the refused ReleaseDC";
    EXPECT_FALSE(DeleteDC(memory)) << "deleted once";
    EXPECT_FALSE(DeleteDC(nullptr));
    EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
}

// Region data: the RGNDATAHEADER and the rectangles after it.
std::vector<RECT> Rects(HRGN region, RECT* bound = nullptr) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<BYTE> block(size);
    EXPECT_EQ(GetRegionData(region, size, reinterpret_cast<RGNDATA*>(block.data())), size);
    RGNDATAHEADER header;
    std::memcpy(&header, block.data(), sizeof header);
    EXPECT_EQ(header.dwSize, sizeof(RGNDATAHEADER));
    EXPECT_EQ(header.iType, static_cast<DWORD>(RDH_RECTANGLES));
    EXPECT_EQ(header.nRgnSize, header.nCount * sizeof(RECT));
    EXPECT_EQ(size, sizeof(RGNDATAHEADER) + header.nCount * sizeof(RECT));
    std::vector<RECT> rects(header.nCount);
    if (header.nCount) std::memcpy(rects.data(), block.data() + sizeof header, header.nCount * sizeof(RECT));
    if (bound) *bound = header.rcBound;
    return rects;
}

// The capture thread's look at the input desktop, before every whole-frame GDI grab: on the
// user's own desktop, OpenInputDesktop gives a new handle of the desktop the thread is on, which
// GetUserObjectInformationW names as GetThreadDesktop's ("Default"); the name's size in bytes
// (terminator included) comes back too; too small a buffer is refused. The initial desktop's
// handle is not the caller's to close; the opened one is.
TEST_F(PlatformGdi, TheInputDesktopIsTheThreadsOwnAndNamedAlike) {
    HDESK thread = GetThreadDesktop(GetCurrentThreadId());
    ASSERT_NE(thread, nullptr);
    HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    ASSERT_NE(input, nullptr);
    WCHAR threadName[64] = {}, inputName[64] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(thread, UOI_NAME, threadName, sizeof threadName, &needed));
    EXPECT_EQ(needed, 8 * sizeof(WCHAR)) << "\"Default\" and its terminator";
    ASSERT_TRUE(GetUserObjectInformationW(input, UOI_NAME, inputName, sizeof inputName, &needed));
    EXPECT_EQ(std::memcmp(threadName, inputName, sizeof threadName), 0);
    const WCHAR expected[] = {'D', 'e', 'f', 'a', 'u', 'l', 't', 0};
    EXPECT_EQ(std::memcmp(inputName, expected, sizeof expected), 0);
    WCHAR tooSmall[2];
    EXPECT_FALSE(GetUserObjectInformationW(input, UOI_NAME, tooSmall, sizeof tooSmall, &needed));
    EXPECT_TRUE(SetThreadDesktop(thread)) << "the thread's own desktop again";
    EXPECT_TRUE(CloseDesktop(input));
}

// The capture thread's look at the session, before GDI reads the screen: for this process's own
// session, WTSQuerySessionInformationW's WTSConnectState is a buffer of one
// WTS_CONNECTSTATE_CLASS, which WTSFreeMemory frees; a session that runs this suite is connected
// (WTSActive), never WTSDisconnected.
TEST_F(PlatformGdi, TheSessionSaysItIsConnected) {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    const BOOL answered =
        WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &bytes);
    EXPECT_TRUE(answered || WineGap(!answered)) << "WTSQuerySessionInformationW failed";
    if (!answered) return;
    ASSERT_NE(buffer, nullptr);
    ASSERT_GE(bytes, sizeof(WTS_CONNECTSTATE_CLASS));
    WTS_CONNECTSTATE_CLASS state;
    std::memcpy(&state, buffer, sizeof state);
    EXPECT_EQ(state, WTSActive);
    WTSFreeMemory(buffer);
}

TEST_F(PlatformGdi, RegionDataIsBandedTopToBottomThenLeftToRight) {
    const RECT whole{0, 0, 100, 100};
    HRGN region = CreateRectRgnIndirect(&whole);
    const RECT holes[] = {{20, 20, 40, 40}, {60, 30, 80, 50}, {0, 90, 100, 120}};
    for (const RECT& hole : holes) {
        HRGN cut = CreateRectRgnIndirect(&hole);
        EXPECT_EQ(CombineRgn(region, region, cut, RGN_DIFF), COMPLEXREGION);
        EXPECT_TRUE(DeleteObject(cut));
    }
    RECT bound;
    const std::vector<RECT> expected = {
        {0, 0, 100, 20},                                       // above both holes
        {0, 20, 20, 30},  {40, 20, 100, 30},                   // beside the first
        {0, 30, 20, 40},  {40, 30, 60, 40}, {80, 30, 100, 40},  // beside both
        {0, 40, 60, 50},  {80, 40, 100, 50},                   // beside the second
        {0, 50, 100, 90},                                      // below, down to the third cut
    };
    EXPECT_TRUE(SameRects(Rects(region, &bound), expected));
    EXPECT_TRUE(Same(bound, RECT{0, 0, 100, 90})) << bound;

    EXPECT_EQ(OffsetRgn(region, -10, 5), COMPLEXREGION);
    const std::vector<RECT> moved = Rects(region);
    ASSERT_FALSE(moved.empty());
    EXPECT_TRUE(Same(moved[0], RECT{-10, 5, 90, 25})) << moved[0];
    std::vector<BYTE> small(sizeof(RGNDATAHEADER) + sizeof(RECT));
    EXPECT_EQ(GetRegionData(region, static_cast<DWORD>(small.size()), reinterpret_cast<RGNDATA*>(small.data())), 0u)
        << "too small a block";

    HRGN all = CreateRectRgnIndirect(&whole);
    const RECT cover{-50, -50, 200, 200};
    HRGN cut = CreateRectRgnIndirect(&cover);
    EXPECT_EQ(CombineRgn(all, all, cut, RGN_DIFF), NULLREGION);
    EXPECT_EQ(GetRegionData(all, 0, nullptr), sizeof(RGNDATAHEADER)) << "an empty region is a header alone";
    EXPECT_TRUE(Rects(all).empty());
    // Two cuts that leave the same spans in neighbouring bands merge them into one rectangle.
    const RECT leftCut{0, 0, 30, 50}, leftCut2{0, 50, 30, 100};
    HRGN left = CreateRectRgnIndirect(&leftCut);
    HRGN left2 = CreateRectRgnIndirect(&leftCut2);
    HRGN merged = CreateRectRgnIndirect(&whole);
    CombineRgn(merged, merged, left, RGN_DIFF);
    EXPECT_EQ(CombineRgn(merged, merged, left2, RGN_DIFF), SIMPLEREGION);
    EXPECT_TRUE(SameRects(Rects(merged), {{30, 0, 100, 100}}));
    for (HRGN r : {region, all, cut, left, left2, merged}) EXPECT_TRUE(DeleteObject(r));
}

TEST_F(PlatformGdi, IntersectRectIsEmptyForRectanglesThatOnlyTouch) {
    struct Case {
        RECT a, b, result;
        BOOL meets;
    } cases[] = {
        {{0, 0, 100, 100}, {50, -20, 300, 60}, {50, 0, 100, 60}, TRUE},
        {{0, 0, 100, 100}, {100, 0, 200, 100}, {0, 0, 0, 0}, FALSE},  // shares an edge
        {{-100, 50, 200, 150}, {0, 0, 1920, 1080}, {0, 50, 200, 150}, TRUE},
        {{10, 10, 10, 50}, {0, 0, 100, 100}, {0, 0, 0, 0}, FALSE},  // empty source
    };
    for (const Case& c : cases) {
        RECT out{1, 2, 3, 4};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets) << c.a << " and " << c.b;
        EXPECT_TRUE(Same(out, c.result)) << c.a << " and " << c.b << ": got " << out << ", expected " << c.result;
    }
}

// A Direct3D 11 device and its immediate context, released at the end.
class PlatformD3D : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &device_, nullptr, &context_);
        ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    }
    void TearDown() override {
        if (context_) context_->Release();
        if (device_) device_->Release();
        PlatformTest::TearDown();
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
};

TEST_F(PlatformD3D, MappedStagingRowsAreAtLeastFourBytesAPixelApart) {
    for (UINT width : {1u, 5u, 64u, 333u}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(width, 3);
                ID3D11Texture2D* staging = nullptr;
        HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &staging);
        ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
        D3D11_MAPPED_SUBRESOURCE mapped;
        std::memset(&mapped, 0xCC, sizeof mapped);
        hr = context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
        EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
        if (SUCCEEDED(hr)) {
            EXPECT_NE(mapped.pData, nullptr);
            EXPECT_GE(mapped.RowPitch, width * 4) << "rows may be padded, never packed tighter";
            context_->Unmap(staging, 0);
        }
        staging->Release();
    }
}

TEST_F(PlatformD3D, TheAdapterDuplicatesItsFirstOutput) {
    IDXGIDevice* dxgiDevice = nullptr;
    HRESULT hr = device_->QueryInterface(IID_PPV_ARGS(&dxgiDevice));
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    IDXGIAdapter* adapter = nullptr;
    hr = dxgiDevice->GetParent(IID_PPV_ARGS(&adapter));
    dxgiDevice->Release();
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);

    // Outputs 0 to N-1, then DXGI_ERROR_NOT_FOUND.
    UINT count = 0;
    for (;; ++count) {
        IDXGIOutput* output = nullptr;
        hr = adapter->EnumOutputs(count, &output);
        if (hr != S_OK) {
            EXPECT_EQ(output, nullptr);
            break;
        }
        DXGI_OUTPUT_DESC desc;
        std::memset(&desc, 0xCC, sizeof desc);
        const HRESULT described = output->GetDesc(&desc);
        EXPECT_EQ(described, S_OK) << "Got hr " << Hr(described);
        const RECT& r = desc.DesktopCoordinates;
        EXPECT_TRUE(r.right > r.left && r.bottom > r.top) << "output " << count << " at " << r;
        output->Release();
    }
    EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr) << " past output " << count;
    ASSERT_GE(count, 1u);

    IDXGIOutput* output = nullptr;
    hr = adapter->EnumOutputs(0, &output);
    adapter->Release();
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    IDXGIOutput1* output1 = nullptr;
    hr = output->QueryInterface(IID_PPV_ARGS(&output1));
    output->Release();
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    IDXGIOutputDuplication* duplication = nullptr;
    hr = output1->DuplicateOutput(device_, &duplication);
    RecordProperty("DuplicateOutput", Hr(hr));
    // Wine does not implement desktop duplication: DuplicateOutput answers E_NOTIMPL there.
    EXPECT_TRUE(hr == S_OK || WineGap(hr == E_NOTIMPL)) << "Got hr " << Hr(hr);
    EXPECT_EQ(duplication != nullptr, hr == S_OK);
    if (duplication) duplication->Release();
    output1->Release();
}

using PlatformKernel = PlatformTest;

TEST_F(PlatformKernel, EventsFollowTheirResetMode) {
    HANDLE autoReset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(autoReset, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "created unset";
    EXPECT_TRUE(SetEvent(autoReset));
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "an auto-reset event is cleared by the wait";
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "a manual-reset event stays set";
    EXPECT_TRUE(CloseHandle(autoReset));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_FALSE(CloseHandle(manual)) << "a handle closes once";
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST_F(PlatformKernel, InfiniteWaitReturnsWhenAnotherThreadSets) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_TRUE(CloseHandle(event));
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002  // Microsoft's CreateWaitableTimerExW documentation
#endif

// The thread's last error where the platform keeps one (winsim keeps none).
DWORD LastError() {
#ifdef _WIN32
    return GetLastError();
#else
    return 0;
#endif
}

// A high-resolution waitable timer (Windows 10 version 1803 and later; Wine 8 takes the flag):
// signalled at its due time, relative (negative, 100 ns units) or absolute (positive; 1 is long
// past); an auto-reset timer is reset by the wait that sees it, a manual-reset one only by the next
// SetWaitableTimer. WaitForMultipleObjects answers the lowest index signalled. No check here times
// anything: how exactly the due time is kept is measured in bench/pacing_bench.cpp.
TEST_F(PlatformKernel, WaitableTimersSignalAtTheirDueTime) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    ASSERT_NE(timer, nullptr) << "Got error " << LastError() << " (87: the flag refused, as before Windows 10 version 1803)";
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT) << "created unset";
    const HANDLE both[2] = {event, timer};

    LARGE_INTEGER due;
    due.QuadPart = -20000;  // 2 ms from now
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1) << "the timer ends the wait";
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT) << "an auto-reset timer is reset by the wait";

    due.QuadPart = 1;  // absolute, in 1601
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0) << "both signalled: the lowest index";
    EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0) << "a due time past signals at once";

    due.QuadPart = -10000000;  // 1 s
    // Microsoft documents that a negative period fails; Wine 8 accepts it.
    const BOOL negative = SetWaitableTimer(timer, &due, -1, nullptr, nullptr, FALSE);
    EXPECT_TRUE(!negative || WineGap(negative == TRUE)) << "a negative period: got " << negative;
    EXPECT_TRUE(CloseHandle(timer));

    HANDLE manual = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET, TIMER_ALL_ACCESS);
    ASSERT_NE(manual, nullptr);
    due.QuadPart = 1;
    ASSERT_TRUE(SetWaitableTimer(manual, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(manual, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "a manual-reset timer stays signalled";
    due.QuadPart = -600000000;  // a minute
    ASSERT_TRUE(SetWaitableTimer(manual, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT) << "until it is set again";
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(event));
    const HANDLE none[1] = {nullptr};
    EXPECT_EQ(WaitForMultipleObjects(1, none, FALSE, 0), WAIT_FAILED);
}

TEST_F(PlatformKernel, InterlockedOperationsReturnTheNewValueOrTheOldOne) {
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5) << "no exchange when the comparand differs";
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
}

}  // namespace
