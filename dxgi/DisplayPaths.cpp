// SPDX-License-Identifier: MIT
#include "dxgi/DisplayPaths.h"

#include <memory>
#include <new>

namespace {

bool SameName(const WCHAR* a, const WCHAR* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace

bool FindDisplayPath(const WCHAR* gdiDeviceName, DISPLAYCONFIG_PATH_INFO* path) {
    if (!gdiDeviceName || !path) return false;
    std::unique_ptr<DISPLAYCONFIG_PATH_INFO[]> paths;
    std::unique_ptr<DISPLAYCONFIG_MODE_INFO[]> modes;
    UINT32 pathCount = 0, modeCount = 0;
    // The path list can change between the two calls (a monitor plugged in): then asked again, a
    // few times.
    LONG result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS) return false;
        if (pathCount == 0) return false;
        if (modeCount == 0) modeCount = 1;
        paths.reset(new (std::nothrow) DISPLAYCONFIG_PATH_INFO[pathCount]);
        modes.reset(new (std::nothrow) DISPLAYCONFIG_MODE_INFO[modeCount]);
        if (!paths || !modes) return false;
        result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.get(), &modeCount, modes.get(), nullptr);
    }
    if (result != ERROR_SUCCESS) return false;
    for (UINT32 i = 0; i < pathCount; ++i) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = paths[i].sourceInfo.adapterId;
        source.header.id = paths[i].sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        if (!SameName(source.viewGdiDeviceName, gdiDeviceName, CCHDEVICENAME)) continue;
        *path = paths[i];
        return true;
    }
    return false;
}
