#include "dxgi/MultipleDuplicationManager.h"

#include <mmsystem.h>

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const UINT kSlotCount = 10;
const DWORD kPassInterval = 2;  // ms between passes over the outputs

}  // namespace

MultipleDuplicationManager::MultipleDuplicationManager(const FrameGeometry& frame)
    : m_uncoveredRects(nullptr), m_device(nullptr), m_context(nullptr), m_frame(frame) {}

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

bool MultipleDuplicationManager::HasOutput() const {
    for (const boost::shared_ptr<DuplicationManager>& slot : m_slots)
        if (slot) return true;
    return false;
}

void MultipleDuplicationManager::CopyNewestImages(BYTE* buffer) {
    for (const boost::shared_ptr<DuplicationManager>& slot : m_slots)
        if (slot) slot->CopyToBuffer(buffer);
}

bool MultipleDuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!device || !context) return false;
    m_device = device;
    m_context = context;
    rect = m_frame.At(rect);

    int count = 0;
    for (UINT i = 0; i < kSlotCount; ++i) {
        m_slots[i] = boost::make_shared<DuplicationManager>(m_frame);
        const HRESULT hr = m_slots[i]->InitDupl(device, context, i, rect);
        m_records[i] = OutputRecord{true, m_slots[i]->m_outputDesc, hr};
        if (SUCCEEDED(hr)) {
            ++count;
        } else if (hr == DXGI_ERROR_UNSUPPORTED) {
            // Duplication cannot work on this system: give up on every output.
            unsupported = true;
            count = 0;
            break;
        } else {
            m_slots[i].reset();
        }
    }
    if (count == 0) {
        for (UINT i = kSlotCount; i-- > 0;) m_slots[i].reset();
        return false;
    }
    BuildUncoveredRegion(rect);
    return true;
}

bool MultipleDuplicationManager::UpdateRect(RECT rect) {
    rect = m_frame.At(rect);
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (m_slots[i]) {
            const HRESULT hr = m_slots[i]->UpdateRect(rect) ? S_OK : E_FAIL;
            m_records[i] = OutputRecord{true, m_slots[i]->m_outputDesc, hr};
            if (FAILED(hr)) m_slots[i].reset();
        } else {
            m_slots[i] = boost::make_shared<DuplicationManager>(m_frame);
            const HRESULT hr = m_slots[i]->InitDupl(m_device, m_context, i, rect);
            m_records[i] = OutputRecord{true, m_slots[i]->m_outputDesc, hr};
            if (FAILED(hr)) m_slots[i].reset();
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
        if (!m_slots[i]) continue;
        HRGN output = CreateRectRgnIndirect(&m_slots[i]->m_outputDesc.DesktopCoordinates);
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

HRESULT MultipleDuplicationManager::GetFrame(BYTE* buffer, UINT limit, bool drawPointer) {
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
                if (drawPointer) DrawNewestPointer(m_slots, kSlotCount, m_frame, buffer);
                return S_OK;
            }
            Sleep(kPassInterval);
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
    if (drawPointer) DrawNewestPointer(m_slots, kSlotCount, m_frame, buffer);
    return S_OK;
}
