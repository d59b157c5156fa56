// SPDX-License-Identifier: MIT
// DXGICapture: the process-wide capture object behind IDXGICapture.
//
// Owns the Direct3D device and immediate context (until destruction; made again after removal,
// asked for at every selection until it is), a device for every other
// display adapter that drives an output capture met (AdapterDevices: made when first needed, kept
// until destruction, made again after removal), the three frame buffers (Init to Uninit) and
// their geometry, the display watch (DisplayWatch: the DXGI factory that lists the adapters, Init
// to Uninit, and the monitors' list), both back ends (shared ownership, dropped at Stop; the GDI
// one made at its first need), the capture thread and its two events (CaptureThread), the capture thread's schedule (CaptureSchedule), the status
// and what it has learnt across compositors (StatusMemory), and, through its work_queue base, the
// delivery queue and its thread. The host's callback is borrowed. Beyond the host's interfaces everything is private;
// tests and benchmarks read its state, and drive the few operations they need, through
// DXGICaptureProbe.
//
// Threads: the interface operations run on the host's thread, one at a time and never from inside
// a callback. CaptureLoop and SelectBackend run on the capture thread (SelectBackend also inside
// Start, before that thread exists); DeliverFrame on the delivery thread. No lock is taken: Start
// prepares everything before the capture thread exists and Stop joins it before tearing down, so
// while it runs the capture thread alone touches the back ends and the capture state. Every wait
// of the capture thread is a wait on the capture stop event, so Stop returns within one pass
// (plus the host callback in progress). The capture and delivery threads run per-monitor DPI aware,
// and so does the host's thread during Init, Start and Stop, which then gets its own context back
// (ThreadDpi): every coordinate is in physical pixels of the virtual desktop. While capture runs, the process holds a 1 ms timer period,
// and the capture object a high-resolution waitable timer where the platform has one (PacingTimer),
// on which a pass whose frame is not due waits for the next index to fall due.
//
// Failures: no C++ exception leaves an interface method or a thread body; a Start that cannot
// finish undoes what it did and leaves capture stopped. An exception in a pass of the capture
// thread (out of memory, a host's callback) fails the frame in hand and capture goes on, with
// both back ends set up afresh after a re-probe's wait.
#ifndef DXGICAPTURE_DXGICAPTURE_H
#define DXGICAPTURE_DXGICAPTURE_H

#include "capture/CaptureSchedule.h"
#include "capture/CaptureStatus.h"
#include "capture/CaptureThread.h"
#include "capture/FrameBuffers.h"
#include "capture/FrameChangeLog.h"
#include "capture/InputDesktop.h"
#include "capture/PacingTimer.h"
#include "capture/StatusMemory.h"
#include "capture/StatusRules.h"
#include "delivery/work_queue.h"
#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/D3DDevice.h"
#include "dxgi/DisplayWatch.h"
#include "dxgi/OutputRecord.h"
#include "frame/FrameGeometry.h"

#include <DXGICapture.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>

class DXGICaptureProbe;
class GDICapture;
class MultipleDuplicationManager;
struct CompositorFrame;

class DXGICapture : public work_queue, public IDXGICapture, public IDXGICaptureEx, public IDXGICaptureFrameChanges {
public:
    DXGICapture();
    ~DXGICapture() override;

    // IUnknown of both interfaces. The object is not reference counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE Init(const RECT* rect, IDXGICaptureCallback* callback) override;
    void STDMETHODCALLTYPE Start() override;
    void STDMETHODCALLTYPE Stop() override;
    HANDLE STDMETHODCALLTYPE GetStopEvent() override;
    void STDMETHODCALLTYPE Uninit() override;

    // IDXGICaptureEx (capture/CaptureExtension.cpp). GetStatus and GetOptions read atomics only.
    HRESULT STDMETHODCALLTYPE GetStatus(DXGICaptureStatus* status) override;
    HRESULT STDMETHODCALLTYPE SetOptions(UINT options) override;
    HRESULT STDMETHODCALLTYPE GetOptions(UINT* options) override;

    // IDXGICaptureFrameChanges (capture/FrameChanges.cpp): reads the record of the frame being
    // delivered, which the capture thread wrote before posting it and does not touch again until
    // that frame's delivery has ended.
    HRESULT STDMETHODCALLTYPE GetFrameChanges(const BYTE* frame, DXGICaptureFrameChanges* changes) override;

private:
    friend class DXGICaptureProbe;

    // On the delivery thread before any handler: makes it per-monitor DPI aware (see ThreadDpi).
    void worker_started() override;

    // Benchmarks, through the probe: the back ends made from now on use context (borrowed,
    // wrapping the device's own immediate context) in its place; null goes back to the device's own.
    void UseDeviceContext(ID3D11DeviceContext* context) { m_device.UseContext(context); }
    // Benchmarks, through the probe: the devices made from now on for other adapters hand out
    // standIn(own context).
    void UseAdapterContexts(std::function<ID3D11DeviceContext*(ID3D11DeviceContext*)> standIn) {
        m_adapterDevices.UseContexts(standIn);
    }

    // Publishes the back ends' state as it is now (running or not) for GetStatus: gathers the
    // facts (the compositor's outputs, the outputs known from earlier ones, the flags) and
    // publishes what DescribeStatus makes of them. Called by whoever changes them: the end of
    // SelectBackend, a storm's giving way, a device made again, every pass of the capture loop,
    // Stop and an abandoned Start (Init resets it). Reads only the engine's own state: no platform
    // call.
    void PublishStatus(bool running);

    // A duplicated frame was posted: counts it, and each of its outputs, where protected content
    // was masked out of an output's image; true if an output's was.
    bool CountProtectedContent();

    // (Re)creates the device and its context: hardware, then WARP, then reference driver. Reports
    // nothing; on failure there is no device and capture runs through GDI.
    void CreateDevice();
    // Tries desktop duplication afresh unless it was found unsupported, sets m_gdiMode, and makes
    // sure the GDI back end exists in GDI mode (seeding its bitmap with frame when given, and
    // wherever it exists).
    void SelectBackend(BYTE* frame);
    // The GDI back end, made at its first need (GDI mode, or a duplicated frame with a part or the
    // pointer through GDI: duplication alone never holds its bitmap of the frame's size) and kept
    // until the back ends go. Throws std::bad_alloc when there is no memory for it.
    GDICapture& GdiBackEnd();
    // The capture thread's body.
    void CaptureLoop();
    // The capture thread's start, before its loop: nothing delivered yet, per-monitor DPI aware, a
    // desktop or session already away noted; signals that it started. Whether there is anything to
    // capture into and deliver to (frame buffers and a host).
    bool BeginCapture();
    // After a pass with a due frame (captured: it was): the re-probe of duplication from GDI, the
    // retry of outputs without a duplication, and the check for a changed display, each on its
    // schedule.
    void FollowSchedule(bool captured);
    // Runs on the delivery thread for every posted frame.
    void DeliverFrame(BYTE* frame, int tag, UINT frameIndex);

    // Releases the devices of the other adapters, then the context and the device.
    void ReleaseDevice();

    // Waits up to ms on the capture stop event: true once Stop has asked the capture thread to end.
    bool StopRequested(DWORD ms) const { return m_captureThread.StopRequested(ms); }
    // A pass whose frame is not due: waits until the next index falls due (on the pacing timer,
    // else in whole milliseconds), or Stop comes (then true).
    bool StopRequestedBeforeDue(float position, float duration);
    // One due frame through the current back end into buffer; false if it failed (then the frame
    // stays due, the host has been told, and the wait before the next attempt has passed: see
    // FailureWait; duration is the host's frame duration).
    bool CaptureFrame(const RECT& region, BYTE* buffer, DWORD limit, float duration, int bufferIndex, int tag);
    // Whether the desktop or the session is away, so that no frame can be captured now: looked at
    // again while it is (StillAway), and in GDI before each grab (NoteWhetherAway).
    bool AwayNow();
    // CaptureFrame's back ends, with the same answer: the whole frame through GDI; the duplicated
    // outputs' parts with GDI's for the rest.
    bool CaptureGdi(const RECT& region, BYTE* buffer, float duration, int bufferIndex, int tag);
    bool CaptureDuplicated(const RECT& region, BYTE* buffer, DWORD limit, float duration, int bufferIndex, int tag);
    // Duplication follows a moved region: E_FAIL when that leaves no output to capture (every
    // re-aim refused, or the region off every output, unsupported ones aside).
    HRESULT AimDuplication(const RECT& region);
    // The compositor's frame into buffer (the compositor's answer, valid until its next frame).
    const CompositorFrame& ComposeDuplicated(BYTE* buffer, DWORD limit, int bufferIndex);
    // After a successful composition: the GDI parts and the pointer into buffer, and the frame's
    // changes and copies noted; false if GDI could not give them.
    bool CompleteDuplicated(const CompositorFrame& frame, BYTE* buffer, int bufferIndex);
    // Whether the host asked for the pointer in its frames.
    bool DrawsPointer() const;
    // While the desktop or the session is away: whether it still is, looked at cheaply (the input
    // desktop's identity; the session's connection state, or a duplication set-up while Remote
    // Desktop Services no longer says it is disconnected); once it is back, the back ends are set
    // up for it and capture goes on at once.
    bool StillAway();
    // The one way a frame fails: the frame in hand (bufferIndex, tag) failed with hr (output: the
    // output's index that gave it, or none), stays due, and nothing is known of what the buffers
    // hold; the status is published, the wait before the next attempt (waitMs) passes, and then
    // the host hears of it (OnFrameFailed), on every path. False.
    bool FailFrame(HRESULT hr, UINT output, DWORD waitMs, int bufferIndex, int tag);
    // The wait after one more failed attempt since the last captured frame (see FailureWait).
    DWORD RetryWait(float duration);
    // What a frame that fails while the desktop or the session is away answers.
    HRESULT AwayResult() const;
    // Where the input desktop is. Another one that this process may open is followed (then true:
    // both back ends were set up afresh); one it may not open makes capture wait for it to go
    // (m_away).
    bool LookAtInputDesktop();
    // Lets go of both back ends (their device contexts and duplications belong to the desktop the
    // thread is on), puts the capture thread on the input desktop and sets up the back ends there;
    // false (and away) if the thread could not be put on it.
    bool FollowInputDesktop();
    // A desktop switch or a display change: outputs and the system found unsupported are asked
    // again at the next selection.
    void AskUnsupportedAgain();
    // At the capture thread's start, before any GDI read of the screen (a whole frame or parts),
    // and after a failed attempt: whether the desktop (LookAtInputDesktop) or the session
    // (SessionDisconnected) went away, and if so from now on every attempt waits for it. True if
    // the input desktop was followed now.
    bool NoteWhetherAway();
    // Whether the session is disconnected: as Remote Desktop Services says (QuerySessionConnection),
    // or, where it cannot say, as the last selection found it (SelectionFoundDisconnected).
    bool SessionDisconnected() const;
    // Whether the last selection found the session disconnected (no output duplicated, and an
    // output's set-up answered DXGI_ERROR_SESSION_DISCONNECTED).
    bool SelectionFoundDisconnected() const;
    // Duplication failed for a frame: rebuilds it or gives way to GDI, as SelectBackend decides,
    // and after a storm of failures gives way to GDI regardless.
    void RecoverFromFailedFrame(BYTE* buffer, HRESULT hr);
    // Makes the device again if the platform says it was removed, or while it is missing after a
    // removal (true once made), and publishes; lets go of the other adapters' devices that were
    // removed (made again when next needed).
    bool RenewRemovedDevice();
    // The display check, on its schedule in both back ends (and after a GDI grab failed): whether
    // the display changed since the monitors were last listed, or since the compositor listed or
    // asked for its outputs (adapters or monitors that came or went, an output moved, resized or
    // turned); if so the compositor follows it (or a new one is set up) and the monitors are
    // listed again (ListMonitors). True if it followed a change.
    bool FollowDisplay();
    // Where GDI grabs what may lie off every monitor (the whole frame, or while an output could
    // not be described), lists the monitors again (ListMonitors).
    void FollowMonitors();
    // Lists the monitors (DisplayWatch::ListMonitors) and hands a new list to the GDI back end; a
    // listing that fails (or no factory) leaves the last one, which stays unknown until one
    // succeeds. A listing whose display configuration differs from the last one's is a change of
    // the layout followed: counted in the status at FrameDue(). After a change (that, or the cheap
    // check's answer before the listing) the GDI back end, where there is one, is made anew: new
    // device contexts and bitmap, the new monitors.
    void ListMonitors();
    // The host's frame index due in the pass that runs now: the last one due (at Start, the last one
    // due before it); 0 before the first frame since Init.
    UINT FrameDue() const;
    // Ends what Start began, once no capture thread runs: closes the capture events, stops the
    // delivery queue, drops both back ends, gives the timer period back and publishes the stop.
    // Stop's end, and the undoing of a Start that could not finish.
    void EndCapture();
    // A pass of the capture thread ended in an exception (hr: E_OUTOFMEMORY for std::bad_alloc,
    // else E_UNEXPECTED): lets go of both back ends, fails the frame in hand (if any) to the
    // host, and waits a re-probe's time; false if Stop came meanwhile.
    bool RecoverFromException(HRESULT hr, bool frameInHand, int bufferIndex, int tag);

    bool m_running;
    bool m_gdiMode;
    // Latch: duplication was found unsupported. It holds for the life of the process while the
    // display configuration stays the one m_display remembered then (the empty one if that
    // listing failed); a selection that finds another configuration clears it for one more attempt.
    bool m_dxgiUnsupported;
    // How long a lost output holds its last image (kHoldMs; every compositor is given it).
    DWORD m_holdMs;
    RECT m_rect;
    D3DDevice m_device;
    AdapterDevices m_adapterDevices;  // the default device serves its own adapter
    // The three frame buffers and the engine's own copy of the duplicated frame (Init to Uninit),
    // and the frame OnFrameCaptured has in hand.
    FrameBuffers m_buffers;
    // What each buffer's frame changed, for IDXGICaptureFrameChanges, and what each buffer lacks
    // while the host's frames are read-only.
    FrameChangeLog m_changeLog;
    FrameGeometry m_frame;  // of the Init rectangle: the size of the buffers and of both back ends
    IDXGICaptureCallback* m_callback;
    UINT m_lastFrame;  // kNoFrameIndex: no frame since Init
    UINT m_currentFrame;
    // When duplication was last probed and the display last checked, the failures since the last
    // posted frame, and the storm that gave way to GDI (none since the last selection).
    CaptureSchedule m_schedule;
    // Why nothing can be captured now: every attempt fails until it is back.
    using Away = StatusFacts::Away;
    Away m_away;
    InputDesktop m_inputDesktop;  // the capture thread's: from its first look to its end
    bool m_remoteSession;  // the last selection found the process in a remote session
    // Start to Stop: the 1 ms timer period, and the high-resolution timer where the platform has one.
    PacingTimer m_pacingTimer;
    boost::shared_ptr<GDICapture> m_gdi;
    boost::shared_ptr<MultipleDuplicationManager> m_dupl;
    // The display: the factory the adapters are listed through, from Init to Uninit while it is
    // current (made at Init, so that Start makes none, and kept across Stop and Start; a selection
    // makes a new one only once the display changed: on Wine making one takes about 200 ms), the
    // configuration the latch holds for, and where the monitors are, as DXGI last listed them (at
    // Init, and where GDI grabs what may lie off every monitor; unknown until a listing succeeds):
    // what GDI blacks out where none is, and whether a region meets any. While that is unknown, no
    // frame shows what may lie off them.
    DisplayWatch m_display;
    CaptureThread m_captureThread;  // the thread and its events, Start to Stop
    // Status for hosts, and what it has learnt across compositors since Init (the outputs, their
    // protected frames, why Init made no frame buffers).
    CaptureStatus m_status;
    StatusMemory m_statusMemory;
    std::atomic<UINT> m_options;
    // DXGICAPTURE_DPI_AWARENESS_*: what the engine's threads got, for the status (Init's and
    // Start's borrowed host thread, then the capture thread's own).
    std::atomic<UINT> m_dpiAwareness;
};

#endif
