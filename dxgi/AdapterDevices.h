// SPDX-License-Identifier: MIT
// AdapterDevices: a Direct3D device for every display adapter that desktop duplication needs one
// on, found by the adapter's LUID. Only a device of the adapter that drives an output can
// duplicate it. The default device (the capture object's own, made without an adapter) serves
// the adapter it was made on; every other adapter gets a device made on it (D3DDevice::Create
// with the adapter) the first time For is asked for it, kept until Release, or until it is found
// removed (DropRemoved), after which the next For makes it again.
//
// Ownership: borrows the default device; owns the devices it made (each a D3DDevice). The adapter
// objects given to For are borrowed for the call. Users borrow the devices handed out, and must
// let go of whatever was made on a device (duplications) before DropRemoved or Release drops it.
//
// Threads: one at a time; in the engine, the capture thread while capture runs, the host's
// thread otherwise. Failures: For answers null when no device can be had for the adapter.
#ifndef DXGICAPTURE_ADAPTERDEVICES_H
#define DXGICAPTURE_ADAPTERDEVICES_H

#include "dxgi/Adapters.h"
#include "dxgi/D3DDevice.h"

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <vector>

class AdapterDevices {
public:
    explicit AdapterDevices(D3DDevice* defaultDevice);
    AdapterDevices(const AdapterDevices&) = delete;
    AdapterDevices& operator=(const AdapterDevices&) = delete;

    // The device for `adapter`: the default device if it was made on that adapter and is not
    // removed, else the one made for it here, made now if there is none. Null if none can be made;
    // then *result (if given) is what the attempt answered.
    D3DDevice* For(const DisplayAdapter& adapter, HRESULT* result = nullptr);
    // Lets go of every device made here that the platform reports removed.
    void DropRemoved();
    // The LUID of the adapter the default device was made on, into *luid (asked of the device the
    // first time, then kept while it is the same device); false while there is no default device
    // or its adapter cannot be asked.
    bool DefaultLuid(LUID* luid);
    // The default device was made again: its adapter is asked again when next needed.
    void ForgetDefault() { m_defaultKnown = false; }
    // Lets go of every device made here.
    void Release();
    // How many devices were made here and are held (the default device is not counted).
    size_t Count() const { return m_devices.size(); }

    // Benchmarks: every device made from now on hands out standIn(its immediate context) in its
    // place, where that is not null (see D3DDevice::UseContext); an empty function: none.
    void UseContexts(std::function<ID3D11DeviceContext*(ID3D11DeviceContext*)> standIn) { m_standIn = standIn; }

    // Outputs whose duplication answered DXGI_ERROR_UNSUPPORTED: remembered until
    // ForgetUnsupported, so that a new compositor leaves them to GDI without asking again.
    void MarkUnsupported(const LUID& luid, UINT output);
    bool Unsupported(const LUID& luid, UINT output) const;
    // A desktop switch, a mode change or a display change: every output may be asked again.
    void ForgetUnsupported() { m_unsupported.clear(); }

private:
    struct Entry {
        LUID luid;
        boost::shared_ptr<D3DDevice> device;
    };
    // Whether the default device serves the adapter with `luid`.
    bool DefaultServes(const LUID& luid);

    D3DDevice* m_default;
    bool m_defaultKnown;           // m_defaultLuid is the adapter of m_defaultDevice
    ID3D11Device* m_defaultDevice;  // the default device when its adapter was asked
    LUID m_defaultLuid;
    std::vector<Entry> m_devices;
    struct OutputId {
        LUID luid;
        UINT output;
    };
    std::vector<OutputId> m_unsupported;
    std::function<ID3D11DeviceContext*(ID3D11DeviceContext*)> m_standIn;
};

#endif
