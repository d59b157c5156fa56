// SPDX-License-Identifier: MIT
// winsim: DXGI 1.5 desktop duplication with a list of formats the caller takes.
#ifndef WINSIM_DXGI1_5_H
#define WINSIM_DXGI1_5_H

#include <dxgi1_2.h>

WINSIM_INTERFACE_ID(IDXGIOutput5, 0x80a07424, 0xab52, 0x42eb, 0x83, 0x3c, 0x0c, 0x42, 0xfd, 0x28, 0x2d, 0x98)

// On Windows IDXGIOutput5 derives from IDXGIOutput1 through IDXGIOutput2 to 4, whose methods the
// engine does not call; winsim leaves them out.
struct IDXGIOutput5 : public IDXGIOutput1 {
    virtual HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* device, UINT flags, UINT supportedFormatsCount,
                                                       const DXGI_FORMAT* supportedFormats,
                                                       IDXGIOutputDuplication** outputDuplication) = 0;
protected:
    ~IDXGIOutput5() = default;
};

#endif
