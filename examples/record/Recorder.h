// SPDX-License-Identifier: MIT
// Recorder: the sample host's side of the engine's callback.
//
// It keeps its own clock (the performance counter from StartClock on, in frames of the rate's
// frame duration), gives every frame the same region and a tag of its own (a running number)
// under which it notes when the frame was taken, and writes every delivered frame into each of its
// sinks (a folder of BMP files, an AVI file: see FrameSink.h). With a frame limit, frames after
// the limit are neither counted nor written, and FramesDone() is set when the limit is reached.
//
// Threads: GetFramePosition, GetFrameRect and OnFrameFailed come from the engine's capture
// thread, OnFrameCaptured from its delivery thread; Progress() may be read from any thread at any
// time; Results() only once the engine has stopped.
//
// Lateness of a frame: how long after its index became due on the clock ((index - 0.5) frame
// durations, or the clock's start for index 0) the engine asked for its region.
#ifndef RECORD_RECORDER_H
#define RECORD_RECORDER_H

#include "FrameSink.h"
#include "RecordOptions.h"

#include <DXGICapture.h>

#include <atomic>
#include <string>
#include <vector>

class Recorder : public IDXGICaptureCallback {
public:
    // The sinks are the caller's and must outlive the recording.
    Recorder(const RECT& rect, const FrameRate& rate, const std::vector<FrameSink*>& sinks, unsigned frameLimit);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // IUnknown: the recorder lives on the stack of main and is not reference counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) override;
    void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) override;
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) override;
    float STDMETHODCALLTYPE GetFramePosition(float* frameDuration) override;

    // Sets the clock to 0; call before the engine starts.
    void StartClock();
    // Milliseconds on the clock.
    double Now() const;
    // Asks `changes` (borrowed; set before the engine starts, or never) what each delivered frame
    // changed, for Results' change counts.
    void UseFrameChanges(IDXGICaptureFrameChanges* changes) { changes_ = changes; }
    // Keeps, for Results' frameMs, how long each delivered frame took from its region being asked
    // for to its delivery; call before the engine starts, or never (a long recording keeps none).
    void KeepFrameTimes() { keepFrameTimes_ = true; }
    // Set once the frame limit has been delivered (never without a limit).
    HANDLE FramesDone() const { return done_; }

    struct Progress {
        unsigned delivered;
        unsigned failed;
        unsigned gaps;
        double lastDeliveryMs;  // clock time of the last delivered frame, 0 before the first
    };
    Progress Current() const;

    struct Results {
        unsigned delivered;
        unsigned failed;
        unsigned gaps;     // places where the frame indices jump
        unsigned skipped;  // indices missing at those places
        double meanLatenessMs;
        double worstLatenessMs;
        unsigned writeErrors;  // delivered frames that some sink could not write
        std::string firstWriteError;
        // With UseFrameChanges: delivered frames whose changes the engine gave, those with no change
        // at all, and their mean changed area (a share of the frame, 0 to 1).
        unsigned changesKnown;
        unsigned unchanged;
        double meanChangedShare;
        // With KeepFrameTimes: for each delivered frame whose tag was still known, in the order of
        // delivery, the milliseconds from GetFrameRect to the start of OnFrameCaptured.
        std::vector<double> frameMs;
    };
    Results Final() const;

private:
    // When the frame with this tag was asked for; the tag is written last, so a reader that
    // finds its tag there finds its time too.
    struct Taken {
        std::atomic<int> tag;
        std::atomic<long long> microseconds;
    };
    static const int kTakenSlots = 64;
    long long Microseconds() const;

    const RECT rect_;
    const int width_;
    const int height_;
    const float duration_;
    const std::vector<FrameSink*> sinks_;
    const unsigned limit_;
    HANDLE done_;
    long long frequency_;
    long long start_;

    int nextTag_;  // capture thread
    Taken taken_[kTakenSlots];

    std::atomic<unsigned> delivered_;
    std::atomic<unsigned> failed_;
    std::atomic<unsigned> gaps_;
    std::atomic<long long> lastDeliveryMicros_;
    // Delivery thread only; read by Final() once the engine has stopped.
    unsigned skipped_;
    bool haveIndex_;
    unsigned lastIndex_;
    double latenessSum_;
    double latenessWorst_;
    unsigned latenessCount_;
    unsigned writeErrors_;
    std::string firstWriteError_;
    IDXGICaptureFrameChanges* changes_;
    bool keepFrameTimes_;
    std::vector<double> frameMs_;
    unsigned changesKnown_;
    unsigned unchanged_;
    double changedPixels_;
};

#endif
