// SPDX-License-Identifier: MIT
#include "capture/Pacing.h"

#include <cmath>

float SaneTime(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

UINT FrameIndexAt(float position) {
    const float rounded = std::round(SaneTime(position));
    // fmod is exact for every float, so this is the low 32 bits of the integral value.
    return static_cast<UINT>(std::fmod(static_cast<double>(rounded), 4294967296.0));
}

DWORD ToMilliseconds(float milliseconds) {
    if (!(milliseconds >= 0.0f)) return 0;  // negative or NaN
    if (milliseconds >= 4294967295.0f) return INFINITE - 1;
    return static_cast<DWORD>(milliseconds);
}

float NotDueMilliseconds(UINT currentFrame, UINT lastFrame, float position, float duration) {
    if (currentFrame == 0 && lastFrame != 0) return 1.0f;
    return (static_cast<float>(currentFrame) + 0.5f - position) * duration;
}

DWORD NotDueSleep(UINT currentFrame, UINT lastFrame, float position, float duration) {
    const DWORD ms = ToMilliseconds(NotDueMilliseconds(currentFrame, lastFrame, position, duration));
    return ms ? ms : 1;
}

LONGLONG NotDueTimerDue(UINT currentFrame, UINT lastFrame, float position, float duration) {
    const float ms = NotDueMilliseconds(currentFrame, lastFrame, position, duration);
    // In double: a float holds 100 ns units exactly only up to about 1.7 s.
    const double longest = static_cast<double>(INFINITE - 1) * 10000.0;
    double units = ms >= 0.0f ? std::round(static_cast<double>(ms) * 10000.0) : 0.0;  // NaN: 0
    if (!(units <= longest)) units = longest;
    if (units < static_cast<double>(kShortestTimerWait)) units = static_cast<double>(kShortestTimerWait);
    return -static_cast<LONGLONG>(units);
}

DWORD FailureWait(UINT failedInARow, float duration) {
    if (failedInARow <= 1) return kFirstRetryWaitMs;
    // Rounded up: a wait a hair shorter than the frame would let a 60 fps clock see 62 a second.
    const float frame = std::ceil(SaneTime(duration));
    if (frame >= static_cast<float>(kLongestRetryWaitMs)) return kLongestRetryWaitMs;
    const DWORD ms = static_cast<DWORD>(frame);
    return ms < kFirstRetryWaitMs ? kFirstRetryWaitMs : ms;
}

DWORD DuplicationLimit(UINT currentFrame, float base, float duration) {
    float ahead = static_cast<float>(currentFrame) + 0.4f - base;
    if (ahead < 0.0f) ahead = 0.0f;
    return ToMilliseconds(ahead * duration);
}
