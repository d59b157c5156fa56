// SPDX-License-Identifier: MIT
// The SDR white level of the monitor that a DXGI output shows on: the brightness at which Windows
// shows SDR content on an HDR display ("SDR content brightness").
//
// The output's display path is found by its GDI device name (FindDisplayPath, DisplayPaths.h),
// and the level asked of that path's target (DisplayConfigGetDeviceInfo with
// DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL). The level is known from Windows 10 version 1709
// on, and older systems refuse it.
//
// Threads: any. Allocates the path and mode lists for each call.
#ifndef DXGICAPTURE_SDRWHITELEVEL_H
#define DXGICAPTURE_SDRWHITELEVEL_H

#include <windows.h>

// The level in Windows' units, a multiplier of 80 nits times 1000 (1000 = 80 nits, the white of
// scRGB's 1.0). False, and *level untouched, when the output is not among the active paths, a call
// fails or the system does not know the level.
bool ReadSdrWhiteLevel(const WCHAR* gdiDeviceName, ULONG* level);

// The level Windows uses where none can be read: SDR white at scRGB's 1.0 (80 nits).
constexpr ULONG kDefaultSdrWhiteLevel = 1000;

// The conversion scale that puts SDR white at 1.0: 80 nits / (level / 1000 * 80 nits).
inline float ScRgbScaleFor(ULONG level) { return level ? 1000.0f / static_cast<float>(level) : 1.0f; }

#endif
