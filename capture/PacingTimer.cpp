// SPDX-License-Identifier: MIT
#include "capture/PacingTimer.h"

#include <mmsystem.h>

// Microsoft's documentation of CreateWaitableTimerExW gives the flag's value as 0x00000002,
// supported from Windows 10 version 1803; mingw-w64's headers lack it. Earlier versions refuse the
// call (error 87, ERROR_INVALID_PARAMETER, as reported for Windows 10 LTSB 2016 in python-can's
// issue 1654). Wine 8 takes the flag and makes an ordinary timer, which its wineserver keeps to the
// microsecond. CreateWaitableTimerExW itself is in kernel32 from Windows Vista on, so the DLL still
// loads on Windows 7.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

bool PacingTimer::Open() {
    Close();
    m_periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return m_timer != nullptr;
}

void PacingTimer::Close() {
    CloseTimer();
    if (m_periodRaised) timeEndPeriod(1);
    m_periodRaised = false;
}

void PacingTimer::CloseTimer() {
    if (m_timer) CloseHandle(m_timer);
    m_timer = nullptr;
}

PacingTimer::Outcome PacingTimer::Wait(HANDLE stopEvent, LONGLONG due, DWORD limitMs) {
    LARGE_INTEGER dueTime;
    dueTime.QuadPart = due;
    // An auto-reset timer: the completed wait resets it, and every SetWaitableTimer sets it afresh.
    if (SetWaitableTimer(m_timer, &dueTime, 0, nullptr, nullptr, FALSE)) {
        // The stop event first: when both are signalled, the lower index is the one reported.
        const HANDLE handles[2] = {stopEvent, m_timer};
        switch (WaitForMultipleObjects(2, handles, FALSE, limitMs)) {
            case WAIT_OBJECT_0: return Outcome::Stop;
            case WAIT_OBJECT_0 + 1:
            case WAIT_TIMEOUT: return Outcome::Elapsed;
            default: break;
        }
    }
    CloseTimer();
    return Outcome::Failed;
}
