// SPDX-License-Identifier: MIT
// work_queue: the frame delivery queue. An asynchronous handler queue served by exactly one worker
// thread, with a stop event and a count of handlers in flight.
//
// Threads: start() and stop() on the owner's thread; post() on one producer thread, never
// overlapping start() or stop() (the owner orders them); handlers run on the worker thread, one at
// a time, in posting order. Neither start() nor stop() may be called from a handler.
//
// Handler contract: post() counts the handler in pending_count; every handler must decrement it
// (InterlockedDecrement) as its last step, whether or not it did its work. After stop() has set
// stop_event, the handlers still queued run (and should do nothing but the decrement), so stop()
// returns with the worker ended and, once the producer has stopped, pending_count back at 0.
//
// stop_event: manual reset, created unsignalled by every start(), set by stop(), never reset and
// never closed here: a holder of an earlier handle keeps a valid, signalled event.
#ifndef DXGICAPTURE_WORK_QUEUE_H
#define DXGICAPTURE_WORK_QUEUE_H

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <windows.h>

class work_queue {
public:
    work_queue();
    virtual ~work_queue();

    // (Re)starts: stops a running queue, resets the count, makes a new event, io_service, work
    // guard and worker thread. Throws what Boost throws (out of memory, system_error,
    // thread_resource_error); the queue is then stopped, its new event (if made) set.
    void start();
    // Sets the event, lets the queued handlers run, ends the worker. A no-op while stopped.
    void stop();

    // Copies handler into the queue and counts it; dropped without counting while stopped.
    // Throws what the copy throws (out of memory), and then the handler is not counted.
    template <class Handler> void post(const Handler& handler) {
        if (!service) return;
        InterlockedIncrement(&pending_count);
        try {
            service->post(handler);
        } catch (...) {
            InterlockedDecrement(&pending_count);
            throw;
        }
    }

    // Runs on every new worker thread before its first handler; nothing by default. An override
    // must not throw, post or call start() or stop().
    virtual void worker_started() {}

    volatile LONG pending_count;
    HANDLE stop_event;
    boost::shared_ptr<boost::asio::io_service> service;
    boost::shared_ptr<boost::asio::io_service::work> work_guard;
    boost::thread worker_thread;

private:
    // The worker's body: worker_started, then the queue's handlers until stop().
    void run_worker(boost::shared_ptr<boost::asio::io_service> queue);
};

#endif
