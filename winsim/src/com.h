// SPDX-License-Identifier: MIT
// winsim: the base of every simulated COM object. One reference count per object whatever the
// interface it is reached through, kept in the accounting (Kind::ComObject) as "<what> refs=N";
// AddRef and Release logged with the address of the object's main interface.
#ifndef WINSIM_COM_H
#define WINSIM_COM_H

#include "machine.h"

#include <unknwn.h>

#include <atomic>
#include <string>

namespace winsim::detail {

// The name of a known interface identifier, or its Data1 in hex.
std::string InterfaceName(REFIID riid);

class ComObject {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ULONG Refs() const { return refs_.load(); }
    // Call once the object is fully built: enters it in the accounting with one reference.
    void Register(std::string what);

protected:
    ComObject() = default;
    virtual ~ComObject();

    // The interface pointer of this object for riid, or NULL.
    virtual void* Face(REFIID riid) = 0;
    // The address that identifies the object in logs (its main interface).
    virtual const void* Main() = 0;

    HRESULT DoQueryInterface(REFIID riid, void** object);
    ULONG DoAddRef();
    ULONG DoRelease();

private:
    void Report();
    std::atomic<ULONG> refs_{1};
    std::string what_;
};

// Implements IUnknown for Primary and every interface in More on one ComObject.
template <class Primary, class... More>
class Com : public Primary, public More..., public ComObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return DoQueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

protected:
    const void* Main() override { return static_cast<Primary*>(this); }
};

}  // namespace winsim::detail

#endif
