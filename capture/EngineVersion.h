// The engine's version, reported by IDXGICaptureEx::GetStatus. The one place it is defined.
#ifndef DXGICAPTURE_ENGINEVERSION_H
#define DXGICAPTURE_ENGINEVERSION_H

#include <DXGICapture.h>

constexpr UINT kEngineVersionMajor = 1;
constexpr UINT kEngineVersionMinor = 1;
constexpr UINT kEngineVersionPatch = 0;
constexpr UINT kEngineVersion = DXGICAPTURE_VERSION(kEngineVersionMajor, kEngineVersionMinor, kEngineVersionPatch);

#endif
