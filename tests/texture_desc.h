// SPDX-License-Identifier: MIT
// The texture descriptions the suites make on both builds: a one-level B8G8R8A8 texture of a size.
#ifndef TESTS_TEXTURE_DESC_H
#define TESTS_TEXTURE_DESC_H

#include <d3d11.h>

// A texture the GPU uses (default usage), bound as bindFlags.
inline D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, UINT bindFlags = 0) {
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

// A staging texture the CPU reads (cpuAccess 0: one it cannot map).
inline D3D11_TEXTURE2D_DESC StagingTextureDesc(UINT width, UINT height, UINT cpuAccess = D3D11_CPU_ACCESS_READ) {
    D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

#endif
