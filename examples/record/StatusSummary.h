// SPDX-License-Identifier: MIT
// StatusSummary: the engine's status (IDXGICaptureEx::GetStatus) as the last lines of the
// recorder's summary: the capture times, the back end and why, and the same for every output of
// the rectangle.
#ifndef RECORD_STATUSSUMMARY_H
#define RECORD_STATUSSUMMARY_H

#include <DXGICapture.h>

#include <string>

const char* BackendName(UINT backend);
const char* ReasonName(UINT reason);
// An output's DXGI_MODE_ROTATION value in words: "upright", "rotated 90 degrees", ...
std::string RotationName(UINT rotation);

// Lines "label: value", each ending in a newline.
std::string StatusSummary(const DXGICaptureStatus& status);

#endif
