// SPDX-License-Identifier: MIT
// CaptureThread: the capture object's capture thread and its two events: the stop event, on which
// every wait of that thread waits (manual reset, so every wait sees Stop's signal however many
// look), and the started event, by which the thread tells Start that its start is done (auto reset).
//
// Ownership: owns both event handles from Open to Close, and the thread from Launch to Join. A
// thread still running at destruction is detached (the host stops capture before it unloads us).
// Threads: Open, Launch, WaitStarted, RequestStop, Join and Close on the host's thread (Start and
// Stop, one at a time); StopRequested and SignalStarted on the capture thread; StopEvent is handed
// to whoever waits for the capture thread (the duplications' waits for a frame).
// Failures: Open reports an event that could not be made (then Close undoes what it made); Launch
// throws what boost::thread throws (no thread could be made).
#ifndef DXGICAPTURE_CAPTURETHREAD_H
#define DXGICAPTURE_CAPTURETHREAD_H

#include <windows.h>

#include <boost/thread/thread.hpp>

#include <functional>

class CaptureThread {
public:
    CaptureThread() = default;
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    // Makes both events (unsignalled); false if either could not be made.
    bool Open();
    // Closes both events, once no thread runs.
    void Close();
    // Starts the thread on body; it must call SignalStarted once.
    void Launch(std::function<void()> body);
    // Until the thread has called SignalStarted.
    void WaitStarted() const { WaitForSingleObject(m_started, INFINITE); }
    void SignalStarted() const { SetEvent(m_started); }
    // Asks the thread to end (its waits see it at once), then waits for it.
    void RequestStop() const { SetEvent(m_stop); }
    void Join();

    // Waits up to ms on the stop event: true once RequestStop has been called.
    bool StopRequested(DWORD ms) const { return WaitForSingleObject(m_stop, ms) == WAIT_OBJECT_0; }
    HANDLE StopEvent() const { return m_stop; }
    HANDLE StartedEvent() const { return m_started; }

    bool Joinable() const { return m_thread.joinable(); }
    boost::thread::native_handle_type NativeHandle() { return m_thread.native_handle(); }

private:
    HANDLE m_stop = INVALID_HANDLE_VALUE;
    HANDLE m_started = INVALID_HANDLE_VALUE;
    boost::thread m_thread;
};

#endif
