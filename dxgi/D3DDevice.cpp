// SPDX-License-Identifier: MIT
#include "dxgi/D3DDevice.h"

namespace {

// Create() walks this list in order and stops at the first type that yields a device, so WARP and
// reference are reached only after hardware fails. Both Create forms drop the old pair before
// TryCreate fills the members and records the result.
const D3D_DRIVER_TYPE kDriverTypes[] = {
    D3D_DRIVER_TYPE_HARDWARE,
    D3D_DRIVER_TYPE_WARP,
    D3D_DRIVER_TYPE_REFERENCE,
};

// Neither 11_1 (refused as an unknown level by runtimes without it) nor 9_2 and 9_3.
const D3D_FEATURE_LEVEL kFeatureLevels[] = {
    D3D_FEATURE_LEVEL_11_0,
    D3D_FEATURE_LEVEL_10_1,
    D3D_FEATURE_LEVEL_10_0,
    D3D_FEATURE_LEVEL_9_1,
};

}  // namespace

D3DDevice::D3DDevice() : m_device(nullptr), m_context(nullptr), m_contextInUse(nullptr), m_lastResult(S_OK) {}

D3DDevice::~D3DDevice() { Release(); }

void D3DDevice::Release() {
    // A context set through UseContext is borrowed, so it is neither released nor cleared here,
    // and Context() goes on returning it.
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
}

bool D3DDevice::TryCreate(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType) {
    D3D_FEATURE_LEVEL featureLevel;
    const HRESULT hr = D3D11CreateDevice(adapter, driverType, nullptr, 0, kFeatureLevels,
                                         sizeof kFeatureLevels / sizeof kFeatureLevels[0], D3D11_SDK_VERSION,
                                         &m_device, &featureLevel, &m_context);
    m_lastResult = hr;
    if (SUCCEEDED(hr)) {
        // A device made ends the wait for one after a removal.
        m_removed = false;
        return true;
    }
    // A failed attempt gives nothing to release.
    m_device = nullptr;
    m_context = nullptr;
    return false;
}

bool D3DDevice::Create() {
    Release();
    for (D3D_DRIVER_TYPE driverType : kDriverTypes)
        if (TryCreate(nullptr, driverType)) return true;
    return false;
}

bool D3DDevice::Create(IDXGIAdapter1* adapter) {
    Release();
    if (!adapter) {
        m_lastResult = E_INVALIDARG;
        return false;
    }
    // With a non-null adapter, D3D11CreateDevice answers E_INVALIDARG for any driver type but
    // unknown.
    return TryCreate(adapter, D3D_DRIVER_TYPE_UNKNOWN);
}
