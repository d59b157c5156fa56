// SPDX-License-Identifier: MIT
// Adapters: the machine's display adapters and the outputs each of them drives on the virtual
// desktop, as one enumeration through a new DXGI 1.1 factory. A factory lists the adapters present
// when it was made, so every Enumerate makes its own and sees the adapters present now.
//
// Ownership: holds one reference on each adapter it lists (to make a device on it, see
// D3DDevice::Create) until the next Enumerate, Clear or its destruction; the factory and the
// output objects are released before Enumerate returns. Users borrow the adapters.
//
// Threads: one at a time. Failures: Enumerate answers the first failure of CreateDXGIFactory1,
// EnumAdapters1, GetDesc1, EnumOutputs or GetDesc (DXGI_ERROR_NOT_FOUND ending a list is none)
// and then lists nothing.
#ifndef DXGICAPTURE_ADAPTERS_H
#define DXGICAPTURE_ADAPTERS_H

#include <windows.h>
#include <dxgi.h>

#include "dxgi/ComPtr.h"
#include "frame/MonitorList.h"

#include <utility>
#include <vector>

inline bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

struct AdapterOutput {
    UINT index;  // on its adapter, for IDXGIAdapter::EnumOutputs
    RECT desktop;  // DesktopCoordinates, in virtual-desktop pixels
    DXGI_MODE_ROTATION rotation;
    HMONITOR monitor = nullptr;  // GetDesc's Monitor (null when known by index alone)
};

struct DisplayAdapter {
    ComPtr<IDXGIAdapter1> adapter;
    LUID luid;
    UINT flags;  // DXGI_ADAPTER_DESC1::Flags (DXGI_ADAPTER_FLAG_SOFTWARE: no display hardware)
    std::vector<AdapterOutput> outputs;  // in index order
};

class Adapters {
public:
    Adapters() = default;
    Adapters(const Adapters&) = delete;
    Adapters& operator=(const Adapters&) = delete;

    // Drops the previous list, then lists every adapter in the factory's order (index 0 is the
    // default adapter) with its outputs. S_OK, or the failure that left the list empty.
    HRESULT Enumerate();
    // The same through `factory` (borrowed): the adapters it lists, which are those present when
    // it was made.
    HRESULT Enumerate(IDXGIFactory1* factory);
    // One adapter whose outputs nothing has listed: the one a device was made on, with outputs
    // known only by their indices, 0 to outputs - 1 (each is described when it is set up). No
    // platform call; the adapter object and its LUID are not asked for. Its monitors are unknown.
    void ByIndex(UINT outputs);
    // Whether the list is such an adapter (else it is what a factory listed).
    bool ByIndex() const { return m_byIndex; }
    void Clear() {
        m_adapters.clear();
        m_listed = false;
        m_byIndex = false;
    }
    void Swap(Adapters& other) {
        m_adapters.swap(other.m_adapters);
        std::swap(m_listed, other.m_listed);
        std::swap(m_byIndex, other.m_byIndex);
    }

    const std::vector<DisplayAdapter>& List() const { return m_adapters; }
    // The listed adapter whose LUID is `luid`; null if none is.
    const DisplayAdapter* Find(const LUID& luid) const;
    // The listed adapters with an output that shares at least one pixel with `region`, in order.
    std::vector<const DisplayAdapter*> Meeting(const RECT& region) const;
    // Whether an output of `adapter` shares at least one pixel with `region`.
    static bool Meets(const DisplayAdapter& adapter, const RECT& region);
    // Every listed adapter's outputs, as the engine's list of monitors: known once an Enumerate
    // succeeded (and not cleared since), unknown otherwise.
    MonitorList Monitors() const;

private:
    std::vector<DisplayAdapter> m_adapters;
    bool m_listed = false;  // the last Enumerate succeeded
    bool m_byIndex = false;
};

#endif
