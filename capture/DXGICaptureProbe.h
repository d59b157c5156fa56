// SPDX-License-Identifier: MIT
// DXGICaptureProbe: a read-only view of the capture object's state, for tests and benchmarks, and
// the few private operations they drive directly (static, on a capture object they own).
// Reads without synchronisation: use it from the host's thread while capture is stopped, or for
// values the caller knows to be settled (the capture thread writes the capture state while it
// runs). The operations keep their own threads' rules: CreateDevice and the Use* calls on the
// host's thread while capture is stopped, DeliverFrame as a handler of the delivery queue.
#ifndef DXGICAPTURE_DXGICAPTUREPROBE_H
#define DXGICAPTURE_DXGICAPTUREPROBE_H

#include "capture/DXGICapture.h"

#include <array>
#include <functional>

class DXGICaptureProbe {
public:
    explicit DXGICaptureProbe(const DXGICapture& capture) : m_capture(capture) {}

    bool Running() const { return m_capture.m_running; }
    // Before Start: how long a lost output holds its last image in the compositors set up from
    // then on (0: none is held, a loss goes to the fallbacks at once).
    static void SetHoldBound(DXGICapture& capture, DWORD ms) { capture.m_holdMs = ms; }
    bool GdiMode() const { return m_capture.m_gdiMode; }
    bool DxgiUnsupported() const { return m_capture.m_dxgiUnsupported; }
    RECT Rect() const { return m_capture.m_rect; }
    ID3D11Device* Device() const { return m_capture.m_device.Device(); }
    ID3D11DeviceContext* Context() const { return m_capture.m_device.Context(); }
    // Devices held for adapters other than the default device's.
    size_t AdapterDeviceCount() const { return m_capture.m_adapterDevices.Count(); }
    const BYTE* Buffer(int index) const { return m_capture.m_buffers.Buffer(index); }
    std::array<const BYTE*, 3> Buffers() const { return {Buffer(0), Buffer(1), Buffer(2)}; }
    // Whether the engine's own copy of the duplicated frame is held (made at its first use).
    bool HoldsImage() const { return m_capture.m_buffers.HoldsImage(); }
    const FrameGeometry& Frame() const { return m_capture.m_frame; }
    IDXGICaptureCallback* Callback() const { return m_capture.m_callback; }
    UINT LastFrame() const { return m_capture.m_lastFrame; }
    DWORD LastProbeTick() const { return m_capture.m_schedule.LastProbe(); }
    HANDLE StartedEvent() const { return m_capture.m_captureThread.StartedEvent(); }
    HANDLE CaptureStopEvent() const { return m_capture.m_captureThread.StopEvent(); }
    const GDICapture* Gdi() const { return m_capture.m_gdi.get(); }
    const MultipleDuplicationManager* Dupl() const { return m_capture.m_dupl.get(); }
    const DisplayWatch& Display() const { return m_capture.m_display; }
    bool CaptureThreadJoinable() const { return m_capture.m_captureThread.Joinable(); }
    boost::thread::native_handle_type CaptureThread() const {
        return const_cast<::CaptureThread&>(m_capture.m_captureThread).NativeHandle();
    }
    LONG PendingCount() const {
        return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_capture.pending_count), 0, 0);
    }

    // (Re)creates the device and its context, as a selection after a removal does.
    static void CreateDevice(DXGICapture& capture) { capture.CreateDevice(); }
    // The handler the capture loop posts for every frame (pending_count counted by post).
    static void DeliverFrame(DXGICapture& capture, BYTE* frame, int tag, UINT frameIndex) {
        capture.DeliverFrame(frame, tag, frameIndex);
    }
    // The back ends made from now on use context in place of the device's own (borrowed; null:
    // the device's own again), and the other adapters' devices made from now on hand out
    // standIn(own context).
    static void UseDeviceContext(DXGICapture& capture, ID3D11DeviceContext* context) {
        capture.UseDeviceContext(context);
    }
    static void UseAdapterContexts(DXGICapture& capture,
                                   std::function<ID3D11DeviceContext*(ID3D11DeviceContext*)> standIn) {
        capture.UseAdapterContexts(standIn);
    }

private:
    const DXGICapture& m_capture;
};

inline DXGICaptureProbe Probe(const DXGICapture& capture) { return DXGICaptureProbe(capture); }

#endif
