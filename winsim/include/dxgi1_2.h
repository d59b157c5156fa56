// SPDX-License-Identifier: MIT
// winsim: DXGI 1.2 desktop duplication.
#ifndef WINSIM_DXGI1_2_H
#define WINSIM_DXGI1_2_H

#include <dxgi.h>

struct DXGI_OUTDUPL_POINTER_POSITION {
    POINT Position;
    BOOL Visible;
};

struct DXGI_OUTDUPL_FRAME_INFO {
    LARGE_INTEGER LastPresentTime;
    LARGE_INTEGER LastMouseUpdateTime;
    UINT AccumulatedFrames;
    BOOL RectsCoalesced;
    BOOL ProtectedContentMaskedOut;
    DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
    UINT TotalMetadataBufferSize;
    UINT PointerShapeBufferSize;
};

enum DXGI_OUTDUPL_POINTER_SHAPE_TYPE {
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = 1,
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = 2,
    DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = 4,
};

struct DXGI_OUTDUPL_POINTER_SHAPE_INFO {
    UINT Type;
    UINT Width;
    UINT Height;
    UINT Pitch;
    POINT HotSpot;
};

struct DXGI_OUTDUPL_MOVE_RECT {
    POINT SourcePoint;
    RECT DestinationRect;
};

WINSIM_INTERFACE_ID(IDXGIOutputDuplication, 0x191cfac3, 0xa341, 0x470d, 0xb2, 0x6e, 0xa8, 0x64, 0xf4, 0x28, 0x31, 0x9c)
WINSIM_INTERFACE_ID(IDXGIOutput1, 0x00cddea8, 0x939b, 0x4b83, 0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66, 0x66, 0xcc)

struct IDXGIOutputDuplication : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                                       IDXGIResource** desktopResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT dirtyRectsBufferSize, RECT* dirtyRectsBuffer,
                                                         UINT* dirtyRectsBufferSizeRequired) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT moveRectsBufferSize, DXGI_OUTDUPL_MOVE_RECT* moveRectBuffer,
                                                        UINT* moveRectsBufferSizeRequired) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT pointerShapeBufferSize, void* pointerShapeBuffer,
                                                           UINT* pointerShapeBufferSizeRequired,
                                                           DXGI_OUTDUPL_POINTER_SHAPE_INFO* pointerShapeInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseFrame() = 0;
protected:
    ~IDXGIOutputDuplication() = default;
};

struct IDXGIOutput1 : public IDXGIOutput {
    virtual HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** outputDuplication) = 0;
protected:
    ~IDXGIOutput1() = default;
};

#endif
