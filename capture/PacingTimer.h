// SPDX-License-Identifier: MIT
// PacingTimer: the capture thread's wait for the moment the next frame index falls due, finer than
// a millisecond. It is a high-resolution waitable timer (CreateWaitableTimerExW with
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 version 1803 and later), whose due time the
// system timer's period does not round; each wait is on the timer and the capture stop event
// together, so Stop ends it at once.
//
// It also holds the process's timer period at 1 ms from Open to Close (timeBeginPeriod, where the
// platform grants it): the capture thread's 1 and 2 ms waits otherwise last a whole period, 15.6 ms.
//
// Ownership: owns the timer handle and the raised period from Open to Close (or the destructor). Where Open fails (the
// flag refused, as before 1803) or a wait fails, there is no timer and the caller waits in whole
// milliseconds on the stop event, as it does everywhere else.
// Threads: Open and Close on whichever thread owns the capture (Start, and the end of capture once
// the capture thread has ended); Wait on the capture thread only.
#ifndef DXGICAPTURE_PACINGTIMER_H
#define DXGICAPTURE_PACINGTIMER_H

#include <windows.h>

class PacingTimer {
public:
    enum class Outcome {
        Stop,     // the stop event was signalled
        Elapsed,  // the due time came, or the time limit passed first: look at the clock again
        Failed,   // the timer could not be set or waited on: it is closed, the caller waits otherwise
    };

    PacingTimer() = default;
    ~PacingTimer() { Close(); }
    PacingTimer(const PacingTimer&) = delete;
    PacingTimer& operator=(const PacingTimer&) = delete;

    // Raises the timer period and makes the timer (after a Close of what was held); false where the
    // platform has no high-resolution waitable timers (the period is raised all the same).
    bool Open();
    void Close();
    // Whether there is a timer to Wait on.
    bool IsOpen() const { return m_timer != nullptr; }

    // Sets the timer to `due` (SetWaitableTimer's relative due time: negative, in 100 ns units)
    // and waits until it is signalled or the stop event is, at most limitMs (a finite limit: the
    // wait ends by itself even if the timer never comes). Only while IsOpen().
    Outcome Wait(HANDLE stopEvent, LONGLONG due, DWORD limitMs);

private:
    // Closes the timer alone: the period stays raised until Close.
    void CloseTimer();

    HANDLE m_timer = nullptr;
    bool m_periodRaised = false;  // timeBeginPeriod(1) held
};

#endif
