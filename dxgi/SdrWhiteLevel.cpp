// SPDX-License-Identifier: MIT
#include "dxgi/SdrWhiteLevel.h"

#include "dxgi/DisplayPaths.h"

bool ReadSdrWhiteLevel(const WCHAR* gdiDeviceName, ULONG* level) {
    if (!gdiDeviceName || !level) return false;
    DISPLAYCONFIG_PATH_INFO path;
    if (!FindDisplayPath(gdiDeviceName, &path)) return false;
    DISPLAYCONFIG_SDR_WHITE_LEVEL white = {};
    white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    white.header.size = sizeof white;
    white.header.adapterId = path.targetInfo.adapterId;
    white.header.id = path.targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&white.header) != ERROR_SUCCESS || white.SDRWhiteLevel == 0) return false;
    *level = white.SDRWhiteLevel;
    return true;
}
