// SPDX-License-Identifier: MIT
// The capture thread: paces capture by the host's clock, captures every due frame into the next
// frame buffer through the current back end, and posts it for delivery.
#include "capture/DXGICapture.h"

#include "capture/ThreadDpi.h"

#include "capture/Pacing.h"
#include "capture/SessionState.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "frame/Check.h"
#include "frame/EngineConstants.h"
#include "frame/Rects.h"
#include "gdi/GDICapture.h"

#include <boost/bind/bind.hpp>

#include <cstdint>
#include <new>
#include <vector>

namespace {

// A frame is captured only into a buffer that no delivery holds.
const LONG kInFlightLimit = kFrameBuffers;

bool DeviceGone(HRESULT hr) { return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET; }

}  // namespace

bool DXGICapture::StopRequestedBeforeDue(float position, float duration) {
    const DWORD ms = NotDueSleep(m_currentFrame, m_lastFrame, position, duration);
    if (m_pacingTimer.IsOpen()) {
        // The limit lies past the due moment: the timer ends the wait, unless it never comes.
        const DWORD limit = ms < INFINITE - 1 ? ms + 1 : ms;
        switch (m_pacingTimer.Wait(m_captureThread.StopEvent(), NotDueTimerDue(m_currentFrame, m_lastFrame, position, duration), limit)) {
            case PacingTimer::Outcome::Stop: return true;
            case PacingTimer::Outcome::Elapsed: return false;
            case PacingTimer::Outcome::Failed: break;  // whole milliseconds from now on
        }
    }
    return StopRequested(ms);
}

void DXGICapture::CaptureLoop() {
    float duration = 0.0f;
    int bufferIndex = 0;  // 0, 1, 2, 0, ... from every Start
    int tag = 0;
    RECT region = m_rect;
    // However the thread ends, it leaves the desktop it followed.
    struct LeaveDesktop {
        InputDesktop& desktop;
        ~LeaveDesktop() { desktop.Leave(); }
    } leave{m_inputDesktop};
    const bool canCapture = BeginCapture();

    for (;;) {
        // Between the host's GetFrameRect and the frame's posting or failure notice.
        bool frameInHand = false;
        HRESULT thrown = S_OK;
        try {
            if (StopRequested(0)) return;
            if (!canCapture || InterlockedCompareExchange(&pending_count, 0, 0) >= kInFlightLimit) {
                if (StopRequested(1)) return;
                continue;
            }
            // The back ends went with an exception: set up afresh before capture.
            if (!m_gdi && !m_dupl) SelectBackend(nullptr);

            const float position = SaneTime(m_callback->GetFramePosition(&duration));
            const float frameDuration = SaneTime(duration);
            m_currentFrame = FrameIndexAt(position);
            float base = position;
            const bool first = m_lastFrame == kNoFrameIndex;
            if (first) {
                m_currentFrame = 0;
                base = 0.0f;
            }
            if (!first && m_currentFrame <= m_lastFrame) {
                if (StopRequestedBeforeDue(position, frameDuration)) return;
                continue;
            }
            const DWORD limit = DuplicationLimit(m_currentFrame, base, frameDuration);

            DXGICAPTURE_DCHECK(bufferIndex >= 0 && bufferIndex < kFrameBuffers);
            BYTE* buffer = m_buffers.Buffer(bufferIndex);
            m_callback->GetFrameRect(bufferIndex, &tag, &region);
            frameInHand = true;
            // The host's region keeps only its position: the frame's size is fixed at Init.
            region = m_frame.Resized(region);

            const std::int64_t began = CaptureStatus::NowMicroseconds();
            const bool captured = CaptureFrame(region, buffer, limit, frameDuration, bufferIndex, tag);
            if (captured) {
                m_status.NotePosted(first ? 0 : m_currentFrame - m_lastFrame - 1,
                                    static_cast<UINT>(CaptureStatus::NowMicroseconds() - began));
                m_changeLog.NoteProtectedContent(bufferIndex, CountProtectedContent());
                post(boost::bind(&DXGICapture::DeliverFrame, this, buffer, tag, m_currentFrame));
                DXGICAPTURE_DCHECK(InterlockedCompareExchange(&pending_count, 0, 0) <= kInFlightLimit);
                frameInHand = false;
                bufferIndex = (bufferIndex + 1) % kFrameBuffers;
                m_lastFrame = m_currentFrame;
                m_schedule.NoteCaptured();
            } else {
                frameInHand = false;
                if (StopRequested(0)) return;
            }
            FollowSchedule(captured);
            // Whatever this pass changed (back end, outputs, first images) is seen from here on.
            PublishStatus(true);
            continue;
        } catch (const std::bad_alloc&) {
            thrown = E_OUTOFMEMORY;
        } catch (...) {
            thrown = E_UNEXPECTED;
        }
        // Out of memory inside a back end, or a host's exception: the pass ends here. Capture
        // goes on: after a re-probe's wait the back ends are set up afresh.
        if (!RecoverFromException(thrown, frameInHand, bufferIndex, tag)) return;
    }
}

bool DXGICapture::BeginCapture() {
    m_schedule.NoteCaptureStart();
    m_away = Away::None;
    // Nothing delivered yet: the first frame is all new.
    m_changeLog.ChangeWholeFrame();
    // Every coordinate the thread meets in physical pixels, whatever the host's awareness.
    m_dpiAwareness.store(MakeThreadPerMonitorAware(), std::memory_order_relaxed);
    // Without frame buffers or a host there is nothing to capture into or deliver to.
    const bool canCapture = m_buffers.Held() && m_callback != nullptr;
    // A desktop or a session already away when capture starts is in the status Start leaves.
    try {
        if (canCapture) NoteWhetherAway();
    } catch (...) {
        // Out of memory while following the input desktop: the first pass sets the back ends up.
        m_dupl.reset();
        m_gdi.reset();
        m_gdiMode = false;
    }
    m_captureThread.SignalStarted();
    return canCapture;
}

void DXGICapture::FollowSchedule(bool captured) {
    // After a frame, and after a GDI frame that failed too (else a GDI back end that can
    // grab nothing would never give duplication another chance).
    // Not while the desktop or the session is away: each attempt looks for its return.
    if ((captured || m_gdiMode) && m_away == Away::None && m_schedule.ReprobeDue(GetTickCount())) {
        if (m_gdiMode) {
            SelectBackend(nullptr);
            m_status.NoteReprobe();
        } else if (m_dupl->HasMissing()) {
            // Outputs that meet the region without a duplication of their own (refused,
            // or lost on a re-aim) are asked again on the same schedule.
            m_dupl->RetryMissing();
            m_schedule.NoteProbe(GetTickCount());
        }
    }
    // In GDI mode too: its device contexts and monitors follow the display.
    if ((captured || m_gdiMode) && m_schedule.DisplayCheckDue(GetTickCount())) FollowDisplay();
}

bool DXGICapture::RecoverFromException(HRESULT hr, bool frameInHand, int bufferIndex, int tag) {
    bool waited = false;
    try {
        // A back end an exception left half done is not used again.
        m_dupl.reset();
        m_gdi.reset();
        m_gdiMode = false;
        m_changeLog.ChangeWholeFrame();
        PublishStatus(true);
        if (frameInHand) {
            // The frame in hand failed, and stays due; the re-probe's wait is its retry wait.
            waited = true;
            FailFrame(hr, kNoOutput, kReprobeMs, bufferIndex, tag);
        }
    } catch (...) {
        // The host's notice threw in turn: it has been given.
    }
    return !StopRequested(waited ? 0 : kReprobeMs);
}

bool DXGICapture::FailFrame(HRESULT hr, UINT output, DWORD waitMs, int bufferIndex, int tag) {
    m_changeLog.ChangeWholeFrame();
    m_status.NoteFailed(hr, output);
    // What the failure changed (the back ends, the desktop or the session away) is in the status
    // before the wait, and so before the host hears of the frame.
    PublishStatus(true);
    StopRequested(waitMs);
    m_callback->OnFrameFailed(bufferIndex, tag);
    return false;
}

DWORD DXGICapture::RetryWait(float duration) { return m_schedule.RetryWait(duration); }

HRESULT DXGICapture::AwayResult() const {
    return m_away == Away::Desktop ? E_ACCESSDENIED : DXGI_ERROR_SESSION_DISCONNECTED;
}

bool DXGICapture::CaptureFrame(const RECT& region, BYTE* buffer, DWORD limit, float duration, int bufferIndex,
                               int tag) {
    if (AwayNow()) return FailFrame(AwayResult(), kNoOutput, RetryWait(duration), bufferIndex, tag);
    return m_gdiMode ? CaptureGdi(region, buffer, duration, bufferIndex, tag)
                     : CaptureDuplicated(region, buffer, limit, duration, bufferIndex, tag);
}

bool DXGICapture::AwayNow() {
    // Nothing can be captured while the desktop or the session is away: not even GDI's black.
    if (m_away != Away::None && StillAway()) return true;
    // A GDI read of a desktop that is not shown, or of a disconnected session, gives black (or
    // fails): look where the input desktop is first (and follow it where this process may, which
    // may give duplication back), and whether the session is connected.
    if (m_gdiMode) NoteWhetherAway();
    return m_away != Away::None;
}

bool DXGICapture::DrawsPointer() const {
    return (m_options.load(std::memory_order_relaxed) & DXGICAPTURE_OPTION_DRAW_POINTER) != 0;
}

bool DXGICapture::CaptureGdi(const RECT& region, BYTE* buffer, float duration, int bufferIndex, int tag) {
    m_rect = region;
    // Without the monitors' list the grab cannot tell a monitor's picture from what the screen
    // shows where none is: it is listed now, or the grab fails.
    if (!m_display.Monitors().Known()) ListMonitors();
    // A grab that fails across a change of the display is tried once more after the change is
    // followed (new device contexts, the monitors as they are now). Nothing the bitmap held can
    // stand in for a frame whose grab failed: it fails and stays due.
    bool grabbed = GdiBackEnd().Grab(m_rect, buffer, DrawsPointer());
    if (!grabbed && FollowDisplay() && m_gdiMode) grabbed = GdiBackEnd().Grab(m_rect, buffer, DrawsPointer());
    if (!grabbed) return FailFrame(E_FAIL, kNoOutput, RetryWait(duration), bufferIndex, tag);
    m_status.NoteCopies(0, true);
    // A whole grab: this frame and the next are all new.
    m_changeLog.RecordWholeFrame(bufferIndex);
    return true;
}

bool DXGICapture::CaptureDuplicated(const RECT& region, BYTE* buffer, DWORD limit, float duration, int bufferIndex,
                                    int tag) {
    HRESULT hr = AimDuplication(region);
    UINT failedOutput = kNoOutput;
    if (SUCCEEDED(hr)) {
        const CompositorFrame& frame = ComposeDuplicated(buffer, limit, bufferIndex);
        if (frame.hr == E_ABORT) return false;  // Stop came while the outputs were polled
        // The compositor listed the adapters again for a lost access: a change of the display
        // it followed (a mode change, say), which GDI's monitors and the count follow too.
        if (frame.relisted) {
            m_display.Follow();
            ListMonitors();
        }
        // The output's index on its adapter.
        if (frame.outputFailed) failedOutput = frame.failedOutput;
        hr = frame.hr;
        if (SUCCEEDED(hr)) {
            // The area an undescribed output may cover is a monitor's picture only where the
            // monitors' list says so: without one (listed now if it can be), the frame fails.
            if (frame.gdiOffMonitor && !m_display.Monitors().Known()) ListMonitors();
            // GDI's parts, like its whole frames, read nothing of a desktop that is not shown or
            // of a disconnected session: look first. A desktop followed now has new back ends
            // (frame is gone with the old), which gave nothing for this frame: it fails as a
            // desktop switch fails duplication.
            // So does a lost access that was held: a desktop switch loses access too, and a held
            // image stands for an output whose duplication is made anew, not for a desktop that is
            // not shown (nor for one the thread should follow back).
            if ((!frame.gdiParts.empty() || frame.held || frame.lost) && (NoteWhetherAway() || m_away != Away::None))
                return FailFrame(m_away != Away::None ? AwayResult() : DXGI_ERROR_ACCESS_LOST, kNoOutput,
                                 RetryWait(duration), bufferIndex, tag);
            if (CompleteDuplicated(frame, buffer, bufferIndex)) return true;
            hr = E_FAIL;
        }
    }
    m_changeLog.ChangeWholeFrame();
    RecoverFromFailedFrame(buffer, hr);
    NoteWhetherAway();
    return FailFrame(hr, failedOutput, RetryWait(duration), bufferIndex, tag);
}

HRESULT DXGICapture::AimDuplication(const RECT& region) {
    if (SameRect(region, m_rect)) return S_OK;
    // A move that leaves no output duplicated (every re-aim refused, or the region off every
    // output) fails the frame, so duplication is rebuilt or given up for GDI as at Start, instead
    // of black frames being delivered as captured.
    // Unsupported outputs alone still give frames: their parts come through GDI.
    const bool aimed = m_dupl->UpdateRect(region) && (m_dupl->HasOutput() || m_dupl->HasUnsupported());
    m_rect = region;
    return aimed ? S_OK : E_FAIL;
}

const CompositorFrame& DXGICapture::ComposeDuplicated(BYTE* buffer, DWORD limit, int bufferIndex) {
    // Only what changed since the last frame is copied from the desktop, by way of the engine's
    // image; a host that never writes into its frames has each buffer get only what it lacks,
    // straight from the desktop.
    // The engine's image is made at its first use, and only for writable frames.
    const bool readOnly = (m_options.load(std::memory_order_relaxed) & DXGICAPTURE_OPTION_FRAMES_READ_ONLY) != 0;
    BYTE* image = nullptr;
    if (!readOnly) {
        image = m_buffers.Image();
        // No room for it: the pass is out of memory, as when any other of its allocations fails.
        if (!image) throw std::bad_alloc();
    }
    return m_dupl->GetFrame(buffer, limit, image, m_changeLog.BufferLacks(bufferIndex, readOnly));
}

bool DXGICapture::CompleteDuplicated(const CompositorFrame& frame, BYTE* buffer, int bufferIndex) {
    if (frame.gdiOffMonitor && !m_display.Monitors().Known()) return false;
    // Outputs without an image of their own for this frame: their parts through GDI. The pointer
    // comes from one source and is drawn once over the whole frame, after the GDI parts are in:
    // the duplications' newest report, or, when no duplication shows it (it is over an output
    // without a duplication), GDI's cursor.
    // GDI's cursor also when no part comes through GDI: the pointer may be over an output the
    // region does not meet, with its shape reaching into the frame (DXGI reports it only on the
    // output that holds its hot spot).
    const bool drawPointer = DrawsPointer();
    const bool duplicatedPointer = drawPointer && frame.pointerShown;
    const bool gdiPointer = drawPointer && !duplicatedPointer;
    const std::vector<RECT>& parts = frame.gdiParts;
    if ((!parts.empty() || gdiPointer) &&
        !GdiBackEnd().GrabParts(m_rect, parts.data(), static_cast<UINT>(parts.size()), buffer, gdiPointer))
        return false;
    if (duplicatedPointer) m_dupl->DrawPointer(buffer);
    // Where GDI drew the cursor is not known here: over the whole frame, as far as the frame's
    // changes go.
    const RECT pointer = duplicatedPointer ? frame.pointerBounds
                         : gdiPointer      ? RECT{0, 0, m_frame.Width(), m_frame.Height()}
                                           : RECT();
    // A held part is no change: it is the image the frames before showed.
    m_changeLog.RecordDuplicatedFrame(bufferIndex, frame.changed, m_frame.At(m_rect), parts, pointer);
    if (frame.held) m_status.NoteHeld();
    // A frame copied something when an output made a texture copy or a Map (also of a change
    // beside the region), or GDI grabbed a part or the pointer.
    m_status.NoteCopies(frame.narrowed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT>(frame.narrowed),
                        frame.copied || !parts.empty() || gdiPointer);
    return true;
}

bool DXGICapture::StillAway() {
    if (m_away == Away::Desktop) {
        switch (m_inputDesktop.Look()) {
            case InputDesktop::Seen::Unreadable: return true;
            case InputDesktop::Seen::Other:
                if (!FollowInputDesktop()) return true;
                break;
            case InputDesktop::Seen::Own:
                // Back on its own desktop: a desktop switch.
                AskUnsupportedAgain();
                SelectBackend(nullptr);
                break;
        }
    } else {
        // Disconnected: Remote Desktop Services says when the session is back, or where it cannot
        // say, the duplication's set-up.
        const SessionConnection connection = QuerySessionConnection();
        if (connection == SessionConnection::Disconnected) return true;
        SelectBackend(nullptr);
        if (connection == SessionConnection::Unknown && SelectionFoundDisconnected()) {
            m_status.NoteReprobe();
            return true;
        }
    }
    m_status.NoteReprobe();
    m_away = Away::None;
    PublishStatus(true);
    return false;
}

bool DXGICapture::LookAtInputDesktop() {
    switch (m_inputDesktop.Look()) {
        case InputDesktop::Seen::Own: return false;
        case InputDesktop::Seen::Other: FollowInputDesktop(); return true;
        case InputDesktop::Seen::Unreadable:
            m_away = Away::Desktop;
            PublishStatus(true);
            return false;
    }
    return false;
}

bool DXGICapture::FollowInputDesktop() {
    // The device contexts and duplications of the desktop the thread leaves go first.
    m_dupl.reset();
    m_gdi.reset();
    const bool followed = m_inputDesktop.Follow();
    if (!followed) m_away = Away::Desktop;  // before the selection publishes
    AskUnsupportedAgain();
    SelectBackend(nullptr);
    return followed;
}

void DXGICapture::AskUnsupportedAgain() {
    // DuplicateOutput's documentation: after DXGI_ERROR_UNSUPPORTED, call it again after a desktop
    // switch (EVENT_SYSTEM_DESKTOPSWITCH) or a mode change (WM_DISPLAYCHANGE). The engine has no
    // window for either: the input desktop it follows is its notice of the first, the display
    // check (FollowDisplay) and the configuration compared at each re-probe its notice of the
    // second.
    m_dxgiUnsupported = false;
    m_adapterDevices.ForgetUnsupported();
}

bool DXGICapture::NoteWhetherAway() {
    if (m_away != Away::None) return false;
    const bool followed = LookAtInputDesktop();
    if (m_away == Away::None && SessionDisconnected()) {
        m_away = Away::Session;
        PublishStatus(true);
    }
    return followed;
}

bool DXGICapture::SessionDisconnected() const {
    switch (QuerySessionConnection()) {
        case SessionConnection::Disconnected: return true;
        case SessionConnection::Connected: return false;
        case SessionConnection::Unknown: break;
    }
    return SelectionFoundDisconnected();
}

bool DXGICapture::SelectionFoundDisconnected() const {
    // An output duplicated now says the session is there.
    if (!m_dupl || (!m_gdiMode && m_dupl->HasOutput())) return false;
    for (size_t i = 0; i < m_dupl->OutputCount(); ++i)
        if (m_dupl->Output(i).Record().Result() == DXGI_ERROR_SESSION_DISCONNECTED) return true;
    return false;
}

void DXGICapture::RecoverFromFailedFrame(BYTE* buffer, HRESULT hr) {
    if (DeviceGone(hr)) m_device.NoteRemoved();
    // Each output rewrites its newest image; the GDI bitmap is seeded with the result and
    // duplication is rebuilt or given up for GDI. The frame stays due.
    m_dupl->CopyNewestImages(buffer);
    // A lost access may be a change of the display (a mode change, a monitor that came or went):
    // GDI's monitors and the count follow it before the selection seeds the GDI bitmap.
    m_display.Follow();
    ListMonitors();
    SelectBackend(buffer);
    m_status.NoteRebuild();
    if (!m_gdiMode && m_schedule.NoteDuplicatedFailure(hr)) {
        // Duplication sets up but gives no frames: GDI until the next re-probe, its bitmap seeded
        // with this frame as the selection's would be.
        m_dupl.reset();
        m_gdiMode = true;
        const bool made = !m_gdi;
        GDICapture& gdi = GdiBackEnd();
        if (made) gdi.WriteFrame(buffer);
        FollowMonitors();
        PublishStatus(true);
    }
}

bool DXGICapture::RenewRemovedDevice() {
    // Every duplication holds its device: they go first.
    m_dupl.reset();
    m_adapterDevices.DropRemoved();
    ID3D11Device* device = m_device.Device();
    // No device: asked for again only while it is missing after a removal (one missing from Init
    // on is not asked for before the next Init).
    if (device ? !m_device.Removed() && SUCCEEDED(device->GetDeviceRemovedReason()) : !m_device.Removed()) return false;
    // Not made: asked for again at the next selection (the re-probe's, every 500 ms in GDI).
    m_device.NoteRemoved();
    CreateDevice();
    PublishStatus(true);
    return !m_device.Removed();
}

bool DXGICapture::FollowDisplay() {
    m_schedule.NoteDisplayCheck(GetTickCount());
    const bool duplicationChanged = !m_gdiMode && m_dupl && m_dupl->DisplayChanged();
    if (!duplicationChanged && !m_display.ChangedSinceListed()) return false;
    // Adapters or monitors came or went. Several adapters: the compositor maps its outputs again.
    // One: a new one is set up, which finds out how many adapters there are now and asks every
    // output index again.
    if (duplicationChanged && !m_dupl->FollowDisplay()) SelectBackend(nullptr);
    // GDI's monitors and device contexts, and the layout change counted, through a factory that
    // lists the adapters present now.
    m_display.Follow();
    ListMonitors();
    PublishStatus(true);
    return true;
}
