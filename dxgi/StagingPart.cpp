// SPDX-License-Identifier: MIT
#include "dxgi/StagingPart.h"

#include "dxgi/SdrWhiteLevel.h"
#include "dxgi/TextureDesc.h"
#include "pixels/PixelCopy.h"
#include "pixels/ScRgbConvert.h"

StagingPart::StagingPart() : m_width(0), m_height(0), m_fresh(false) {}

HRESULT StagingPart::Create(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format) {
    m_resource.Reset();
    m_texture.Reset();
    m_fresh = false;
    const D3D11_TEXTURE2D_DESC desc = PlainTextureDesc(width, height, format, D3D11_USAGE_STAGING,
                                                       D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
    const HRESULT hr = device->CreateTexture2D(&desc, nullptr, m_texture.Put());
    if (FAILED(hr)) return hr;
    m_width = width;
    m_height = height;
    return m_texture->QueryInterface(IID_PPV_ARGS(m_resource.Put()));
}

void StagingPart::TakeWhole(ID3D11DeviceContext* context, ID3D11Resource* source, const D3D11_BOX& box) {
    context->CopySubresourceRegion(m_resource.Get(), 0, 0, 0, 0, source, 0, &box);
    m_fresh = true;
}

void StagingPart::TakeBox(ID3D11DeviceContext* context, UINT x, UINT y, ID3D11Resource* source, const D3D11_BOX& box) {
    context->CopySubresourceRegion(m_resource.Get(), 0, x, y, 0, source, 0, &box);
}

StagingPart::Mapping::Mapping(ID3D11DeviceContext* context, const StagingPart& part)
    : m_context(context),
      m_resource(part.Resource()),
      m_mapped(),
      m_result(m_resource ? m_context->Map(m_resource, 0, D3D11_MAP_READ, 0, &m_mapped) : E_POINTER) {}

StagingPart::Mapping::~Mapping() {
    // No result: it fails only when the device is removed, which the next Map answers.
    if (SUCCEEDED(m_result)) m_context->Unmap(m_resource, 0);
}

void StagingPart::Mapping::Narrow(const Narrowing& how, POINT at, int width, int height, BYTE* dst) const {
    const bool scRgb = how.format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    const int pitch = static_cast<int>(m_mapped.RowPitch);
    const BYTE* src = static_cast<const BYTE*>(m_mapped.pData) + static_cast<size_t>(at.y) * pitch +
                      static_cast<size_t>(at.x) * (scRgb ? 8 : 4);
    if (scRgb)
        ConvertScRgbForRotation(how.rotation, dst, src, pitch, how.frameStride, width, height,
                                ScRgbScaleFor(how.whiteLevel));
    else
        CopyForRotation(how.rotation, dst, src, pitch, how.frameStride, width, height);
}
