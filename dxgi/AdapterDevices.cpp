// SPDX-License-Identifier: MIT
#include "dxgi/AdapterDevices.h"

#include "dxgi/ComPtr.h"

#include <algorithm>

namespace {

bool Removed(ID3D11Device* device) { return FAILED(device->GetDeviceRemovedReason()); }

// The LUID of the adapter `device` was made on.
bool AdapterLuid(ID3D11Device* device, LUID* luid) {
    ComPtr<IDXGIDevice> dxgiDevice;
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put())))) return false;
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(dxgiDevice->GetParent(IID_PPV_ARGS(adapter.Put())))) return false;
    DXGI_ADAPTER_DESC1 desc;
    if (FAILED(adapter->GetDesc1(&desc))) return false;
    *luid = desc.AdapterLuid;
    return true;
}

}  // namespace

AdapterDevices::AdapterDevices(D3DDevice* defaultDevice)
    : m_default(defaultDevice), m_defaultKnown(false), m_defaultDevice(nullptr), m_defaultLuid() {}

bool AdapterDevices::DefaultLuid(LUID* luid) {
    ID3D11Device* device = m_default ? m_default->Device() : nullptr;
    if (!device || !m_default->Context()) return false;
    if (!m_defaultKnown || m_defaultDevice != device) {
        m_defaultDevice = device;
        m_defaultKnown = AdapterLuid(device, &m_defaultLuid);
        if (!m_defaultKnown) return false;
    }
    *luid = m_defaultLuid;
    return true;
}

bool AdapterDevices::DefaultServes(const LUID& luid) {
    LUID defaultLuid;
    if (!DefaultLuid(&defaultLuid)) return false;
    return SameLuid(defaultLuid, luid) && !Removed(m_default->Device());
}

D3DDevice* AdapterDevices::For(const DisplayAdapter& adapter, HRESULT* result) {
    if (DefaultServes(adapter.luid)) return m_default;
    for (const Entry& entry : m_devices)
        if (SameLuid(entry.luid, adapter.luid)) return entry.device.get();
    boost::shared_ptr<D3DDevice> device(new D3DDevice);
    if (!device->Create(adapter.adapter.Get())) {
        if (result) *result = FAILED(device->LastResult()) ? device->LastResult() : E_FAIL;
        return nullptr;
    }
    if (m_standIn) device->UseContext(m_standIn(device->Context()));
    m_devices.push_back(Entry{adapter.luid, device});
    return device.get();
}

void AdapterDevices::DropRemoved() {
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                   [](const Entry& entry) { return Removed(entry.device->Device()); }),
                    m_devices.end());
}

void AdapterDevices::Release() { m_devices.clear(); }

void AdapterDevices::MarkUnsupported(const LUID& luid, UINT output) {
    if (!Unsupported(luid, output)) m_unsupported.push_back(OutputId{luid, output});
}

bool AdapterDevices::Unsupported(const LUID& luid, UINT output) const {
    for (const OutputId& id : m_unsupported)
        if (SameLuid(id.luid, luid) && id.output == output) return true;
    return false;
}
