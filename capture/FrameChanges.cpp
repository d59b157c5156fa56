// SPDX-License-Identifier: MIT
// IDXGICaptureFrameChanges on the capture object: what each frame changed, recorded by the capture
// thread as it posts the frame (FrameChangeLog) and read by the host while the frame is delivered.
#include "capture/DXGICapture.h"

HRESULT STDMETHODCALLTYPE DXGICapture::GetFrameChanges(const BYTE* frame, DXGICaptureFrameChanges* changes) {
    if (!changes) return E_POINTER;
    if (changes->size != sizeof(DXGICaptureFrameChanges)) return E_INVALIDARG;
    const int index = m_buffers.IndexInHand(frame);
    if (index < 0) return E_INVALIDARG;
    *changes = m_changeLog.Describe(index, m_frame.Width(), m_frame.Height());
    return S_OK;
}
