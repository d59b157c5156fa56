// SPDX-License-Identifier: MIT
#include "delivery/work_queue.h"

#include <boost/bind/bind.hpp>

work_queue::work_queue() : pending_count(0), stop_event(nullptr) {}

work_queue::~work_queue() { stop(); }

void work_queue::start() {
    stop();
    pending_count = 0;
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    try {
        service.reset(new boost::asio::io_service());
        work_guard.reset(new boost::asio::io_service::work(*service));
        boost::thread worker(boost::bind(&work_queue::run_worker, this, service));
        worker_thread.swap(worker);
    } catch (...) {
        // A queue that never ran is stopped as one that did: whoever took the event sees it set.
        if (stop_event) SetEvent(stop_event);
        work_guard.reset();
        service.reset();
        throw;
    }
}

void work_queue::run_worker(boost::shared_ptr<boost::asio::io_service> queue) {
    worker_started();
    queue->run();
}

void work_queue::stop() {
    if (!work_guard) return;
    SetEvent(stop_event);
    // The stop notice goes behind the handlers already queued, so each of them still runs (and
    // finds the event set) before io_service::run returns, on every platform's io_service.
    typedef void (boost::asio::io_service::*stop_fn)();
    service->post(boost::bind(static_cast<stop_fn>(&boost::asio::io_service::stop), service.get()));
    if (worker_thread.joinable()) worker_thread.join();
    work_guard.reset();
    service.reset();
}
