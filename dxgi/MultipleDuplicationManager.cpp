#include "dxgi/MultipleDuplicationManager.h"

#include "dxgi/PointerShape.h"

#include <mmsystem.h>

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const DWORD kPassInterval = 2;  // ms between passes over the outputs

}  // namespace

MultipleDuplicationManager::MultipleDuplicationManager(const FrameGeometry& frame)
    : m_uncoveredRects(nullptr),
      m_device(nullptr),
      m_context(nullptr),
      m_frame(frame),
      m_stopEvent(nullptr),
      m_rect(),
      m_missing(),
      m_missingPart() {}

MultipleDuplicationManager::~MultipleDuplicationManager() {
    FreeRegionData();
    for (UINT i = kSlotCount; i-- > 0;) m_slots[i].reset();
}

void MultipleDuplicationManager::FreeRegionData() {
    std::free(m_uncoveredRects);
    m_uncoveredRects = nullptr;
}

HRESULT MultipleDuplicationManager::NoteFailure(UINT slot, HRESULT hr) {
    m_records[slot].result = hr;
    m_lastFailedSlot = slot;
    m_lastFailure = hr;
    return hr;
}

bool MultipleDuplicationManager::PointerShown() const { return NewestPointer(m_slots, kSlotCount) != nullptr; }

void MultipleDuplicationManager::DrawPointer(BYTE* buffer) const {
    DrawNewestPointer(m_slots, kSlotCount, m_frame, buffer);
}

bool MultipleDuplicationManager::HasOutput() const {
    for (const boost::shared_ptr<DuplicationManager>& slot : m_slots)
        if (slot) return true;
    return false;
}

void MultipleDuplicationManager::CopyNewestImages(BYTE* buffer) {
    for (const boost::shared_ptr<DuplicationManager>& slot : m_slots)
        if (slot && slot->Imaged()) slot->CopyToBuffer(buffer);
}

bool MultipleDuplicationManager::HasMissing() const {
    for (bool missing : m_missing)
        if (missing) return true;
    return false;
}

HRESULT MultipleDuplicationManager::SetUpSlot(UINT i, RECT rect) {
    m_missing[i] = false;
    m_slots[i] = boost::make_shared<DuplicationManager>(m_frame);
    const HRESULT hr = m_slots[i]->InitDupl(m_device, m_context, i, rect);
    m_records[i] = OutputRecord{true, m_slots[i]->m_outputDesc, hr};
    if (FAILED(hr)) {
        if (m_slots[i]->MeetsCapture()) {
            m_missing[i] = true;
            m_missingPart[i] = m_slots[i]->m_intersection;
        }
        m_slots[i].reset();
    }
    return hr;
}

void MultipleDuplicationManager::RetryMissing() {
    bool changed = false;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (!m_missing[i]) continue;
        SetUpSlot(i, m_rect);
        changed = true;
    }
    if (changed) BuildUncoveredRegion(m_rect);
}

bool MultipleDuplicationManager::GdiPart(UINT i, RECT* part) const {
    if (m_missing[i]) {
        *part = m_missingPart[i];
        return true;
    }
    if (m_slots[i] && !m_slots[i]->Imaged()) {
        *part = m_slots[i]->m_intersection;
        return true;
    }
    return false;
}

UINT MultipleDuplicationManager::GdiParts(RECT* parts) const {
    UINT count = 0;
    for (UINT i = 0; i < kSlotCount; ++i)
        if (GdiPart(i, &parts[count])) ++count;
    return count;
}

bool MultipleDuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!device || !context) return false;
    m_device = device;
    m_context = context;
    rect = m_frame.At(rect);
    m_rect = rect;

    int count = 0;
    for (UINT i = 0; i < kSlotCount; ++i) {
        const HRESULT hr = SetUpSlot(i, rect);
        if (SUCCEEDED(hr)) {
            ++count;
        } else if (hr == DXGI_ERROR_UNSUPPORTED) {
            // Duplication cannot work on this system: give up on every output.
            unsupported = true;
            count = 0;
            break;
        }
    }
    if (count == 0) {
        for (UINT i = kSlotCount; i-- > 0;) m_slots[i].reset();
        for (bool& missing : m_missing) missing = false;
        return false;
    }
    BuildUncoveredRegion(rect);
    return true;
}

bool MultipleDuplicationManager::UpdateRect(RECT rect) {
    rect = m_frame.At(rect);
    m_rect = rect;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (m_slots[i]) {
            m_missing[i] = false;
            const bool reaimed = m_slots[i]->UpdateRect(rect);
            // A re-aim answers no result of its own: E_FAIL stands for its refusal.
            m_records[i] = OutputRecord{true, m_slots[i]->m_outputDesc, reaimed ? S_OK : E_FAIL};
            if (!reaimed) {
                // Still met but refused a new duplication: its part through GDI meanwhile.
                if (m_slots[i]->MeetsCapture()) {
                    m_missing[i] = true;
                    m_missingPart[i] = m_slots[i]->m_intersection;
                }
                m_slots[i].reset();
            }
        } else {
            SetUpSlot(i, rect);
        }
    }
    BuildUncoveredRegion(rect);
    return true;
}

void MultipleDuplicationManager::BuildUncoveredRegion(RECT rect) {
    FreeRegionData();
    rect = m_frame.At(rect);
    HRGN region = CreateRectRgnIndirect(&rect);
    if (!region) return;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (!m_slots[i] && !m_missing[i]) continue;
        // An output without a duplication is not uncovered: its part comes through GDI.
        HRGN output = CreateRectRgnIndirect(m_slots[i] ? &m_slots[i]->m_outputDesc.DesktopCoordinates : &m_missingPart[i]);
        if (!output) continue;
        CombineRgn(region, region, output, RGN_DIFF);
        DeleteObject(output);
    }
    // Into frame coordinates; a position whose negation does not fit leaves the region as it is,
    // and FillUncovered clips to the frame.
    if (rect.left != std::numeric_limits<LONG>::min() && rect.top != std::numeric_limits<LONG>::min())
        OffsetRgn(region, -rect.left, -rect.top);
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size >= sizeof(RGNDATAHEADER)) {
        RGNDATA* data = static_cast<RGNDATA*>(std::malloc(size));
        // Keep the block only if it was filled and its rectangles fit in it.
        if (data && GetRegionData(region, size, data) == size &&
            data->rdh.nCount <= (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
            m_uncoveredRects = data;
        } else {
            std::free(data);
        }
    }
    DeleteObject(region);
}

void MultipleDuplicationManager::FillUncovered(BYTE* buffer) {
    if (!m_uncoveredRects || !buffer) return;
    const BYTE* rects = reinterpret_cast<const BYTE*>(m_uncoveredRects) + sizeof(RGNDATAHEADER);
    for (DWORD k = 0; k < m_uncoveredRects->rdh.nCount; ++k) {
        RECT r;
        std::memcpy(&r, rects + k * sizeof(RECT), sizeof r);
        // Within the frame, whatever the region says.
        if (r.left < 0) r.left = 0;
        if (r.top < 0) r.top = 0;
        if (r.right > m_frame.Width()) r.right = m_frame.Width();
        if (r.bottom > m_frame.Height()) r.bottom = m_frame.Height();
        if (r.right <= r.left) continue;
        const std::size_t bytes = FrameGeometry::RunBytes(r.right - r.left);
        for (LONG y = r.top; y < r.bottom; ++y) std::memset(buffer + m_frame.Offset(r.left, y), 0, bytes);
    }
}

HRESULT MultipleDuplicationManager::GetFrame(BYTE* buffer, UINT limit) {
    m_lastFailedSlot = kSlotCount;
    m_lastFailure = S_OK;
    const DWORD start = timeGetTime();
    bool done[kSlotCount] = {};
    if (timeGetTime() - start < limit) {
        for (;;) {
            bool allDone = true;
            for (UINT i = 0; i < kSlotCount; ++i) {
                if (!m_slots[i] || done[i]) continue;
                const HRESULT hr = m_slots[i]->GetFrame(buffer, false, done[i]);
                if (FAILED(hr)) return NoteFailure(i, hr);
                if (!done[i]) allDone = false;
            }
            if (allDone) {
                FillUncovered(buffer);
                return S_OK;
            }
            if (m_stopEvent) {
                if (WaitForSingleObject(m_stopEvent, kPassInterval) == WAIT_OBJECT_0) return E_ABORT;
            } else {
                Sleep(kPassInterval);
            }
            if (timeGetTime() - start >= limit) break;
        }
    }
    // Final pass: whoever has no new image writes the newest one it holds.
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (!m_slots[i] || done[i]) continue;
        const HRESULT hr = m_slots[i]->GetFrame(buffer, true, done[i]);
        if (FAILED(hr)) return NoteFailure(i, hr);
    }
    FillUncovered(buffer);
    return S_OK;
}
