// SPDX-License-Identifier: MIT
/* IUnknown for the C++ view of DXGICapture.h in a build for the Microsoft ABI without a Windows
 * SDK (see windows.h beside this file). The C view needs nothing from here. */
#ifndef DXGICAPTURE_TEST_MSVC_UNKNWN_H
#define DXGICAPTURE_TEST_MSVC_UNKNWN_H

#include <windows.h>

#ifdef __cplusplus
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
#endif

#endif
