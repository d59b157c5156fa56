// SPDX-License-Identifier: MIT
#include "capture/DXGICapture.h"

#include "capture/ThreadDpi.h"
#include "frame/Check.h"
#include "frame/EngineConstants.h"

#include <boost/bind/bind.hpp>

DXGICapture::DXGICapture()
    : m_running(false),
      m_gdiMode(false),
      m_dxgiUnsupported(false),
      m_holdMs(kHoldMs),
      m_rect(),
      m_adapterDevices(&m_device),
      m_callback(nullptr),
      m_lastFrame(0),
      m_currentFrame(0),
      m_away(Away::None),
      m_remoteSession(false),
      m_options(0),
      m_dpiAwareness(DXGICAPTURE_DPI_AWARENESS_NONE) {
    CreateDevice();
}

void DXGICapture::CreateDevice() {
    m_device.Create();
    m_adapterDevices.ForgetDefault();
}

void DXGICapture::ReleaseDevice() {
    m_adapterDevices.Release();
    m_device.Release();
}

DXGICapture::~DXGICapture() {
    ReleaseDevice();
    // A capture still running is not stopped here: the host stops before it unloads us (its thread
    // is detached).
}

HRESULT STDMETHODCALLTYPE DXGICapture::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDXGICapture)) {
        *object = static_cast<IDXGICapture*>(this);
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IDXGICaptureEx)) {
        *object = static_cast<IDXGICaptureEx*>(this);
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IDXGICaptureFrameChanges)) {
        *object = static_cast<IDXGICaptureFrameChanges*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE DXGICapture::AddRef() { return 0; }
ULONG STDMETHODCALLTYPE DXGICapture::Release() { return 0; }

void STDMETHODCALLTYPE DXGICapture::Init(const RECT* rect, IDXGICaptureCallback* callback) {
    // The outputs are listed on the host's thread: per-monitor aware for the call, so that they
    // come in physical pixels whatever the host's awareness.
    const ThreadDpiScope dpi;
    m_dpiAwareness.store(dpi.Awareness(), std::memory_order_relaxed);
    if (!m_device.Context() || !m_device.Device()) CreateDevice();
    // A null rectangle is one without a frame.
    m_rect = rect ? *rect : RECT();
    m_frame = rect ? FrameGeometry(m_rect) : FrameGeometry();
    // None for a rectangle that has no frame.
    m_buffers.Allocate(m_frame.HasFrame() ? m_frame.Bytes() : 0);
    // Why there are no buffers, for the status until the next Init.
    UINT noFrameReason = DXGICAPTURE_REASON_OK;
    HRESULT noFrameResult = E_INVALIDARG;
    if (!rect) {
        noFrameReason = DXGICAPTURE_REASON_RECT_NULL;
        noFrameResult = E_POINTER;
    } else if (m_frame.WhyNoFrame() == FrameGeometry::Problem::Empty) {
        noFrameReason = DXGICAPTURE_REASON_RECT_EMPTY;
    } else if (m_frame.WhyNoFrame() == FrameGeometry::Problem::InsideOut) {
        noFrameReason = DXGICAPTURE_REASON_RECT_INSIDE_OUT;
    } else if (m_frame.WhyNoFrame() == FrameGeometry::Problem::TooLarge) {
        noFrameReason = DXGICAPTURE_REASON_RECT_TOO_LARGE;
    } else if (!m_buffers.Held()) {
        noFrameReason = DXGICAPTURE_REASON_NO_MEMORY;
        noFrameResult = E_OUTOFMEMORY;
    } else {
        noFrameResult = S_OK;
    }
    m_statusMemory.NoteBuffers(noFrameReason, noFrameResult);
    m_callback = callback;
    // The adapters' factory now, not at Start: making one can take long (about 200 ms on Wine),
    // and Start runs while the host's clock runs. The monitors through it, so that GDI knows
    // where they are from the first frame on, and keeps that if a later listing fails.
    m_display.Follow();
    ListMonitors();
    m_lastFrame = kNoFrameIndex;
    m_statusMemory.ForgetOutputs();
    m_status.Reset();
    PublishStatus(false);
}

void STDMETHODCALLTYPE DXGICapture::Start() {
    if (m_running) return;
    // The back ends are set up on the host's thread: per-monitor aware for the call, as in Init.
    const ThreadDpiScope dpi;
    try {
        work_queue::start();
        if (!m_captureThread.Open() || !stop_event) {
            // Without its events the capture thread could never be stopped, and without the
            // queue's no frame could be delivered: start nothing.
            EndCapture();
            return;
        }
        // The 1 ms period for the loop's short waits, and a finer timer for the wait until a frame
        // falls due; without that timer, that wait sleeps too.
        m_pacingTimer.Open();
        SelectBackend(nullptr);
        m_captureThread.Launch(boost::bind(&DXGICapture::CaptureLoop, this));
    } catch (...) {
        // Out of memory, or no thread could be made.
        EndCapture();
        return;
    }
    m_captureThread.WaitStarted();
    m_running = true;
}

void STDMETHODCALLTYPE DXGICapture::Stop() {
    if (!m_running) return;
    // The last status is made on the host's thread (see Init).
    const ThreadDpiScope dpi;
    m_captureThread.RequestStop();
    m_captureThread.Join();
    EndCapture();
}

void DXGICapture::EndCapture() {
    m_captureThread.Close();
    try {
        work_queue::stop();
    } catch (...) {
        // Joining the worker failed; the queue is left as it is.
    }
    // Published while the back ends still say what each output had: stopped, every output keeps
    // its reason.
    PublishStatus(false);
    m_gdi.reset();
    m_dupl.reset();
    m_pacingTimer.Close();
    m_running = false;
}

HANDLE STDMETHODCALLTYPE DXGICapture::GetStopEvent() { return stop_event; }

void STDMETHODCALLTYPE DXGICapture::Uninit() {
    static_cast<IDXGICapture*>(this)->Stop();
    m_buffers.Free();
    m_display.Release();
}

void DXGICapture::worker_started() {
    // The delivery thread, before its first frame: per-monitor DPI aware like the capture thread.
    MakeThreadPerMonitorAware();
}

void DXGICapture::DeliverFrame(BYTE* frame, int tag, UINT frameIndex) {
    try {
        if (WaitForSingleObject(stop_event, 0) == WAIT_TIMEOUT) {
            m_status.NoteDelivered();
            const FrameBuffers::Delivering inHand(m_buffers, frame);
            m_callback->OnFrameCaptured(frame, tag, frameIndex);
        }
    } catch (...) {
        // A host's exception ends at our thread's edge.
    }
    const LONG inFlight = InterlockedDecrement(&pending_count);
    DXGICAPTURE_DCHECK(inFlight >= 0);
}
