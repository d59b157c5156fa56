// SPDX-License-Identifier: MIT
// CaptureStatus: the capture object's state as a host may read it at any time, from any thread.
//
// Two kinds of state, neither behind a lock:
// - counters since Init, each a 32-bit atomic that its own thread adds to (the capture thread
//   for posted, failed, skipped, rebuilds, re-probes, capture times and copies; the delivery thread for
//   delivered), read whole by anyone;
// - a snapshot of the back ends (overall and per output), written by one thread at a time (the
//   host's inside Init, Start and Stop, the capture thread while it runs; thread creation and
//   join order them) and published through a sequence lock over atomic words: a reader copies
//   the words and retries while the sequence was odd or moved, so it never sees half of one
//   publication and never waits for a writer that is not in the middle of one. A writer never
//   waits at all.
//
// Read copies the lot into a caller-sized DXGICaptureStatus.
#ifndef DXGICAPTURE_CAPTURESTATUS_H
#define DXGICAPTURE_CAPTURESTATUS_H

#include <DXGICapture.h>

#include <atomic>
#include <cstdint>

class CaptureStatus {
public:
    // The back ends: the members of DXGICaptureStatus that are not counters.
    struct Snapshot {
        UINT running;
        UINT backend;
        UINT reason;
        HRESULT lastResult;
        UINT outputCount;
        DXGICaptureOutputStatus outputs[DXGICAPTURE_STATUS_MAX_OUTPUTS];
        UINT desktop;
        UINT outputProtectedFrames[DXGICAPTURE_STATUS_MAX_OUTPUTS];
        UINT dpiAwareness;
        UINT outputDpi[DXGICAPTURE_STATUS_MAX_OUTPUTS];
        UINT outputFormat[DXGICAPTURE_STATUS_MAX_OUTPUTS];
        UINT outputSdrWhiteLevel[DXGICAPTURE_STATUS_MAX_OUTPUTS];
        UINT deviceAdapter;
        UINT outputDuplicatingAdapter[DXGICAPTURE_STATUS_MAX_OUTPUTS];
    };

    CaptureStatus();
    CaptureStatus(const CaptureStatus&) = delete;
    CaptureStatus& operator=(const CaptureStatus&) = delete;

    // Init: every counter to 0 and a stopped snapshot with no outputs. Nothing else may write.
    void Reset();

    // The capture thread's counters. skipped: the frame indices between the last posted frame and
    // this one; microseconds: the back end's time for this frame.
    void NotePosted(UINT skipped, UINT microseconds);
    void NoteFailed(HRESULT result, UINT output);
    // A posted frame in which an output had blanked protected content.
    void NoteProtected() { Add(m_protected); }
    // What the frame about to be posted copied: pixels narrowed from duplication, and whether it
    // copied anything at all.
    void NoteCopies(UINT narrowed, bool copied);
    void NoteRebuild() { Add(m_rebuilds); }
    // A posted frame in which an output's part was its held last image.
    void NoteHeld() { Add(m_held); }
    // A change of the display layout followed while frameIndex was due.
    void NoteLayoutChange(UINT frameIndex);
    void NoteReprobe() { Add(m_reprobes); }
    // The delivery thread's counter.
    void NoteDelivered() { Add(m_delivered); }

    // One writer at a time.
    void Publish(const Snapshot& snapshot);

    // Any thread. S_OK, E_POINTER, or E_INVALIDARG for a size that is not a known one.
    HRESULT Read(DXGICaptureStatus* status) const;

    // A monotonic clock in microseconds, for capture times.
    static std::int64_t NowMicroseconds();

private:
    static void Add(std::atomic<UINT>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

    static constexpr std::size_t kWords = sizeof(Snapshot) / sizeof(std::uint32_t);
    static_assert(sizeof(Snapshot) % sizeof(std::uint32_t) == 0, "the snapshot is whole 32-bit words");

    std::atomic<UINT> m_posted, m_delivered, m_failed, m_skipped, m_rebuilds, m_reprobes, m_protected;
    std::atomic<UINT> m_lastCapture, m_meanCapture;
    std::atomic<UINT> m_lastFailureResult, m_lastFailureOutput;
    std::atomic<UINT> m_narrowed, m_withoutCopy;
    std::atomic<UINT> m_held, m_layoutChanges, m_lastLayoutChangeFrame;
    // The capture thread's running total for the mean.
    std::uint64_t m_captureTotal;

    std::atomic<std::uint32_t> m_sequence;
    std::atomic<std::uint32_t> m_words[kWords];
};

#endif
