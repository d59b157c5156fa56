// SPDX-License-Identifier: MIT
// The names the suites give the status's back ends and reasons in their messages.
#ifndef TESTS_STATUS_TEXT_H
#define TESTS_STATUS_TEXT_H

#include <DXGICapture.h>

inline const char* BackendName(UINT backend) {
    switch (backend) {
    case DXGICAPTURE_BACKEND_NONE: return "none";
    case DXGICAPTURE_BACKEND_DUPLICATION: return "duplication";
    case DXGICAPTURE_BACKEND_GDI: return "GDI";
    }
    return "?";
}

inline const char* ReasonName(UINT reason) {
    switch (reason) {
    case DXGICAPTURE_REASON_OK: return "ok";
    case DXGICAPTURE_REASON_UNSUPPORTED: return "unsupported";
    case DXGICAPTURE_REASON_NO_DEVICE: return "no device";
    case DXGICAPTURE_REASON_SETUP_REFUSED: return "set-up refused";
    case DXGICAPTURE_REASON_ACCESS_LOST: return "access lost";
    case DXGICAPTURE_REASON_FAILURE_STORM: return "failure storm";
    case DXGICAPTURE_REASON_NOT_YET_IMAGED: return "not yet imaged";
    case DXGICAPTURE_REASON_RECT_NULL: return "null rectangle";
    case DXGICAPTURE_REASON_RECT_EMPTY: return "empty rectangle";
    case DXGICAPTURE_REASON_RECT_INSIDE_OUT: return "rectangle inside out";
    case DXGICAPTURE_REASON_RECT_TOO_LARGE: return "rectangle too large";
    case DXGICAPTURE_REASON_NO_MEMORY: return "no memory";
    case DXGICAPTURE_REASON_SECURE_DESKTOP: return "secure desktop";
    case DXGICAPTURE_REASON_SESSION_DISCONNECTED: return "session disconnected";
    case DXGICAPTURE_REASON_REMOTE_SESSION: return "remote session";
    case DXGICAPTURE_REASON_HELD: return "held";
    }
    return "?";
}

#endif
