// DXGICapture::CreateDevice: the Direct3D 11 device and immediate context that desktop
// duplication runs on, from the first driver type that works: hardware, WARP, reference.
#include "capture/DXGICapture.h"

#include <d3d11.h>

namespace {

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

void DXGICapture::ReleaseDevice() {
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
}

void DXGICapture::CreateDevice() {
    ReleaseDevice();
    for (D3D_DRIVER_TYPE driverType : kDriverTypes) {
        D3D_FEATURE_LEVEL featureLevel;
        const HRESULT hr = D3D11CreateDevice(nullptr, driverType, nullptr, 0, kFeatureLevels,
                                             sizeof kFeatureLevels / sizeof kFeatureLevels[0], D3D11_SDK_VERSION,
                                             &m_device, &featureLevel, &m_context);
        if (SUCCEEDED(hr)) return;
        // A failed attempt gives nothing to release.
        m_device = nullptr;
        m_context = nullptr;
    }
}
