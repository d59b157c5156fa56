// SPDX-License-Identifier: MIT
// DuplicationManager: desktop duplication of one display output. Writes the part of the capture
// rectangle that lies on its output into a 24-bit frame buffer, at that part's place in the frame,
// turned upright when the output is rotated.
//
// Ownership: holds one reference of its own on the device (InitDupl to destruction) and borrows
// the immediate context; owns the output, its duplication, the staging texture and the frame
// texture while one is acquired. Destruction releases everything at once.
//
// A new duplication (after InitDupl or UpdateRect) has no image until its first frame with
// desktop metadata comes; GetFrame never waits for it: until then the part is not written and
// Imaged() is false, and the owner fills the part some other way.
//
// Its state is private; tests and benchmarks read it through DuplicationManagerProbe.
//
// Threads: one at a time; in the engine, the thread that sets up or runs desktop duplication.
//
// Failures: InitDupl and GetFrame return the platform's HRESULT unchanged (E_FAIL for a null
// device or context and for a rectangle that misses the output). After InitDupl fails or
// UpdateRect returns false the owner only destroys the object. A time-out is never an error.
//
// The frame buffer has the geometry given at construction. InitDupl and UpdateRect take only the
// position of the rectangle they are given, so no rectangle can make the duplicator write outside
// the frame buffer.
#ifndef DXGICAPTURE_DUPLICATIONMANAGER_H
#define DXGICAPTURE_DUPLICATIONMANAGER_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "pointer/PointerShape.h"
#include "frame/FrameGeometry.h"

class DuplicationManager {
public:
    explicit DuplicationManager(const FrameGeometry& frame);
    ~DuplicationManager();
    DuplicationManager(const DuplicationManager&) = delete;
    DuplicationManager& operator=(const DuplicationManager&) = delete;

    // Sets up the duplication of adapter output `output` for the frame at capture's position.
    HRESULT InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, UINT output, RECT capture);
    // Re-aims at a moved rectangle with a new duplication of the output as it is now (described
    // again); false if the output is no longer met or cannot be described or duplicated again.
    bool UpdateRect(RECT capture);
    // Writes this output's part of the frame: a new image if one came, else (final_pass) the
    // previous one. done tells whether the part was written. Never waits. A failure of any call
    // the part's pixels depend on (the acquisition, the frame's texture, the staging texture's
    // Map) is returned: the part then holds no image of this frame.
    HRESULT GetFrame(BYTE* buffer, bool final_pass, bool& done);
    // Writes the image that the staging texture holds. A failed Map leaves the part as it was and
    // is returned (E_POINTER without a buffer or a staging texture).
    HRESULT CopyToBuffer(BYTE* buffer);

    const FrameGeometry& Frame() const { return m_frame; }
    // Whether the duplication has had its first image.
    bool Imaged() const { return !m_waitFirstFrame; }
    // Whether the output was found and meets the capture rectangle (Part() then holds the part),
    // whether or not its duplication could be set up.
    bool MeetsCapture() const { return m_meetsCapture; }
    // Whether the output was found and described (Desc() holds where it is), whether or not it
    // meets the capture rectangle.
    bool Described() const { return m_described; }
    // The capture rectangle intersected with the output, in desktop coordinates: the part this
    // duplicator writes.
    const RECT& Part() const { return m_intersection; }
    // The output's description as the set-up or the last re-aim read it (all zero before).
    const DXGI_OUTPUT_DESC& Desc() const { return m_outputDesc; }
    // The device the duplication was made on (null before InitDupl stored one).
    ID3D11Device* Device() const { return m_device; }
    // The pointer as this output's frames report it (every acquired frame, before it is released).
    const PointerShape& Pointer() const { return m_pointer; }
    // Whether the newest image it wrote had protected content masked out (DRM video blanked:
    // ProtectedContentMaskedOut of the frame that brought it).
    bool ProtectedMaskedOut() const { return m_maskedOut; }

private:
    friend class DuplicationManagerProbe;

    HRESULT CreateStagingTexture();
    void ComputeOffsets(RECT capture);
    HRESULT AcquireFrame(UINT timeout, ID3D11Texture2D** frame, DXGI_OUTDUPL_FRAME_INFO* info, bool& timedOut);
    void FinishFrame();
    // The box of the desktop image that shows m_intersection, for the output's rotation.
    D3D11_BOX SourceBox() const;

    bool m_waitFirstFrame;
    bool m_maskedOut;
    int m_offsetX;
    int m_offsetY;
    RECT m_intersection;
    ID3D11Texture2D* m_stagingTexture;
    ID3D11Resource* m_stagingResource;
    ID3D11DeviceContext* m_context;
    IDXGIOutput1* m_output;
    IDXGIOutputDuplication* m_duplication;
    ID3D11Texture2D* m_frameTexture;
    DXGI_OUTPUT_DESC m_outputDesc;
    ID3D11Device* m_device;
    PointerShape m_pointer;
    FrameGeometry m_frame;
    bool m_described;
    bool m_meetsCapture;
};

#endif
