// SPDX-License-Identifier: MIT
// winsim: GUIDs, IUnknown and the IID_PPV_ARGS helper.
#ifndef WINSIM_UNKNWN_H
#define WINSIM_UNKNWN_H

#include <windows.h>
#include <cstring>
#include <type_traits>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)

namespace winsim {
// The identifier of interface T; each interface declares its own with WINSIM_INTERFACE_ID.
template <class T> struct interface_id;
}

#define WINSIM_INTERFACE_ID(iface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                         \
    struct iface;                                                                                      \
    constexpr GUID IID_##iface = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                       \
    namespace winsim {                                                                                 \
    template <> struct interface_id<::iface> { static const GUID& get() { return ::IID_##iface; } };   \
    }

// Names an interface once: IID_PPV_ARGS(&pointer) gives its identifier and the out pointer.
template <class T> void** IID_PPV_ARGS_Helper(T** pp) { return reinterpret_cast<void**>(pp); }
#define IID_PPV_ARGS(pp) ::winsim::interface_id<typename std::remove_pointer<typename std::remove_reference<decltype(*(pp))>::type>::type>::get(), IID_PPV_ARGS_Helper(pp)

WINSIM_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
protected:
    ~IUnknown() = default;
};


#endif
