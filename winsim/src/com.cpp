// SPDX-License-Identifier: MIT
// The simulated COM objects' common part: reference counting, accounting, interface names.
#include "com.h"

#include <d3d11.h>
#include <dxgi1_6.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace winsim {
namespace detail {
namespace {

struct KnownInterface {
    const GUID* iid;
    const char* name;
};

const KnownInterface kInterfaces[] = {
    {&IID_IUnknown, "IUnknown"},
    {&IID_ID3D11Device, "ID3D11Device"},
    {&IID_ID3D11DeviceContext, "ID3D11DeviceContext"},
    {&IID_ID3D11Resource, "ID3D11Resource"},
    {&IID_ID3D11Texture2D, "ID3D11Texture2D"},
    {&IID_IDXGIObject, "IDXGIObject"},
    {&IID_IDXGIDevice, "IDXGIDevice"},
    {&IID_IDXGIAdapter, "IDXGIAdapter"},
    {&IID_IDXGIAdapter1, "IDXGIAdapter1"},
    {&IID_IDXGIFactory, "IDXGIFactory"},
    {&IID_IDXGIFactory1, "IDXGIFactory1"},
    {&IID_IDXGIFactory6, "IDXGIFactory6"},
    {&IID_IDXGIOutput, "IDXGIOutput"},
    {&IID_IDXGIOutput1, "IDXGIOutput1"},
    {&IID_IDXGIOutput5, "IDXGIOutput5"},
    {&IID_IDXGIOutput6, "IDXGIOutput6"},
    {&IID_IDXGIOutputDuplication, "IDXGIOutputDuplication"},
    {&IID_IDXGIResource, "IDXGIResource"},
};

// Every interface pointer of every live object, for RefCount.
struct Registry {
    std::mutex lock;
    std::map<const void*, ComObject*> faces;
};

Registry& Faces() {
    static Registry registry;
    return registry;
}

}  // namespace

std::string InterfaceName(REFIID riid) {
    for (const KnownInterface& known : kInterfaces)
        if (*known.iid == riid) return known.name;
    char text[16];
    std::snprintf(text, sizeof text, "{%08x}", static_cast<unsigned>(riid.Data1));
    return text;
}

ComObject::~ComObject() = default;

void ComObject::Register(std::string what) {
    what_ = std::move(what);
    {
        Registry& registry = Faces();
        std::lock_guard<std::mutex> guard(registry.lock);
        for (const KnownInterface& known : kInterfaces)
            if (void* face = Face(*known.iid)) registry.faces[face] = this;
    }
    Report();
}

void ComObject::Report() {
    Track(Kind::ComObject, this, what_ + " refs=" + std::to_string(refs_.load()));
}

HRESULT ComObject::DoQueryInterface(REFIID riid, void** object) {
    const std::string call = "QueryInterface:" + InterfaceName(riid);
    const auto fault = Enter(call.c_str());
    if (!object) return E_POINTER;
    *object = nullptr;
    if (fault) return *fault;
    void* face = Face(riid);
    if (!face) return E_NOINTERFACE;
    ++refs_;
    Report();
    *object = face;
    return S_OK;
}

ULONG ComObject::DoAddRef() {
    const ULONG refs = ++refs_;
    const auto entered = Enter("AddRef", {reinterpret_cast<long long>(Main()), refs});
    Report();
    return refs;
}

ULONG ComObject::DoRelease() {
    const ULONG refs = --refs_;
    const auto entered = Enter("Release", {reinterpret_cast<long long>(Main()), refs});
    if (refs != 0) {
        Report();
        return refs;
    }
    Untrack(Kind::ComObject, this);
    {
        Registry& registry = Faces();
        std::lock_guard<std::mutex> guard(registry.lock);
        for (auto it = registry.faces.begin(); it != registry.faces.end();)
            it = it->second == this ? registry.faces.erase(it) : std::next(it);
    }
    delete this;
    return 0;
}

}  // namespace detail

ULONG RefCount(const void* iface) {
    detail::Registry& registry = detail::Faces();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.faces.find(iface);
    return it == registry.faces.end() ? 0 : it->second->Refs();
}

}  // namespace winsim
