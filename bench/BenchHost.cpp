// SPDX-License-Identifier: MIT
#include "BenchHost.h"

void STDMETHODCALLTYPE BenchHost::GetFrameRect(int bufferIndex, int* tag, RECT* region) {
    *tag = nextTag_++;
    if (onRect) onRect(bufferIndex, &region_);
    *region = region_;
}

void STDMETHODCALLTYPE BenchHost::OnFrameFailed(int, int) { failures_.fetch_add(1, std::memory_order_acq_rel); }

void STDMETHODCALLTYPE BenchHost::OnFrameCaptured(BYTE* frame, int tag, unsigned int index) {
    if (onCaptured) onCaptured(frame, tag, index);
    frames_.fetch_add(1, std::memory_order_acq_rel);
}

float STDMETHODCALLTYPE BenchHost::GetFramePosition(float* duration) {
    const long call = positions_.load(std::memory_order_relaxed);
    float position;
    if (clock) {
        position = clock(duration);
    } else {
        *duration = 1000.0f / 60.0f;
        position = static_cast<float>(call);
    }
    positions_.store(call + 1, std::memory_order_release);
    return position;
}
