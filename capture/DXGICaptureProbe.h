// SPDX-License-Identifier: MIT
// DXGICaptureProbe: a read-only view of the capture object's state, for tests and benchmarks.
// Reads without synchronisation: use it from the host's thread while capture is stopped, or for
// values the caller knows to be settled (the capture thread writes the capture state while it
// runs).
#ifndef DXGICAPTURE_DXGICAPTUREPROBE_H
#define DXGICAPTURE_DXGICAPTUREPROBE_H

#include "capture/DXGICapture.h"

#include <array>

class DXGICaptureProbe {
public:
    explicit DXGICaptureProbe(const DXGICapture& capture) : m_capture(capture) {}

    bool Running() const { return m_capture.m_running; }
    bool GdiMode() const { return m_capture.m_gdiMode; }
    bool DxgiUnsupported() const { return m_capture.m_dxgiUnsupported; }
    RECT Rect() const { return m_capture.m_rect; }
    ID3D11Device* Device() const { return m_capture.m_device.Device(); }
    ID3D11DeviceContext* Context() const { return m_capture.m_device.Context(); }
    // Devices held for adapters other than the default device's.
    size_t AdapterDeviceCount() const { return m_capture.m_adapterDevices.Count(); }
    const BYTE* Buffer(int index) const { return m_capture.m_buffers[index]; }
    std::array<const BYTE*, 3> Buffers() const { return {Buffer(0), Buffer(1), Buffer(2)}; }
    const FrameGeometry& Frame() const { return m_capture.m_frame; }
    IDXGICaptureCallback* Callback() const { return m_capture.m_callback; }
    UINT LastFrame() const { return m_capture.m_lastFrame; }
    DWORD LastProbeTick() const { return m_capture.m_lastProbeTick; }
    HANDLE StartedEvent() const { return m_capture.m_startedEvent; }
    HANDLE CaptureStopEvent() const { return m_capture.m_captureStopEvent; }
    const GDICapture* Gdi() const { return m_capture.m_gdi.get(); }
    const MultipleDuplicationManager* Dupl() const { return m_capture.m_dupl.get(); }
    bool CaptureThreadJoinable() const { return m_capture.m_captureThread.joinable(); }
    boost::thread::native_handle_type CaptureThread() const {
        return const_cast<boost::thread&>(m_capture.m_captureThread).native_handle();
    }
    LONG PendingCount() const {
        return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_capture.pending_count), 0, 0);
    }

private:
    const DXGICapture& m_capture;
};

inline DXGICaptureProbe Probe(const DXGICapture& capture) { return DXGICaptureProbe(capture); }

#endif
