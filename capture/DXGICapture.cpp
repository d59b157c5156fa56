#include "capture/DXGICapture.h"

#include <boost/bind/bind.hpp>

DXGICapture::DXGICapture()
    : m_running(false),
      m_gdiMode(false),
      m_dxgiUnsupported(false),
      m_rect(),
      m_device(nullptr),
      m_context(nullptr),
      m_buffers(),
      m_stride(0),
      m_callback(nullptr),
      m_lastFrame(0),
      m_currentFrame(0),
      m_lastProbeTick(0),
      m_startedEvent(INVALID_HANDLE_VALUE),
      m_captureStopEvent(INVALID_HANDLE_VALUE) {
    CreateDevice();
}

DXGICapture::~DXGICapture() {
    ReleaseDevice();
    // A capture still running is not stopped here: the host stops before it unloads us.
    if (m_captureThread.joinable()) m_captureThread.detach();
}

HRESULT STDMETHODCALLTYPE DXGICapture::QueryInterface(REFIID, void**) { return 0; }
ULONG STDMETHODCALLTYPE DXGICapture::AddRef() { return 0; }
ULONG STDMETHODCALLTYPE DXGICapture::Release() { return 0; }

void STDMETHODCALLTYPE DXGICapture::Init(const RECT* rect, IDXGICaptureCallback* callback) {
    if (!m_context || !m_device) CreateDevice();
    m_rect = *rect;
    const long long width = static_cast<long long>(m_rect.right) - m_rect.left;
    const long long height = static_cast<long long>(m_rect.bottom) - m_rect.top;
    // 32-bit signed arithmetic, as the frame layout is defined; a wrapped stride fails below.
    m_stride = static_cast<int>(static_cast<std::uint32_t>((width * 24 + 31) / 32 * 4));
    const unsigned long long size =
        static_cast<unsigned long long>(static_cast<std::uint32_t>(m_stride)) * static_cast<std::uint32_t>(height);
    // All three buffers or none. A rectangle turned inside out, or a size that does not fit in 32
    // bits, cannot be a frame. Zeroed, so that the row padding a host sees is always 0.
    const bool frameSized = width >= 0 && height >= 0 && size <= 0xFFFFFFFFull;
    for (BYTE*& buffer : m_buffers) {
        buffer = frameSized ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size)))
                            : nullptr;
        if (!buffer) {
            FreeBuffers();
            break;
        }
    }
    m_callback = callback;
    m_lastFrame = kNoFrame;
}

void STDMETHODCALLTYPE DXGICapture::Start() {
    if (m_running) return;
    work_queue::start();
    m_captureStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_captureStopEvent || !m_startedEvent) {
        // Without its events the capture thread could never be stopped: start nothing.
        CloseCaptureEvents();
        work_queue::stop();
        return;
    }
    SelectBackend(nullptr);
    boost::thread captureThread(boost::bind(&DXGICapture::CaptureLoop, this));
    m_captureThread.swap(captureThread);
    WaitForSingleObject(m_startedEvent, INFINITE);
    m_running = true;
}

void STDMETHODCALLTYPE DXGICapture::Stop() {
    if (!m_running) return;
    SetEvent(m_captureStopEvent);
    m_captureThread.join();
    CloseCaptureEvents();
    work_queue::stop();
    m_gdi.reset();
    m_dupl.reset();
    m_running = false;
}

HANDLE STDMETHODCALLTYPE DXGICapture::GetStopEvent() { return stop_event; }

void STDMETHODCALLTYPE DXGICapture::Uninit() {
    static_cast<IDXGICapture*>(this)->Stop();
    FreeBuffers();
}

void DXGICapture::FreeBuffers() {
    for (BYTE*& buffer : m_buffers) {
        if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
        buffer = nullptr;
    }
}

void DXGICapture::CloseCaptureEvents() {
    for (HANDLE* event : {&m_captureStopEvent, &m_startedEvent}) {
        if (*event && *event != INVALID_HANDLE_VALUE) CloseHandle(*event);
        *event = INVALID_HANDLE_VALUE;
    }
}

void DXGICapture::DeliverFrame(BYTE* frame, int tag, UINT frameIndex) {
    if (WaitForSingleObject(stop_event, 0) == WAIT_TIMEOUT) m_callback->OnFrameCaptured(frame, tag, frameIndex);
    InterlockedDecrement(&pending_count);
}
