// SPDX-License-Identifier: MIT
// The capture object's lifecycle: Init, Start, Stop, GetStopEvent, Uninit through their states,
// the frame buffers, and the handles a cycle leaves behind.
#include "winsim_fixture.h"
#include "fake_host.h"
#include "hresult_text.h"

#include "capture/DXGICaptureProbe.h"

#include <memory>

namespace {

class CaptureLifecycle : public WinsimTest {
protected:
    // The capture object keeps its device until it is destroyed; the queue's stop events stay
    // open for the host. Tests end by destroying the object and closing those events.
    void TearDown() override {
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        WinsimTest::TearDown();
    }
    void StartAndKeepEvent() {
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    }

    RECT rect{100, 50, 164, 98};
    FakeHost host{rect, FrameBytes(rect)};
    std::unique_ptr<DXGICapture> capture = std::make_unique<DXGICapture>();
    std::vector<HANDLE> stopEvents;
};

TEST_F(CaptureLifecycle, ConstructionLeavesTheObjectIdle) {
    EXPECT_FALSE(Probe(*capture).Running());
    EXPECT_FALSE(Probe(*capture).GdiMode());
    EXPECT_FALSE(Probe(*capture).DxgiUnsupported());
    EXPECT_EQ(Probe(*capture).StartedEvent(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Probe(*capture).CaptureStopEvent(), INVALID_HANDLE_VALUE);
    for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Probe(*capture).Callback(), nullptr);
    EXPECT_EQ(Probe(*capture).LastFrame(), 0u);
    EXPECT_EQ(capture->GetStopEvent(), nullptr) << "no stop event before the first Start";
}

TEST_F(CaptureLifecycle, InitSizesTheBuffersForTheRectangle) {
    struct Case {
        RECT rect;
        int stride;  // 0 where the rectangle has no frame
        bool buffers;
    } cases[] = {
        {{0, 0, 1, 7}, 4, true},        // 1 pixel wide: 3 bytes padded to 4
        {{-10, -20, -7, 0}, 12, true},  // 3 wide, negative position
        {{100, 50, 164, 98}, 192, true},
        {{0, 0, 100000, 100000}, 0, false},  // stride x height does not fit in 32 bits
        {{10, 0, 0, 10}, 0, false},          // right left of left
        {{10, 0, 0, 1}, 0, false},           // the same, one row: 2^32 - 24 bytes would fit in 32 bits
        {{0, 5, 10, 0}, 0, false},           // bottom above top
        {{7, 3, 7, 9}, 0, false},            // no column: empty
        {{7, 3, 9, 3}, 0, false},            // no row: empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rect (" << c.rect.left << "," << c.rect.top << ")-(" << c.rect.right << ","
                                        << c.rect.bottom << ")");
        capture->Init(&c.rect, &host);
        EXPECT_EQ(Probe(*capture).Frame().Stride(), c.stride);
        EXPECT_EQ(Probe(*capture).Frame().HasFrame(), c.buffers);
        EXPECT_EQ(Probe(*capture).LastFrame(), 0xFFFFFFFFu);
        EXPECT_EQ(Probe(*capture).Callback(), &host);
        for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer != nullptr, c.buffers);
        if (c.buffers) {
            const size_t size = static_cast<size_t>(c.stride) * (c.rect.bottom - c.rect.top);
            // AddressSanitizer checks the size.
            for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer[size - 1], 0) << "zeroed";
        }
        capture->Uninit();
        for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer, nullptr);
    }
}

// Sizes at the 32-bit edges. The allocation is made to fail, so the size Init asks for shows in the
// call log without gigabytes being taken; a rectangle without a frame asks for nothing.
TEST_F(CaptureLifecycle, BuffersAtThe32BitEdgesAreAskedForOnlyWhereTheFrameFits) {
    struct Case {
        const char* what;
        RECT rect;
        long long bytes;  // what Init asks HeapAlloc for; -1: nothing
    } cases[] = {
        {"stride past 32 bits, wrapped it would be 4", {0, 0, 1431655766, 3}, -1},
        {"stride 2^31 - 4, just fits", {0, 0, 715827881, 1}, 2147483644LL},
        {"stride 2^31, does not fit", {0, 0, 715827882, 1}, -1},
        {"size 2^32 - 4, just fits", {0, 0, 1, 1073741823}, 4294967292LL},
        {"size 2^32, does not fit", {0, 0, 1, 1073741824}, -1},
        {"size 2^32 - 4 at the far end of the range", {-2147483647 - 1, 2147483647 - 1073741823, -2147483647, 2147483647},
         4294967292LL},
        {"no rows, stride just fits: empty, no frame", {5, 5, 5 + 715827881, 5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::FailCall("HeapAlloc", 0, 1, true);
        winsim::ClearCallLog();
        capture->Init(&c.rect, &host);
        std::vector<long long> asked;
        for (const winsim::LoggedCall& call : winsim::CallLog())
            if (call.name == "HeapAlloc") asked.push_back(call.args.at(0));
        if (c.bytes < 0) {
            EXPECT_EQ(asked, std::vector<long long>()) << "a rectangle without a frame allocates nothing";
            EXPECT_FALSE(Probe(*capture).Frame().HasFrame());
        } else {
            EXPECT_EQ(asked, std::vector<long long>{c.bytes}) << "the first failed allocation ends Init's";
            EXPECT_EQ(Probe(*capture).Frame().Bytes(), static_cast<SIZE_T>(c.bytes));
        }
        for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer, nullptr);
        capture->Uninit();
        winsim::ClearFaults();
    }
}

TEST_F(CaptureLifecycle, BuffersAreAllOrNothing) {
    winsim::FailCall("HeapAlloc", 0, 2);
    capture->Init(&rect, &host);
    for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer, nullptr) << "a missing second buffer frees the first";
    StartAndKeepEvent();
    Sleep(30);
    capture->Stop();
    EXPECT_TRUE(host.frames().empty()) << "no buffers: nothing is captured or delivered";
    EXPECT_TRUE(host.requests().empty());
    capture->Uninit();
}

// Init takes the three frame buffers; the engine's own copy of the duplicated frame comes at its
// first use, which only duplication with writable frames makes: GDI and read-only frames never
// cost its bytes. GDI's bitmap of the frame's size is made only where GDI grabs: duplication
// alone never holds it. Every frame shows the desktop either way.
TEST_F(CaptureLifecycle, TheEnginesImageAndGdisBitmapAreHeldOnlyWhereUsed) {
    struct Case {
        const char* what;
        HRESULT duplication;
        UINT options;
        bool image;
        bool bitmap;
    } cases[] = {
        {"duplication, writable frames", S_OK, 0, true, false},
        {"duplication, read-only frames", S_OK, DXGICAPTURE_OPTION_FRAMES_READ_ONLY, false, false},
        {"GDI", DXGI_ERROR_UNSUPPORTED, 0, false, true},
        {"GDI, read-only frames", DXGI_ERROR_UNSUPPORTED, DXGICAPTURE_OPTION_FRAMES_READ_ONLY, false, true},
    };
    const size_t bytes = FrameBytes(rect);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winsim::SetDuplicateOutputResult(0, c.duplication);
        FakeHost caseHost{rect, bytes};
        auto object = std::make_unique<DXGICapture>();
        const size_t before = winsim::MemoryInUse().heap;
        const size_t bitmapsBefore = winsim::MemoryInUse().bitmaps;
        winsim::ResetMemoryPeaks();
        object->Init(&rect, &caseHost);
        EXPECT_EQ(winsim::MemoryInUse().heap - before, 3 * bytes) << "the three buffers";
        EXPECT_FALSE(Probe(*object).HoldsImage());
        ASSERT_HR(object->SetOptions(c.options), S_OK);
        object->Start();
        const HANDLE stopEvent = object->GetStopEvent();
        EXPECT_EQ(Probe(*object).GdiMode(), FAILED(c.duplication));
        ASSERT_TRUE(caseHost.WaitForFrames(4));
        object->Stop();
        EXPECT_EQ(Probe(*object).HoldsImage(), c.image);
        const size_t peak = winsim::MemoryPeaks().heap - before;
        if (c.image)
            EXPECT_GE(peak, 4 * bytes);
        else
            EXPECT_LT(peak, 4 * bytes) << "no fourth frame's bytes at any time";
        const size_t pixels = static_cast<size_t>(rect.right - rect.left) * (rect.bottom - rect.top);
        EXPECT_EQ(winsim::MemoryPeaks().bitmaps - bitmapsBefore, c.bitmap ? pixels * 4 : 0u) << "GDI's bitmap";
        for (const FakeHost::Frame& frame : caseHost.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
        object->Uninit();
        EXPECT_FALSE(Probe(*object).HoldsImage()) << "Uninit lets go of it";
        EXPECT_EQ(winsim::MemoryInUse().heap, before);
        object.reset();
        CloseHandle(stopEvent);
        winsim::SetDuplicateOutputResult(0, S_OK);
    }
}

// No room for the engine's image when duplication first needs it: each frame fails to the host as
// out of memory does in a pass (nothing delivered), and once there is room capture goes on with
// frames of the desktop.
TEST_F(CaptureLifecycle, NoRoomForTheEnginesImageFailsTheFramesUntilThereIs) {
    capture->Init(&rect, &host);
    winsim::FailCall("HeapAlloc", 0, 1, true);
    StartAndKeepEvent();
    ASSERT_TRUE(host.WaitForFailures(2));
    EXPECT_TRUE(host.frames().empty());
    winsim::ClearFaults();
    ASSERT_TRUE(host.WaitForFrames(3));
    capture->Stop();
    // Read once the capture thread is gone.
    EXPECT_FALSE(Probe(*capture).GdiMode()) << "the frames came through duplication";
    EXPECT_TRUE(Probe(*capture).HoldsImage());
    for (const FakeHost::Frame& frame : host.frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
    capture->Uninit();
}

TEST_F(CaptureLifecycle, StartTwiceAndStopTwiceAreNoOps) {
    capture->Init(&rect, &host);
    capture->Stop();
    EXPECT_EQ(winsim::CallCount("SetEvent"), 0u) << "Stop before any Start does nothing";
    StartAndKeepEvent();
    EXPECT_TRUE(Probe(*capture).Running());
    const size_t events = winsim::CallCount("CreateEventW");
    EXPECT_EQ(events, 3u) << "the queue's stop event and the capture thread's two";
    capture->Start();
    EXPECT_EQ(winsim::CallCount("CreateEventW"), events) << "a second Start creates nothing";
    capture->Stop();
    EXPECT_FALSE(Probe(*capture).Running());
    const size_t sets = winsim::CallCount("SetEvent");
    capture->Stop();
    EXPECT_EQ(winsim::CallCount("SetEvent"), sets);
    capture->Uninit();
}

TEST_F(CaptureLifecycle, StopSignalsTheStopEventAndStartMakesANewOne) {
    capture->Init(&rect, &host);
    StartAndKeepEvent();
    HANDLE first = capture->GetStopEvent();
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    capture->Stop();
    EXPECT_EQ(capture->GetStopEvent(), first);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    StartAndKeepEvent();
    EXPECT_NE(capture->GetStopEvent(), first);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the old handle stays valid and signalled";
    capture->Uninit();
    EXPECT_EQ(WaitForSingleObject(stopEvents.back(), 0), WAIT_OBJECT_0) << "Uninit stops first";
    EXPECT_FALSE(Probe(*capture).Running());
    for (const BYTE* buffer : Probe(*capture).Buffers()) EXPECT_EQ(buffer, nullptr);
    capture->Uninit();  // nothing left to do
}

TEST_F(CaptureLifecycle, CyclesLeaveOnlyTheStopEventsOpen) {
    capture->Init(&rect, &host);
    const size_t before = winsim::LiveCount(winsim::Kind::Handle);
    for (int i = 0; i < 25; ++i) {
        StartAndKeepEvent();
        Sleep(1);
        capture->Stop();
    }
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), before + 25) << winsim::LiveReport();
    EXPECT_EQ(Probe(*capture).StartedEvent(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Probe(*capture).CaptureStopEvent(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Probe(*capture).Gdi());
    EXPECT_FALSE(Probe(*capture).Dupl());
    capture->Uninit();
}

TEST_F(CaptureLifecycle, StartWithoutItsEventsStartsNothing) {
    capture->Init(&rect, &host);
    for (unsigned nth : {2u, 3u}) {  // the capture thread's stop event, then its started event
        SCOPED_TRACE(nth);
        winsim::FailCall("CreateEventW", 0, nth);
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
        EXPECT_FALSE(Probe(*capture).Running());
        EXPECT_FALSE(Probe(*capture).CaptureThreadJoinable());
        EXPECT_FALSE(capture->work_guard) << "the delivery queue is stopped again";
        EXPECT_EQ(WaitForSingleObject(capture->GetStopEvent(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), stopEvents.size()) << winsim::LiveReport();
        winsim::ClearCallLog();
    }
    StartAndKeepEvent();
    EXPECT_TRUE(Probe(*capture).Running()) << "a later Start works";
    capture->Uninit();
}

// Without the delivery queue's stop event no frame could be delivered (nor the host wait for the
// end of delivery): Start starts nothing rather than capture frames that never arrive.
TEST_F(CaptureLifecycle, StartWithoutTheDeliveryQueuesStopEventStartsNothing) {
    capture->Init(&rect, &host);
    winsim::FailCall("CreateEventW", 0, 1);
    capture->Start();
    EXPECT_FALSE(Probe(*capture).Running());
    EXPECT_FALSE(Probe(*capture).CaptureThreadJoinable());
    EXPECT_FALSE(capture->work_guard) << "the delivery queue is stopped again";
    EXPECT_EQ(capture->GetStopEvent(), nullptr);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), 0u) << winsim::LiveReport();
    StartAndKeepEvent();
    EXPECT_TRUE(Probe(*capture).Running()) << "a later Start works";
    capture->Uninit();
}

}  // namespace
