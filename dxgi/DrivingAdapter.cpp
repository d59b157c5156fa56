// SPDX-License-Identifier: MIT
#include "dxgi/DrivingAdapter.h"

#include "dxgi/ComPtr.h"
#include "dxgi/DisplayPaths.h"

#include <dxgi1_6.h>

namespace {

bool MinimumPowerAdapter(IDXGIFactory1* factory, LUID* luid) {
    if (!factory) return false;
    ComPtr<IDXGIFactory6> factory6;
    if (FAILED(factory->QueryInterface(IID_PPV_ARGS(factory6.Put())))) return false;
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IID_PPV_ARGS(adapter.Put()))))
        return false;
    DXGI_ADAPTER_DESC1 desc;
    if (FAILED(adapter->GetDesc1(&desc))) return false;
    *luid = desc.AdapterLuid;
    return true;
}

}  // namespace

bool FindDrivingAdapter(const WCHAR* gdiDeviceName, IDXGIFactory1* factory, LUID* luid) {
    if (!luid) return false;
    DISPLAYCONFIG_PATH_INFO path;
    if (gdiDeviceName && gdiDeviceName[0] && FindDisplayPath(gdiDeviceName, &path)) {
        *luid = path.sourceInfo.adapterId;
        return true;
    }
    return MinimumPowerAdapter(factory, luid);
}
