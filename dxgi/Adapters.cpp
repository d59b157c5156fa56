// SPDX-License-Identifier: MIT
#include "dxgi/Adapters.h"

#include <utility>

namespace {

// The outputs of `adapter`, into `outputs`.
HRESULT ListOutputs(IDXGIAdapter1* adapter, std::vector<AdapterOutput>* outputs) {
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIOutput> output;
        HRESULT hr = adapter->EnumOutputs(index, output.Put());
        if (hr == DXGI_ERROR_NOT_FOUND) return S_OK;
        if (FAILED(hr)) return hr;
        DXGI_OUTPUT_DESC desc;
        hr = output->GetDesc(&desc);
        if (FAILED(hr)) return hr;
        outputs->push_back(AdapterOutput{index, desc.DesktopCoordinates, desc.Rotation, desc.Monitor});
    }
}

}  // namespace

HRESULT Adapters::Enumerate() {
    Clear();
    ComPtr<IDXGIFactory1> factory;
    const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.Put()));
    if (FAILED(hr)) return hr;
    return Enumerate(factory.Get());
}

void Adapters::ByIndex(UINT outputs) {
    DisplayAdapter adapter;
    adapter.luid = LUID();
    adapter.flags = 0;
    for (UINT index = 0; index < outputs; ++index)
        adapter.outputs.push_back(AdapterOutput{index, RECT(), DXGI_MODE_ROTATION()});
    Clear();
    m_adapters.push_back(std::move(adapter));
    m_byIndex = true;
}

HRESULT Adapters::Enumerate(IDXGIFactory1* factory) {
    m_adapters.clear();
    m_listed = false;
    m_byIndex = false;
    if (!factory) return E_POINTER;
    HRESULT hr = S_OK;
    std::vector<DisplayAdapter> adapters;
    for (UINT index = 0;; ++index) {
        DisplayAdapter entry;
        hr = factory->EnumAdapters1(index, entry.adapter.Put());
        if (hr == DXGI_ERROR_NOT_FOUND) break;
        if (FAILED(hr)) return hr;
        DXGI_ADAPTER_DESC1 desc;
        hr = entry.adapter->GetDesc1(&desc);
        if (FAILED(hr)) return hr;
        entry.luid = desc.AdapterLuid;
        entry.flags = desc.Flags;
        hr = ListOutputs(entry.adapter.Get(), &entry.outputs);
        if (FAILED(hr)) return hr;
        adapters.push_back(std::move(entry));
    }
    m_adapters = std::move(adapters);
    m_listed = true;
    return S_OK;
}

const DisplayAdapter* Adapters::Find(const LUID& luid) const {
    for (const DisplayAdapter& adapter : m_adapters)
        if (SameLuid(adapter.luid, luid)) return &adapter;
    return nullptr;
}

bool Adapters::Meets(const DisplayAdapter& adapter, const RECT& region) {
    for (const AdapterOutput& output : adapter.outputs) {
        RECT common;
        if (IntersectRect(&common, &region, &output.desktop)) return true;
    }
    return false;
}

std::vector<const DisplayAdapter*> Adapters::Meeting(const RECT& region) const {
    std::vector<const DisplayAdapter*> meeting;
    for (const DisplayAdapter& adapter : m_adapters)
        if (Meets(adapter, region)) meeting.push_back(&adapter);
    return meeting;
}

MonitorList Adapters::Monitors() const {
    if (!m_listed) return MonitorList();
    MonitorList monitors = MonitorList::Empty();
    for (const DisplayAdapter& adapter : m_adapters)
        for (const AdapterOutput& output : adapter.outputs) monitors.Add(output.desktop);
    return monitors;
}
