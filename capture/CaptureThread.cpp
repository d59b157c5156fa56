// SPDX-License-Identifier: MIT
#include "capture/CaptureThread.h"

#include <initializer_list>

CaptureThread::~CaptureThread() {
    if (m_thread.joinable()) {
        // Still running: it keeps its events.
        m_thread.detach();
        return;
    }
    Close();
}

bool CaptureThread::Open() {
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return m_stop && m_started;
}

void CaptureThread::Close() {
    for (HANDLE* event : {&m_stop, &m_started}) {
        if (*event && *event != INVALID_HANDLE_VALUE) CloseHandle(*event);
        *event = INVALID_HANDLE_VALUE;
    }
}

void CaptureThread::Launch(std::function<void()> body) {
    boost::thread thread(std::move(body));
    m_thread.swap(thread);
}

void CaptureThread::Join() {
    try {
        m_thread.join();
    } catch (...) {
        // A join that fails leaves nothing more to wait for.
    }
}
