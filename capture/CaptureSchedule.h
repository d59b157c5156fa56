// SPDX-License-Identifier: MIT
// CaptureSchedule: the capture thread's timetable and its failure bookkeeping:
// - when duplication was last probed (a selection, or a retry of the outputs without a
//   duplication) and when the compositor was last asked whether the display changed; each falls
//   due again once more than kReprobeMs (frame/EngineConstants.h) has passed;
// - the attempts failed since the last posted frame (any back end), which pace the retries
//   (FailureWait, capture/Pacing.h);
// - the duplicated frames failed in a row since the last posted one, and the storm they make at
//   kFailureStorm (GDI takes over until the next re-probe), with the last failure of that storm
//   for the status until the next selection.
// Every operation that decides is handed the tick (GetTickCount) it decides at. The tick wraps to
// zero after 49.7 days (GetTickCount's page on learn.microsoft.com); the unsigned differences stay
// right across the wrap.
//
// Plain arithmetic, no platform call; it owns nothing but its values.
// Threads: the capture object's; the capture thread's alone while it runs, and the host's thread
// (Init, Start, through the selection Start makes) before that thread exists. No lock.
// Failures: none.
#ifndef DXGICAPTURE_CAPTURESCHEDULE_H
#define DXGICAPTURE_CAPTURESCHEDULE_H

#include <windows.h>

class CaptureSchedule {
public:
    // Duplicated frames failing in a row, each after a rebuild that set duplication up again,
    // before GDI takes over until the next re-probe.
    static const int kFailureStorm = 3;

    CaptureSchedule();

    // Whether more than kReprobeMs has passed at now since the last probe of duplication.
    bool ReprobeDue(DWORD now) const;
    // Duplication was probed (a selection, or the outputs without a duplication asked again) at now.
    void NoteProbe(DWORD now);
    // The tick of the last probe (0 before the first).
    DWORD LastProbe() const { return m_lastProbe; }

    // Whether more than kReprobeMs has passed at now since the compositor was last asked whether
    // the display changed.
    bool DisplayCheckDue(DWORD now) const;
    // The compositor was asked at now (or a selection set a new one up then).
    void NoteDisplayCheck(DWORD now);

    // The capture thread starts: no attempt has failed since it began.
    void NoteCaptureStart();
    // A frame was posted: no attempt, and no duplicated frame, has failed since.
    void NoteCaptured();
    // One more attempt failed since the last posted frame: the wait before the next one, for the
    // host's frame duration (FailureWait).
    DWORD RetryWait(float duration);

    // One more duplicated frame failed with hr (after its rebuild left duplication set up): true
    // once that makes a storm, which is then noted (Storm) and the count starts again.
    bool NoteDuplicatedFailure(HRESULT hr);
    // The last failure of the storm that gave way to GDI; S_OK: none since the last ClearStorm.
    HRESULT Storm() const { return m_storm; }
    // A new selection: whatever storm gave way to GDI is over.
    void ClearStorm() { m_storm = S_OK; }

private:
    DWORD m_lastProbe;
    DWORD m_lastDisplayCheck;
    UINT m_failedSinceCaptured;
    int m_duplicatedFailedInARow;
    HRESULT m_storm;
};

#endif
