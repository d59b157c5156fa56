// The capture object's lifecycle: Init, Start, Stop, GetStopEvent, Uninit through their states,
// the frame buffers, and the handles a cycle leaves behind.
#include "winsim_fixture.h"
#include "fake_host.h"

#include "capture/DXGICapture.h"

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
    EXPECT_FALSE(capture->m_running);
    EXPECT_FALSE(capture->m_gdiMode);
    EXPECT_FALSE(capture->m_dxgiUnsupported);
    EXPECT_EQ(capture->m_startedEvent, INVALID_HANDLE_VALUE);
    EXPECT_EQ(capture->m_captureStopEvent, INVALID_HANDLE_VALUE);
    for (BYTE* buffer : capture->m_buffers) EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capture->m_callback, nullptr);
    EXPECT_EQ(capture->m_lastFrame, 0u);
    EXPECT_EQ(capture->GetStopEvent(), nullptr) << "no stop event before the first Start";
}

TEST_F(CaptureLifecycle, InitSizesTheBuffersForTheRectangle) {
    struct Case {
        RECT rect;
        int stride;
        bool buffers;
    } cases[] = {
        {{0, 0, 1, 7}, 4, true},                  // 1 pixel wide: 3 bytes padded to 4
        {{-10, -20, -7, 0}, 12, true},            // 3 wide, negative position
        {{100, 50, 164, 98}, 192, true},
        {{0, 0, 100000, 100000}, 300000, false},  // stride x height does not fit in 32 bits
        {{10, 0, 0, 10}, -24, false},             // right left of left: (-240 + 31) / 32 * 4
        {{10, 0, 0, 1}, -24, false},              // the same, one row: 2^32 - 24 bytes would fit in 32 bits
        {{0, 5, 10, 0}, 32, false},               // bottom above top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rect (" << c.rect.left << "," << c.rect.top << ")-(" << c.rect.right << ","
                                        << c.rect.bottom << ")");
        capture->Init(&c.rect, &host);
        EXPECT_EQ(capture->m_stride, c.stride);
        EXPECT_EQ(capture->m_lastFrame, 0xFFFFFFFFu);
        EXPECT_EQ(capture->m_callback, &host);
        for (BYTE* buffer : capture->m_buffers) EXPECT_EQ(buffer != nullptr, c.buffers);
        if (c.buffers) {
            const size_t size = static_cast<size_t>(c.stride) * (c.rect.bottom - c.rect.top);
            for (BYTE* buffer : capture->m_buffers) buffer[size - 1] = 0;  // AddressSanitizer checks the size
        }
        capture->Uninit();
        for (BYTE* buffer : capture->m_buffers) EXPECT_EQ(buffer, nullptr);
    }
}

TEST_F(CaptureLifecycle, BuffersAreAllOrNothing) {
    winsim::FailCall("HeapAlloc", 0, 2);
    capture->Init(&rect, &host);
    for (BYTE* buffer : capture->m_buffers) EXPECT_EQ(buffer, nullptr) << "a missing second buffer frees the first";
    StartAndKeepEvent();
    Sleep(30);
    capture->Stop();
    EXPECT_TRUE(host.frames().empty()) << "no buffers: nothing is captured or delivered";
    EXPECT_TRUE(host.requests().empty());
    capture->Uninit();
}

TEST_F(CaptureLifecycle, StartTwiceAndStopTwiceAreNoOps) {
    capture->Init(&rect, &host);
    capture->Stop();
    EXPECT_EQ(winsim::CallCount("SetEvent"), 0u) << "Stop before any Start does nothing";
    StartAndKeepEvent();
    EXPECT_TRUE(capture->m_running);
    const size_t events = winsim::CallCount("CreateEventW");
    EXPECT_EQ(events, 3u) << "the queue's stop event and the capture thread's two";
    capture->Start();
    EXPECT_EQ(winsim::CallCount("CreateEventW"), events) << "a second Start creates nothing";
    capture->Stop();
    EXPECT_FALSE(capture->m_running);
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
    EXPECT_FALSE(capture->m_running);
    for (BYTE* buffer : capture->m_buffers) EXPECT_EQ(buffer, nullptr);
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
    EXPECT_EQ(capture->m_startedEvent, INVALID_HANDLE_VALUE);
    EXPECT_EQ(capture->m_captureStopEvent, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(capture->m_gdi);
    EXPECT_FALSE(capture->m_dupl);
    capture->Uninit();
}

TEST_F(CaptureLifecycle, StartWithoutItsEventsStartsNothing) {
    capture->Init(&rect, &host);
    for (unsigned nth : {2u, 3u}) {  // the capture thread's stop event, then its started event
        SCOPED_TRACE(nth);
        winsim::FailCall("CreateEventW", 0, nth);
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
        EXPECT_FALSE(capture->m_running);
        EXPECT_FALSE(capture->m_captureThread.joinable());
        EXPECT_FALSE(capture->work_guard) << "the delivery queue is stopped again";
        EXPECT_EQ(WaitForSingleObject(capture->GetStopEvent(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::Handle), stopEvents.size()) << winsim::LiveReport();
        winsim::ClearCallLog();
    }
    StartAndKeepEvent();
    EXPECT_TRUE(capture->m_running) << "a later Start works";
    capture->Uninit();
}

}  // namespace
