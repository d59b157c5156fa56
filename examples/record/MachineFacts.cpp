// SPDX-License-Identifier: MIT
#include "MachineFacts.h"

#include <dxgi1_6.h>
#include <shellscalingapi.h>

#include <memory>
#include <new>

namespace {

typedef LONG(WINAPI* RtlGetVersionFn)(RTL_OSVERSIONINFOW* info);
typedef const char*(__cdecl* WineGetVersionFn)(void);
typedef void(__cdecl* WineGetHostVersionFn)(const char** sysname, const char** release);
typedef HRESULT(WINAPI* GetDpiForMonitorFn)(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);
typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiAwarenessContextFn)(DPI_AWARENESS_CONTEXT context);
typedef DPI_AWARENESS_CONTEXT(WINAPI* GetThreadDpiAwarenessContextFn)(void);
typedef BOOL(WINAPI* AreDpiAwarenessContextsEqualFn)(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b);
// Its DPI_AWARENESS answer as an int: -1 invalid, 0 unaware, 1 system, 2 per-monitor.
typedef int(WINAPI* GetAwarenessFromDpiAwarenessContextFn)(DPI_AWARENESS_CONTEXT context);

template <typename F>
F Find(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Text of the platform's wide strings (WCHAR, whatever its width), ASCII kept and the rest '?'.
template <typename C>
std::string Printable(const C* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && text[i]; ++i) {
        const unsigned long c = static_cast<unsigned long>(text[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

template <typename C>
bool SameName(const C* a, const C* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

template <typename T>
void Release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

void GatherVersion(MachineFacts& facts) {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (const RtlGetVersionFn getVersion = Find<RtlGetVersionFn>(ntdll, "RtlGetVersion")) {
        RTL_OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        if (getVersion(&info) == 0) {
            facts.versionKnown = true;
            facts.major = info.dwMajorVersion;
            facts.minor = info.dwMinorVersion;
            facts.build = info.dwBuildNumber;
        }
    }
    // Wine's ntdll exports its own identity; Windows' does not.
    if (const WineGetVersionFn wineVersion = Find<WineGetVersionFn>(ntdll, "wine_get_version")) {
        const char* version = wineVersion();
        facts.wineVersion = version ? version : "?";
        if (const WineGetHostVersionFn hostVersion = Find<WineGetHostVersionFn>(ntdll, "wine_get_host_version")) {
            const char* system = nullptr;
            const char* release = nullptr;
            hostVersion(&system, &release);
            facts.wineHost = std::string(system ? system : "?") + " " + (release ? release : "?");
        }
    }
}

// The thread's awareness in words, through user32's per-thread functions (Windows 10 version 1607
// and later).
std::string AwarenessOf(HMODULE user32) {
    const auto get = Find<GetThreadDpiAwarenessContextFn>(user32, "GetThreadDpiAwarenessContext");
    const auto equal = Find<AreDpiAwarenessContextsEqualFn>(user32, "AreDpiAwarenessContextsEqual");
    const auto awareness = Find<GetAwarenessFromDpiAwarenessContextFn>(user32, "GetAwarenessFromDpiAwarenessContext");
    if (!get || !awareness) return "unknown (this system has no per-thread DPI awareness: before Windows 10 version 1607)";
    const DPI_AWARENESS_CONTEXT context = get();
    switch (awareness(context)) {
    case 0: return "unaware";
    case 1: return "system";
    case 2:
        // Version 2 is valid from Windows 10 version 1703 on; before, the comparison says no.
        return equal && equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? "per-monitor (version 2)"
                                                                                   : "per-monitor (version 1)";
    }
    return "unknown (the system gave an invalid awareness)";
}

// The display configuration's active paths.
struct Paths {
    std::unique_ptr<DISPLAYCONFIG_PATH_INFO[]> paths;
    UINT32 count = 0;
    bool Query() {
        // The list can change between the two calls (a monitor plugged in): asked again, a few times.
        LONG result = ERROR_INSUFFICIENT_BUFFER;
        std::unique_ptr<DISPLAYCONFIG_MODE_INFO[]> modes;
        for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
            UINT32 modeCount = 0;
            if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &count, &modeCount) != ERROR_SUCCESS) return false;
            if (count == 0) return false;
            if (modeCount == 0) modeCount = 1;
            paths.reset(new (std::nothrow) DISPLAYCONFIG_PATH_INFO[count]);
            modes.reset(new (std::nothrow) DISPLAYCONFIG_MODE_INFO[modeCount]);
            if (!paths || !modes) return false;
            result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &count, paths.get(), &modeCount, modes.get(), nullptr);
        }
        return result == ERROR_SUCCESS;
    }
};

UINT AdapterIndexOf(const MachineFacts& facts, const LUID& luid) {
    for (UINT i = 0; i < facts.adapters.size(); ++i)
        if (facts.adapters[i].luid.LowPart == luid.LowPart && facts.adapters[i].luid.HighPart == luid.HighPart) return i;
    return kNoAdapterIndex;
}

// The source adapter and SDR white level of the path whose source is this GDI display.
void FindPath(const MachineFacts& facts, const Paths& paths, const WCHAR* deviceName, MachineFacts::Output& output) {
    for (UINT32 i = 0; i < paths.count; ++i) {
        const DISPLAYCONFIG_PATH_INFO& path = paths.paths[i];
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        if (!SameName(source.viewGdiDeviceName, deviceName, CCHDEVICENAME)) continue;
        output.sourceAdapter = AdapterIndexOf(facts, path.sourceInfo.adapterId);
        // Known from Windows 10 version 1709 on; older systems refuse it.
        DISPLAYCONFIG_SDR_WHITE_LEVEL white = {};
        white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
        white.header.size = sizeof white;
        white.header.adapterId = path.targetInfo.adapterId;
        white.header.id = path.targetInfo.id;
        if (DisplayConfigGetDeviceInfo(&white.header) == ERROR_SUCCESS) output.sdrWhiteLevel = white.SDRWhiteLevel;
        return;
    }
}

void GatherAdapters(MachineFacts& facts) {
    IDXGIFactory1* factory = nullptr;
    facts.factoryResult = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(facts.factoryResult)) return;
    // Only from the system directory: where shcore is missing (Windows 7), a DLL of that name
    // beside the program is not taken instead.
    const auto getDpi = Find<GetDpiForMonitorFn>(LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
                                                 "GetDpiForMonitor");
    std::vector<std::vector<WCHAR>> deviceNames;
    for (UINT a = 0;; ++a) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(a, &adapter)) || !adapter) break;
        DXGI_ADAPTER_DESC1 desc = {};
        MachineFacts::Adapter entry = {"?", LUID{0, 0}, 0, 0};
        if (SUCCEEDED(adapter->GetDesc1(&desc))) {
            entry.name = Printable(desc.Description, sizeof desc.Description / sizeof desc.Description[0]);
            entry.luid = desc.AdapterLuid;
            entry.flags = desc.Flags;
        }
        for (UINT o = 0;; ++o) {
            IDXGIOutput* output = nullptr;
            if (FAILED(adapter->EnumOutputs(o, &output)) || !output) break;
            DXGI_OUTPUT_DESC outputDesc = {};
            if (SUCCEEDED(output->GetDesc(&outputDesc))) {
                MachineFacts::Output fact = {};
                fact.adapter = a;
                fact.index = o;
                fact.deviceName = Printable(outputDesc.DeviceName, sizeof outputDesc.DeviceName / sizeof outputDesc.DeviceName[0]);
                fact.desktop = outputDesc.DesktopCoordinates;
                fact.rotation = static_cast<UINT>(outputDesc.Rotation);
                UINT x = 0, y = 0;
                if (getDpi && outputDesc.Monitor && SUCCEEDED(getDpi(outputDesc.Monitor, MDT_EFFECTIVE_DPI, &x, &y))) fact.dpi = x;
                IDXGIOutput6* output6 = nullptr;
                if (SUCCEEDED(output->QueryInterface(IID_PPV_ARGS(&output6))) && output6) {
                    DXGI_OUTPUT_DESC1 desc1 = {};
                    if (SUCCEEDED(output6->GetDesc1(&desc1))) {
                        fact.colourKnown = true;
                        fact.bitsPerColor = desc1.BitsPerColor;
                        fact.hdr = desc1.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
                    }
                    Release(output6);
                }
                fact.sourceAdapter = kNoAdapterIndex;
                facts.outputs.push_back(fact);
                deviceNames.push_back(std::vector<WCHAR>(outputDesc.DeviceName, outputDesc.DeviceName + 32));
                ++entry.outputs;
            }
            Release(output);
        }
        facts.adapters.push_back(entry);
        Release(adapter);
    }
    Release(factory);
    Paths paths;
    if (paths.Query())
        for (size_t i = 0; i < facts.outputs.size(); ++i) FindPath(facts, paths, deviceNames[i].data(), facts.outputs[i]);
}

}  // namespace

MachineFacts GatherMachineFacts() {
    MachineFacts facts;
    facts.programBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    GatherVersion(facts);
    // user32 is loaded: the program links it.
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    facts.hostAwareness = AwarenessOf(user32);
    // Per-monitor aware for the span of the questions, version 2 else 1 (an invalid context leaves
    // the thread as it was and answers null).
    const auto set = Find<SetThreadDpiAwarenessContextFn>(user32, "SetThreadDpiAwarenessContext");
    DPI_AWARENESS_CONTEXT previous = nullptr;
    if (set && !(previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)))
        previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    GatherAdapters(facts);
    facts.monitors = GetSystemMetrics(SM_CMONITORS);
    facts.virtualScreen.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    facts.virtualScreen.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    facts.virtualScreen.right = facts.virtualScreen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    facts.virtualScreen.bottom = facts.virtualScreen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    facts.remoteSession = GetSystemMetrics(SM_REMOTESESSION) != 0;
    if (previous) set(previous);
    return facts;
}

RECT OutputsBounds(const MachineFacts& facts) {
    RECT bounds = {0, 0, 0, 0};
    bool any = false;
    for (const MachineFacts::Output& o : facts.outputs) {
        if (o.desktop.right <= o.desktop.left || o.desktop.bottom <= o.desktop.top) continue;
        if (!any) {
            bounds = o.desktop;
            any = true;
            continue;
        }
        if (o.desktop.left < bounds.left) bounds.left = o.desktop.left;
        if (o.desktop.top < bounds.top) bounds.top = o.desktop.top;
        if (o.desktop.right > bounds.right) bounds.right = o.desktop.right;
        if (o.desktop.bottom > bounds.bottom) bounds.bottom = o.desktop.bottom;
    }
    return bounds;
}
