// Temporary stand-ins until device creation, back-end selection and the capture loop land.
#include "capture/DXGICapture.h"

void DXGICapture::SelectBackend(BYTE*) {
    m_gdiMode = true;
    m_lastProbeTick = GetTickCount();
}

void DXGICapture::CaptureLoop() {
    SetEvent(m_startedEvent);
    while (WaitForSingleObject(m_captureStopEvent, 0) != WAIT_OBJECT_0) Sleep(1);
}
