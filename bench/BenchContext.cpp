// SPDX-License-Identifier: MIT
#include "BenchContext.h"

#include "bench_util.h"

#include <cstring>

void BenchContext::Add(std::atomic<long long>& total, double since) {
    total.fetch_add(static_cast<long long>((ThreadCpuSeconds() - since) * 1e9), std::memory_order_relaxed);
}

BenchContext::Times BenchContext::times() const {
    return Times{copyRegionNs_.load() * 1e-9, mapNs_.load() * 1e-9,  unmapNs_.load() * 1e-9,
                 mapToUnmapNs_.load() * 1e-9, copies_.load(),        maps_.load()};
}

bool BenchContext::SameTexture(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Usage == b.Usage &&
           a.CPUAccessFlags == b.CPUAccessFlags;
}

bool BenchContext::KeptMapping(ID3D11Resource* resource, const BYTE** data, UINT* rowPitch) const {
    const auto it = kept_.find(resource);
    if (it == kept_.end() || !it->second.mapped) return false;
    *data = it->second.bytes.data();
    *rowPitch = it->second.rowPitch;
    return true;
}

void STDMETHODCALLTYPE BenchContext::CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX,
                                                           UINT dstY, UINT dstZ, ID3D11Resource* srcResource,
                                                           UINT srcSubresource, const D3D11_BOX* srcBox) {
    copies_.fetch_add(1, std::memory_order_relaxed);
    if (mode_ == Mode::FreeGpu) {
        D3D11_TEXTURE2D_DESC desc = {};
        ID3D11Texture2D* texture = nullptr;
        if (dstResource && SUCCEEDED(dstResource->QueryInterface(IID_PPV_ARGS(&texture)))) {
            texture->GetDesc(&desc);
            texture->Release();
        }
        Kept& kept = kept_[dstResource];
        if (kept.copied && SameTexture(kept.desc, desc)) return;
        kept = Kept{};
        kept.desc = desc;
        kept.copied = true;
        real_->CopySubresourceRegion(dstResource, dstSubresource, dstX, dstY, dstZ, srcResource, srcSubresource, srcBox);
        return;
    }
    const double start = ThreadCpuSeconds();
    real_->CopySubresourceRegion(dstResource, dstSubresource, dstX, dstY, dstZ, srcResource, srcSubresource, srcBox);
    Add(copyRegionNs_, start);
}

HRESULT STDMETHODCALLTYPE BenchContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                                            UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mappedResource) {
    maps_.fetch_add(1, std::memory_order_relaxed);
    if (mode_ == Mode::FreeGpu) {
        auto it = kept_.find(resource);
        if (it == kept_.end() || !mappedResource || subresource != 0 || mapType != D3D11_MAP_READ || mapFlags != 0)
            return real_->Map(resource, subresource, mapType, mapFlags, mappedResource);
        Kept& kept = it->second;
        if (!kept.mapped) {
            D3D11_MAPPED_SUBRESOURCE first;
            const HRESULT hr = real_->Map(resource, subresource, mapType, mapFlags, &first);
            if (FAILED(hr)) {
                *mappedResource = first;
                return hr;
            }
            const BYTE* data = static_cast<const BYTE*>(first.pData);
            kept.bytes.assign(data, data + static_cast<size_t>(first.RowPitch) * kept.desc.Height);
            kept.rowPitch = first.RowPitch;
            kept.depthPitch = first.DepthPitch;
            real_->Unmap(resource, subresource);
            kept.mapped = true;
        }
        *mappedResource = D3D11_MAPPED_SUBRESOURCE{kept.bytes.data(), kept.rowPitch, kept.depthPitch};
        return S_OK;
    }
    const double start = ThreadCpuSeconds();
    mapEntered_ = start;
    const HRESULT hr = real_->Map(resource, subresource, mapType, mapFlags, mappedResource);
    Add(mapNs_, start);
    return hr;
}

void STDMETHODCALLTYPE BenchContext::Unmap(ID3D11Resource* resource, UINT subresource) {
    if (mode_ == Mode::FreeGpu) {
        auto it = kept_.find(resource);
        if (it == kept_.end() || !it->second.mapped) real_->Unmap(resource, subresource);
        return;
    }
    const double start = ThreadCpuSeconds();
    real_->Unmap(resource, subresource);
    Add(unmapNs_, start);
    Add(mapToUnmapNs_, mapEntered_);
}
