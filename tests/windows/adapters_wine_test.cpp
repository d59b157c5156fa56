// SPDX-License-Identifier: MIT
// The adapter units on the real platform (Wine): Adapters lists the adapter that drives the
// screen, with its LUID and the screen's rectangle, and D3DDevice makes a device on it whose own
// adapter is that one; FindDrivingAdapter names, for each output, the adapter that lists it (a
// machine with one GPU: the display configuration's source adapter is DXGI's).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <dxgi1_6.h>

#include "hresult_text.h"
#include "platform_test.h"
#include "dxgi/Adapters.h"
#include "dxgi/D3DDevice.h"
#include "dxgi/DrivingAdapter.h"

#include <cstdio>
#include <string>

namespace {

// The listed adapter with an output showing the whole primary screen; null if none.
const DisplayAdapter* ScreenAdapter(const Adapters& adapters) {
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (const DisplayAdapter& adapter : adapters.List())
        for (const AdapterOutput& output : adapter.outputs)
            if (EqualRect(&output.desktop, &screen)) return &adapter;
    return nullptr;
}

TEST(AdaptersOnWine, ListsTheAdapterThatDrivesTheScreen) {
    Adapters adapters;
    const HRESULT hr = adapters.Enumerate();
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    ASSERT_FALSE(adapters.List().empty());
    const DisplayAdapter* screen = ScreenAdapter(adapters);
    ASSERT_NE(screen, nullptr) << "no output shows the " << GetSystemMetrics(SM_CXSCREEN) << "x"
                               << GetSystemMetrics(SM_CYSCREEN) << " screen";
    EXPECT_EQ(adapters.Find(screen->luid), screen);
    const RECT inside{10, 10, 20, 20};
    EXPECT_EQ(Adapters::Meets(*screen, inside), true);
    for (const DisplayAdapter& adapter : adapters.List())
        for (size_t j = 0; j < adapter.outputs.size(); ++j) EXPECT_EQ(adapter.outputs[j].index, j);
}

TEST(AdaptersOnWine, FindsTheAdapterThatListsEachOutputAsTheOneThatDrivesIt) {
    ComPtr<IDXGIFactory1> factory;
    HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.Put()));
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    ComPtr<IDXGIFactory6> factory6;
    hr = factory->QueryInterface(IID_PPV_ARGS(factory6.Put()));
    std::printf("IDXGIFactory6: %s (hr 0x%08lx)\n", SUCCEEDED(hr) ? "present" : "absent", static_cast<unsigned long>(hr));
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(factory.Get()), S_OK);
    size_t outputs = 0;
    for (const DisplayAdapter& adapter : adapters.List()) {
        for (const AdapterOutput& listed : adapter.outputs) {
            ComPtr<IDXGIOutput> output;
            ASSERT_EQ(adapter.adapter->EnumOutputs(listed.index, output.Put()), S_OK);
            DXGI_OUTPUT_DESC desc;
            ASSERT_EQ(output->GetDesc(&desc), S_OK);
            LUID driver{};
            ASSERT_TRUE(FindDrivingAdapter(desc.DeviceName, factory.Get(), &driver)) << "output " << listed.index;
            EXPECT_TRUE(SameLuid(driver, adapter.luid))
                << "output " << listed.index << ": driven by LUID " << std::hex << driver.HighPart << ":" << driver.LowPart
                << ", listed by " << adapter.luid.HighPart << ":" << adapter.luid.LowPart;
            ++outputs;
        }
    }
    EXPECT_GT(outputs, 0u);
    // No such display: only the minimum-power adapter can answer, where IDXGIFactory6 exists.
    LUID none{};
    const bool found = FindDrivingAdapter(L"\\\\.\\NO-SUCH-DISPLAY", factory.Get(), &none);
    EXPECT_EQ(found, factory6.Get() != nullptr);
    if (found) {
        EXPECT_NE(adapters.Find(none), nullptr) << "the minimum-power adapter is a listed one";
    }
}

TEST(AdaptersOnWine, MakesADeviceOnTheScreensAdapter) {
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    const DisplayAdapter* screen = ScreenAdapter(adapters);
    ASSERT_NE(screen, nullptr);
    D3DDevice device;
    ASSERT_TRUE(device.Create(screen->adapter.Get()));
    ASSERT_NE(device.Device(), nullptr);
    ASSERT_NE(device.Context(), nullptr);

    ComPtr<IDXGIDevice> dxgiDevice;
    ASSERT_EQ(device.Device()->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put())), S_OK);
    ComPtr<IDXGIAdapter> own;
    HRESULT hr = dxgiDevice->GetAdapter(own.Put());
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    ComPtr<IDXGIAdapter1> own1;
    ASSERT_EQ(own->QueryInterface(IID_PPV_ARGS(own1.Put())), S_OK);
    DXGI_ADAPTER_DESC1 desc;
    ASSERT_EQ(own1->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.AdapterLuid.LowPart, screen->luid.LowPart);
    EXPECT_EQ(desc.AdapterLuid.HighPart, screen->luid.HighPart);

    // Windows refuses an adapter with a driver type other than UNKNOWN; Wine makes the device.
    ID3D11Device* other = nullptr;
    hr = D3D11CreateDevice(screen->adapter.Get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                           &other, nullptr, nullptr);
    EXPECT_TRUE(hr == E_INVALIDARG || WineGap(SUCCEEDED(hr))) << "Got hr " << Hr(hr);
    if (other) other->Release();

    EXPECT_FALSE(device.Create(nullptr));
    EXPECT_EQ(device.Device(), nullptr);
}

}  // namespace
