// SPDX-License-Identifier: MIT
// IDXGICaptureEx on the capture object, and the status it publishes for it.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"
#include "frame/Rects.h"

namespace {

const UINT kSlots = MultipleDuplicationManager::kSlotCount;

UINT ReasonFor(HRESULT result) {
    if (SUCCEEDED(result)) return DXGICAPTURE_REASON_OK;
    if (result == DXGI_ERROR_UNSUPPORTED) return DXGICAPTURE_REASON_UNSUPPORTED;
    // A secure desktop refuses new duplications and ends the ones that exist.
    if (result == E_ACCESSDENIED || result == DXGI_ERROR_ACCESS_LOST) return DXGICAPTURE_REASON_ACCESS_LOST;
    return DXGICAPTURE_REASON_SETUP_REFUSED;
}

}  // namespace

HRESULT STDMETHODCALLTYPE DXGICapture::GetStatus(DXGICaptureStatus* status) { return m_status.Read(status); }

HRESULT STDMETHODCALLTYPE DXGICapture::SetOptions(UINT options) {
    if (options & ~DXGICAPTURE_OPTIONS_ALL) return E_INVALIDARG;
    m_options.store(options, std::memory_order_relaxed);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DXGICapture::GetOptions(UINT* options) {
    if (!options) return E_POINTER;
    *options = m_options.load(std::memory_order_relaxed);
    return S_OK;
}

void DXGICapture::PublishStatus(bool running) {
    static_assert(sizeof m_knownOutputs / sizeof m_knownOutputs[0] == kSlots, "one record per compositor slot");
    const MultipleDuplicationManager* dupl = m_dupl.get();
    if (dupl)
        for (UINT i = 0; i < kSlots; ++i)
            if (dupl->m_records[i].tried) m_knownOutputs[i] = dupl->m_records[i];

    CaptureStatus::Snapshot snapshot = CaptureStatus::Snapshot();
    snapshot.running = running ? 1u : 0u;
    const RECT area = m_frame.At(m_rect);
    const bool noDevice = !m_device.Device() || !m_device.Context();
    const bool storm = m_gdiMode && FAILED(m_storm);
    UINT firstReason = DXGICAPTURE_REASON_OK;
    HRESULT firstResult = S_OK;
    for (UINT i = 0; i < kSlots; ++i) {
        const OutputRecord& known = m_knownOutputs[i];
        if (!known.tried) continue;
        const DuplicationManager* slot = dupl ? dupl->m_slots[i].get() : nullptr;
        const bool missing = !m_gdiMode && dupl && dupl->Missing(i);
        const bool described = known.desc.DesktopCoordinates.right > known.desc.DesktopCoordinates.left;
        // An output that could not even be described still says why duplication failed; the end
        // of the adapter's list (DXGI_ERROR_NOT_FOUND) and an output the region misses do not.
        const bool met = described && Overlap(known.desc.DesktopCoordinates, area);
        UINT reason = DXGICAPTURE_REASON_OK;
        HRESULT result = S_OK;
        // Who captures the output's part: its duplication, GDI for its part alone (no image yet,
        // or no duplication of its own beside duplicated ones), or GDI for the whole frame.
        UINT backend = m_gdiMode ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_NONE;
        if (slot) {
            backend = slot->Imaged() ? DXGICAPTURE_BACKEND_DUPLICATION : DXGICAPTURE_BACKEND_GDI;
            reason = slot->Imaged() ? DXGICAPTURE_REASON_OK : DXGICAPTURE_REASON_NOT_YET_IMAGED;
        } else if (missing) {
            backend = DXGICAPTURE_BACKEND_GDI;
            reason = known.noDevice ? DXGICAPTURE_REASON_NO_DEVICE : DXGICAPTURE_REASON_SETUP_REFUSED;
            result = known.result;
        } else if (known.unsupported) {
            // Several adapters: this output alone through GDI, for good; also while the whole
            // frame is (its reason stays its own).
            backend = DXGICAPTURE_BACKEND_GDI;
            reason = DXGICAPTURE_REASON_UNSUPPORTED;
            result = DXGI_ERROR_UNSUPPORTED;
        } else if (m_dxgiUnsupported) {
            reason = DXGICAPTURE_REASON_UNSUPPORTED;
            result = DXGI_ERROR_UNSUPPORTED;
        } else if (storm) {
            reason = DXGICAPTURE_REASON_FAILURE_STORM;
            result = known.result;
        } else if (FAILED(known.result) && known.result != DXGI_ERROR_NOT_FOUND && (met || !described)) {
            reason = known.noDevice ? DXGICAPTURE_REASON_NO_DEVICE : ReasonFor(known.result);
            result = known.result;
        }
        if (reason != DXGICAPTURE_REASON_OK && reason != DXGICAPTURE_REASON_NOT_YET_IMAGED &&
            firstReason == DXGICAPTURE_REASON_OK) {
            firstReason = reason;
            firstResult = result;
        }
        if (!met || snapshot.outputCount == DXGICAPTURE_STATUS_MAX_OUTPUTS) continue;
        DXGICaptureOutputStatus& entry = snapshot.outputs[snapshot.outputCount++];
        entry.desktop = slot ? slot->m_outputDesc.DesktopCoordinates : known.desc.DesktopCoordinates;
        // The adapter's index in the factory's list (one device: 0, the default adapter) and the
        // output's on it.
        entry.adapter = known.adapter;
        entry.output = known.output;
        entry.rotation = static_cast<UINT>(slot ? slot->m_outputDesc.Rotation : known.desc.Rotation);
        // Stopped, nothing captures it.
        entry.backend = running ? backend : DXGICAPTURE_BACKEND_NONE;
        entry.reason = reason;
        entry.lastResult = result;
    }

    if (!running || !HasBuffers() || !m_callback) {
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
        if (!HasBuffers()) {
            // Init could not make a frame (OK before any Init, and after Uninit).
            snapshot.reason = m_noFrameReason;
            snapshot.lastResult = m_noFrameResult;
        }
    } else if (m_gdiMode && m_monitors.Known() && !m_monitors.Meets(area)) {
        // The region meets no monitor: its frames are black, with nothing to capture.
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
    } else if (m_gdiMode) {
        snapshot.backend = DXGICAPTURE_BACKEND_GDI;
        if (noDevice) {
            snapshot.reason = DXGICAPTURE_REASON_NO_DEVICE;
        } else if (m_dxgiUnsupported) {
            snapshot.reason = DXGICAPTURE_REASON_UNSUPPORTED;
            snapshot.lastResult = DXGI_ERROR_UNSUPPORTED;
        } else if (storm) {
            snapshot.reason = DXGICAPTURE_REASON_FAILURE_STORM;
            snapshot.lastResult = m_storm;
        } else {
            snapshot.reason = firstReason == DXGICAPTURE_REASON_OK ? DXGICAPTURE_REASON_SETUP_REFUSED : firstReason;
            snapshot.lastResult = firstResult;
        }
    } else {
        snapshot.backend = DXGICAPTURE_BACKEND_DUPLICATION;
        snapshot.reason = firstReason;
        snapshot.lastResult = firstResult;
        // Duplicating, but no output has had its first image yet.
        bool anyImaged = false, anyWaiting = false;
        for (UINT k = 0; k < snapshot.outputCount; ++k) {
            anyImaged |= snapshot.outputs[k].backend == DXGICAPTURE_BACKEND_DUPLICATION;
            anyWaiting |= snapshot.outputs[k].reason == DXGICAPTURE_REASON_NOT_YET_IMAGED;
        }
        if (firstReason == DXGICAPTURE_REASON_OK && anyWaiting && !anyImaged)
            snapshot.reason = DXGICAPTURE_REASON_NOT_YET_IMAGED;
    }
    m_status.Publish(snapshot);
}
