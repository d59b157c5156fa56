// SPDX-License-Identifier: MIT
// The description of the engine's own textures: two-dimensional, one mip level, one slice, one
// sample, bound to nothing; and the box of a rectangle of theirs. Plain arithmetic; any thread.
#ifndef DXGICAPTURE_TEXTUREDESC_H
#define DXGICAPTURE_TEXTUREDESC_H

#include <windows.h>
#include <d3d11.h>

inline D3D11_TEXTURE2D_DESC PlainTextureDesc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage,
                                             UINT cpuAccess) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = usage;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = cpuAccess;
    desc.MiscFlags = 0;
    return desc;
}

// The box of texels of the rectangle r (non-negative, right and bottom exclusive) on the one slice.
inline D3D11_BOX BoxOf(const RECT& r) {
    D3D11_BOX box;
    box.left = static_cast<UINT>(r.left);
    box.top = static_cast<UINT>(r.top);
    box.front = 0;
    box.right = static_cast<UINT>(r.right);
    box.bottom = static_cast<UINT>(r.bottom);
    box.back = 1;
    return box;
}

#endif
