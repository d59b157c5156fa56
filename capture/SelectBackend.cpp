// SPDX-License-Identifier: MIT
// The one place where the capture object chooses between desktop duplication and GDI.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"
#include "frame/EngineConstants.h"
#include "gdi/GDICapture.h"

GDICapture& DXGICapture::GdiBackEnd() {
    if (!m_gdi) {
        m_gdi.reset(new GDICapture(m_frame));
        m_gdi->SetMonitors(m_display.Monitors());
    }
    return *m_gdi;
}

void DXGICapture::SelectBackend(BYTE* frame) {
    // A new choice: whatever storm gave way to GDI is over.
    m_schedule.ClearStorm();
    if (m_dxgiUnsupported) {
        m_display.Follow();
        // The latch holds while the display configuration stays as it was when duplication was
        // found unsupported, until a desktop switch (AskUnsupportedAgain). A change (adapters or
        // outputs come or go, a mode change) gives it one more attempt: DuplicateOutput's
        // documentation advises asking again after a desktop switch or mode change, and a remote
        // session or a hybrid-GPU laptop's display change can make the answer a passing one.
        if (m_display.ChangedSinceRemembered()) {
            m_dxgiUnsupported = false;
            m_adapterDevices.ForgetUnsupported();
        }
    }
    if (m_dxgiUnsupported) {
        m_gdiMode = true;
    } else {
        // A device made again is a rebuild of its own, unless this selection already is one
        // (after a failed frame, which is what passes a frame).
        if (RenewRemovedDevice() && !frame) m_status.NoteRebuild();
        // The old compositor, with every duplication it holds, goes before the new one is set up.
        m_dupl.reset(new MultipleDuplicationManager(m_frame));
        m_dupl->SetStopEvent(m_captureThread.StopEvent());
        m_dupl->SetHoldBound(m_holdMs);
        // One adapter: its outputs on the default device, as ever. Several: each output on a
        // device of its own adapter. The factory is watched for adapters coming and going.
        m_display.Follow();
        IDXGIFactory1* factory = m_display.Factory();
        if (m_display.SeveralAdapters() && !factory) {
            // No factory to list the adapters with: GDI until a re-probe has one.
            m_dupl->NoteUnlisted(m_display.FactoryResult());
            m_gdiMode = true;
        } else if (m_display.SeveralAdapters()) {
            m_gdiMode = !m_dupl->InitDupl(&m_adapterDevices, factory, m_dxgiUnsupported, m_rect);
        } else {
            m_dupl->WatchAdapters(factory);
            m_gdiMode = !m_dupl->InitDupl(m_device.Device(), m_device.Context(), m_dxgiUnsupported, m_rect);
        }
        // The configuration the answer was given for.
        if (m_dxgiUnsupported) m_display.Remember();
    }
    // GDI's back end, with its bitmap of the frame's size, where GDI grabs the frame; a later GDI
    // grab whose BitBlt fails reads this frame back.
    if (m_gdiMode) GdiBackEnd();
    if (frame && m_gdi) m_gdi->WriteFrame(frame);
    // A remote session is why duplication is unsupported there.
    m_remoteSession = m_dxgiUnsupported && GetSystemMetrics(SM_REMOTESESSION) != 0;
    FollowMonitors();
    const DWORD now = GetTickCount();
    m_schedule.NoteProbe(now);
    m_schedule.NoteDisplayCheck(now);
    PublishStatus(true);
}

void DXGICapture::FollowMonitors() {
    // Only when GDI grabs what may lie off every monitor: the whole frame, or the area no described
    // output covers while an output that could not be described is asked again.
    const bool undescribed = m_dupl && !m_gdiMode && m_dupl->HasUndescribed();
    if (!m_gdiMode && !undescribed) return;
    ListMonitors();
}

void DXGICapture::ListMonitors() {
    // Asked before the listing, which takes the display as it is now.
    const bool displayChanged = m_display.ChangedSinceListed();
    if (!m_display.ListMonitors()) return;
    const bool layoutChanged = m_display.ListingChanged();
    if (layoutChanged) m_status.NoteLayoutChange(FrameDue());
    if (!m_gdi) return;
    // A changed display gets new device contexts, as WebRTC's GDI capturer gets its own again once
    // the display configuration changed: what a kept screen DC reads across the change is not
    // documented.
    if (displayChanged || layoutChanged) m_gdi.reset(new GDICapture(m_frame));
    m_gdi->SetMonitors(m_display.Monitors());
}

UINT DXGICapture::FrameDue() const { return m_lastFrame == kNoFrameIndex ? 0 : m_currentFrame; }
