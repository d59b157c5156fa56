// SPDX-License-Identifier: MIT
// IDXGICaptureFrameChanges on the capture object: what each frame changed, recorded by the capture
// thread as it posts the frame and read by the host while the frame is delivered.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"
#include "frame/Check.h"
#include "frame/Rects.h"

#include <cstring>

HRESULT STDMETHODCALLTYPE DXGICapture::GetFrameChanges(const BYTE* frame, DXGICaptureFrameChanges* changes) {
    if (!changes) return E_POINTER;
    if (changes->size != sizeof(DXGICaptureFrameChanges)) return E_INVALIDARG;
    if (!frame || frame != m_delivering.load(std::memory_order_relaxed)) return E_INVALIDARG;
    const FrameRecord* record = nullptr;
    for (int i = 0; i < 3; ++i)
        if (m_buffers[i] == frame) record = &m_frameRecords[i];
    if (!record) return E_INVALIDARG;

    DXGICaptureFrameChanges out;
    std::memset(&out, 0, sizeof out);
    out.size = changes->size;
    const FrameDamage& damage = record->changes;
    out.whole = damage.Whole() ? 1u : 0u;
    out.rectCount = static_cast<UINT>(damage.Count());
    for (size_t i = 0; i < damage.Count(); ++i) out.rects[i] = damage.Rect(i);
    const std::uint64_t area = damage.Area(m_frame.Width(), m_frame.Height());
    out.changedPixels = area > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT>(area);
    out.protectedContent = record->protectedContent ? 1u : 0u;
    *changes = out;
    return S_OK;
}

void DXGICapture::AddGdiParts(FrameDamage& damage, const std::vector<RECT>& gdiParts) const {
    const RECT frame = m_frame.At(m_rect);
    for (const RECT& part : gdiParts) {
        RECT common;
        if (Overlap(part, frame, &common))
            damage.Add(RECT{common.left - frame.left, common.top - frame.top, common.right - frame.left,
                            common.bottom - frame.top});
    }
}

void DXGICapture::ChangeWholeFrame() {
    m_nextChangesWhole = true;
    m_lastPointer = RECT();
    // Nothing is known of what the frame buffers hold.
    for (FrameDamage& lacks : m_bufferLacks) lacks.AddWhole();
}

void DXGICapture::RecordFrameChanges(int bufferIndex, const std::vector<RECT>& gdiParts, const RECT& pointer) {
    DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < 3);
    FrameDamage& changes = m_frameRecords[bufferIndex].changes;
    changes.Clear();
    if (m_nextChangesWhole || !m_dupl) {
        changes.AddWhole();
    } else {
        changes.Add(m_dupl->Changed());
        // GDI parts are grabbed anew every frame: each may have changed.
        AddGdiParts(changes, gdiParts);
        // Where the pointer was drawn is the desktop again, and where it is now is drawn over.
        changes.Add(m_lastPointer);
        changes.Add(pointer);
    }
    m_lastPointer = pointer;
    m_nextChangesWhole = false;
}

void DXGICapture::NoteBufferWritten(int bufferIndex, const std::vector<RECT>& gdiParts, const RECT& pointer) {
    DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < 3);
    if (!m_dupl) return;
    for (int i = 0; i < 3; ++i)
        if (i != bufferIndex) m_bufferLacks[i].Add(m_dupl->Changed());
    FrameDamage& own = m_bufferLacks[bufferIndex];
    own.Clear();
    // What the frame holds that the engine's copy does not.
    AddGdiParts(own, gdiParts);
    own.Add(pointer);
}
