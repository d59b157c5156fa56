// SPDX-License-Identifier: MIT
// BenchContext: an immediate context that the capture benchmarks put between the engine and
// winsim's own (DXGICapture::UseDeviceContext and UseAdapterContexts, before Start). In winsim,
// CopySubresourceRegion and Map stand for the GPU: one copies the desktop image pixel by pixel
// into the staging texture, the other copies the staging texture into a freshly allocated block.
// The engine's own work is what remains, and this context separates the two in one of two ways:
//
// - Measured: every call goes to winsim, and the CPU time that the calling thread spends inside
//   CopySubresourceRegion, Map and Unmap, and from Map's entry to Unmap's return (an output's
//   whole write into the frame, the pixel routine included), is added up.
// - FreeGpu: the first copy into a texture and a staging texture's first mapping go to winsim;
//   from then on every copy into that texture does nothing, whatever its box, and Map hands out
//   the bytes of that first mapping again (same pointer, same row pitch), and Unmap does nothing.
//   The engine makes the same calls with the same arguments and reads and writes as many pixels,
//   but the simulated GPU costs next to nothing; what it reads after the first frame is that
//   frame's pixels, not the desktop's newer ones. A texture is known by its address and its
//   description (size, format, usage): one that reuses a freed one's address with another
//   description starts over with winsim, so it cannot be handed a mapping of the wrong size.
//
// Threads: the calls come from the engine's capture thread; times() may be read from any thread.
// The winsim context must outlive this object; it is borrowed, never released.
#ifndef BENCH_BENCHCONTEXT_H
#define BENCH_BENCHCONTEXT_H

#include <windows.h>
#include <d3d11.h>

#include <atomic>
#include <map>
#include <vector>

class BenchContext : public ID3D11DeviceContext {
public:
    enum class Mode { Measured, FreeGpu };

    struct Times {  // seconds of thread CPU time, and call counts
        double copyRegion;
        double map;
        double unmap;
        double mapToUnmap;
        long copies;
        long maps;
    };

    BenchContext(ID3D11DeviceContext* winsimContext, Mode mode) : real_(winsimContext), mode_(mode) {}
    virtual ~BenchContext() = default;

    Times times() const;
    // FreeGpu: the mapping that Map hands out again for `resource`; false if there is none yet.
    // On the thread that makes the calls.
    bool KeptMapping(ID3D11Resource* resource, const BYTE** data, UINT* rowPitch) const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return real_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return real_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return real_->Release(); }
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX, UINT dstY,
                                                 UINT dstZ, ID3D11Resource* srcResource, UINT srcSubresource,
                                                 const D3D11_BOX* srcBox) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* mappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;

private:
    struct Kept {  // FreeGpu: the texture as first copied into, and how a staging one mapped
        D3D11_TEXTURE2D_DESC desc = {};
        bool copied = false;
        bool mapped = false;
        std::vector<BYTE> bytes;
        UINT rowPitch = 0;
        UINT depthPitch = 0;
    };
    static void Add(std::atomic<long long>& total, double since);
    static bool SameTexture(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b);

    ID3D11DeviceContext* real_;
    const Mode mode_;
    std::map<ID3D11Resource*, Kept> kept_;
    double mapEntered_ = 0;
    std::atomic<long long> copyRegionNs_{0};
    std::atomic<long long> mapNs_{0};
    std::atomic<long long> unmapNs_{0};
    std::atomic<long long> mapToUnmapNs_{0};
    std::atomic<long> copies_{0};
    std::atomic<long> maps_{0};
};

#endif
