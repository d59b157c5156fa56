// SPDX-License-Identifier: MIT
// winsim: DXGI 1.6 output descriptions with colour space and luminance.
#ifndef WINSIM_DXGI1_6_H
#define WINSIM_DXGI1_6_H

#include <dxgi1_5.h>

struct DXGI_OUTPUT_DESC1 {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
    UINT BitsPerColor;
    DXGI_COLOR_SPACE_TYPE ColorSpace;
    float RedPrimary[2];
    float GreenPrimary[2];
    float BluePrimary[2];
    float WhitePoint[2];
    float MinLuminance;
    float MaxLuminance;
    float MaxFullFrameLuminance;
};

WINSIM_INTERFACE_ID(IDXGIOutput6, 0x068346e8, 0xaaec, 0x4b84, 0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1)

struct IDXGIOutput6 : public IDXGIOutput5 {
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* desc) = 0;
protected:
    ~IDXGIOutput6() = default;
};

#endif
