// SPDX-License-Identifier: MIT
// Pacing arithmetic of the capture loop: the host's clock in frames to frame indices, and
// fractions of a frame to milliseconds. All in single precision, as the host's clock is.
//
// The host is expected to give a finite position of at least 0 and a positive, finite frame
// duration. Anything else (NaN, infinities, negative values) is taken as 0, so the loop sleeps
// its minimum and gives desktop duplication no time, rather than sleeping for weeks.
#ifndef DXGICAPTURE_PACING_H
#define DXGICAPTURE_PACING_H

#include <windows.h>

// A clock position or frame duration as the loop uses it: non-finite or negative values are 0.
float SaneTime(float value);

// The frame index for a clock position: rounded to the nearest integer, halves away from zero,
// low 32 bits kept.
UINT FrameIndexAt(float position);

// Whole milliseconds of a computed time, truncated toward zero: 0 for non-finite or negative
// times, and never INFINITE for huge ones.
DWORD ToMilliseconds(float milliseconds);

// How long until a pass whose frame is not due looks again, in milliseconds, not rounded: until
// the clock reaches the middle between the current index and the next (where the next index
// falls due); 1 ms while the clock reads below 0.5 after frames. 0 for a duration of 0.
float NotDueMilliseconds(UINT currentFrame, UINT lastFrame, float position, float duration);

// That wait in whole milliseconds, for waits that take milliseconds: truncated, at least 1 ms.
DWORD NotDueSleep(UINT currentFrame, UINT lastFrame, float position, float duration);

// That wait as a relative due time for SetWaitableTimer: negative, in 100 ns units, rounded to the
// nearest unit, at least kShortestTimerWait and at most the longest NotDueSleep.
LONGLONG NotDueTimerDue(UINT currentFrame, UINT lastFrame, float position, float duration);
// 100 us: a host clock that stands still just before the due moment is asked at most 10 000 times
// a second, and a timer that ended a hair early (host clock and timer drifting apart) costs that much.
const LONGLONG kShortestTimerWait = 1000;

// How long a pass whose frame failed waits before the frame is tried again, in milliseconds.
// failedInARow counts the failed attempts since the last captured frame, this one included. The
// first failure after a captured frame waits kFirstRetryWaitMs, so a transient failure costs no
// more than it ever did; every later one waits one frame of the host's clock, so that attempts, and
// the host's failure notices, come at most once per frame while capture keeps failing (a secure
// desktop shown for half a minute). That frame is taken as at least kFirstRetryWaitMs, so a clock
// with no duration (or a very fast one) cannot make the loop spin, and at most kLongestRetryWaitMs,
// so a time-lapse clock's minute-long frames do not keep a frame that could be captured waiting a
// minute once the desktop is back (its frame would be lost to the next one).
DWORD FailureWait(UINT failedInARow, float duration);
const DWORD kFirstRetryWaitMs = 2;
const DWORD kLongestRetryWaitMs = 1000;

// Desktop duplication's time limit for a due frame: until the clock reaches the frame's index
// plus 0.4, measured from `base` (the position, or 0.0 for the first frame after Init).
DWORD DuplicationLimit(UINT currentFrame, float base, float duration);

#endif
