// SPDX-License-Identifier: MIT
// MachineFacts: the machine as `record --check` reports it, asked of the platform directly (DXGI,
// the display configuration, user32, shcore, ntdll), not of the engine: the system's version, the
// adapters, the outputs each lists with their place, rotation, scale and colour, the adapter
// whose display-configuration source each output is, and the calling thread's DPI awareness.
//
// Gathering runs on the calling thread, for the span of the call per-monitor DPI aware where the
// system has per-thread awareness (so that rectangles and DPIs are physical), and gives the
// thread its own awareness back before it returns; the awareness reported is the one the thread
// had on entry. Every call that fails leaves its fact unknown (and says so in the fact), never the
// whole gathering. Holds no platform object after it returns.
#ifndef RECORD_MACHINEFACTS_H
#define RECORD_MACHINEFACTS_H

#include <windows.h>

#include <string>
#include <vector>

// An index into MachineFacts::adapters that names none.
const UINT kNoAdapterIndex = 0xFFFFFFFFu;

struct MachineFacts {
    // RtlGetVersion's answer (ntdll); versionKnown false when ntdll has no RtlGetVersion or it failed.
    bool versionKnown = false;
    DWORD major = 0, minor = 0, build = 0;
    // Wine's own version (ntdll's wine_get_version) and the system it runs on
    // (wine_get_host_version); both empty on Windows, which exports neither.
    std::string wineVersion;
    std::string wineHost;
    // The build of the program that asked: "32-bit" or "64-bit".
    std::string programBits;

    struct Adapter {
        std::string name;  // DXGI_ADAPTER_DESC1::Description
        LUID luid;
        UINT flags;        // DXGI_ADAPTER_DESC1::Flags (DXGI_ADAPTER_FLAG_SOFTWARE, _REMOTE)
        UINT outputs;      // the outputs it lists
    };
    // CreateDXGIFactory1's result, and its adapters in EnumAdapters1's order: index 0 is the
    // default adapter (where a device made without one goes), and these are the indices that the
    // engine's status names adapters by.
    HRESULT factoryResult = E_FAIL;
    std::vector<Adapter> adapters;

    struct Output {
        UINT adapter;            // the listing adapter, an index of adapters
        UINT index;              // its output index there
        std::string deviceName;  // the GDI display, e.g. \\.\DISPLAY1
        RECT desktop;            // physical pixels of the virtual desktop
        UINT rotation;           // DXGI_MODE_ROTATION
        UINT dpi;                // GetDpiForMonitor's effective DPI; 0 unknown
        // IDXGIOutput6::GetDesc1 (DXGI 1.6); colourKnown false where the output has no IDXGIOutput6.
        bool colourKnown;
        UINT bitsPerColor;
        bool hdr;                // colour space ST 2084 (HDR on)
        // The display configuration's path of this GDI display: the adapter of its source (an index
        // of adapters; kNoAdapterIndex when no path names it or its LUID is no listed adapter's) and
        // its target's SDR white level (Windows' units, 1000 = 80 nits; 0 unknown).
        UINT sourceAdapter;
        ULONG sdrWhiteLevel;
    };
    std::vector<Output> outputs;

    int monitors = 0;           // GetSystemMetrics(SM_CMONITORS)
    RECT virtualScreen = {0, 0, 0, 0};  // the virtual screen's bounds, as this thread sees them
    bool remoteSession = false;  // GetSystemMetrics(SM_REMOTESESSION)
    // The calling thread's awareness on entry, in words: "per-monitor (version 2)", "per-monitor
    // (version 1)", "system", "unaware", or why it is not known.
    std::string hostAwareness;
};

// Asks the platform. Never fails as a whole.
MachineFacts GatherMachineFacts();

// The bounding rectangle of the outputs' rectangles ({0, 0, 0, 0} for none): what a capture of
// every output takes.
RECT OutputsBounds(const MachineFacts& facts);

#endif
