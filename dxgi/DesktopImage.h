// SPDX-License-Identifier: MIT
// DesktopImage: the kept image of one output's desktop, a texture of its whole scan-out image that
// every acquired frame with desktop metadata brings up to date while the frame is held: the
// frame's move rectangles first, then its dirty rectangles, each copied from the frame's own image
// (which already shows the moves done, so no copy reads what another one writes); the whole image
// instead when the image holds none yet, when the metadata cannot be read or is larger than
// kMetadataBound, or when a rectangle lies outside the image. It notes what it took, in its own
// (scan-out) coordinates, until its owner takes the changes.
//
// Ownership: owns the texture (one reference, released when it is made anew or the image goes)
// and the metadata lists, kept from frame to frame; borrows the device, the context, the
// duplication and the frame's image it is given for each call.
//
// Threads: its owner's, one at a time (the immediate context is not thread-safe).
//
// Failures: Create returns the platform's HRESULT (then Made() is false). Update answers nothing:
// metadata that cannot be read is met by copying the whole image, and the copies fail only when
// the device is removed, which the owner's next Map answers.
#ifndef DXGICAPTURE_DESKTOPIMAGE_H
#define DXGICAPTURE_DESKTOPIMAGE_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "dxgi/ComPtr.h"
#include "frame/FrameDamage.h"

#include <vector>

class DesktopImage {
public:
    // Bytes of move and dirty rectangles read from a frame (256 dirty rectangles); a frame with
    // more is copied whole, one copy on the GPU in place of as many as it lists.
    static const UINT kMetadataBound = 4096;

    DesktopImage();
    DesktopImage(const DesktopImage&) = delete;
    DesktopImage& operator=(const DesktopImage&) = delete;

    // A texture for a width x height scan-out image in `format`: the one there when it has that
    // size and format, else one made anew. Either way it holds no whole image until the next
    // Update (Whole() false).
    HRESULT Create(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format);
    // Whether a texture with its resource is there.
    bool Made() const { return static_cast<bool>(m_resource); }
    // Whether it holds a whole image of the duplication it was updated from.
    bool Whole() const { return m_whole; }
    // Its duplication was made anew: the image it holds stays whole (it can still be read), and
    // the next Update copies the whole frame, whose metadata says nothing of what changed since.
    void RenewWhole() { m_renew = true; }
    ID3D11Resource* Resource() const { return m_resource.Get(); }

    // Brings the image up to date from `frame`, the image of the frame that `duplication` holds.
    // Whether it copied anything (a frame's rectangles may all be empty).
    bool Update(ID3D11DeviceContext* context, IDXGIOutputDuplication* duplication, ID3D11Resource* frame,
                const DXGI_OUTDUPL_FRAME_INFO& info);
    // What it took since the changes were last cleared, in scan-out image coordinates; Whole():
    // all of it.
    const FrameDamage& Changes() const { return m_changes; }
    // Every pixel counts as changed (the same pixels mean others now).
    void AllChanged() { m_changes.AddWhole(); }
    void ClearChanges() { m_changes.Clear(); }

private:
    // Reads the frame's move and dirty rectangles into m_moves and m_dirty; false when the whole
    // image must be copied instead.
    bool ReadMetadata(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info);

    // Released last to first: the resource, then the texture it was asked of.
    ComPtr<ID3D11Texture2D> m_texture;
    ComPtr<ID3D11Resource> m_resource;
    UINT m_width, m_height;  // its size
    DXGI_FORMAT m_format;    // and format
    bool m_whole;
    bool m_renew;  // see RenewWhole
    // The last frame's move and dirty rectangles: the first m_moveCount and m_dirtyCount entries.
    std::vector<DXGI_OUTDUPL_MOVE_RECT> m_moves;
    std::vector<RECT> m_dirty;
    size_t m_moveCount, m_dirtyCount;
    FrameDamage m_changes;
};

#endif
