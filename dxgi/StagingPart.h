// SPDX-License-Identifier: MIT
// StagingPart: the CPU-readable copy of one output's part, the staging texture the part's pixels
// are read from, and the mapping that reads them. The texture is the part's size in the output's
// scan-out orientation (its width and height swapped on an output turned a quarter); its owner
// copies the part into it from the kept desktop image, maps it, and narrows what it needs into a
// 24-bit frame buffer, turned upright and, for 16-bit float, converted to sRGB.
//
// Ownership: owns the staging texture (one reference, released when it is made anew or the part
// goes); borrows the device and the context it is given for each call. A Mapping borrows the
// context and the texture for its scope and unmaps in its destructor, on every way out of it.
//
// Threads: its owner's, one at a time (the immediate context is not thread-safe).
//
// Failures: Create returns the platform's HRESULT (the part then has no texture, Made() false, or
// a texture without its resource, Made() false too). A Mapping whose Map failed says so in
// Result() (E_POINTER, without calling Map, for a part with no texture), reads nothing and
// unmaps nothing. The copies return nothing: with their boxes inside
// both textures they fail only when the device is removed, which the next Map answers.
#ifndef DXGICAPTURE_STAGINGPART_H
#define DXGICAPTURE_STAGINGPART_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "dxgi/ComPtr.h"
#include "frame/Rotation.h"

class StagingPart {
public:
    StagingPart();
    StagingPart(const StagingPart&) = delete;
    StagingPart& operator=(const StagingPart&) = delete;

    // Makes the texture anew for a width x height scan-out image in `format`, releasing the one
    // before first. It holds no pixels of the part until the owner copies them in (Fresh() false).
    HRESULT Create(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format);
    // Whether a texture with its resource is there.
    bool Made() const { return static_cast<bool>(m_resource); }
    // Whether it was made for a width x height scan-out image (and is there).
    bool Fits(UINT width, UINT height) const { return Made() && width == m_width && height == m_height; }
    ID3D11Resource* Resource() const { return m_resource.Get(); }

    // Whether it holds the whole part as the kept desktop image shows it.
    bool Fresh() const { return m_fresh; }
    // The kept image changed or the part moved: the texture is no longer the part.
    void MarkStale() { m_fresh = false; }
    // Copies the whole part, `box` of `source`, into the texture; it is then fresh.
    void TakeWhole(ID3D11DeviceContext* context, ID3D11Resource* source, const D3D11_BOX& box);
    // Copies `box` of `source` to (x, y) of the texture; fresh or not, it stays as it was.
    void TakeBox(ID3D11DeviceContext* context, UINT x, UINT y, ID3D11Resource* source, const D3D11_BOX& box);

    // How the texture's pixels become the frame's: the output's rotation (the texture is read
    // turned upright), the texture's format (B8G8R8A8_UNORM copied, R16G16B16A16_FLOAT converted
    // from scRGB with the SDR white level at 1.0) and the frame buffer's row stride in bytes.
    struct Narrowing {
        Rotation rotation;
        DXGI_FORMAT format;
        ULONG whiteLevel;
        int frameStride;
    };

    // The texture mapped for reading, from construction to destruction.
    class Mapping {
    public:
        Mapping(ID3D11DeviceContext* context, const StagingPart& part);
        ~Mapping();
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        // Map's result: nothing is read through a mapping that failed.
        HRESULT Result() const { return m_result; }
        // Writes the width x height upright pixels whose scan-out image begins at `at` (texture
        // coordinates) into dst, the frame buffer at their upright top-left.
        void Narrow(const Narrowing& how, POINT at, int width, int height, BYTE* dst) const;

    private:
        ID3D11DeviceContext* const m_context;
        ID3D11Resource* const m_resource;
        D3D11_MAPPED_SUBRESOURCE m_mapped;
        const HRESULT m_result;
    };

private:
    // Released last to first: the resource, then the texture it was asked of.
    ComPtr<ID3D11Texture2D> m_texture;
    ComPtr<ID3D11Resource> m_resource;
    UINT m_width, m_height;  // the scan-out image it was made for
    bool m_fresh;
};

#endif
