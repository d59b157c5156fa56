// SPDX-License-Identifier: MIT
// The delivery queue: one worker, posting order, the count in flight, and what stop does to
// handlers still queued or running.
#include "winsim_fixture.h"

#include "delivery/work_queue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a delivery does: the host call only while the stop event is unset, then the decrement.
struct Recorder {
    std::mutex lock;
    std::vector<int> ran;      // every handler that ran, in order
    std::vector<int> hosted;   // those that made their host call
    std::vector<DWORD> threads;
};

struct Handler {
    work_queue* queue;
    Recorder* recorder;
    int id;
    std::function<void()> hostCall;
    void operator()() const {
        const bool stopped = WaitForSingleObject(queue->stop_event, 0) != WAIT_TIMEOUT;
        if (!stopped && hostCall) hostCall();
        {
            std::lock_guard<std::mutex> guard(recorder->lock);
            recorder->ran.push_back(id);
            if (!stopped) recorder->hosted.push_back(id);
            recorder->threads.push_back(GetCurrentThreadId());
        }
        InterlockedDecrement(&queue->pending_count);
    }
};

class WorkQueue : public WinsimTest {
protected:
    // The queue never closes its events (a holder may still use them); the test does.
    void CloseEvents(std::initializer_list<HANDLE> events) {
        for (HANDLE event : events) CloseHandle(event);
    }
    void WaitIdle(work_queue& queue) {
        while (InterlockedCompareExchange(&queue.pending_count, 0, 0) != 0) std::this_thread::yield();
    }
    Recorder recorder;
};

TEST_F(WorkQueue, RunsHandlersInOrderOnOneWorkerThread) {
    work_queue queue;
    queue.start();
    for (int i = 0; i < 50; ++i) queue.post(Handler{&queue, &recorder, i, {}});
    WaitIdle(queue);
    queue.stop();
    ASSERT_EQ(recorder.ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(recorder.ran[i], i);
    EXPECT_EQ(recorder.hosted.size(), 50u);
    for (DWORD thread : recorder.threads) EXPECT_EQ(thread, recorder.threads[0]);
    EXPECT_NE(recorder.threads[0], GetCurrentThreadId());
    CloseEvents({queue.stop_event});
}

TEST_F(WorkQueue, StopRunsQueuedHandlersWithoutHostCallsAfterTheRunningOneFinishes) {
    work_queue queue;
    queue.start();
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> inHost{false};
    queue.post(Handler{&queue, &recorder, 0, [&] {
                           inHost = true;
                           std::unique_lock<std::mutex> guard(gate);
                           opened.wait(guard, [&] { return open; });
                       }});
    for (int i = 1; i <= 5; ++i) queue.post(Handler{&queue, &recorder, i, {}});
    while (!inHost) std::this_thread::yield();
    EXPECT_EQ(queue.pending_count, 6);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        queue.stop();
        stopped = true;
    });
    while (WaitForSingleObject(queue.stop_event, 0) != WAIT_OBJECT_0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped) << "stop waits for the handler that is inside its host call";
    {
        std::lock_guard<std::mutex> guard(gate);
        open = true;
    }
    opened.notify_all();
    stopper.join();

    EXPECT_EQ(recorder.ran, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "queued handlers still run, in order";
    EXPECT_EQ(recorder.hosted, (std::vector<int>{0})) << "none of them reaches the host once the event is set";
    EXPECT_EQ(queue.pending_count, 0);
    EXPECT_FALSE(queue.worker_thread.joinable());
    CloseEvents({queue.stop_event});
}

TEST_F(WorkQueue, PostWhileStoppedIsDropped) {
    work_queue queue;
    queue.post(Handler{&queue, &recorder, 1, {}});
    EXPECT_EQ(queue.pending_count, 0);
    queue.start();
    queue.stop();
    queue.post(Handler{&queue, &recorder, 2, {}});
    EXPECT_EQ(queue.pending_count, 0);
    EXPECT_TRUE(recorder.ran.empty());
    CloseEvents({queue.stop_event});
}

TEST_F(WorkQueue, StopWhileStoppedTouchesNothing) {
    work_queue queue;
    queue.stop();
    EXPECT_EQ(winsim::CallCount("SetEvent"), 0u);
    EXPECT_EQ(queue.stop_event, nullptr);
    queue.start();
    queue.stop();
    queue.stop();
    EXPECT_EQ(winsim::CallCount("SetEvent"), 1u);
    EXPECT_EQ(WaitForSingleObject(queue.stop_event, 0), WAIT_OBJECT_0) << "the event stays set";
    CloseEvents({queue.stop_event});
}

TEST_F(WorkQueue, RestartSignalsTheOldEventAndKeepsItValid) {
    work_queue queue;
    queue.start();
    HANDLE first = queue.stop_event;
    queue.post(Handler{&queue, &recorder, 1, {}});
    WaitIdle(queue);
    queue.start();
    HANDLE second = queue.stop_event;
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    EXPECT_EQ(queue.pending_count, 0);
    queue.post(Handler{&queue, &recorder, 2, {}});
    WaitIdle(queue);
    queue.stop();
    EXPECT_EQ(recorder.hosted, (std::vector<int>{1, 2})) << "the new worker serves the new queue";
    EXPECT_NE(recorder.threads[0], recorder.threads[1]);
    CloseEvents({first, second});
}

TEST_F(WorkQueue, DestroyingARunningQueueStopsIt) {
    HANDLE event;
    {
        work_queue queue;
        queue.start();
        event = queue.stop_event;
        for (int i = 0; i < 3; ++i) queue.post(Handler{&queue, &recorder, i, {}});
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(recorder.ran.size(), 3u) << "every queued handler ran before the worker ended";
    CloseEvents({event});
}

}  // namespace
