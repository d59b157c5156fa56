// SPDX-License-Identifier: MIT
// The adapter units of the duplication back end: Adapters lists every display adapter with its
// LUID and its outputs' desktop rectangles, and tells which adapters drive an output a region
// meets; D3DDevice::Create(adapter) makes a device on that adapter.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/Adapters.h"
#include "dxgi/D3DDevice.h"

#include <string>
#include <vector>

namespace {

using dxgitest::Args;

std::string Luid(const LUID& luid) { return std::to_string(winsim::LuidValue(luid)); }

class AdaptersTest : public WinsimTest {};

TEST_F(AdaptersTest, ListsEveryAdapterWithItsLuidFlagsAndOutputsOnEveryPreset) {
    struct Case {
        const char* name;
        std::vector<winsim::AdapterConfig> layout;
    } cases[] = {
        {"one adapter", winsim::Adapters()},
        {"two adapters", winsim::TwoAdapters()},
        {"hybrid laptop", winsim::HybridLaptop()},
        {"remote session", winsim::RemoteSession()},
        {"docked", winsim::Docked()},
        {"no adapter", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetAdapters(c.layout);
        {
            Adapters adapters;
            const HRESULT hr = adapters.Enumerate();
            ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
            ASSERT_EQ(adapters.List().size(), c.layout.size());
            for (size_t i = 0; i < c.layout.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "adapter " << i);
                const DisplayAdapter& got = adapters.List()[i];
                EXPECT_EQ(Luid(got.luid), Luid(c.layout[i].luid));
                EXPECT_EQ(got.flags, c.layout[i].flags);
                ASSERT_TRUE(got.adapter);
                EXPECT_EQ(winsim::RefCount(got.adapter.Get()), 1u) << "one reference, the list's";
                ASSERT_EQ(got.outputs.size(), c.layout[i].outputs.size());
                for (size_t j = 0; j < got.outputs.size(); ++j) {
                    EXPECT_EQ(got.outputs[j].index, j);
                    EXPECT_EQ(got.outputs[j].desktop, c.layout[i].outputs[j].desktop) << "output " << j;
                    EXPECT_EQ(static_cast<UINT>(got.outputs[j].rotation), c.layout[i].outputs[j].rotation);
                }
            }
            EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), c.layout.size())
                << "only the adapters stay:\n" << winsim::LiveReport();
            adapters.Clear();
            EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << winsim::LiveReport();
            EXPECT_EQ(adapters.Enumerate(), S_OK);
        }
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << "destruction releases:\n" << winsim::LiveReport();
    }
}

TEST_F(AdaptersTest, TellsWhichAdaptersDriveAnOutputARegionMeets) {
    winsim::SetAdapters(winsim::Docked());  // laptop (0,0)-(1920,1080); dock (1920,0)-(3840,1080), (-1080,-420)-(0,1500)
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    const LUID laptop = winsim::DefaultAdapterLuid;
    const LUID dock = winsim::DockAdapter().luid;
    struct Case {
        RECT region;
        std::vector<LUID> meeting;
    } cases[] = {
        {{100, 100, 740, 580}, {laptop}},
        {{1800, 100, 2000, 200}, {laptop, dock}},
        {{-50, 0, 50, 10}, {laptop, dock}},  // the dock's portrait monitor and the panel
        {{2000, 10, 2100, 60}, {dock}},
        {{1920, 0, 2000, 40}, {dock}},     // touches the panel's right edge only
        {{-2000, 0, -1080, 50}, {}},       // left of every output
        {{0, 1080, 1920, 1200}, {}},       // below the panel: touching is not meeting
        {{500, 500, 500, 600}, {}},        // empty
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected, got;
        for (const LUID& luid : c.meeting) expected.push_back(Luid(luid));
        for (const DisplayAdapter* adapter : adapters.Meeting(c.region)) got.push_back(Luid(adapter->luid));
        EXPECT_EQ(got, expected) << c.region;
    }
    ASSERT_NE(adapters.Find(dock), nullptr);
    EXPECT_EQ(adapters.Find(dock), &adapters.List()[1]);
    EXPECT_EQ(adapters.Find(LUID{0x7777, 1}), nullptr);
}

TEST_F(AdaptersTest, EachEnumerationSeesTheAdaptersPresentNow) {
    winsim::SetAdapters(winsim::Undocked());
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    ASSERT_EQ(adapters.List().size(), 1u);
    winsim::PlugAdapter(winsim::DockAdapter());
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    ASSERT_EQ(adapters.List().size(), 2u);
    EXPECT_EQ(Luid(adapters.List()[1].luid), Luid(winsim::DockAdapter().luid));
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << "the first list was released:\n" << winsim::LiveReport();
    winsim::UnplugAdapter(winsim::DockAdapter().luid);
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    EXPECT_EQ(adapters.List().size(), 1u);
    EXPECT_EQ(winsim::CallCount("CreateDXGIFactory1"), 3u) << "a new factory each time";
}

TEST_F(AdaptersTest, AFailureAnywhereLeavesNoListAndNothingHeld) {
    winsim::SetAdapters(winsim::TwoAdapters());
    struct Case {
        const char* call;
        unsigned nth;  // which call of it fails
    } cases[] = {
        {"CreateDXGIFactory1", 1},
        {"EnumAdapters1", 1},
        {"EnumAdapters1", 2},
        {"GetDesc1", 2},
        {"EnumOutputs", 1},
        {"EnumOutputs", 3},  // the second adapter's first output
        {"GetDesc", 2},
    };
    const HRESULT results[] = {E_FAIL, E_OUTOFMEMORY, DXGI_ERROR_INVALID_CALL};
    for (const Case& c : cases)
        for (HRESULT result : results) {
            SCOPED_TRACE(testing::Message() << c.call << " call " << c.nth << " failing with " << Hr(result));
            Adapters adapters;
            ASSERT_EQ(adapters.Enumerate(), S_OK);
            winsim::FailCall(c.call, result, c.nth);
            const HRESULT hr = adapters.Enumerate();
            EXPECT_EQ(hr, result) << "Got hr " << Hr(hr);
            EXPECT_TRUE(adapters.List().empty());
            EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << winsim::LiveReport();
            winsim::ClearFaults();
        }
}

TEST_F(AdaptersTest, MakesADeviceOnTheAdapterItIsGivenInOneAttempt) {
    std::vector<winsim::AdapterConfig> layout = winsim::HybridLaptop();
    layout.push_back(winsim::AdapterConfig{"no Direct3D 11 here", LUID{0x3000, 0}, 0, {{RECT{1920, 0, 2560, 480}, 1}},
                                           S_OK, DXGI_ERROR_UNSUPPORTED});
    winsim::SetAdapters(layout);
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    ASSERT_EQ(adapters.List().size(), layout.size());
    // adapter, driver type UNKNOWN, software, flags, SDK version, level count, the four levels
    const std::vector<long long> attempt = {1, 0, 0, 0, 7, 4, 0xb000, 0xa100, 0xa000, 0x9100, 0, 0, 0};
    for (size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE(layout[i].description);
        const bool works = SUCCEEDED(layout[i].createDeviceResult);
        winsim::ClearCallLog();
        D3DDevice device;
        EXPECT_EQ(device.Create(adapters.List()[i].adapter.Get()), works);
        EXPECT_EQ(Args("D3D11CreateDevice"), (std::vector<std::vector<long long>>{attempt})) << "no other driver type";
        EXPECT_EQ(device.Device() != nullptr, works);
        EXPECT_EQ(device.Context() != nullptr, works);
        if (!works) continue;
        EXPECT_EQ(Luid(winsim::AdapterOf(device.Device())), Luid(layout[i].luid));
        EXPECT_EQ(winsim::RefCount(device.Device()), 1u);
        EXPECT_EQ(winsim::RefCount(device.Context()), 1u);
    }

    // Made again on another adapter: the old context goes first, then the old device.
    D3DDevice device;
    ASSERT_TRUE(device.Create(adapters.List()[0].adapter.Get()));
    const long long oldDevice = reinterpret_cast<long long>(device.Device());
    const long long oldContext = reinterpret_cast<long long>(device.Context());
    winsim::ClearCallLog();
    ASSERT_TRUE(device.Create(adapters.List()[1].adapter.Get()));
    EXPECT_EQ(dxgitest::Sequence({"Release", "D3D11CreateDevice"}),
              (std::vector<std::string>{"Release", "Release", "D3D11CreateDevice"}));
    EXPECT_EQ(Args("Release"), (std::vector<std::vector<long long>>{{oldContext, 0}, {oldDevice, 0}}));
    EXPECT_EQ(Luid(winsim::AdapterOf(device.Device())), Luid(layout[1].luid));

    // No adapter: nothing held, nothing tried.
    winsim::ClearCallLog();
    EXPECT_FALSE(device.Create(nullptr));
    EXPECT_EQ(device.Device(), nullptr);
    EXPECT_EQ(device.Context(), nullptr);
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), 0u);
}

TEST_F(AdaptersTest, OnlyTheOwnAdaptersDeviceDuplicatesItsOutputs) {
    winsim::SetAdapters(winsim::TwoAdapters());
    Adapters adapters;
    ASSERT_EQ(adapters.Enumerate(), S_OK);
    D3DDevice devices[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(devices[i].Create(adapters.List()[i].adapter.Get()));
    for (int out = 0; out < 2; ++out)
        for (int dev = 0; dev < 2; ++dev) {
            ComPtr<IDXGIOutput> plain;
            ASSERT_EQ(adapters.List()[out].adapter->EnumOutputs(adapters.List()[out].outputs[0].index, plain.Put()), S_OK);
            ComPtr<IDXGIOutput1> output;
            ASSERT_EQ(plain->QueryInterface(IID_PPV_ARGS(output.Put())), S_OK);
            ComPtr<IDXGIOutputDuplication> duplication;
            const HRESULT hr = output->DuplicateOutput(devices[dev].Device(), duplication.Put());
            const HRESULT expected = out == dev ? S_OK : DXGI_ERROR_UNSUPPORTED;
            EXPECT_EQ(hr, expected) << "output of adapter " << out << ", device of adapter " << dev << ": got hr "
                                    << Hr(hr) << ", expected " << Hr(expected);
        }
}

}  // namespace
