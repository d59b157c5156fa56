// SPDX-License-Identifier: MIT
// The one place where the capture object chooses between desktop duplication and GDI.
#include "capture/DXGICapture.h"

#include "dxgi/Adapters.h"
#include "dxgi/ComPtr.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "gdi/GDICapture.h"

#include <dxgi.h>

void DXGICapture::SelectBackend(BYTE* frame) {
    if (!m_gdi) {
        m_gdi.reset(new GDICapture(m_frame));
        m_gdi->SetMonitors(m_monitors);
    }
    // A later GDI grab whose BitBlt fails reads this frame back.
    if (frame) m_gdi->WriteFrame(frame);
    // A new choice: whatever storm gave way to GDI is over.
    m_storm = S_OK;
    if (m_dxgiUnsupported) {
        FollowFactory();
        // The latch holds while the display configuration stays as it was when duplication was
        // found unsupported. A change (adapters or outputs come or go, a mode change) gives it one
        // more attempt: DuplicateOutput's documentation advises asking again after a desktop
        // switch or mode change, and a remote session or a hybrid-GPU laptop's display change can
        // make the answer a passing one.
        std::vector<long long> display;
        if (ListDisplay(&display) && display != m_latchDisplay) {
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
        m_dupl->SetStopEvent(m_captureStopEvent);
        // One adapter: its outputs on the default device, as ever. Several: each output on a
        // device of its own adapter. The factory is watched for adapters coming and going.
        FollowFactory();
        if (m_severalAdapters && !m_factory) {
            // No factory to list the adapters with: GDI until a re-probe has one.
            m_dupl->NoteUnlisted(m_factoryResult);
            m_gdiMode = true;
        } else if (m_severalAdapters) {
            m_gdiMode = !m_dupl->InitDupl(&m_adapterDevices, m_factory.Get(), m_dxgiUnsupported, m_rect);
        } else {
            m_dupl->WatchAdapters(m_factory.Get());
            m_gdiMode = !m_dupl->InitDupl(m_device.Device(), m_device.Context(), m_dxgiUnsupported, m_rect);
        }
        // The configuration the answer was given for.
        if (m_dxgiUnsupported && !ListDisplay(&m_latchDisplay)) m_latchDisplay.clear();
    }
    // A remote session is why duplication is unsupported there.
    m_remoteSession = m_dxgiUnsupported && GetSystemMetrics(SM_REMOTESESSION) != 0;
    FollowMonitors();
    m_lastProbeTick = GetTickCount();
    m_lastAdapterCheck = m_lastProbeTick;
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
    Adapters adapters;
    // A listing that fails says nothing about a change: the last one stands.
    if (!m_factory || FAILED(adapters.Enumerate(m_factory.Get()))) return;
    m_monitors = adapters.Monitors();
    if (m_gdi) m_gdi->SetMonitors(m_monitors);
}

void DXGICapture::FollowFactory() {
    // A factory kept across a monitor's arrival may go on listing the outputs as they were (capture
    // tools report it: Artemis-RGB/Artemis.Plugins #61), although IsCurrent answers TRUE while no
    // adapter comes or goes: one is made anew once the display changed too.
    const DisplayLayout layout = DisplayLayout::Now();
    if (m_factory && m_factory->IsCurrent() && layout == m_factoryLayout) return;
    m_factory.Reset();
    m_factoryLayout = layout;
    // One adapter only when the factory says there is no second one: duplicating the default
    // device's outputs alone would paint another adapter's monitors black. Adapters that cannot
    // be listed go the way of several, whose set-up lists them itself (and gives way to GDI when
    // it cannot).
    m_severalAdapters = true;
    m_factoryResult = CreateDXGIFactory1(IID_PPV_ARGS(m_factory.Put()));
    if (FAILED(m_factoryResult)) return;
    ComPtr<IDXGIAdapter1> second;
    m_severalAdapters = m_factory->EnumAdapters1(1, second.Put()) != DXGI_ERROR_NOT_FOUND;
}

bool DXGICapture::ListDisplay(std::vector<long long>* display) {
    Adapters adapters;
    if (!m_factory || FAILED(adapters.Enumerate(m_factory.Get()))) return false;
    display->clear();
    for (const DisplayAdapter& adapter : adapters.List()) {
        display->push_back(static_cast<long long>(adapter.luid.HighPart) << 32 | adapter.luid.LowPart);
        display->push_back(adapter.flags);
        for (const AdapterOutput& output : adapter.outputs)
            for (long long value : {static_cast<long long>(output.index), static_cast<long long>(output.desktop.left),
                                    static_cast<long long>(output.desktop.top), static_cast<long long>(output.desktop.right),
                                    static_cast<long long>(output.desktop.bottom), static_cast<long long>(output.rotation)})
                display->push_back(value);
        display->push_back(-1);  // the end of an adapter's outputs
    }
    return true;
}
