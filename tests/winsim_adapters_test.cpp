// SPDX-License-Identifier: MIT
// winsim's display adapters, as an engine that captures every monitor relies on them: the DXGI 1.1
// factory and its adapters with their LUIDs and outputs, devices made on a given adapter, the rule
// that only a device of the output's own adapter can duplicate it, adapters that cannot duplicate,
// adapters coming and going (a dock), and per-output settings that follow their output.
#include "winsim_fixture.h"
#include "texture_desc.h"
#include "dxgi_test_support.h"

#include "dxgi/ComPtr.h"

#include <dxgi1_6.h>

#include <cstring>
#include <string>
#include <vector>

inline bool operator==(const LUID& a, const LUID& b) { return winsim::SameLuid(a, b); }
inline std::ostream& operator<<(std::ostream& out, const LUID& luid) {
    char text[32];
    std::snprintf(text, sizeof text, "%08lx:%08lx", static_cast<unsigned long>(static_cast<DWORD>(luid.HighPart)),
                  static_cast<unsigned long>(luid.LowPart));
    return out << text;
}

namespace {


template <class T> T* Poison() { return reinterpret_cast<T*>(0x1); }

std::string Narrow(const WCHAR* text) {
    std::string narrow;
    for (; *text; ++text) narrow.push_back(static_cast<char>(*text));
    return narrow;
}

ComPtr<IDXGIFactory1> NewFactory() {
    ComPtr<IDXGIFactory1> factory;
    const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.Put()));
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    return factory;
}

// Adapter `index` of a new factory.
ComPtr<IDXGIAdapter1> AdapterAt(UINT index) {
    ComPtr<IDXGIFactory1> factory = NewFactory();
    ComPtr<IDXGIAdapter1> adapter;
    if (!factory) return adapter;
    const HRESULT hr = factory->EnumAdapters1(index, adapter.Put());
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr) << " for adapter " << index;
    return adapter;
}

LUID LuidOf(IDXGIAdapter1* adapter) {
    DXGI_ADAPTER_DESC1 desc = {};
    const HRESULT hr = adapter->GetDesc1(&desc);
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    return desc.AdapterLuid;
}

// A device and its immediate context on `adapter` (NULL: the default adapter, hardware driver type).
struct Device {
    explicit Device(IDXGIAdapter1* adapter = nullptr) {
        hr = D3D11CreateDevice(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr,
                               0, D3D11_SDK_VERSION, device.Put(), nullptr, context.Put());
    }
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    HRESULT hr;
};

ComPtr<IDXGIOutput1> OutputOf(IDXGIAdapter* adapter, UINT index) {
    ComPtr<IDXGIOutput> plain;
    ComPtr<IDXGIOutput1> output;
    if (!adapter) {
        ADD_FAILURE() << "no adapter";
        return output;
    }
    HRESULT hr = adapter->EnumOutputs(index, plain.Put());
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr) << " for output " << index;
    if (FAILED(hr)) return output;
    hr = plain->QueryInterface(IID_PPV_ARGS(output.Put()));
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    return output;
}

// DuplicateOutput, checking that a failure writes NULL.
HRESULT Duplicate(IDXGIOutput1* output, ID3D11Device* device, ComPtr<IDXGIOutputDuplication>* duplication) {
    duplication->Reset();
    if (!output) {
        ADD_FAILURE() << "no output";
        return E_POINTER;
    }
    IDXGIOutputDuplication* made = Poison<IDXGIOutputDuplication>();
    const HRESULT hr = output->DuplicateOutput(device, &made);
    if (FAILED(hr)) {
        EXPECT_EQ(made, nullptr) << "after hr " << Hr(hr);
        return hr;
    }
    *duplication->Put() = made;
    return hr;
}

// Takes one image and gives it back; the result of AcquireNextFrame.
HRESULT TakeImage(IDXGIOutputDuplication* duplication) {
    DXGI_OUTDUPL_FRAME_INFO info;
    ComPtr<IDXGIResource> image;
    const HRESULT hr = duplication->AcquireNextFrame(0, &info, image.Put());
    if (SUCCEEDED(hr)) {
        image.Reset();
        EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
    }
    return hr;
}

using WinsimAdapters = WinsimTest;

TEST_F(WinsimAdapters, TheFactoryListsEveryAdapterWithItsDescriptionLuidAndOutputs) {
    struct Case {
        const char* name;
        std::vector<winsim::AdapterConfig> adapters;
    } cases[] = {
        {"after Reset", winsim::Adapters()},
        {"two adapters", winsim::TwoAdapters()},
        {"hybrid laptop", winsim::HybridLaptop()},
        {"remote session", winsim::RemoteSession()},
        {"docked", winsim::Docked()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetAdapters(c.adapters);
        ComPtr<IDXGIFactory1> factory = NewFactory();
        ASSERT_TRUE(factory);
        for (UINT i = 0; i < c.adapters.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "adapter " << i);
            ComPtr<IDXGIAdapter1> adapter;
            ASSERT_EQ(factory->EnumAdapters1(i, adapter.Put()), S_OK);
            DXGI_ADAPTER_DESC1 desc;
            std::memset(&desc, 0xCC, sizeof desc);
            ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
            EXPECT_EQ(desc.AdapterLuid, c.adapters[i].luid);
            EXPECT_EQ(Narrow(desc.Description), c.adapters[i].description);
            EXPECT_EQ(desc.Flags, c.adapters[i].flags);
            const std::vector<winsim::OutputConfig>& outputs = c.adapters[i].outputs;
            for (UINT j = 0; j < outputs.size(); ++j) {
                ComPtr<IDXGIOutput1> output = OutputOf(adapter.Get(), j);
                ASSERT_TRUE(output);
                DXGI_OUTPUT_DESC outputDesc;
                ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
                EXPECT_EQ(outputDesc.DesktopCoordinates, outputs[j].desktop) << "output " << j;
                EXPECT_EQ(static_cast<UINT>(outputDesc.Rotation), outputs[j].rotation) << "output " << j;
                const std::string name = "\\\\.\\DISPLAY" + std::to_string(winsim::OutputNumber(i, j) + 1);
                EXPECT_EQ(Narrow(outputDesc.DeviceName), name);
            }
            IDXGIOutput* past = Poison<IDXGIOutput>();
            const HRESULT hr = adapter->EnumOutputs(static_cast<UINT>(outputs.size()), &past);
            EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr);
            EXPECT_EQ(past, nullptr);
        }
        IDXGIAdapter1* past = Poison<IDXGIAdapter1>();
        const HRESULT hr = factory->EnumAdapters1(static_cast<UINT>(c.adapters.size()), &past);
        EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr);
        EXPECT_EQ(past, nullptr);
    }
    const std::vector<long long> firstIndex = dxgitest::Args("EnumAdapters1").front();
    EXPECT_EQ(firstIndex, (std::vector<long long>{0}));
}

TEST_F(WinsimAdapters, TheDesktopIsEveryAdaptersOutputsTogether) {
    winsim::SetAdapters(winsim::TwoAdapters());
    const std::vector<winsim::OutputConfig> outputs = winsim::Outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].desktop, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(outputs[1].desktop, (RECT{1920, 0, 3200, 1024}));
    EXPECT_EQ(winsim::OutputNumber(1, 0), 1u);
    EXPECT_EQ(winsim::DesktopPixel(2000, 10), winsim::DefaultDesktopPixel(2000, 10));
    EXPECT_EQ(winsim::DesktopPixel(2000, 1050), 0u) << "below the second monitor is no output's";

    // A LUID left 0 is given one by position.
    std::vector<winsim::AdapterConfig> unnamed = winsim::TwoAdapters();
    unnamed[0].luid = LUID{0, 0};
    unnamed[1].luid = LUID{0, 0};
    winsim::SetAdapters(unnamed);
    const std::vector<winsim::AdapterConfig> adapters = winsim::Adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].luid, winsim::DefaultAdapterLuid);
    EXPECT_EQ(adapters[1].luid, (LUID{0x1001, 0}));
}

TEST_F(WinsimAdapters, DevicesAreMadeOnTheAdapterTheyAreGivenWithTheUnknownDriverTypeOnly) {
    winsim::SetAdapters(winsim::TwoAdapters());
    ComPtr<IDXGIAdapter1> second = AdapterAt(1);
    ASSERT_TRUE(second);
    struct Case {
        bool withAdapter;
        D3D_DRIVER_TYPE driverType;
        HRESULT expected;
        LUID on;
    } cases[] = {
        {false, D3D_DRIVER_TYPE_HARDWARE, S_OK, winsim::DefaultAdapterLuid},
        {false, D3D_DRIVER_TYPE_WARP, S_OK, winsim::DefaultAdapterLuid},
        {false, D3D_DRIVER_TYPE_REFERENCE, S_OK, winsim::DefaultAdapterLuid},
        {false, D3D_DRIVER_TYPE_UNKNOWN, E_INVALIDARG, {}},
        {true, D3D_DRIVER_TYPE_UNKNOWN, S_OK, LUID{0x1001, 0}},
        {true, D3D_DRIVER_TYPE_HARDWARE, E_INVALIDARG, {}},
        {true, D3D_DRIVER_TYPE_WARP, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.withAdapter ? "adapter 1" : "no adapter") << ", driver type "
                                        << c.driverType);
        ID3D11Device* device = reinterpret_cast<ID3D11Device*>(0x1);
        ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(0x1);
        const HRESULT hr = D3D11CreateDevice(c.withAdapter ? second.Get() : nullptr, c.driverType, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &device, nullptr, &context);
        ASSERT_EQ(hr, c.expected) << "Got hr " << Hr(hr) << ", expected " << Hr(c.expected);
        if (FAILED(hr)) {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(context, nullptr);
            continue;
        }
        EXPECT_EQ(winsim::AdapterOf(device), c.on);

        // The device's own adapter, by both ways of asking for it.
        ComPtr<IDXGIDevice> dxgiDevice;
        ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put())), S_OK);
        ComPtr<IDXGIAdapter> viaGetAdapter;
        ASSERT_EQ(dxgiDevice->GetAdapter(viaGetAdapter.Put()), S_OK);
        ComPtr<IDXGIAdapter1> viaGetAdapter1;
        ASSERT_EQ(viaGetAdapter->QueryInterface(IID_PPV_ARGS(viaGetAdapter1.Put())), S_OK);
        EXPECT_EQ(LuidOf(viaGetAdapter1.Get()), c.on);
        ComPtr<IDXGIAdapter1> viaGetParent;
        ASSERT_EQ(dxgiDevice->GetParent(IID_PPV_ARGS(viaGetParent.Put())), S_OK);
        EXPECT_EQ(LuidOf(viaGetParent.Get()), c.on);
        // Its outputs are that adapter's.
        ComPtr<IDXGIOutput1> output = OutputOf(viaGetParent.Get(), 0);
        ASSERT_TRUE(output);
        DXGI_OUTPUT_DESC desc;
        ASSERT_EQ(output->GetDesc(&desc), S_OK);
        EXPECT_EQ(desc.DesktopCoordinates, (winsim::SameLuid(c.on, winsim::DefaultAdapterLuid) ? RECT{0, 0, 1920, 1080}
                                                                                                 : RECT{1920, 0, 3200, 1024}));
        context->Release();
        device->Release();
    }
    // The log tells the adapter from the output's adapter only through LUIDs.
    for (const std::vector<long long>& args : dxgitest::Args("EnumOutputs")) ASSERT_EQ(args.size(), 2u);
}

TEST_F(WinsimAdapters, OnlyADeviceOfTheOutputsOwnAdapterDuplicatesIt) {
    winsim::SetAdapters(winsim::TwoAdapters());
    ComPtr<IDXGIAdapter1> adapters[] = {AdapterAt(0), AdapterAt(1)};
    Device devices[] = {Device(adapters[0].Get()), Device(adapters[1].Get())};
    for (const Device& d : devices) ASSERT_EQ(d.hr, S_OK) << "Got hr " << Hr(d.hr);
    const long long luids[] = {winsim::LuidValue(winsim::DefaultAdapterLuid), winsim::LuidValue(LUID{0x1001, 0})};
    winsim::FreezeClock(0);
    for (int out = 0; out < 2; ++out)
        for (int dev = 0; dev < 2; ++dev) {
            SCOPED_TRACE(testing::Message() << "output of adapter " << out << ", device of adapter " << dev);
            ComPtr<IDXGIOutput1> output = OutputOf(adapters[out].Get(), 0);
            ASSERT_TRUE(output);
            winsim::ClearCallLog();
            ComPtr<IDXGIOutputDuplication> duplication;
            const HRESULT hr = Duplicate(output.Get(), devices[dev].device.Get(), &duplication);
            const HRESULT expected = out == dev ? S_OK : DXGI_ERROR_UNSUPPORTED;
            EXPECT_EQ(hr, expected) << "Got hr " << Hr(hr) << ", expected " << Hr(expected);
            EXPECT_EQ(static_cast<bool>(duplication), out == dev);
            EXPECT_EQ(dxgitest::Args("DuplicateOutput"), (std::vector<std::vector<long long>>{{0, luids[out], luids[dev]}}));
            if (!duplication) continue;
            EXPECT_EQ(TakeImage(duplication.Get()), S_OK);
        }
    // The second adapter's output scans out its own part of the desktop.
    ComPtr<IDXGIOutput1> output = OutputOf(adapters[1].Get(), 0);
    ComPtr<IDXGIOutputDuplication> duplication;
    ASSERT_EQ(Duplicate(output.Get(), devices[1].device.Get(), &duplication), S_OK);
    DXGI_OUTDUPL_FRAME_INFO info;
    ComPtr<IDXGIResource> resource;
    ASSERT_EQ(duplication->AcquireNextFrame(0, &info, resource.Put()), S_OK);
    ComPtr<ID3D11Texture2D> image;
    ASSERT_EQ(resource->QueryInterface(IID_PPV_ARGS(image.Put())), S_OK);
    D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(1280, 1024);
        ComPtr<ID3D11Texture2D> staging;
    ASSERT_EQ(devices[1].device->CreateTexture2D(&desc, nullptr, staging.Put()), S_OK);
    devices[1].context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, image.Get(), 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(devices[1].context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    DWORD pixel;
    std::memcpy(&pixel, static_cast<const BYTE*>(mapped.pData) + 7 * mapped.RowPitch + 5 * 4, 4);
    EXPECT_EQ(pixel, winsim::DesktopPixel(1920 + 5, 7));
    devices[1].context->Unmap(staging.Get(), 0);
    image.Reset();
    resource.Reset();
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
    EXPECT_TRUE(winsim::D3DMisuse().empty());
}

TEST_F(WinsimAdapters, WhatAnAdapterAnswersForItsDevicesAndDuplications) {
    struct Case {
        const char* name;
        HRESULT adapterDuplicate, outputDuplicate, adapterCreate;
        HRESULT createExpected, duplicateExpected;
    } cases[] = {
        {"everything works", S_OK, S_OK, S_OK, S_OK, S_OK},
        {"the session cannot duplicate", DXGI_ERROR_UNSUPPORTED, S_OK, S_OK, S_OK, DXGI_ERROR_UNSUPPORTED},
        {"the adapter before the output", DXGI_ERROR_UNSUPPORTED, E_ACCESSDENIED, S_OK, S_OK, DXGI_ERROR_UNSUPPORTED},
        {"the output's own answer", S_OK, E_ACCESSDENIED, S_OK, S_OK, E_ACCESSDENIED},
        {"no Direct3D 11 device on it", S_OK, S_OK, DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        std::vector<winsim::AdapterConfig> layout = winsim::TwoAdapters();
        layout[1].duplicateResult = c.adapterDuplicate;
        layout[1].createDeviceResult = c.adapterCreate;
        winsim::SetAdapters(layout);
        winsim::SetDuplicateOutputResult(winsim::OutputNumber(1, 0), c.outputDuplicate);
        {
            ComPtr<IDXGIAdapter1> adapter = AdapterAt(1);
            Device device(adapter.Get());
            ASSERT_EQ(device.hr, c.createExpected) << "Got hr " << Hr(device.hr);
            Device first;  // adapter 0 is untouched by adapter 1's answers
            ASSERT_EQ(first.hr, S_OK) << "Got hr " << Hr(first.hr);
            ComPtr<IDXGIOutputDuplication> duplication;
            HRESULT hr = Duplicate(OutputOf(AdapterAt(0).Get(), 0).Get(), first.device.Get(), &duplication);
            EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
            if (SUCCEEDED(device.hr)) {
                hr = Duplicate(OutputOf(adapter.Get(), 0).Get(), device.device.Get(), &duplication);
                EXPECT_EQ(hr, c.duplicateExpected) << "Got hr " << Hr(hr);
                EXPECT_EQ(static_cast<bool>(duplication), SUCCEEDED(c.duplicateExpected));
            }
        }
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
    }

    // A remote session: its only adapter cannot duplicate, whatever the device.
    winsim::Reset();
    winsim::SetAdapters(winsim::RemoteSession());
    Device device;
    ASSERT_EQ(device.hr, S_OK);
    ComPtr<IDXGIOutputDuplication> duplication;
    const HRESULT hr = Duplicate(OutputOf(AdapterAt(0).Get(), 0).Get(), device.device.Get(), &duplication);
    EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED) << "Got hr " << Hr(hr);
}

TEST_F(WinsimAdapters, OnAHybridLaptopTheDefaultDeviceDrivesNoOutput) {
    winsim::SetAdapters(winsim::HybridLaptop());
    Device byDefault;
    ASSERT_EQ(byDefault.hr, S_OK);
    EXPECT_EQ(winsim::AdapterOf(byDefault.device.Get()), winsim::DefaultAdapterLuid);
    ComPtr<IDXGIDevice> dxgiDevice;
    ASSERT_EQ(byDefault.device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put())), S_OK);
    ComPtr<IDXGIAdapter> own;
    ASSERT_EQ(dxgiDevice->GetParent(IID_PPV_ARGS(own.Put())), S_OK);
    ComPtr<IDXGIOutput> none;
    HRESULT hr = own->EnumOutputs(0, none.Put());
    EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr) << ": the discrete GPU drives no output";

    ComPtr<IDXGIAdapter1> integrated = AdapterAt(1);
    ComPtr<IDXGIOutput1> panel = OutputOf(integrated.Get(), 0);
    ASSERT_TRUE(panel);
    ComPtr<IDXGIOutputDuplication> duplication;
    hr = Duplicate(panel.Get(), byDefault.device.Get(), &duplication);
    EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED) << "Got hr " << Hr(hr);
    Device onIntegrated(integrated.Get());
    ASSERT_EQ(onIntegrated.hr, S_OK);
    hr = Duplicate(panel.Get(), onIntegrated.device.Get(), &duplication);
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);

    ComPtr<IDXGIAdapter1> software = AdapterAt(2);
    DXGI_ADAPTER_DESC1 desc;
    ASSERT_EQ(software->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.Flags, static_cast<UINT>(DXGI_ADAPTER_FLAG_SOFTWARE));
}

// The same laptop as a process placed on the discrete GPU sees it (control.h, "Hybrid-GPU
// laptops"): the discrete adapter lists the panel and cannot duplicate it, the integrated one lists
// nothing, the display configuration names the integrated adapter, and its device duplicates the
// panel the discrete adapter lists under each answer of SetShimDuplication.
TEST_F(WinsimAdapters, OnAHybridLaptopSeenFromTheDiscreteGpuItListsThePanelThatTheIntegratedOneDrives) {
    for (const winsim::ShimDuplication answer :
         {winsim::ShimDuplication::DrivingDeviceAccepted, winsim::ShimDuplication::Refused}) {
        SCOPED_TRACE(answer == winsim::ShimDuplication::Refused ? "refused" : "accepted");
        winsim::Reset();
        winsim::SetAdapters(winsim::HybridLaptopOnDiscrete());
        winsim::SetShimDuplication(answer);
        ComPtr<IDXGIAdapter1> discrete = AdapterAt(0), integrated = AdapterAt(1);
        ComPtr<IDXGIOutput1> panel = OutputOf(discrete.Get(), 0);
        ASSERT_TRUE(panel);
        DXGI_OUTPUT_DESC desc;
        ASSERT_EQ(panel->GetDesc(&desc), S_OK);
        EXPECT_EQ(desc.DesktopCoordinates, (RECT{0, 0, 1920, 1080}));
        EXPECT_EQ(Narrow(desc.DeviceName), "\\\\.\\DISPLAY1");
        ComPtr<IDXGIOutput> none;
        HRESULT hr = discrete->EnumOutputs(1, none.Put());
        EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr);
        hr = integrated->EnumOutputs(0, none.Put());
        EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(hr) << ": its outputs are the discrete adapter's to list";

        // The display configuration reports the real connection.
        UINT32 paths = 0, modes = 0;
        ASSERT_EQ(GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes), ERROR_SUCCESS);
        ASSERT_EQ(paths, 1u);
        std::vector<DISPLAYCONFIG_PATH_INFO> pathInfo(paths);
        std::vector<DISPLAYCONFIG_MODE_INFO> modeInfo(modes);
        ASSERT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, pathInfo.data(), &modes, modeInfo.data(), nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(pathInfo[0].sourceInfo.adapterId, LuidOf(integrated.Get()));

        Device byDefault;
        ComPtr<IDXGIOutputDuplication> duplication;
        hr = Duplicate(panel.Get(), byDefault.device.Get(), &duplication);
        EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED) << "Got hr " << Hr(hr) << ": support article 3019314";
        Device onIntegrated(integrated.Get());
        ASSERT_EQ(onIntegrated.hr, S_OK);
        hr = Duplicate(panel.Get(), onIntegrated.device.Get(), &duplication);
        if (answer == winsim::ShimDuplication::DrivingDeviceAccepted) {
            ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
            EXPECT_EQ(TakeImage(duplication.Get()), S_OK);
        } else {
            EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED) << "Got hr " << Hr(hr);
        }
    }
}

// EnumAdapterByGpuPreference orders the adapters as its page says (iGPU, dGPU, xGPU for minimum
// power, the other way for high performance, the factory's order unspecified); a machine without
// IDXGIFactory6 answers E_NOINTERFACE.
TEST_F(WinsimAdapters, TheFactoryOrdersAdaptersByGpuPreference) {
    std::vector<winsim::AdapterConfig> adapters = winsim::HybridLaptop();
    adapters.push_back(winsim::AdapterConfig{"winsim external GPU", LUID{0x3000, 0}, 0, {}, S_OK, S_OK,
                                             winsim::GpuKind::External});
    winsim::SetAdapters(adapters);
    ComPtr<IDXGIFactory1> factory = NewFactory();
    ComPtr<IDXGIFactory6> factory6;
    ASSERT_EQ(factory->QueryInterface(IID_PPV_ARGS(factory6.Put())), S_OK);
    const struct {
        DXGI_GPU_PREFERENCE preference;
        std::vector<DWORD> order;  // LowPart of each LUID
    } cases[] = {
        {DXGI_GPU_PREFERENCE_MINIMUM_POWER, {0x1001, 0x1000, 0x3000, 0x1002}},
        {DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, {0x3000, 0x1000, 0x1001, 0x1002}},
        {DXGI_GPU_PREFERENCE_UNSPECIFIED, {0x1000, 0x1001, 0x1002, 0x3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preference));
        std::vector<DWORD> order;
        for (UINT i = 0;; ++i) {
            ComPtr<IDXGIAdapter1> adapter;
            const HRESULT hr = factory6->EnumAdapterByGpuPreference(i, c.preference, IID_PPV_ARGS(adapter.Put()));
            if (hr == DXGI_ERROR_NOT_FOUND) break;
            ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
            order.push_back(LuidOf(adapter.Get()).LowPart);
        }
        EXPECT_EQ(order, c.order);
    }
    winsim::SetFactory6(false);
    factory6.Reset();
    const HRESULT hr = NewFactory()->QueryInterface(IID_PPV_ARGS(factory6.Put()));
    EXPECT_EQ(hr, E_NOINTERFACE) << "Got hr " << Hr(hr);
}

TEST_F(WinsimAdapters, ADockComesAndGoes) {
    winsim::SetAdapters(winsim::Undocked());
    winsim::FreezeClock(0);
    Device laptop;
    ASSERT_EQ(laptop.hr, S_OK);
    ComPtr<IDXGIOutputDuplication> panel;
    ASSERT_EQ(Duplicate(OutputOf(AdapterAt(0).Get(), 0).Get(), laptop.device.Get(), &panel), S_OK);
    ComPtr<IDXGIFactory1> before = NewFactory();

    winsim::PlugAdapter(winsim::DockAdapter());
    ComPtr<IDXGIAdapter1> stale;
    EXPECT_EQ(before->EnumAdapters1(1, stale.Put()), DXGI_ERROR_NOT_FOUND) << "a factory lists the adapters of its time";
    ComPtr<IDXGIAdapter1> dock = AdapterAt(1);
    ASSERT_TRUE(dock);
    EXPECT_EQ(LuidOf(dock.Get()), winsim::DockAdapter().luid);
    EXPECT_EQ(TakeImage(panel.Get()), S_OK) << "the panel did not change";
    Device onDock(dock.Get());
    ASSERT_EQ(onDock.hr, S_OK);
    ComPtr<IDXGIOutputDuplication> portrait;
    ASSERT_EQ(Duplicate(OutputOf(dock.Get(), 1).Get(), onDock.device.Get(), &portrait), S_OK);
    {
        DXGI_OUTDUPL_FRAME_INFO info;
        ComPtr<IDXGIResource> resource;
        ASSERT_EQ(portrait->AcquireNextFrame(0, &info, resource.Put()), S_OK);
        EXPECT_NE(winsim::LiveReport().find("desktop image 1920x1080 output 1"), std::string::npos)
            << "a portrait monitor turned 90 degrees scans out landscape:\n" << winsim::LiveReport();
        resource.Reset();
        ASSERT_EQ(portrait->ReleaseFrame(), S_OK);
    }
    D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(4, 4);
        ComPtr<ID3D11Texture2D> staging;
    ASSERT_EQ(onDock.device->CreateTexture2D(&desc, nullptr, staging.Put()), S_OK);

    ASSERT_TRUE(winsim::UnplugAdapter(winsim::DockAdapter().luid));
    EXPECT_FALSE(winsim::UnplugAdapter(winsim::DockAdapter().luid)) << "gone already";
    EXPECT_EQ(TakeImage(portrait.Get()), DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(TakeImage(panel.Get()), S_OK) << "the panel goes on";
    struct Answer {
        const char* call;
        HRESULT got;
    };
    ComPtr<IDXGIOutput> output;
    ComPtr<ID3D11Texture2D> texture;
    D3D11_MAPPED_SUBRESOURCE mapped;
    const Answer removed[] = {
        {"CreateTexture2D", onDock.device->CreateTexture2D(&desc, nullptr, texture.Put())},
        {"Map", onDock.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)},
        {"D3D11CreateDevice", Device(dock.Get()).hr},
    };
    for (const Answer& a : removed) EXPECT_EQ(a.got, DXGI_ERROR_DEVICE_REMOVED) << a.call << ": got hr " << Hr(a.got);
    EXPECT_EQ(dock->EnumOutputs(0, output.Put()), DXGI_ERROR_NOT_FOUND);

    // Back again: a new adapter with the same LUID; the old device stays removed.
    winsim::PlugAdapter(winsim::DockAdapter());
    ComPtr<IDXGIAdapter1> again = AdapterAt(1);
    ComPtr<IDXGIOutput1> monitor = OutputOf(again.Get(), 0);
    ComPtr<IDXGIOutputDuplication> duplication;
    HRESULT hr = Duplicate(monitor.Get(), onDock.device.Get(), &duplication);
    EXPECT_EQ(hr, DXGI_ERROR_DEVICE_REMOVED) << "Got hr " << Hr(hr);
    Device anew(again.Get());
    ASSERT_EQ(anew.hr, S_OK);
    hr = Duplicate(monitor.Get(), anew.device.Get(), &duplication);
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
}

TEST_F(WinsimAdapters, AModeChangeOnOneAdapterLosesOnlyItsDuplications) {
    winsim::SetAdapters(winsim::TwoAdapters());
    winsim::FreezeClock(0);
    ComPtr<IDXGIAdapter1> adapters[] = {AdapterAt(0), AdapterAt(1)};
    Device devices[] = {Device(adapters[0].Get()), Device(adapters[1].Get())};
    ComPtr<IDXGIOutputDuplication> duplications[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Duplicate(OutputOf(adapters[i].Get(), 0).Get(), devices[i].device.Get(), &duplications[i]), S_OK);
    for (auto& duplication : duplications) ASSERT_EQ(TakeImage(duplication.Get()), S_OK);

    std::vector<winsim::AdapterConfig> turned = winsim::TwoAdapters();
    turned[1].outputs[0] = {RECT{1920, 0, 2944, 1280}, DXGI_MODE_ROTATION_ROTATE270};
    winsim::SetAdapters(turned);
    EXPECT_EQ(TakeImage(duplications[1].Get()), DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(TakeImage(duplications[0].Get()), S_OK) << "a new desktop image, and no loss";
    EXPECT_EQ(winsim::AdapterOf(devices[1].device.Get()), (LUID{0x1001, 0})) << "the same adapter";
    ComPtr<IDXGIOutputDuplication> anew;
    EXPECT_EQ(Duplicate(OutputOf(adapters[1].Get(), 0).Get(), devices[1].device.Get(), &anew), S_OK)
        << "its devices live on";
}

// A monitor plugged into adapter 1 beside its own, then pulled: no adapter came or went, so the
// factory stays current; the monitors' count and the virtual screen follow; the adapter lists the
// new output; the duplications of the monitors that stayed go on or lose their access, as the
// undocumented answer chosen says; the pulled monitor's own is lost either way.
TEST_F(WinsimAdapters, AMonitorPluggedIntoAnAdapterInUseLeavesTheFactoryCurrent) {
    winsim::FreezeClock(0);
    for (const winsim::MonitorArrival answer :
         {winsim::MonitorArrival::KeepsDuplications, winsim::MonitorArrival::LosesAccess}) {
        const bool keeps = answer == winsim::MonitorArrival::KeepsDuplications;
        SCOPED_TRACE(keeps ? "keeps duplications" : "loses access");
        winsim::Reset();
        winsim::FreezeClock(0);
        winsim::SetMonitorArrival(answer);
        winsim::SetAdapters(winsim::TwoAdapters());
        ComPtr<IDXGIFactory1> factory = NewFactory();
        ComPtr<IDXGIAdapter1> adapters[2];
        for (UINT i = 0; i < 2; ++i) ASSERT_EQ(factory->EnumAdapters1(i, adapters[i].Put()), S_OK);
        Device devices[] = {Device(adapters[0].Get()), Device(adapters[1].Get())};
        ComPtr<IDXGIOutputDuplication> duplications[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(Duplicate(OutputOf(adapters[i].Get(), 0).Get(), devices[i].device.Get(), &duplications[i]), S_OK);
        for (auto& duplication : duplications) ASSERT_EQ(TakeImage(duplication.Get()), S_OK);
        EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);

        std::vector<winsim::AdapterConfig> plugged = winsim::TwoAdapters();
        plugged[1].outputs.push_back({RECT{3200, 0, 4480, 1024}, DXGI_MODE_ROTATION_IDENTITY});
        winsim::SetAdapters(plugged);
        EXPECT_TRUE(factory->IsCurrent()) << "no adapter changes";
        EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
        EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 4480);
        ComPtr<IDXGIOutput1> added = OutputOf(adapters[1].Get(), 1);
        ASSERT_TRUE(added);
        DXGI_OUTPUT_DESC desc = {};
        ASSERT_EQ(added->GetDesc(&desc), S_OK);
        EXPECT_EQ(desc.DesktopCoordinates, (RECT{3200, 0, 4480, 1024}));
        for (auto& duplication : duplications) EXPECT_EQ(TakeImage(duplication.Get()), keeps ? S_OK : DXGI_ERROR_ACCESS_LOST);
        ComPtr<IDXGIOutputDuplication> third;
        ASSERT_EQ(Duplicate(added.Get(), devices[1].device.Get(), &third), S_OK);
        EXPECT_EQ(TakeImage(third.Get()), S_OK);

        // Pulled again: its duplication is lost whatever the answer.
        for (int i = 0; i < 2 && !keeps; ++i) {
            ASSERT_EQ(Duplicate(OutputOf(adapters[i].Get(), 0).Get(), devices[i].device.Get(), &duplications[i]), S_OK);
        }
        winsim::SetAdapters(winsim::TwoAdapters());
        EXPECT_TRUE(factory->IsCurrent());
        EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
        EXPECT_EQ(TakeImage(third.Get()), DXGI_ERROR_ACCESS_LOST);
        for (auto& duplication : duplications) EXPECT_EQ(TakeImage(duplication.Get()), keeps ? S_OK : DXGI_ERROR_ACCESS_LOST);
    }
}

TEST_F(WinsimAdapters, PerOutputSettingsFollowTheirOutputWhenAdaptersComeAndGo) {
    winsim::SetAdapters(winsim::Docked());
    const UINT portrait = winsim::OutputNumber(1, 1);
    EXPECT_EQ(portrait, 2u);
    winsim::SetDuplicateOutputResult(portrait, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    // The dock listed first now: its portrait monitor is output number 1.
    std::vector<winsim::AdapterConfig> swapped = winsim::Docked();
    std::swap(swapped[0], swapped[1]);
    winsim::SetAdapters(swapped);
    EXPECT_EQ(winsim::OutputNumber(0, 1), 1u);
    struct Case {
        UINT adapter, output;
        HRESULT expected;
    } cases[] = {
        {0, 0, S_OK},
        {0, 1, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE},
        {1, 0, S_OK},
    };
    for (const Case& c : cases) {
        ComPtr<IDXGIAdapter1> adapter = AdapterAt(c.adapter);
        Device device(adapter.Get());
        ASSERT_EQ(device.hr, S_OK);
        ComPtr<IDXGIOutputDuplication> duplication;
        const HRESULT hr = Duplicate(OutputOf(adapter.Get(), c.output).Get(), device.device.Get(), &duplication);
        EXPECT_EQ(hr, c.expected) << "adapter " << c.adapter << " output " << c.output << ": got hr " << Hr(hr);
    }
}

TEST_F(WinsimAdapters, OneAdapterAgainKeepsTheDefaultAdaptersDevices) {
    Device kept;  // made before any change, as a fixture's device is
    ASSERT_EQ(kept.hr, S_OK);
    winsim::SetAdapters(winsim::TwoAdapters());
    Device other(AdapterAt(1).Get());
    ASSERT_EQ(other.hr, S_OK);
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {RECT{64, 0, 128, 48}, 1}});
    ASSERT_EQ(winsim::Adapters().size(), 1u);
    ComPtr<IDXGIAdapter1> only = AdapterAt(0);
    ComPtr<IDXGIOutputDuplication> duplication;
    HRESULT hr = Duplicate(OutputOf(only.Get(), 1).Get(), kept.device.Get(), &duplication);
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    hr = Duplicate(OutputOf(only.Get(), 1).Get(), other.device.Get(), &duplication);
    EXPECT_EQ(hr, DXGI_ERROR_DEVICE_REMOVED) << "Got hr " << Hr(hr) << ": the second adapter has gone";
    duplication.Reset();
    winsim::Reset();
    hr = Duplicate(OutputOf(AdapterAt(0).Get(), 0).Get(), kept.device.Get(), &duplication);
    EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr) << ": a reset keeps the default adapter";
}

TEST_F(WinsimAdapters, FactoryAndAdapterCallsFailOnDemandAndCountTheirReferences) {
    winsim::SetAdapters(winsim::TwoAdapters());
    struct Case {
        const char* call;
        HRESULT result;
    } cases[] = {
        {"CreateDXGIFactory1", E_OUTOFMEMORY},
        {"EnumAdapters1", E_FAIL},
        {"GetDesc1", E_FAIL},
        {"GetAdapter", DXGI_ERROR_DEVICE_REMOVED},
        {"D3D11CreateDevice", E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        winsim::FailCall(c.call, c.result);
        // Down the chain a capture set-up walks, until the call that was made to fail.
        HRESULT got = S_OK;
        {
        IDXGIFactory1* rawFactory = Poison<IDXGIFactory1>();
        got = CreateDXGIFactory1(IID_PPV_ARGS(&rawFactory));
        ComPtr<IDXGIFactory1> factory;
        if (FAILED(got)) {
            EXPECT_EQ(rawFactory, nullptr);
        } else {
            *factory.Put() = rawFactory;
            IDXGIAdapter1* rawAdapter = Poison<IDXGIAdapter1>();
            got = factory->EnumAdapters1(1, &rawAdapter);
            ComPtr<IDXGIAdapter1> adapter;
            if (FAILED(got)) {
                EXPECT_EQ(rawAdapter, nullptr);
            } else {
                *adapter.Put() = rawAdapter;
                DXGI_ADAPTER_DESC1 desc;
                got = adapter->GetDesc1(&desc);
                if (SUCCEEDED(got)) {
                    Device device(adapter.Get());
                    got = device.hr;
                    if (SUCCEEDED(got)) {
                        ComPtr<IDXGIDevice> dxgiDevice;
                        EXPECT_EQ(device.device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put())), S_OK);
                        IDXGIAdapter* own = Poison<IDXGIAdapter>();
                        got = dxgiDevice->GetAdapter(&own);
                        if (FAILED(got))
                            EXPECT_EQ(own, nullptr);
                        else
                            own->Release();
                    }
                }
            }
        }
        }
        EXPECT_EQ(got, c.result) << "Got hr " << Hr(got) << ", expected " << Hr(c.result);
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
    }

    ComPtr<IDXGIFactory1> factory = NewFactory();
    EXPECT_EQ(winsim::RefCount(factory.Get()), 1u);
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.Put()), S_OK);
    ComPtr<IDXGIAdapter> plain;
    ASSERT_EQ(adapter->QueryInterface(IID_PPV_ARGS(plain.Put())), S_OK);
    EXPECT_EQ(winsim::RefCount(adapter.Get()), 2u);
    EXPECT_EQ(winsim::RefCount(plain.Get()), 2u);
    ComPtr<IDXGIFactory1> asFactory;
    EXPECT_EQ(adapter->QueryInterface(IID_PPV_ARGS(asFactory.Put())), E_NOINTERFACE);
    ComPtr<ID3D11Device> notAFactory;
    const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(notAFactory.Put()));
    EXPECT_EQ(hr, E_NOINTERFACE) << "Got hr " << Hr(hr);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << winsim::LiveReport();
}

}  // namespace
