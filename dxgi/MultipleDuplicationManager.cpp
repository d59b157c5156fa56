// SPDX-License-Identifier: MIT
#include "dxgi/MultipleDuplicationManager.h"

#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/PointerShape.h"
#include "frame/Rects.h"

#include <mmsystem.h>

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const DWORD kPassInterval = 2;  // ms between passes over the outputs
// Lists of the adapters that one GetFrame may make after lost accesses before it answers one.
const int kResyncsPerFrame = 2;

}  // namespace

MultipleDuplicationManager::MultipleDuplicationManager(const FrameGeometry& frame)
    : m_uncoveredRects(nullptr),
      m_device(nullptr),
      m_context(nullptr),
      m_frame(frame),
      m_stopEvent(nullptr),
      m_rect(),
      m_missing(),
      m_missingPart(),
      m_undescribed(),
      m_uncoveredBound(),
      m_devices(nullptr),
      m_factory(nullptr),
      m_map(),
      m_unsupported() {}

MultipleDuplicationManager::~MultipleDuplicationManager() {
    FreeRegionData();
    for (UINT i = kSlotCount; i-- > 0;) m_slots[i].reset();
    if (m_factory) m_factory->Release();
}

void MultipleDuplicationManager::WatchAdapters(IDXGIFactory1* factory) {
    if (factory) factory->AddRef();
    if (m_factory) m_factory->Release();
    m_factory = factory;
}

bool MultipleDuplicationManager::AdaptersChanged() { return m_factory && !m_factory->IsCurrent(); }

bool MultipleDuplicationManager::FollowAdapters() {
    if (!m_devices) return false;
    Resync();
    return true;
}

bool MultipleDuplicationManager::HasUnsupported() const {
    for (bool unsupported : m_unsupported)
        if (unsupported) return true;
    return false;
}

void MultipleDuplicationManager::EmptyAll() {
    for (UINT i = kSlotCount; i-- > 0;) m_slots[i].reset();
    for (bool& missing : m_missing) missing = false;
    for (bool& undescribed : m_undescribed) undescribed = false;
}

void MultipleDuplicationManager::MapSlots(SlotOutput* map) const {
    UINT slot = 0;
    const std::vector<DisplayAdapter>& list = m_adapters.List();
    for (UINT a = 0; a < list.size() && slot < kSlotCount; ++a)
        for (const AdapterOutput& output : list[a].outputs) {
            if (slot == kSlotCount) break;
            map[slot++] = SlotOutput{true, a, list[a].luid, output.index, output.desktop, output.rotation};
        }
    for (; slot < kSlotCount; ++slot) map[slot] = SlotOutput();
}

HRESULT MultipleDuplicationManager::SlotDevice(UINT i, ID3D11Device** device, ID3D11DeviceContext** context) {
    HRESULT hr = E_FAIL;
    D3DDevice* d3d = m_devices->For(m_adapters.List()[m_map[i].adapter], &hr);
    if (!d3d || !d3d->Device() || !d3d->Context()) return FAILED(hr) ? hr : E_FAIL;
    *device = d3d->Device();
    *context = d3d->Context();
    return S_OK;
}

void MultipleDuplicationManager::Record(UINT i, const DXGI_OUTPUT_DESC& desc, HRESULT hr) {
    OutputRecord record;
    record.tried = true;
    record.desc = desc;
    record.result = hr;
    record.output = i;
    if (m_devices) {
        record.unsupported = m_unsupported[i];
        if (m_map[i].used) {
            record.adapter = m_map[i].adapter;
            record.output = m_map[i].output;
            // An output its duplication could not describe is still known from the adapters' list.
            if (desc.DesktopCoordinates.right <= desc.DesktopCoordinates.left) {
                record.desc = DXGI_OUTPUT_DESC();
                record.desc.DesktopCoordinates = m_map[i].desktop;
                record.desc.Rotation = m_map[i].rotation;
                record.desc.AttachedToDesktop = TRUE;
            }
        }
    }
    m_records[i] = record;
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
    for (UINT i = 0; i < kSlotCount; ++i)
        if (m_missing[i] || m_undescribed[i]) return true;
    return false;
}

HRESULT MultipleDuplicationManager::SetUpSlot(UINT i, RECT rect) {
    m_missing[i] = false;
    m_undescribed[i] = false;
    ID3D11Device* device = m_device;
    ID3D11DeviceContext* context = m_context;
    UINT output = i;
    if (m_devices) {
        m_slots[i].reset();
        const DXGI_OUTPUT_DESC undescribed = DXGI_OUTPUT_DESC();
        if (!m_map[i].used) {
            Record(i, undescribed, DXGI_ERROR_NOT_FOUND);
            return DXGI_ERROR_NOT_FOUND;
        }
        if (m_devices->Unsupported(m_map[i].luid, m_map[i].output)) m_unsupported[i] = true;
        if (m_unsupported[i]) {
            Record(i, undescribed, DXGI_ERROR_UNSUPPORTED);
            return DXGI_ERROR_UNSUPPORTED;
        }
        // A device only for an adapter whose output the frame meets.
        RECT part;
        if (!m_frame.HasFrame() || !Overlap(rect, m_map[i].desktop, &part)) {
            Record(i, undescribed, E_FAIL);
            return E_FAIL;
        }
        const HRESULT made = SlotDevice(i, &device, &context);
        if (FAILED(made)) {
            m_missing[i] = true;
            m_missingPart[i] = part;
            Record(i, undescribed, made);
            m_records[i].noDevice = true;
            return made;
        }
        output = m_map[i].output;
    }
    m_slots[i] = boost::make_shared<DuplicationManager>(m_frame);
    const HRESULT hr = m_slots[i]->InitDupl(device, context, output, rect);
    Record(i, m_slots[i]->m_outputDesc, hr);
    if (FAILED(hr)) {
        if (m_devices && hr == DXGI_ERROR_UNSUPPORTED) {
            // This output's adapter cannot duplicate it: GDI for its part from now on.
            m_unsupported[i] = true;
            m_records[i].unsupported = true;
            m_devices->MarkUnsupported(m_map[i].luid, m_map[i].output);
        } else {
            NoteRefused(i, rect, hr);
        }
        m_slots[i].reset();
    }
    return hr;
}

void MultipleDuplicationManager::NoteRefused(UINT i, RECT rect, HRESULT hr) {
    const DuplicationManager& slot = *m_slots[i];
    RECT part;
    if (slot.MeetsCapture()) {
        part = slot.m_intersection;
    } else if (slot.Described()) {
        // Described but not found to meet the rectangle: plain arithmetic decides whether it does.
        if (!Overlap(rect, slot.m_outputDesc.DesktopCoordinates, &part)) return;
    } else if (m_devices) {
        // Not described, but the adapters' list says where it is.
        if (!Overlap(rect, m_map[i].desktop, &part)) return;
    } else {
        // Not described, and only the output's own description would say where it is. An index
        // past the adapter's last output is no output at all.
        m_undescribed[i] = hr != DXGI_ERROR_NOT_FOUND;
        return;
    }
    m_missing[i] = true;
    m_missingPart[i] = part;
}

void MultipleDuplicationManager::RetryMissing() {
    bool changed = false;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (!m_missing[i] && !m_undescribed[i]) continue;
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
    if (m_unsupported[i]) return Overlap(m_rect, m_map[i].desktop, part);
    if (m_slots[i] && !m_slots[i]->Imaged()) {
        *part = m_slots[i]->m_intersection;
        return true;
    }
    return false;
}

UINT MultipleDuplicationManager::GdiParts(RECT* parts, bool* offMonitor) const {
    UINT count = 0;
    bool undescribed = false;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (GdiPart(i, &parts[count])) ++count;
        undescribed = undescribed || m_undescribed[i];
    }
    // An output that may meet the rectangle somewhere no other output covers: the uncovered
    // area comes through GDI, which shows black where no monitor is. An undescribed slot has no
    // part of its own, so there is room for this one.
    const bool bound = undescribed && m_uncoveredBound.right > m_uncoveredBound.left;
    if (bound) parts[count++] = m_uncoveredBound;
    if (offMonitor) *offMonitor = bound;
    return count;
}

bool MultipleDuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!device || !context) return false;
    m_devices = nullptr;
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
        EmptyAll();
        return false;
    }
    BuildUncoveredRegion(rect);
    return true;
}

bool MultipleDuplicationManager::InitDupl(AdapterDevices* devices, IDXGIFactory1* factory, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!devices || !factory) return false;
    m_devices = devices;
    m_device = nullptr;
    m_context = nullptr;
    WatchAdapters(factory);
    rect = m_frame.At(rect);
    m_rect = rect;
    const HRESULT listed = m_adapters.Enumerate(factory);
    if (FAILED(listed)) {
        NoteUnlisted(listed);
        return false;
    }
    MapSlots(m_map);

    int count = 0, met = 0, refused = 0;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (SUCCEEDED(SetUpSlot(i, rect))) ++count;
        RECT part;
        const bool refusedHere = m_unsupported[i] && Overlap(rect, m_map[i].desktop, &part);
        if (refusedHere) ++refused;
        if (m_slots[i] || m_missing[i] || refusedHere) ++met;
    }
    if (count == 0) {
        // Duplication cannot work for this rectangle on any adapter only if every output it
        // meets said so.
        unsupported = met > 0 && refused == met;
        EmptyAll();
        return false;
    }
    BuildUncoveredRegion(rect);
    return true;
}

void MultipleDuplicationManager::NoteUnlisted(HRESULT why) {
    // No output can be named: every slot says why, as an output that could not be described.
    for (UINT i = 0; i < kSlotCount; ++i) m_records[i] = OutputRecord{true, DXGI_OUTPUT_DESC(), why};
}

void MultipleDuplicationManager::Resync(const bool* lost) {
    if (!m_devices) return;
    ComPtr<IDXGIFactory1> factory;
    Adapters adapters;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put()))) || FAILED(adapters.Enumerate(factory.Get()))) {
        // The adapters as they were: only the lost outputs are set up again, in place.
        for (UINT i = 0; i < kSlotCount; ++i)
            if (lost && lost[i] && m_slots[i]) SetUpSlot(i, m_rect);
        BuildUncoveredRegion(m_rect);
        return;
    }
    m_adapters.Swap(adapters);
    SlotOutput map[kSlotCount];
    MapSlots(map);

    // What stays: the same output of the same adapter, unchanged, on a device not removed.
    boost::shared_ptr<DuplicationManager> slots[kSlotCount];
    OutputRecord records[kSlotCount];
    bool unsupported[kSlotCount] = {};
    for (UINT j = 0; j < kSlotCount; ++j) {
        if (!map[j].used) continue;
        for (UINT k = 0; k < kSlotCount; ++k) {
            if (!m_map[k].used || !SameLuid(m_map[k].luid, map[j].luid) || m_map[k].output != map[j].output) continue;
            if (m_unsupported[k]) {
                unsupported[j] = true;
            } else if (m_slots[k] && !(lost && lost[k]) &&
                       SameRect(m_slots[k]->m_outputDesc.DesktopCoordinates, map[j].desktop) &&
                       m_slots[k]->m_outputDesc.Rotation == map[j].rotation &&
                       SUCCEEDED(m_slots[k]->m_device->GetDeviceRemovedReason())) {
                slots[j].swap(m_slots[k]);
                records[j] = m_records[k];
            }
            break;
        }
    }
    // The rest goes before any device it was made on.
    EmptyAll();
    m_devices->DropRemoved();
    for (UINT j = 0; j < kSlotCount; ++j) {
        m_slots[j].swap(slots[j]);
        if (m_slots[j]) {
            m_records[j] = records[j];
            m_records[j].adapter = map[j].adapter;
        }
        m_map[j] = map[j];
        m_unsupported[j] = unsupported[j];
    }
    WatchAdapters(factory.Get());
    for (UINT j = 0; j < kSlotCount; ++j)
        if (!m_slots[j]) SetUpSlot(j, m_rect);
    BuildUncoveredRegion(m_rect);
}

bool MultipleDuplicationManager::UpdateRect(RECT rect) {
    rect = m_frame.At(rect);
    m_rect = rect;
    for (UINT i = 0; i < kSlotCount; ++i) {
        if (m_slots[i]) {
            m_missing[i] = false;
            m_undescribed[i] = false;
            const bool reaimed = m_slots[i]->UpdateRect(rect);
            // A re-aim answers no result of its own: E_FAIL stands for its refusal.
            Record(i, m_slots[i]->m_outputDesc, reaimed ? S_OK : E_FAIL);
            if (!reaimed) {
                // Still met but refused a new duplication: its part through GDI meanwhile.
                NoteRefused(i, rect, E_FAIL);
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
    // Until the region is known, the whole frame may be uncovered.
    m_uncoveredBound = rect;
    HRGN region = CreateRectRgnIndirect(&rect);
    if (!region) return;
    // Every output's area taken out, or no region data: one left in would be painted black over
    // the output's image.
    bool exact = true;
    for (UINT i = 0; i < kSlotCount; ++i) {
        // An output without a duplication is not uncovered: its part comes through GDI.
        RECT gdiPart;
        const RECT* covered = m_slots[i] ? &m_slots[i]->m_outputDesc.DesktopCoordinates
                              : m_missing[i] ? &m_missingPart[i]
                              : m_unsupported[i] && Overlap(rect, m_map[i].desktop, &gdiPart) ? &gdiPart
                                                                                                : nullptr;
        if (!covered) continue;
        HRGN output = CreateRectRgnIndirect(covered);
        exact = exact && output && CombineRgn(region, region, output, RGN_DIFF) != ERROR;
        if (output) DeleteObject(output);
    }
    // Into frame coordinates; a position whose negation does not fit leaves the region as it is,
    // and FillUncovered clips to the frame.
    const bool offset =
        rect.left != std::numeric_limits<LONG>::min() && rect.top != std::numeric_limits<LONG>::min();
    if (offset) exact = exact && OffsetRgn(region, -rect.left, -rect.top) != ERROR;
    const DWORD size = exact ? GetRegionData(region, 0, nullptr) : 0;
    if (size >= sizeof(RGNDATAHEADER)) {
        RGNDATA* data = static_cast<RGNDATA*>(std::malloc(size));
        // Keep the block only if it was filled and its rectangles fit in it.
        if (data && GetRegionData(region, size, data) == size &&
            data->rdh.nCount <= (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
            m_uncoveredRects = data;
            NoteUncoveredBound(rect, offset);
        } else {
            std::free(data);
        }
    }
    DeleteObject(region);
}

void MultipleDuplicationManager::NoteUncoveredBound(RECT rect, bool offset) {
    m_uncoveredBound = RECT();
    if (m_uncoveredRects->rdh.nCount == 0) return;
    if (!offset) {
        // The region stayed in desktop coordinates, at the far edge of them: the whole rectangle.
        m_uncoveredBound = rect;
        return;
    }
    // The bounds in frame coordinates, clipped to the frame, then back onto the desktop.
    RECT bound = m_uncoveredRects->rdh.rcBound;
    if (bound.left < 0) bound.left = 0;
    if (bound.top < 0) bound.top = 0;
    if (bound.right > m_frame.Width()) bound.right = m_frame.Width();
    if (bound.bottom > m_frame.Height()) bound.bottom = m_frame.Height();
    if (bound.right <= bound.left || bound.bottom <= bound.top) return;
    m_uncoveredBound = RECT{rect.left + bound.left, rect.top + bound.top, rect.left + bound.right,
                            rect.top + bound.bottom};
}

void MultipleDuplicationManager::BlackenWithoutRegion(BYTE* buffer) {
    if (m_uncoveredRects || !buffer) return;
    // Every pixel, as FillUncovered paints them; the rows' padding is not written.
    const std::size_t bytes = FrameGeometry::RunBytes(m_frame.Width());
    for (LONG y = 0; y < m_frame.Height(); ++y) std::memset(buffer + m_frame.Offset(0, y), 0, bytes);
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
    int resyncs = 0;
    // A lost access with several adapters: the outputs that changed are set up anew and every
    // part is written again; otherwise the failure ends the frame. So does a lost access after
    // which no output is duplicated (a secure desktop refusing them all), as with one device:
    // the owner rebuilds or gives way to GDI.
    auto recovered = [&](UINT i, HRESULT hr) {
        if (!m_devices || hr != DXGI_ERROR_ACCESS_LOST || resyncs == kResyncsPerFrame) return false;
        ++resyncs;
        bool lost[kSlotCount] = {};
        lost[i] = true;
        Resync(lost);
        for (bool& d : done) d = false;
        BlackenWithoutRegion(buffer);
        return HasOutput() || HasUnsupported();
    };
    BlackenWithoutRegion(buffer);
    if (timeGetTime() - start < limit) {
        for (;;) {
            bool allDone = true;
            for (UINT i = 0; i < kSlotCount; ++i) {
                if (!m_slots[i] || done[i]) continue;
                const HRESULT hr = m_slots[i]->GetFrame(buffer, false, done[i]);
                if (FAILED(hr)) {
                    if (!recovered(i, hr)) return NoteFailure(i, hr);
                    allDone = false;
                    break;
                }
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
    for (UINT i = 0; i < kSlotCount;) {
        if (!m_slots[i] || done[i]) {
            ++i;
            continue;
        }
        const HRESULT hr = m_slots[i]->GetFrame(buffer, true, done[i]);
        if (FAILED(hr)) {
            if (!recovered(i, hr)) return NoteFailure(i, hr);
            i = 0;
            continue;
        }
        ++i;
    }
    FillUncovered(buffer);
    return S_OK;
}
