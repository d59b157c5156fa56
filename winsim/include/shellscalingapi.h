// SPDX-License-Identifier: MIT
// winsim: shcore's per-monitor DPI query (Windows 8.1 and later), which callers find through
// LoadLibraryExA("shcore.dll", ...) and GetProcAddress. See winsim/control.h for what it answers.
#ifndef WINSIM_SHELLSCALINGAPI_H
#define WINSIM_SHELLSCALINGAPI_H

#include <windows.h>

enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2, MDT_DEFAULT = MDT_EFFECTIVE_DPI };
// Only MDT_EFFECTIVE_DPI is modelled; the other types answer E_INVALIDARG. Logged {monitor, type}.
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);

#endif
