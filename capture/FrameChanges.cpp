// SPDX-License-Identifier: MIT
// IDXGICaptureFrameChanges on the capture object: what each frame changed, recorded by the capture
// thread as it posts the frame (FrameChangeLog) and read by the host while the frame is delivered.
#include "capture/DXGICapture.h"

HRESULT STDMETHODCALLTYPE DXGICapture::GetFrameChanges(const BYTE* frame, DXGICaptureFrameChanges* changes) {
    if (!changes) return E_POINTER;
    if (changes->size != sizeof(DXGICaptureFrameChanges)) return E_INVALIDARG;
    if (!frame || frame != m_delivering.load(std::memory_order_relaxed)) return E_INVALIDARG;
    for (int i = 0; i < FrameChangeLog::kBuffers; ++i)
        if (m_buffers[i] == frame) {
            *changes = m_changeLog.Describe(i, m_frame.Width(), m_frame.Height());
            return S_OK;
        }
    return E_INVALIDARG;
}
