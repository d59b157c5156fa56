// SPDX-License-Identifier: MIT
#include "capture/CaptureStatus.h"

#include "frame/EngineConstants.h"

#include <DXGICaptureVersion.h>

static_assert(DXGICAPTURE_VERSION(DXGICAPTURE_VERSION_MAJOR, DXGICAPTURE_VERSION_MINOR, DXGICAPTURE_VERSION_PATCH) ==
                  DXGICAPTURE_VERSION_NUMBER,
              "the public header encodes versions as the project's version header does");

// Sizes hosts were built with: they never change.
static_assert(DXGICAPTURE_STATUS_COUNTERS_SIZE == 68 && DXGICAPTURE_STATUS_SIZE_1 == 708 &&
                  DXGICAPTURE_STATUS_SIZE_2 == 780 && DXGICAPTURE_STATUS_SIZE_3 == 788,
              "the status's shipped sizes and layout stay as they are");

#include <cstring>
#include <initializer_list>

CaptureStatus::CaptureStatus() : m_captureTotal(0), m_sequence(0) {
    for (std::atomic<std::uint32_t>& word : m_words) word.store(0, std::memory_order_relaxed);
    Reset();
}

void CaptureStatus::Reset() {
    for (std::atomic<UINT>* counter :
         {&m_posted, &m_delivered, &m_failed, &m_skipped, &m_rebuilds, &m_reprobes, &m_protected, &m_lastCapture,
          &m_meanCapture, &m_narrowed, &m_withoutCopy, &m_held, &m_layoutChanges})
        counter->store(0, std::memory_order_relaxed);
    m_lastFailureResult.store(static_cast<UINT>(S_OK), std::memory_order_relaxed);
    m_lastFailureOutput.store(kNoOutput, std::memory_order_relaxed);
    m_lastLayoutChangeFrame.store(kNoFrameIndex, std::memory_order_relaxed);
    m_captureTotal = 0;
    Snapshot stopped;
    std::memset(&stopped, 0, sizeof stopped);
    stopped.backend = DXGICAPTURE_BACKEND_NONE;
    stopped.reason = DXGICAPTURE_REASON_OK;
    stopped.deviceAdapter = kNoAdapter;
    for (UINT& adapter : stopped.outputDuplicatingAdapter) adapter = kNoAdapter;
    Publish(stopped);
}

void CaptureStatus::NotePosted(UINT skipped, UINT microseconds) {
    const UINT posted = m_posted.load(std::memory_order_relaxed) + 1;
    m_captureTotal += microseconds;
    m_skipped.fetch_add(skipped, std::memory_order_relaxed);
    m_lastCapture.store(microseconds, std::memory_order_relaxed);
    m_meanCapture.store(static_cast<UINT>(m_captureTotal / posted), std::memory_order_relaxed);
    m_posted.store(posted, std::memory_order_release);
}

void CaptureStatus::NoteCopies(UINT narrowed, bool copied) {
    m_narrowed.store(narrowed, std::memory_order_relaxed);
    if (!copied) Add(m_withoutCopy);
}

void CaptureStatus::NoteLayoutChange(UINT frameIndex) {
    // The index first, the count after it (release): a reader that sees the count sees its index.
    m_lastLayoutChangeFrame.store(frameIndex, std::memory_order_relaxed);
    m_layoutChanges.fetch_add(1, std::memory_order_release);
}

void CaptureStatus::NoteFailed(HRESULT result, UINT output) {
    m_lastFailureResult.store(static_cast<UINT>(result), std::memory_order_relaxed);
    m_lastFailureOutput.store(output, std::memory_order_relaxed);
    m_failed.fetch_add(1, std::memory_order_release);
}

void CaptureStatus::Publish(const Snapshot& snapshot) {
    std::uint32_t words[kWords];
    std::memcpy(words, &snapshot, sizeof words);
    const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees any word of this publication also sees the odd sequence
    // stored before it, and so retries. (No fences: ThreadSanitizer does not model them.)
    for (std::size_t i = 0; i < kWords; ++i) m_words[i].store(words[i], std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

HRESULT CaptureStatus::Read(DXGICaptureStatus* status) const {
    if (!status) return E_POINTER;
    const UINT size = status->size;
    if (size != DXGICAPTURE_STATUS_COUNTERS_SIZE && size != DXGICAPTURE_STATUS_SIZE_1 && size != DXGICAPTURE_STATUS_SIZE_2 &&
        size != DXGICAPTURE_STATUS_SIZE_3 && size != DXGICAPTURE_STATUS_SIZE_4 && size != DXGICAPTURE_STATUS_SIZE_5)
        return E_INVALIDARG;

    std::uint32_t words[kWords];
    for (;;) {
        const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before & 1u) continue;  // a publication is half written
        for (std::size_t i = 0; i < kWords; ++i) words[i] = m_words[i].load(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before) break;
    }
    Snapshot snapshot;
    std::memcpy(&snapshot, words, sizeof snapshot);

    DXGICaptureStatus full;
    std::memset(&full, 0, sizeof full);
    full.size = size;
    full.version = DXGICAPTURE_VERSION_NUMBER;
    full.running = snapshot.running;
    full.backend = snapshot.backend;
    full.reason = snapshot.reason;
    full.lastResult = snapshot.lastResult;
    // Posted last: a reader that sees a posted frame sees its capture time too.
    full.framesPosted = m_posted.load(std::memory_order_acquire);
    full.framesFailed = m_failed.load(std::memory_order_acquire);
    full.framesDelivered = m_delivered.load(std::memory_order_relaxed);
    full.indicesSkipped = m_skipped.load(std::memory_order_relaxed);
    full.rebuilds = m_rebuilds.load(std::memory_order_relaxed);
    full.reprobes = m_reprobes.load(std::memory_order_relaxed);
    full.lastCaptureMicroseconds = m_lastCapture.load(std::memory_order_relaxed);
    full.meanCaptureMicroseconds = m_meanCapture.load(std::memory_order_relaxed);
    full.lastFailureResult = static_cast<HRESULT>(m_lastFailureResult.load(std::memory_order_relaxed));
    full.lastFailureOutput = m_lastFailureOutput.load(std::memory_order_relaxed);
    full.outputCount = snapshot.outputCount;
    std::memcpy(full.outputs, snapshot.outputs, sizeof full.outputs);
    full.desktop = snapshot.desktop;
    full.framesProtected = m_protected.load(std::memory_order_relaxed);
    std::memcpy(full.outputProtectedFrames, snapshot.outputProtectedFrames, sizeof full.outputProtectedFrames);
    full.pixelsNarrowed = m_narrowed.load(std::memory_order_relaxed);
    full.framesWithoutCopy = m_withoutCopy.load(std::memory_order_relaxed);
    full.dpiAwareness = snapshot.dpiAwareness;
    std::memcpy(full.outputDpi, snapshot.outputDpi, sizeof full.outputDpi);
    std::memcpy(full.outputFormat, snapshot.outputFormat, sizeof full.outputFormat);
    std::memcpy(full.outputSdrWhiteLevel, snapshot.outputSdrWhiteLevel, sizeof full.outputSdrWhiteLevel);
    full.framesHeld = m_held.load(std::memory_order_relaxed);
    full.layoutChanges = m_layoutChanges.load(std::memory_order_acquire);
    full.lastLayoutChangeFrame = m_lastLayoutChangeFrame.load(std::memory_order_relaxed);
    full.deviceAdapter = snapshot.deviceAdapter;
    std::memcpy(full.outputDuplicatingAdapter, snapshot.outputDuplicatingAdapter, sizeof full.outputDuplicatingAdapter);
    // A host that knows no HELD reason reads its nearest older one: duplicated, no image of its own yet.
    if (size < DXGICAPTURE_STATUS_SIZE_5)
        for (DXGICaptureOutputStatus& entry : full.outputs)
            if (entry.reason == DXGICAPTURE_REASON_HELD) entry.reason = DXGICAPTURE_REASON_NOT_YET_IMAGED;
    std::memcpy(status, &full, size);
    return S_OK;
}

std::int64_t CaptureStatus::NowMicroseconds() {
    LARGE_INTEGER frequency, now;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&now)) return 0;
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
