// SPDX-License-Identifier: MIT
#include "dxgi/DesktopImage.h"

#include "dxgi/TextureDesc.h"

#include <new>

DesktopImage::DesktopImage()
    : m_width(0), m_height(0), m_format(DXGI_FORMAT_B8G8R8A8_UNORM), m_whole(false), m_renew(false), m_moveCount(0), m_dirtyCount(0) {
    // Nothing taken yet.
    m_changes.Clear();
}

HRESULT DesktopImage::Create(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format) {
    m_whole = false;
    m_renew = false;
    if (m_texture && width == m_width && height == m_height && format == m_format) return S_OK;
    m_resource.Reset();
    const D3D11_TEXTURE2D_DESC desc = PlainTextureDesc(width, height, format, D3D11_USAGE_DEFAULT, 0);
    HRESULT hr = device->CreateTexture2D(&desc, nullptr, m_texture.Put());
    if (FAILED(hr)) return hr;
    hr = m_texture->QueryInterface(IID_PPV_ARGS(m_resource.Put()));
    if (FAILED(hr)) return hr;
    m_width = width;
    m_height = height;
    m_format = format;
    return S_OK;
}

bool DesktopImage::ReadMetadata(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info) {
    const UINT bytes = info.TotalMetadataBufferSize;
    if (bytes == 0 || bytes > kMetadataBound) return false;
    // Room for the whole metadata in either list; kept from frame to frame.
    const size_t moveRoom = bytes / sizeof(DXGI_OUTDUPL_MOVE_RECT) + 1;
    const size_t dirtyRoom = bytes / sizeof(RECT) + 1;
    try {
        if (m_moves.size() < moveRoom) m_moves.resize(moveRoom);
        if (m_dirty.size() < dirtyRoom) m_dirty.resize(dirtyRoom);
    } catch (const std::bad_alloc&) {
        // The frame is still held: no room for the lists, so the whole image.
        return false;
    }
    UINT moveBytes = 0;
    if (FAILED(duplication->GetFrameMoveRects(static_cast<UINT>(m_moves.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT)),
                                              m_moves.data(), &moveBytes)))
        return false;
    UINT dirtyBytes = 0;
    if (FAILED(duplication->GetFrameDirtyRects(static_cast<UINT>(m_dirty.size() * sizeof(RECT)), m_dirty.data(),
                                               &dirtyBytes)))
        return false;
    const size_t moves = moveBytes / sizeof(DXGI_OUTDUPL_MOVE_RECT);
    const size_t dirty = dirtyBytes / sizeof(RECT);
    if (moves > m_moves.size() || dirty > m_dirty.size()) return false;
    // Every rectangle must lie in the image; one that does not is no metadata to trust.
    const LONG w = static_cast<LONG>(m_width), h = static_cast<LONG>(m_height);
    auto inImage = [&](const RECT& r) {
        return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
    };
    for (size_t i = 0; i < moves; ++i)
        if (!inImage(m_moves[i].DestinationRect)) return false;
    for (size_t i = 0; i < dirty; ++i)
        if (!inImage(m_dirty[i])) return false;
    // What was read is kept as the lists' lengths: the entries past them are not this frame's.
    m_moveCount = moves;
    m_dirtyCount = dirty;
    return true;
}

bool DesktopImage::Update(ID3D11DeviceContext* context, IDXGIOutputDuplication* duplication, ID3D11Resource* frame,
                          const DXGI_OUTDUPL_FRAME_INFO& info) {
    if (!m_whole || m_renew || !ReadMetadata(duplication, info)) {
        context->CopySubresourceRegion(m_resource.Get(), 0, 0, 0, 0, frame, 0, nullptr);
        m_whole = true;
        m_renew = false;
        m_changes.AddWhole();
        return true;
    }
    bool copied = false;
    auto copy = [&](const RECT& r) {
        if (r.left == r.right || r.top == r.bottom) return;
        const D3D11_BOX box = BoxOf(r);
        context->CopySubresourceRegion(m_resource.Get(), 0, box.left, box.top, 0, frame, 0, &box);
        copied = true;
        m_changes.Add(r);
    };
    for (size_t i = 0; i < m_moveCount; ++i) copy(m_moves[i].DestinationRect);
    for (size_t i = 0; i < m_dirtyCount; ++i) copy(m_dirty[i]);
    return copied;
}
