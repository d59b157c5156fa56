// SPDX-License-Identifier: MIT
#include "capture/FrameChangeLog.h"

#include "frame/Check.h"
#include "frame/Rects.h"

#include <cstring>

FrameChangeLog::FrameChangeLog() : m_framesReadOnly(false), m_nextChangesWhole(true), m_lastPointer() {}

void FrameChangeLog::ChangeWholeFrame() {
    m_nextChangesWhole = true;
    m_lastPointer = RECT();
    // Nothing is known of what the frame buffers hold.
    for (FrameDamage& lacks : m_bufferLacks) lacks.AddWhole();
}

void FrameChangeLog::RecordWholeFrame(int bufferIndex) {
    DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < kBuffers);
    FrameDamage& changes = m_records[bufferIndex].changes;
    changes.Clear();
    changes.AddWhole();
    // The next frame is all new too.
    ChangeWholeFrame();
}

const FrameDamage* FrameChangeLog::BufferLacks(int bufferIndex, bool readOnly) {
    DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < kBuffers);
    if (readOnly != m_framesReadOnly) {
        for (FrameDamage& lacks : m_bufferLacks) lacks.AddWhole();
        m_framesReadOnly = readOnly;
    }
    return readOnly ? &m_bufferLacks[bufferIndex] : nullptr;
}

void FrameChangeLog::RecordDuplicatedFrame(int bufferIndex, const FrameDamage& duplicated, const RECT& frame,
                                           const std::vector<RECT>& gdiParts, const RECT& pointer) {
    DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < kBuffers);
    FrameDamage& changes = m_records[bufferIndex].changes;
    changes.Clear();
    if (m_nextChangesWhole) {
        changes.AddWhole();
    } else {
        changes.Add(duplicated);
        // GDI parts are grabbed anew every frame: each may have changed.
        AddGdiParts(changes, frame, gdiParts);
        // Where the pointer was drawn is the desktop again, and where it is now is drawn over.
        changes.Add(m_lastPointer);
        changes.Add(pointer);
    }
    m_lastPointer = pointer;
    m_nextChangesWhole = false;

    for (int i = 0; i < kBuffers; ++i)
        if (i != bufferIndex) m_bufferLacks[i].Add(duplicated);
    FrameDamage& own = m_bufferLacks[bufferIndex];
    own.Clear();
    // What the frame holds that the engine's copy does not.
    AddGdiParts(own, frame, gdiParts);
    own.Add(pointer);
}

DXGICaptureFrameChanges FrameChangeLog::Describe(int bufferIndex, LONG width, LONG height) const {
    const Record& record = m_records[bufferIndex];
    DXGICaptureFrameChanges out;
    std::memset(&out, 0, sizeof out);
    out.size = sizeof out;
    const FrameDamage& damage = record.changes;
    out.whole = damage.Whole() ? 1u : 0u;
    out.rectCount = static_cast<UINT>(damage.Count());
    for (size_t i = 0; i < damage.Count(); ++i) out.rects[i] = damage.Rect(i);
    const std::uint64_t area = damage.Area(width, height);
    out.changedPixels = area > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT>(area);
    out.protectedContent = record.protectedContent ? 1u : 0u;
    return out;
}

void FrameChangeLog::AddGdiParts(FrameDamage& damage, const RECT& frame, const std::vector<RECT>& gdiParts) {
    for (const RECT& part : gdiParts) {
        RECT common;
        if (Overlap(part, frame, &common))
            damage.Add(RECT{common.left - frame.left, common.top - frame.top, common.right - frame.left,
                            common.bottom - frame.top});
    }
}
