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

// How long a pass whose frame is not due sleeps: until the clock reaches the middle between the
// current index and the next, at least 1 ms; 1 ms while the clock reads below 0.5 after frames.
DWORD NotDueSleep(UINT currentFrame, UINT lastFrame, float position, float duration);

// Desktop duplication's time limit for a due frame: until the clock reaches the frame's index
// plus 0.4, measured from `base` (the position, or 0.0 for the first frame after Init).
DWORD DuplicationLimit(UINT currentFrame, float base, float duration);

#endif
