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

enum DXGI_GPU_PREFERENCE {
    DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
    DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
    DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2
};

WINSIM_INTERFACE_ID(IDXGIFactory6, 0xc1b6694f, 0xff09, 0x44a9, 0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17)

// The factory of DXGI 1.6, with the one method of its own. The methods IDXGIFactory2 to
// IDXGIFactory5 add between it and IDXGIFactory1 are left out: the engine calls none of them.
struct IDXGIFactory6 : public IDXGIFactory1 {
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT adapter, DXGI_GPU_PREFERENCE preference, REFIID riid,
                                                                 void** adapterOut) = 0;
protected:
    ~IDXGIFactory6() = default;
};

WINSIM_INTERFACE_ID(IDXGIOutput6, 0x068346e8, 0xaaec, 0x4b84, 0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1)

struct IDXGIOutput6 : public IDXGIOutput5 {
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* desc) = 0;
protected:
    ~IDXGIOutput6() = default;
};

#endif
