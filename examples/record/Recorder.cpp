// SPDX-License-Identifier: MIT
#include "Recorder.h"


Recorder::Recorder(const RECT& rect, const FrameRate& rate, const std::vector<FrameSink*>& sinks, unsigned frameLimit)
    : rect_(rect),
      width_(rect.right - rect.left),
      height_(rect.bottom - rect.top),
      duration_(static_cast<float>(rate.FrameMilliseconds())),
      sinks_(sinks),
      limit_(frameLimit),
      done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      frequency_(1),
      start_(0),
      nextTag_(0),
      delivered_(0),
      failed_(0),
      gaps_(0),
      lastDeliveryMicros_(0),
      skipped_(0),
      haveIndex_(false),
      lastIndex_(0),
      latenessSum_(0.0),
      latenessWorst_(0.0),
      latenessCount_(0),
      writeErrors_(0),
      changes_(nullptr),
      keepFrameTimes_(false),
      changesKnown_(0),
      unchanged_(0),
      changedPixels_(0.0) {
    for (Taken& slot : taken_) {
        slot.tag.store(0);
        slot.microseconds.store(0);
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    frequency_ = frequency.QuadPart;
    StartClock();
}

Recorder::~Recorder() {
    if (done_) CloseHandle(done_);
}

HRESULT STDMETHODCALLTYPE Recorder::QueryInterface(REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE Recorder::AddRef() { return 1; }
ULONG STDMETHODCALLTYPE Recorder::Release() { return 1; }

void Recorder::StartClock() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    start_ = now.QuadPart;
}

long long Recorder::Microseconds() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const long long ticks = now.QuadPart - start_;
    return ticks / frequency_ * 1000000 + ticks % frequency_ * 1000000 / frequency_;
}

double Recorder::Now() const { return static_cast<double>(Microseconds()) / 1000.0; }

float STDMETHODCALLTYPE Recorder::GetFramePosition(float* frameDuration) {
    *frameDuration = duration_;
    return static_cast<float>(Now() / duration_);
}

void STDMETHODCALLTYPE Recorder::GetFrameRect(int, int* tag, RECT* region) {
    // Running numbers from 1, wrapping past the largest int; 0 stays free to mean "no frame".
    nextTag_ = nextTag_ == 0x7FFFFFFF ? 1 : nextTag_ + 1;
    Taken& slot = taken_[nextTag_ % kTakenSlots];
    slot.tag.store(0);
    slot.microseconds.store(Microseconds());
    slot.tag.store(nextTag_);
    *tag = nextTag_;
    *region = rect_;
}

void STDMETHODCALLTYPE Recorder::OnFrameFailed(int, int) { failed_.fetch_add(1); }

void STDMETHODCALLTYPE Recorder::OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) {
    if (limit_ && delivered_.load() >= limit_) return;

    const long long now = Microseconds();
    if (haveIndex_ && frameIndex > lastIndex_ + 1) {
        gaps_.fetch_add(1);
        skipped_ += frameIndex - lastIndex_ - 1;
    }
    haveIndex_ = true;
    lastIndex_ = frameIndex;

    const Taken& slot = taken_[static_cast<unsigned>(tag) % kTakenSlots];
    const long long taken = slot.microseconds.load();
    if (tag != 0 && slot.tag.load() == tag) {
        const double due = frameIndex == 0 ? 0.0 : (frameIndex - 0.5) * static_cast<double>(duration_);
        double lateness = static_cast<double>(taken) / 1000.0 - due;
        if (lateness < 0.0) lateness = 0.0;
        latenessSum_ += lateness;
        if (lateness > latenessWorst_) latenessWorst_ = lateness;
        ++latenessCount_;
        if (keepFrameTimes_) frameMs_.push_back(static_cast<double>(now - taken) / 1000.0);
    }

    if (changes_) {
        // Asked before the sinks write: a sink may write into the frame.
        DXGICaptureFrameChanges changes = {};
        changes.size = sizeof changes;
        if (changes_->GetFrameChanges(frame, &changes) == S_OK) {
            ++changesKnown_;
            if (!changes.whole && changes.rectCount == 0) ++unchanged_;
            changedPixels_ += changes.changedPixels;
        }
    }

    bool written = true;
    for (FrameSink* sink : sinks_) {
        std::string error;
        if (sink->Write(frame, frameIndex, error)) continue;
        if (writeErrors_ == 0 && written) firstWriteError_ = error;
        written = false;
    }
    if (!written) ++writeErrors_;

    lastDeliveryMicros_.store(now);
    if (delivered_.fetch_add(1) + 1 == limit_) SetEvent(done_);
}

Recorder::Progress Recorder::Current() const {
    Progress progress;
    progress.delivered = delivered_.load();
    progress.failed = failed_.load();
    progress.gaps = gaps_.load();
    progress.lastDeliveryMs = static_cast<double>(lastDeliveryMicros_.load()) / 1000.0;
    return progress;
}

Recorder::Results Recorder::Final() const {
    Results results;
    results.delivered = delivered_.load();
    results.failed = failed_.load();
    results.gaps = gaps_.load();
    results.skipped = skipped_;
    results.meanLatenessMs = latenessCount_ ? latenessSum_ / latenessCount_ : 0.0;
    results.worstLatenessMs = latenessWorst_;
    results.writeErrors = writeErrors_;
    results.firstWriteError = firstWriteError_;
    results.frameMs = frameMs_;
    results.changesKnown = changesKnown_;
    results.unchanged = unchanged_;
    const double framePixels = static_cast<double>(width_) * static_cast<double>(height_);
    results.meanChangedShare = changesKnown_ && framePixels > 0.0 ? changedPixels_ / changesKnown_ / framePixels : 0.0;
    return results;
}
