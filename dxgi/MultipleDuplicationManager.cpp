// SPDX-License-Identifier: MIT
#include "dxgi/MultipleDuplicationManager.h"

#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/DrivingAdapter.h"
#include "frame/Rects.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// ms between passes over the outputs, and the longest a pass waits in the acquisition of the one
// output still without a new image (a stop is seen between such waits). Longer waits there were
// measured (pacing_bench, a desktop presenting every 16 ms at 60 fps): 10 ms ones made more frames
// overrun their limit on the development machine than 2 ms ones.
const DWORD kPassInterval = 2;
// Lists of the adapters that one GetFrame may make after lost accesses before it answers one.
const int kResyncsPerFrame = 2;
// A damage that covers the whole frame (as every damage starts).
const FrameDamage kWholeFrame;

// Moves region data from desktop coordinates into those of frame (its top-left the origin), in 64
// bits: a region within frame moves into the range, and what would lie outside it is clamped.
void MoveIntoFrame(RGNDATA* data, const RECT& frame) {
    auto move = [](LONG value, LONG origin) {
        const long long moved = static_cast<long long>(value) - origin;
        return static_cast<LONG>(std::max<long long>(std::numeric_limits<LONG>::min(),
                                                     std::min<long long>(std::numeric_limits<LONG>::max(), moved)));
    };
    auto moveRect = [&](RECT& r) {
        r = RECT{move(r.left, frame.left), move(r.top, frame.top), move(r.right, frame.left), move(r.bottom, frame.top)};
    };
    BYTE* rects = reinterpret_cast<BYTE*>(data) + sizeof(RGNDATAHEADER);
    for (DWORD k = 0; k < data->rdh.nCount; ++k) {
        RECT r;
        std::memcpy(&r, rects + k * sizeof(RECT), sizeof r);
        moveRect(r);
        std::memcpy(rects + k * sizeof(RECT), &r, sizeof r);
    }
    moveRect(data->rdh.rcBound);
}

}  // namespace

MultipleDuplicationManager::MultipleDuplicationManager(const FrameGeometry& frame)
    : m_frame(frame),
      m_stopEvent(nullptr),
      m_holdMs(kHoldMs),
      m_rect(),
      m_uncoveredRects(nullptr),
      m_uncoveredBound(),
      m_device(nullptr),
      m_context(nullptr),
      m_devices(nullptr),
      m_factory(nullptr),
      m_hasList(false) {}

MultipleDuplicationManager::~MultipleDuplicationManager() {
    FreeRegionData();
    EmptyAll();
    if (m_factory) m_factory->Release();
}

void MultipleDuplicationManager::WatchAdapters(IDXGIFactory1* factory) {
    if (factory) factory->AddRef();
    if (m_factory) m_factory->Release();
    m_factory = factory;
}

bool MultipleDuplicationManager::DisplayChanged() {
    // Only after a set-up, which took the layout; before one, only the factory can tell.
    if (!m_device && !m_devices) return m_factory && !m_factory->IsCurrent();
    return m_layout.Changed(m_factory);
}

bool MultipleDuplicationManager::FollowDisplay() {
    if (m_adapters.ByIndex() || !m_devices) return false;
    // A display change is one of the notices after which DuplicateOutput's documentation advises
    // asking an unsupported output again.
    m_devices->ForgetUnsupported();
    Resync(kNoOutput, true);
    return true;
}

bool MultipleDuplicationManager::HasOutput() const {
    for (const CompositorOutput& output : m_outputs)
        if (output.Serves()) return true;
    return false;
}

bool MultipleDuplicationManager::HasUnsupported() const {
    for (const CompositorOutput& output : m_outputs)
        if (output.Unsupported()) return true;
    return false;
}

bool MultipleDuplicationManager::HasUndescribed() const {
    for (const CompositorOutput& output : m_outputs)
        if (output.Undescribed()) return true;
    return false;
}

bool MultipleDuplicationManager::HasMissing() const {
    for (const CompositorOutput& output : m_outputs)
        if (output.AskedAgain()) return true;
    return false;
}

void MultipleDuplicationManager::EmptyAll() {
    for (size_t i = m_outputs.size(); i-- > 0;) m_outputs[i].Empty();
}

std::vector<CompositorOutput> MultipleDuplicationManager::MapOutputs(const Adapters& list) {
    std::vector<CompositorOutput> outputs;
    const std::vector<DisplayAdapter>& adapters = list.List();
    for (UINT a = 0; a < adapters.size(); ++a)
        for (const AdapterOutput& output : adapters[a].outputs)
            outputs.emplace_back(a, adapters[a].luid, output, !list.ByIndex());
    return outputs;
}

HRESULT MultipleDuplicationManager::DeviceFor(const CompositorOutput& output, ID3D11Device** device,
                                              ID3D11DeviceContext** context) {
    if (m_adapters.ByIndex()) {
        *device = m_device;
        *context = m_context;
        return S_OK;
    }
    HRESULT hr = E_FAIL;
    D3DDevice* d3d = m_devices->For(m_adapters.List()[output.Adapter()], &hr);
    if (!d3d || !d3d->Device() || !d3d->Context()) return FAILED(hr) ? hr : E_FAIL;
    *device = d3d->Device();
    *context = d3d->Context();
    return S_OK;
}

void MultipleDuplicationManager::FreeRegionData() {
    if (m_uncoveredRects) HeapFree(GetProcessHeap(), 0, m_uncoveredRects);
    m_uncoveredRects = nullptr;
}

HRESULT MultipleDuplicationManager::NoteFailure(const LUID& adapter, UINT index, HRESULT hr) {
    // Where a Resync came before, the list is the adapters' as they are now: the output that
    // failed may be elsewhere in it, or gone with its adapter.
    for (CompositorOutput& output : m_outputs) {
        if (!SameLuid(output.Luid(), adapter) || output.Index() != index) continue;
        output.NoteFailure(hr);
        break;
    }
    m_result.outputFailed = true;
    m_result.failedOutput = index;
    return hr;
}

NewestPointer MultipleDuplicationManager::Pointer() const {
    NewestPointer pointer;
    for (const CompositorOutput& output : m_outputs)
        if (const PointerShape* report = output.Pointer()) pointer.Consider(*report);
    return pointer;
}

void MultipleDuplicationManager::DrawPointer(BYTE* buffer) const {
    // Every duplication writes the frame at m_rect's position.
    Pointer().Draw(buffer, m_frame, m_rect.left, m_rect.top);
}

void MultipleDuplicationManager::NotePointer() {
    const NewestPointer pointer = Pointer();
    m_result.pointerShown = pointer.Shown() != nullptr;
    m_result.pointerBounds = m_result.pointerShown ? pointer.Bounds(m_frame, m_rect.left, m_rect.top) : RECT();
}

void MultipleDuplicationManager::CopyNewestImages(BYTE* buffer) {
    for (CompositorOutput& output : m_outputs) output.CopyNewestImage(buffer);
}

HRESULT MultipleDuplicationManager::SetUpOutput(size_t i, RECT rect) {
    CompositorOutput& output = m_outputs[i];
    output.Empty();
    RECT part = RECT();
    if (output.Listed()) {
        if (m_devices->Unsupported(output.Luid(), output.Index())) output.MarkUnsupported();
        if (output.Unsupported()) return output.Refuse(DXGI_ERROR_UNSUPPORTED);
        // A device only for an adapter whose output the frame meets.
        if (!m_frame.HasFrame() || !output.ListedPart(rect, &part)) return output.Refuse(E_FAIL);
    }
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    const HRESULT made = DeviceFor(output, &device, &context);
    if (FAILED(made)) return output.NoDevice(part, made);
    // Where the outputs were listed, an unsupported one concerns that output alone: GDI for its
    // part from now on. By index (one device), it is the system's answer; InitDupl gives up.
    const bool unsupportedAlone = !m_adapters.ByIndex();
    const HRESULT hr = output.Duplicate(device, context, m_frame, rect, unsupportedAlone);
    if (hr != DXGI_ERROR_UNSUPPORTED || !unsupportedAlone) return hr;
    // Refused by the adapter that lists it: the one that drives it is asked before GDI.
    const HRESULT driven = DuplicateOnDriver(i, rect);
    if (driven == DXGI_ERROR_UNSUPPORTED) m_devices->MarkUnsupported(output.Luid(), output.Index());
    return driven;
}

HRESULT MultipleDuplicationManager::DuplicateOnDriver(size_t i, RECT rect) {
    CompositorOutput& output = m_outputs[i];
    LUID luid;
    if (!FindDrivingAdapter(output.Record().Desc().DeviceName, m_factory, &luid) || SameLuid(luid, output.Luid()))
        return DXGI_ERROR_UNSUPPORTED;
    const DisplayAdapter* driver = m_adapters.Find(luid);
    const DisplayAdapter& listing = m_adapters.List()[output.Adapter()];
    if (!driver || !listing.adapter) return DXGI_ERROR_UNSUPPORTED;
    D3DDevice* d3d = m_devices->For(*driver);
    if (!d3d || !d3d->Device() || !d3d->Context()) return DXGI_ERROR_UNSUPPORTED;
    // The output as the adapter that lists it gives it: the one that drives it may list it too,
    // or not at all (a hybrid laptop reports its outputs from the adapter the process runs on).
    ComPtr<IDXGIOutput> listed;
    if (FAILED(listing.adapter->EnumOutputs(output.Index(), listed.Put()))) return DXGI_ERROR_UNSUPPORTED;
    const UINT position = static_cast<UINT>(driver - m_adapters.List().data());
    return output.DuplicateOnDriver(d3d->Device(), d3d->Context(), listed.Get(), position, luid, m_frame, rect);
}

UINT MultipleDuplicationManager::AdapterPosition(const LUID* luid) const {
    if (!m_hasList || m_adapters.List().empty()) return kNoAdapter;
    // One device: its adapter is the list's one.
    if (m_adapters.ByIndex()) return 0;
    if (!luid) return kNoAdapter;
    const DisplayAdapter* adapter = m_adapters.Find(*luid);
    return adapter ? static_cast<UINT>(adapter - m_adapters.List().data()) : kNoAdapter;
}

void MultipleDuplicationManager::RetryMissing() {
    bool changed = false;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        if (!m_outputs[i].AskedAgain()) continue;
        SetUpOutput(i, m_rect);
        changed = true;
    }
    if (changed) {
        BuildUncoveredRegion(m_rect);
        m_lacks.AddWhole();
    }
}

void MultipleDuplicationManager::NoteGdiParts() {
    // Cleared, not let go of: after the first frames, no frame allocates.
    std::vector<RECT>& parts = m_result.gdiParts;
    bool undescribed = false;
    for (const CompositorOutput& output : m_outputs) {
        RECT part;
        if (output.GdiPart(m_rect, &part)) parts.push_back(part);
        undescribed = undescribed || output.Undescribed();
    }
    // An output that may meet the rectangle somewhere no other output covers: the uncovered
    // area comes through GDI, which shows black where no monitor is.
    m_result.gdiOffMonitor = undescribed && m_uncoveredBound.right > m_uncoveredBound.left;
    if (m_result.gdiOffMonitor) parts.push_back(m_uncoveredBound);
}

bool MultipleDuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!device || !context) return false;
    m_devices = nullptr;
    m_device = device;
    m_context = context;
    // Before the outputs are asked for: a monitor that comes while they are makes it differ.
    m_layout = DisplayLayout::Now();
    m_adapters.ByIndex(kOutputsByIndex);
    return SetUpList(S_OK, unsupported, rect);
}

bool MultipleDuplicationManager::InitDupl(AdapterDevices* devices, IDXGIFactory1* factory, bool& unsupported,
                                          RECT rect) {
    unsupported = false;
    if (!devices || !factory) return false;
    m_devices = devices;
    m_device = nullptr;
    m_context = nullptr;
    WatchAdapters(factory);
    m_layout = DisplayLayout::Now();
    return SetUpList(m_adapters.Enumerate(factory), unsupported, rect);
}

bool MultipleDuplicationManager::SetUpList(HRESULT listed, bool& unsupported, RECT rect) {
    rect = m_frame.At(rect);
    m_rect = rect;
    m_hasList = true;
    if (FAILED(listed)) {
        NoteUnlisted(listed);
        return false;
    }
    m_outputs = MapOutputs(m_adapters);

    int count = 0, met = 0, refused = 0;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        const HRESULT hr = SetUpOutput(i, rect);
        if (SUCCEEDED(hr)) {
            ++count;
        } else if (hr == DXGI_ERROR_UNSUPPORTED && m_adapters.ByIndex()) {
            // Duplication cannot work on this system: give up on every output.
            unsupported = true;
            count = 0;
            break;
        }
        const CompositorOutput& output = m_outputs[i];
        RECT part;
        const bool refusedHere = output.Unsupported() && output.ListedPart(rect, &part);
        if (refusedHere) ++refused;
        if (output.HasDuplication() || output.State() == OutputState::Missing || refusedHere) ++met;
    }
    if (count == 0) {
        // Where the outputs were listed, duplication cannot work for this rectangle on any
        // adapter only if every output it meets said so.
        if (!unsupported) unsupported = met > 0 && refused == met;
        EmptyAll();
        return false;
    }
    BuildUncoveredRegion(rect);
    return true;
}

void MultipleDuplicationManager::NoteUnlisted(HRESULT why) {
    // No output can be named: one stands for them all, as an output that could not be
    // described, and says why.
    m_hasList = true;
    m_outputs.clear();
    m_outputs.emplace_back(why);
}

void MultipleDuplicationManager::Resync(size_t lost, bool askUnsupported) {
    if (m_adapters.ByIndex() || !m_devices) return;
    m_lacks.AddWhole();
    // Before the listing, and kept only with it: a listing that fails leaves the display changed.
    const DisplayLayout layout = DisplayLayout::Now();
    ComPtr<IDXGIFactory1> factory;
    Adapters adapters;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put()))) || FAILED(adapters.Enumerate(factory.Get()))) {
        // The adapters as they were: only the lost output is set up again, in place.
        if (lost < m_outputs.size() && m_outputs[lost].HasDuplication()) SetUpOutput(lost, m_rect);
        BuildUncoveredRegion(m_rect);
        return;
    }
    m_adapters.Swap(adapters);
    m_layout = layout;
    std::vector<CompositorOutput> outputs = MapOutputs(m_adapters);

    // What stays: the same output of the same adapter, unchanged, on a device not removed.
    for (CompositorOutput& output : outputs) {
        for (size_t k = 0; k < m_outputs.size(); ++k) {
            CompositorOutput& before = m_outputs[k];
            if (!before.Listed() || !before.SameOutput(output)) continue;
            if (before.Unsupported()) {
                if (!askUnsupported) output.MarkUnsupported();
            } else if (k != lost && before.StillServes(output)) {
                output.TakeOver(before);
            }
            break;
        }
    }
    // A duplication made with another adapter's device: that adapter's place in the new list.
    for (CompositorOutput& output : outputs) {
        LUID driver;
        if (output.DrivenBy(&driver)) output.MoveDriver(AdapterPosition(&driver));
    }
    // The rest goes before any device it was made on.
    EmptyAll();
    m_devices->DropRemoved();
    m_outputs.swap(outputs);
    outputs.clear();
    WatchAdapters(factory.Get());
    for (size_t j = 0; j < m_outputs.size(); ++j)
        if (!m_outputs[j].HasDuplication()) SetUpOutput(j, m_rect);
    BuildUncoveredRegion(m_rect);
}

bool MultipleDuplicationManager::UpdateRect(RECT rect) {
    rect = m_frame.At(rect);
    // A move changes what every pixel of the frame shows.
    if (!SameRect(rect, m_rect)) m_lacks.AddWhole();
    m_rect = rect;
    const DWORD now = timeGetTime();
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        if (m_outputs[i].HasDuplication()) {
            m_outputs[i].Reaim(rect, now);
        } else if (!m_outputs[i].Absent()) {
            SetUpOutput(i, rect);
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
    // A rectangle that one output covers whole leaves nothing uncovered, as the region would say:
    // region data of no rectangles, without a region.
    for (const CompositorOutput& each : m_outputs) {
        RECT covered;
        if (!each.Covers(rect, &covered) || covered.left > rect.left || covered.top > rect.top ||
            covered.right < rect.right || covered.bottom < rect.bottom)
            continue;
        RGNDATA* none = static_cast<RGNDATA*>(HeapAlloc(GetProcessHeap(), 0, sizeof(RGNDATA)));
        if (!none) return;
        none->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 0, 0, RECT()};
        m_uncoveredRects = none;
        m_uncoveredBound = RECT();
        return;
    }
    HRGN region = CreateRectRgnIndirect(&rect);
    if (!region) return;
    // Every output's area taken out, or no region data: one left in would be painted black over
    // the output's image.
    bool exact = true;
    for (const CompositorOutput& each : m_outputs) {
        RECT covered;
        if (!each.Covers(rect, &covered)) continue;
        HRGN output = CreateRectRgnIndirect(&covered);
        exact = exact && output && CombineRgn(region, region, output, RGN_DIFF) != ERROR;
        if (output) DeleteObject(output);
    }
    // Into frame coordinates; a position whose negation does not fit leaves the region as it is,
    // and its data is moved into frame coordinates once it is read.
    const bool offset =
        rect.left != std::numeric_limits<LONG>::min() && rect.top != std::numeric_limits<LONG>::min();
    if (offset) exact = exact && OffsetRgn(region, -rect.left, -rect.top) != ERROR;
    const DWORD size = exact ? GetRegionData(region, 0, nullptr) : 0;
    if (size >= sizeof(RGNDATAHEADER)) {
        RGNDATA* data = static_cast<RGNDATA*>(HeapAlloc(GetProcessHeap(), 0, size));
        // Keep the block only if it was filled and its rectangles fit in it.
        if (data && GetRegionData(region, size, data) == size &&
            data->rdh.nCount <= (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
            if (!offset) MoveIntoFrame(data, rect);
            m_uncoveredRects = data;
            NoteUncoveredBound(rect);
        } else if (data) {
            HeapFree(GetProcessHeap(), 0, data);
        }
    }
    DeleteObject(region);
}

void MultipleDuplicationManager::NoteUncoveredBound(RECT rect) {
    m_uncoveredBound = RECT();
    if (m_uncoveredRects->rdh.nCount == 0) return;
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
    // Past the end of the coordinate range (outside the region, which ends there) no output is.
    RECT past[2];
    const UINT pastCount = m_frame.PastTheRange(m_rect, past);
    for (UINT k = 0; k < pastCount; ++k) {
        const std::size_t bytes = FrameGeometry::RunBytes(past[k].right - past[k].left);
        for (LONG y = past[k].top; y < past[k].bottom; ++y) std::memset(buffer + m_frame.Offset(past[k].left, y), 0, bytes);
    }
}

const CompositorFrame& MultipleDuplicationManager::GetFrame(BYTE* buffer, UINT limit) {
    return GetFrame(buffer, limit, nullptr);
}

const CompositorFrame& MultipleDuplicationManager::GetFrame(BYTE* buffer, UINT limit, BYTE* image,
                                                            const FrameDamage* bufferLacks) {
    m_result.outputFailed = false;
    m_result.failedOutput = 0;
    m_result.gdiParts.clear();
    m_result.gdiOffMonitor = false;
    m_result.pointerShown = false;
    m_result.pointerBounds = RECT();
    m_result.narrowed = 0;
    m_result.copied = false;
    m_result.relisted = false;
    m_result.held = false;
    m_result.lost = false;
    // What changed is followed with an image, and for a buffer that gets only what it lacks.
    const bool follows = image || bufferLacks;
    Composition c{buffer, image, follows ? &m_lacks : nullptr, bufferLacks, timeGetTime(), limit, 0};
    for (CompositorOutput& output : m_outputs) {
        output.LetGoIfLeftSince(c.start, kReprobeMs);
        output.BeginFrame();
    }
    m_result.hr = Compose(c);
    if (FAILED(m_result.hr)) return m_result;
    if (follows) {
        // Every part is in: the image lacks nothing now, and what it took is this frame's change.
        m_result.changed = m_lacks;
        m_lacks.Clear();
    }
    NoteGdiParts();
    NotePointer();
    for (const CompositorOutput& output : m_outputs) m_result.held = m_result.held || (output.Held() && output.Written());
    return m_result;
}

HRESULT MultipleDuplicationManager::Compose(Composition& c) {
    BlackenWithoutRegion(c.buffer);
    if (timeGetTime() - c.start < c.limit) {
        const HRESULT hr = Poll(c);
        if (hr == S_OK) FillUncovered(c.buffer);
        if (hr != S_FALSE) return hr;
    }
    const HRESULT hr = FinalPass(c);
    if (SUCCEEDED(hr)) FillUncovered(c.buffer);
    return hr;
}

HRESULT MultipleDuplicationManager::Poll(Composition& c) {
    // How long this pass may wait in the acquisition of the one output still without a new image
    // (0: every output is looked at once).
    UINT inOutput = 0;
    for (;;) {
        size_t pending = 0;
        const HRESULT hr = Pass(c, inOutput, pending);
        if (FAILED(hr)) return hr;
        if (hr == S_OK && pending == 0) return S_OK;
        // The wait ends with the limit at the latest, so a frame never takes longer than it was
        // given and the next one is not held up.
        const DWORD elapsed = timeGetTime() - c.start;
        if (elapsed >= c.limit) return S_FALSE;
        if (hr == S_OK && pending == 1) {
            // One output is left: the next pass waits in its acquisition, which ends as its image
            // comes, instead of on the stop event and then looking again.
            if (m_stopEvent && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0) return E_ABORT;
            inOutput = std::min<DWORD>(kPassInterval, c.limit - elapsed);
            continue;
        }
        inOutput = 0;
        const DWORD wait = std::min<DWORD>(kPassInterval, c.limit - elapsed);
        if (m_stopEvent) {
            if (WaitForSingleObject(m_stopEvent, wait) == WAIT_OBJECT_0) return E_ABORT;
        } else {
            Sleep(wait);
        }
        if (timeGetTime() - c.start >= c.limit) return S_FALSE;
    }
}

HRESULT MultipleDuplicationManager::Pass(Composition& c, UINT wait, size_t& pending) {
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        const CompositorOutput& output = m_outputs[i];
        if (!output.Serves() || output.Written()) continue;
        const HRESULT hr = WritePart(c, i, false, wait);
        if (FAILED(hr)) return Recover(c, i, hr);
        if (!output.Written()) ++pending;
    }
    return S_OK;
}

HRESULT MultipleDuplicationManager::FinalPass(Composition& c) {
    for (size_t i = 0; i < m_outputs.size();) {
        const CompositorOutput& output = m_outputs[i];
        if (!output.Serves() || output.Written()) {
            ++i;
            continue;
        }
        const HRESULT hr = WritePart(c, i, true, 0);
        if (FAILED(hr)) {
            const HRESULT recovered = Recover(c, i, hr);
            if (FAILED(recovered)) return recovered;
            i = 0;
            continue;
        }
        ++i;
    }
    return S_OK;
}

HRESULT MultipleDuplicationManager::WritePart(Composition& c, size_t i, bool finalPass, UINT wait) {
    CompositorOutput& output = m_outputs[i];
    // Held: its duplication is asked for again (once a frame while refused); past the bound, or
    // after a mode change found now, the loss goes to the fallbacks as if it came now.
    if (output.Held() && !output.KeepHolding(c.start, m_holdMs)) return DXGI_ERROR_ACCESS_LOST;
    HRESULT hr = WriteOutput(c, output, finalPass, wait);
    // A lost duplication is made anew at once, and meanwhile its kept image is the part; nothing
    // to hold (or the bound passed) leaves the loss to the fallbacks.
    if (hr == DXGI_ERROR_ACCESS_LOST && output.Hold(c.start, m_holdMs)) {
        m_result.lost = true;
        hr = WriteOutput(c, output, finalPass, 0);
    }
    return hr;
}

HRESULT MultipleDuplicationManager::WriteOutput(Composition& c, CompositorOutput& output, bool finalPass, UINT wait) {
    // Without region data the whole buffer is painted black first: a buffer written only where it
    // lacks something would be black elsewhere, so each part is written whole into it.
    const FrameDamage* bufferLacks = c.bufferLacks && !m_uncoveredRects ? &kWholeFrame : c.bufferLacks;
    const HRESULT hr = c.lacks ? output.GetFrame(c.buffer, finalPass, c.image, *c.lacks, bufferLacks, wait)
                               : output.GetFrame(c.buffer, finalPass, wait);
    m_result.copied = m_result.copied || output.Copied();
    if (output.Written()) m_result.narrowed += output.Narrowed();
    return hr;
}

HRESULT MultipleDuplicationManager::Recover(Composition& c, size_t i, HRESULT hr) {
    // Which output failed, as its place in the list may not outlast a Resync.
    const LUID adapter = m_outputs[i].Luid();
    const UINT index = m_outputs[i].Index();
    // A lost access with several adapters: the outputs that changed are set up anew and every
    // part is written again; otherwise the failure ends the frame. So does a lost access after
    // which no output is duplicated (a secure desktop refusing them all, or the adapter of the
    // only output met gone), as with one device: the owner rebuilds or gives way to GDI.
    if (m_adapters.ByIndex() || !m_devices || hr != DXGI_ERROR_ACCESS_LOST || c.resyncs == kResyncsPerFrame)
        return NoteFailure(adapter, index, hr);
    ++c.resyncs;
    // A lost access is what a desktop switch or a mode change does to a duplication
    // (AcquireNextFrame's documentation): the notices after which DuplicateOutput's documentation
    // advises asking an unsupported output again.
    m_devices->ForgetUnsupported();
    Resync(i, true);
    m_result.relisted = true;
    m_lacks.AddWhole();
    for (CompositorOutput& output : m_outputs) output.BeginFrame();
    BlackenWithoutRegion(c.buffer);
    return HasOutput() || HasUnsupported() ? S_FALSE : NoteFailure(adapter, index, hr);
}
