// SPDX-License-Identifier: MIT
#include "StatusSummary.h"

#include <dxgi.h>

#include <cstdio>

const char* BackendName(UINT backend) {
    switch (backend) {
    case DXGICAPTURE_BACKEND_NONE: return "none";
    case DXGICAPTURE_BACKEND_DUPLICATION: return "desktop duplication";
    case DXGICAPTURE_BACKEND_GDI: return "GDI";
    }
    return "unknown";
}

const char* ReasonName(UINT reason) {
    switch (reason) {
    case DXGICAPTURE_REASON_OK: return "working";
    case DXGICAPTURE_REASON_UNSUPPORTED: return "duplication unsupported";
    case DXGICAPTURE_REASON_NO_DEVICE: return "no Direct3D device";
    case DXGICAPTURE_REASON_SETUP_REFUSED: return "duplication set-up refused";
    case DXGICAPTURE_REASON_ACCESS_LOST: return "access lost or secure desktop";
    case DXGICAPTURE_REASON_FAILURE_STORM: return "duplication failing, gave way";
    case DXGICAPTURE_REASON_NOT_YET_IMAGED: return "waiting for the first image";
    case DXGICAPTURE_REASON_RECT_NULL: return "no rectangle";
    case DXGICAPTURE_REASON_RECT_EMPTY: return "empty rectangle";
    case DXGICAPTURE_REASON_RECT_INSIDE_OUT: return "rectangle inside out";
    case DXGICAPTURE_REASON_RECT_TOO_LARGE: return "rectangle too large for a frame";
    case DXGICAPTURE_REASON_NO_MEMORY: return "no memory for the frame buffers";
    case DXGICAPTURE_REASON_SECURE_DESKTOP: return "secure desktop shown (UAC prompt, lock screen)";
    case DXGICAPTURE_REASON_SESSION_DISCONNECTED: return "session disconnected";
    case DXGICAPTURE_REASON_REMOTE_SESSION: return "remote session, duplication unsupported";
    case DXGICAPTURE_REASON_HELD: return "held: its last image, while its duplication is made again";
    }
    return "unknown reason";
}

std::string RotationName(UINT rotation) {
    switch (rotation) {
    case DXGI_MODE_ROTATION_UNSPECIFIED: return "rotation unspecified";
    case DXGI_MODE_ROTATION_IDENTITY: return "upright";
    case DXGI_MODE_ROTATION_ROTATE90: return "rotated 90 degrees";
    case DXGI_MODE_ROTATION_ROTATE180: return "rotated 180 degrees";
    case DXGI_MODE_ROTATION_ROTATE270: return "rotated 270 degrees";
    }
    return "unknown rotation " + std::to_string(rotation);
}

namespace {

std::string Line(const char* label, const std::string& value) {
    char text[256];
    std::snprintf(text, sizeof text, "%-19s%s\n", label, value.c_str());
    return text;
}

std::string Why(UINT reason, HRESULT result) {
    char text[96];
    if (result != S_OK)
        std::snprintf(text, sizeof text, "%s (hr %#010lx)", ReasonName(reason), static_cast<unsigned long>(static_cast<UINT>(result)));
    else
        std::snprintf(text, sizeof text, "%s", ReasonName(reason));
    return text;
}

// An output's display scale and colour, from the status's size 4 members.
std::string ScaleAndColour(const DXGICaptureStatus& status, UINT i) {
    char text[96];
    const UINT dpi = status.outputDpi[i];
    if (dpi)
        std::snprintf(text, sizeof text, "scale %u%% (%u DPI)", (dpi * 100 + 48) / 96, dpi);
    else
        std::snprintf(text, sizeof text, "scale unknown");
    std::string out = text;
    switch (status.outputFormat[i]) {
    case DXGICAPTURE_FORMAT_BGRA8: out += ", 8-bit colour"; break;
    case DXGICAPTURE_FORMAT_RGBA16F:
        // The white level is in Windows' units: 1000 is 80 nits.
        std::snprintf(text, sizeof text, ", HDR (16-bit float), SDR white %u nits",
                      (status.outputSdrWhiteLevel[i] * 80 + 500) / 1000);
        out += text;
        break;
    default: break;  // no image of its own: through GDI
    }
    return out;
}

const char* AwarenessName(UINT awareness) {
    switch (awareness) {
    case DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2: return "per-monitor (version 2)";
    case DXGICAPTURE_DPI_AWARENESS_PER_MONITOR: return "per-monitor (version 1)";
    case DXGICAPTURE_DPI_AWARENESS_NONE: return "none (the system has no per-thread awareness)";
    }
    return "unknown to this recorder";
}

}  // namespace

std::string StatusSummary(const DXGICaptureStatus& status) {
    char text[256];
    std::string out;
    std::snprintf(text, sizeof text, "%u.%u.%u", status.version >> 24, (status.version >> 16) & 0xFF,
                  status.version & 0xFFFF);
    out += Line("engine version:", text);
    std::snprintf(text, sizeof text, "mean %.2f ms, last %.2f ms", status.meanCaptureMicroseconds / 1000.0,
                  status.lastCaptureMicroseconds / 1000.0);
    out += Line("capture time:", text);
    std::snprintf(text, sizeof text, "%u rebuilds, %u re-probes", status.rebuilds, status.reprobes);
    out += Line("back-end changes:", text);
    out += Line("back end:", std::string(BackendName(status.backend)) + ", " + Why(status.reason, status.lastResult));
    const bool scaling = status.size >= DXGICAPTURE_STATUS_SIZE_4;
    if (scaling) out += Line("DPI awareness:", AwarenessName(status.dpiAwareness));
    for (UINT i = 0; i < status.outputCount && i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) {
        const DXGICaptureOutputStatus& o = status.outputs[i];
        char label[32];
        std::snprintf(label, sizeof label, "output %u:", o.output);
        std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld) adapter %u, %s: %s, ",
                      static_cast<long>(o.desktop.left), static_cast<long>(o.desktop.top),
                      static_cast<long>(o.desktop.right), static_cast<long>(o.desktop.bottom), o.adapter,
                      RotationName(o.rotation).c_str(), BackendName(o.backend));
        out += Line(label, text + Why(o.reason, o.lastResult) + (scaling ? ", " + ScaleAndColour(status, i) : ""));
    }
    if (status.outputCount == 0) out += Line("outputs:", "none met");
    return out;
}
