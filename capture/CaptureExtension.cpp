// SPDX-License-Identifier: MIT
// IDXGICaptureEx on the capture object, and the status it publishes for it.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"
#include "frame/Rects.h"

namespace {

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

bool DXGICapture::CountProtectedContent() {
    if (m_gdiMode || !m_dupl) return false;
    bool any = false;
    for (size_t i = 0; i < m_dupl->OutputCount(); ++i) {
        if (!m_dupl->Output(i).ProtectedMaskedOut()) continue;
        if (m_protectedFrames.size() <= i) m_protectedFrames.resize(i + 1, 0);
        ++m_protectedFrames[i];
        any = true;
    }
    if (any) m_status.NoteProtected();
    return any;
}

void DXGICapture::PublishStatus(bool running) {
    // The outputs of the compositor's list, as it last learnt them: records it has not tried
    // keep what an earlier compositor learnt, and those past its list's end are gone.
    const MultipleDuplicationManager* dupl = m_dupl.get();
    if (dupl && dupl->HasList()) {
        m_knownOutputs.resize(dupl->OutputCount());
        for (size_t i = 0; i < dupl->OutputCount(); ++i)
            if (dupl->Output(i).Record().Tried()) m_knownOutputs[i] = dupl->Output(i).Record();
    }

    CaptureStatus::Snapshot snapshot = CaptureStatus::Snapshot();
    snapshot.running = running ? 1u : 0u;
    snapshot.dpiAwareness = m_dpiAwareness.load(std::memory_order_relaxed);
    const RECT area = m_frame.At(m_rect);
    const bool noDevice = !m_device.Device() || !m_device.Context();
    const bool storm = m_gdiMode && FAILED(m_storm);
    UINT firstReason = DXGICAPTURE_REASON_OK;
    HRESULT firstResult = S_OK;
    for (size_t i = 0; i < m_knownOutputs.size(); ++i) {
        const OutputRecord& known = m_knownOutputs[i];
        if (!known.Tried()) continue;
        const CompositorOutput* output = dupl && i < dupl->OutputCount() ? &dupl->Output(i) : nullptr;
        const OutputState state = output ? output->State() : OutputState::Unmet;
        const bool duplicated = state == OutputState::Duplicated || state == OutputState::NotYetImaged;
        const bool missing = !m_gdiMode && state == OutputState::Missing;
        const bool described = known.Described();
        // An output that could not even be described still says why duplication failed; the end
        // of the adapter's list (DXGI_ERROR_NOT_FOUND) and an output the region misses do not.
        const bool met = described && Overlap(known.Desc().DesktopCoordinates, area);
        UINT reason = DXGICAPTURE_REASON_OK;
        HRESULT result = S_OK;
        // Who captures the output's part: its duplication, GDI for its part alone (no image yet,
        // or no duplication of its own beside duplicated ones), or GDI for the whole frame.
        UINT backend = m_gdiMode ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_NONE;
        if (duplicated) {
            const bool imaged = state == OutputState::Duplicated;
            backend = imaged ? DXGICAPTURE_BACKEND_DUPLICATION : DXGICAPTURE_BACKEND_GDI;
            reason = imaged ? DXGICAPTURE_REASON_OK : DXGICAPTURE_REASON_NOT_YET_IMAGED;
        } else if (missing) {
            backend = DXGICAPTURE_BACKEND_GDI;
            reason = known.NoDevice() ? DXGICAPTURE_REASON_NO_DEVICE : DXGICAPTURE_REASON_SETUP_REFUSED;
            result = known.Result();
        } else if (known.Unsupported()) {
            // Several adapters: this output alone through GDI, for good; also while the whole
            // frame is (its reason stays its own).
            backend = DXGICAPTURE_BACKEND_GDI;
            reason = DXGICAPTURE_REASON_UNSUPPORTED;
            result = DXGI_ERROR_UNSUPPORTED;
        } else if (m_dxgiUnsupported) {
            reason = m_remoteSession ? DXGICAPTURE_REASON_REMOTE_SESSION : DXGICAPTURE_REASON_UNSUPPORTED;
            result = DXGI_ERROR_UNSUPPORTED;
        } else if (storm) {
            reason = DXGICAPTURE_REASON_FAILURE_STORM;
            result = known.Result();
        } else if (FAILED(known.Result()) && known.Result() != DXGI_ERROR_NOT_FOUND && (met || !described)) {
            reason = known.NoDevice() ? DXGICAPTURE_REASON_NO_DEVICE : ReasonFor(known.Result());
            result = known.Result();
        }
        if (reason != DXGICAPTURE_REASON_OK && reason != DXGICAPTURE_REASON_NOT_YET_IMAGED &&
            firstReason == DXGICAPTURE_REASON_OK) {
            firstReason = reason;
            firstResult = result;
        }
        // Past the status structure's room, outputs are left out (their reasons still count).
        if (!met || snapshot.outputCount == DXGICAPTURE_STATUS_MAX_OUTPUTS) continue;
        DXGICaptureOutputStatus& entry = snapshot.outputs[snapshot.outputCount++];
        entry.desktop = duplicated ? output->Desktop() : known.Desc().DesktopCoordinates;
        // The adapter's index in the factory's list (one device: 0, the default adapter) and the
        // output's on it.
        entry.adapter = known.Adapter();
        entry.output = known.Output();
        entry.rotation = static_cast<UINT>(duplicated ? output->Rotation() : known.Desc().Rotation);
        // Stopped, nothing captures it.
        entry.backend = running ? backend : DXGICAPTURE_BACKEND_NONE;
        entry.reason = reason;
        entry.lastResult = result;
        snapshot.outputProtectedFrames[snapshot.outputCount - 1] = i < m_protectedFrames.size() ? m_protectedFrames[i] : 0;
        snapshot.outputDpi[snapshot.outputCount - 1] = known.Dpi();
        // The colour of the output's own image while its duplication serves it.
        const DXGI_FORMAT format = running && output ? output->Format() : DXGI_FORMAT_UNKNOWN;
        snapshot.outputFormat[snapshot.outputCount - 1] = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? DXGICAPTURE_FORMAT_RGBA16F
                                                          : format == DXGI_FORMAT_B8G8R8A8_UNORM  ? DXGICAPTURE_FORMAT_BGRA8
                                                                                                  : DXGICAPTURE_FORMAT_NONE;
        snapshot.outputSdrWhiteLevel[snapshot.outputCount - 1] = running && output ? output->SdrWhiteLevel() : 0;
    }

    if (!running || !HasBuffers() || !m_callback) {
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
        if (!HasBuffers()) {
            // Init could not make a frame (OK before any Init, and after Uninit).
            snapshot.reason = m_noFrameReason;
            snapshot.lastResult = m_noFrameResult;
        }
    } else if (m_gdiMode && m_display.Monitors().Known() && !m_display.Monitors().Meets(area)) {
        // The region meets no monitor: its frames are black, with nothing to capture.
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
    } else if (m_gdiMode) {
        snapshot.backend = DXGICAPTURE_BACKEND_GDI;
        if (noDevice) {
            snapshot.reason = DXGICAPTURE_REASON_NO_DEVICE;
        } else if (m_dxgiUnsupported) {
            snapshot.reason = m_remoteSession ? DXGICAPTURE_REASON_REMOTE_SESSION : DXGICAPTURE_REASON_UNSUPPORTED;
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
    // Nothing is captured while the desktop or the session is away: every frame fails.
    const bool capturing = running && HasBuffers() && m_callback;
    if (capturing && m_away != Away::None) {
        const UINT reason =
            m_away == Away::Desktop ? DXGICAPTURE_REASON_SECURE_DESKTOP : DXGICAPTURE_REASON_SESSION_DISCONNECTED;
        const HRESULT result = m_away == Away::Desktop ? E_ACCESSDENIED : DXGI_ERROR_SESSION_DISCONNECTED;
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
        snapshot.reason = reason;
        snapshot.lastResult = result;
        for (UINT k = 0; k < snapshot.outputCount; ++k) {
            snapshot.outputs[k].backend = DXGICAPTURE_BACKEND_NONE;
            snapshot.outputs[k].reason = reason;
            snapshot.outputs[k].lastResult = result;
        }
    }
    snapshot.desktop = capturing && m_away == Away::Desktop ? DXGICAPTURE_DESKTOP_UNREADABLE
                       : m_inputDesktop.Followed()          ? DXGICAPTURE_DESKTOP_FOLLOWED
                                                            : DXGICAPTURE_DESKTOP_OWN;
    m_status.Publish(snapshot);
}
