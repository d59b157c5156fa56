// SPDX-License-Identifier: MIT
#include "dxgi/MonitorDpi.h"

#include <shellscalingapi.h>

namespace {

typedef HRESULT(WINAPI* GetDpiForMonitorFn)(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);

GetDpiForMonitorFn FindGetDpiForMonitor() {
    // Only from the system directory: where shcore is missing (Windows 7), a DLL of that name
    // beside the host is not taken instead.
    static const HMODULE shcore = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore) return nullptr;
    return reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
}

}  // namespace

UINT MonitorDpi(HMONITOR monitor) {
    if (!monitor) return 0;
    static const GetDpiForMonitorFn getDpi = FindGetDpiForMonitor();
    UINT x = 0, y = 0;
    if (!getDpi || FAILED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 0;
    return x;
}
