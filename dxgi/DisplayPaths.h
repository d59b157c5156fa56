// SPDX-License-Identifier: MIT
// The active display path (QueryDisplayConfig) of the GDI display an output shows on: the path
// whose source's GDI device name (DisplayConfigGetDeviceInfo with
// DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) is the output's DXGI_OUTPUT_DESC::DeviceName. The
// path's source names the adapter that really drives the monitor (sourceInfo.adapterId), whatever
// adapter DXGI lists the output under; its target is the monitor (targetInfo).
//
// The calls (GetDisplayConfigBufferSizes, QueryDisplayConfig with QDC_ONLY_ACTIVE_PATHS,
// DisplayConfigGetDeviceInfo) are user32's since Windows 7, the oldest system the engine loads on,
// so they are imported as they are.
//
// Threads: any. Allocates the path and mode lists for each call.
#ifndef DXGICAPTURE_DISPLAYPATHS_H
#define DXGICAPTURE_DISPLAYPATHS_H

#include <windows.h>

// The path of the GDI display `gdiDeviceName` into *path. False, and *path untouched, when no
// active path has that source or a call fails.
bool FindDisplayPath(const WCHAR* gdiDeviceName, DISPLAYCONFIG_PATH_INFO* path);

#endif
