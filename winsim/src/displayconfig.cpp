// SPDX-License-Identifier: MIT
// The simulated display configuration (CCD): one active path per output, its source the GDI
// display the output's DXGI_OUTPUT_DESC names, its target the monitor.
//
// As Microsoft Learn documents the calls:
// - GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, ...) gives the number of paths and modes
//   that QueryDisplayConfig with the same flags needs; QueryDisplayConfig fills them, answering
//   ERROR_INSUFFICIENT_BUFFER when an array is too small, and writes how many it filled. With
//   QDC_ONLY_ACTIVE_PATHS the topology pointer must be NULL (ERROR_INVALID_PARAMETER otherwise).
//   winsim knows only that flag (any other is ERROR_INVALID_PARAMETER) and reports source modes
//   only (the desktop rectangle of each source).
// - DisplayConfigGetDeviceInfo: the header's size must be the size of the packet its type names
//   and its adapter and id those of a source (GET_SOURCE_NAME: viewGdiDeviceName, the GDI device
//   name, "\\.\DISPLAY1" and so on) or of a target (GET_SDR_WHITE_LEVEL: SDRWhiteLevel, see
//   control.h, "HDR displays"); ERROR_INVALID_PARAMETER otherwise.
// Logged: GetDisplayConfigBufferSizes {flags}, QueryDisplayConfig {flags, paths, modes} (the
// counts given), DisplayConfigGetDeviceInfo {type, size, id}. A fault's result is the call's.
#include "machine.h"

#include <dxgi.h>

#include <string>
#include <vector>

namespace winsim::detail {
namespace {

// Target ids differ from source ids, as on Windows, where they are separate numbers.
constexpr UINT32 kTargetIdBase = 0x1100;
constexpr UINT32 kPathActive = 0x1;
constexpr UINT32 kSourceInUse = 0x1;
constexpr UINT32 kTargetInUse = 0x1;

struct Path {
    LUID adapter;
    UINT32 index;   // the output's index on its adapter: the source id
    UINT number;    // its output number
    OutputConfig config;
};

std::vector<Path> ActivePaths() {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const Desktop& desktop = DesktopState();
    std::vector<Path> paths;
    for (size_t position = 0; position < desktop.adapters.size(); ++position) {
        const AdapterState& adapter = desktop.adapters[position];
        for (UINT32 i = 0; i < adapter.config.outputs.size(); ++i)
            paths.push_back(Path{adapter.config.luid, i, OutputNumberLocked(desktop, position, i), adapter.config.outputs[i]});
    }
    return paths;
}

bool SameAdapter(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

}  // namespace
}  // namespace winsim::detail

LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements) {
    using namespace winsim::detail;
    const auto fault = Enter("GetDisplayConfigBufferSizes", {flags});
    if (fault) return static_cast<LONG>(*fault);
    if (flags != QDC_ONLY_ACTIVE_PATHS || !numPathArrayElements || !numModeInfoArrayElements)
        return ERROR_INVALID_PARAMETER;
    const UINT32 count = static_cast<UINT32>(ActivePaths().size());
    *numPathArrayElements = count;
    *numModeInfoArrayElements = count;
    return ERROR_SUCCESS;
}

LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                               UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                               DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId) {
    using namespace winsim::detail;
    const auto fault = Enter("QueryDisplayConfig", {flags, numPathArrayElements ? *numPathArrayElements : -1,
                                                    numModeInfoArrayElements ? *numModeInfoArrayElements : -1});
    if (fault) return static_cast<LONG>(*fault);
    if (flags != QDC_ONLY_ACTIVE_PATHS || currentTopologyId || !numPathArrayElements || !pathArray ||
        !numModeInfoArrayElements || !modeInfoArray)
        return ERROR_INVALID_PARAMETER;
    const std::vector<Path> paths = ActivePaths();
    if (*numPathArrayElements < paths.size() || *numModeInfoArrayElements < paths.size()) return ERROR_INSUFFICIENT_BUFFER;
    for (UINT32 i = 0; i < paths.size(); ++i) {
        const Path& p = paths[i];
        DISPLAYCONFIG_PATH_INFO path = {};
        path.sourceInfo.adapterId = p.adapter;
        path.sourceInfo.id = p.index;
        path.sourceInfo.modeInfoIdx = i;
        path.sourceInfo.statusFlags = kSourceInUse;
        path.targetInfo.adapterId = p.adapter;
        path.targetInfo.id = kTargetIdBase + p.index;
        path.targetInfo.modeInfoIdx = 0xFFFFFFFFu;  // no target mode reported
        path.targetInfo.rotation = p.config.rotation;
        path.targetInfo.refreshRate = DISPLAYCONFIG_RATIONAL{60, 1};
        path.targetInfo.targetAvailable = TRUE;
        path.targetInfo.statusFlags = kTargetInUse;
        path.flags = kPathActive;
        pathArray[i] = path;
        DISPLAYCONFIG_MODE_INFO mode = {};
        mode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
        mode.id = p.index;
        mode.adapterId = p.adapter;
        const RECT& d = p.config.desktop;
        mode.sourceMode.width = static_cast<UINT32>(d.right - d.left);
        mode.sourceMode.height = static_cast<UINT32>(d.bottom - d.top);
        mode.sourceMode.position = POINT{d.left, d.top};
        modeInfoArray[i] = mode;
    }
    *numPathArrayElements = static_cast<UINT32>(paths.size());
    *numModeInfoArrayElements = static_cast<UINT32>(paths.size());
    return ERROR_SUCCESS;
}

LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket) {
    using namespace winsim::detail;
    const auto fault = Enter("DisplayConfigGetDeviceInfo", {requestPacket ? requestPacket->type : -1,
                                                            requestPacket ? requestPacket->size : -1,
                                                            requestPacket ? requestPacket->id : -1});
    if (fault) return static_cast<LONG>(*fault);
    if (!requestPacket) return ERROR_INVALID_PARAMETER;
    const std::vector<Path> paths = ActivePaths();
    switch (requestPacket->type) {
    case DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME: {
        if (requestPacket->size != sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
        for (const Path& p : paths) {
            if (!SameAdapter(p.adapter, requestPacket->adapterId) || p.index != requestPacket->id) continue;
            auto* packet = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(requestPacket);
            // The name IDXGIOutput::GetDesc gives the same output.
            const std::string name = "\\\\.\\DISPLAY" + std::to_string(p.number + 1);
            for (WCHAR& c : packet->viewGdiDeviceName) c = 0;
            for (size_t i = 0; i < name.size() && i + 1 < CCHDEVICENAME; ++i)
                packet->viewGdiDeviceName[i] = static_cast<WCHAR>(name[i]);
            return ERROR_SUCCESS;
        }
        return ERROR_INVALID_PARAMETER;
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL: {
        if (requestPacket->size != sizeof(DISPLAYCONFIG_SDR_WHITE_LEVEL)) return ERROR_INVALID_PARAMETER;
        for (const Path& p : paths) {
            if (!SameAdapter(p.adapter, requestPacket->adapterId) || kTargetIdBase + p.index != requestPacket->id) continue;
            reinterpret_cast<DISPLAYCONFIG_SDR_WHITE_LEVEL*>(requestPacket)->SDRWhiteLevel = p.config.sdrWhiteLevel;
            return ERROR_SUCCESS;
        }
        return ERROR_INVALID_PARAMETER;
    }
    }
    return ERROR_INVALID_PARAMETER;
}
