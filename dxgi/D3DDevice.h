// SPDX-License-Identifier: MIT
// D3DDevice: the Direct3D 11 device and immediate context that desktop duplication runs on, made
// on the default adapter with the first driver type that works (hardware, WARP, reference), or on
// a given adapter, which only a device of the adapter driving an output can duplicate.
//
// Ownership: holds one reference on each while it has them; Release (and destruction) lets go of
// the context first, then the device. Users borrow both.
//
// Threads: one at a time. Failures: Create answers false and holds nothing; nothing is reported
// beyond that (capture then runs through GDI).
#ifndef DXGICAPTURE_D3DDEVICE_H
#define DXGICAPTURE_D3DDEVICE_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

class D3DDevice {
public:
    D3DDevice();
    ~D3DDevice();
    D3DDevice(const D3DDevice&) = delete;
    D3DDevice& operator=(const D3DDevice&) = delete;

    // Releases what it holds, then makes a new device and context.
    bool Create();
    // Releases what it holds, then makes a new device and context on `adapter` (borrowed): one
    // attempt, D3D_DRIVER_TYPE_UNKNOWN with the same feature levels; no other driver type is
    // tried, since WARP and reference devices are not the adapter's. False, with no attempt, for
    // a null adapter.
    bool Create(IDXGIAdapter1* adapter);
    void Release();

    // The result of the last D3D11CreateDevice (S_OK before any; E_INVALIDARG for a Create with a
    // null adapter, which makes no attempt).
    HRESULT LastResult() const { return m_lastResult; }
    // Null while there is no device.
    ID3D11Device* Device() const { return m_device; }
    // The immediate context, or the one put in its place by UseContext.
    ID3D11DeviceContext* Context() const { return m_contextInUse ? m_contextInUse : m_context; }
    // Hands out context (borrowed, a stand-in wrapping the device's own, as benchmarks use) in place
    // of the immediate context until called with null.
    void UseContext(ID3D11DeviceContext* context) { m_contextInUse = context; }

    // A call answered DXGI_ERROR_DEVICE_REMOVED or DEVICE_RESET, or the device was found removed:
    // Removed() until a Create succeeds, so that whoever owns it asks for a new one.
    void NoteRemoved() { m_removed = true; }
    bool Removed() const { return m_removed; }

private:
    // One D3D11CreateDevice; false leaves nothing held.
    bool TryCreate(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType);

    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    ID3D11DeviceContext* m_contextInUse;
    HRESULT m_lastResult;
    bool m_removed = false;
};

#endif
