// SPDX-License-Identifier: MIT
// DisplayWatch, the capture object's view of the display, on its own: which changes of the display
// make its factory anew (adapters coming or going, a monitor plugged into the adapter in use, a
// mode change) and which leave it (a monitor turned upside down), what it says of the
// configuration it remembered and of the monitors, and what a failing listing or factory leaves.
// DisplayConfiguration's equality as a table of single differences (the adapter objects are not
// part of it: none is made here).
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/DisplayConfiguration.h"
#include "dxgi/DisplayWatch.h"

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<RECT> MonitorsOf(const DisplayWatch& watch) {
    std::vector<RECT> monitors;
    for (UINT i = 0; i < watch.Monitors().Count(); ++i) monitors.push_back(watch.Monitors()[i]);
    return monitors;
}

std::vector<RECT> OutputRects() {
    std::vector<RECT> rects;
    for (const winsim::OutputConfig& output : winsim::Outputs()) rects.push_back(output.desktop);
    return rects;
}

class DisplayWatchTest : public WinsimTest {};

TEST_F(DisplayWatchTest, FollowsEveryChangeOfTheDisplayAndKeepsItsFactoryOtherwise) {
    const RECT panel = {0, 0, 1920, 1080};
    struct Case {
        const char* name;
        std::vector<winsim::AdapterConfig> before;
        std::function<void()> change;
        bool newFactory;      // the watch made a factory anew at the next Follow
        bool several;         // it lists more than one adapter then
        bool configuration;   // the configuration differs from the one remembered before
    } cases[] = {
        {"nothing changes", winsim::Undocked(), [] {}, false, false, false},
        {"an adapter arrives (docked)", winsim::Undocked(), [] { winsim::PlugAdapter(winsim::DockAdapter()); }, true,
         true, true},
        {"an adapter goes (undocked)", winsim::Docked(), [] { winsim::UnplugAdapter(winsim::DockAdapter().luid); },
         true, false, true},
        // IsCurrent answers TRUE, "no adapter changes": only the monitors' count and the virtual
        // screen tell.
        {"a monitor plugged into the adapter in use", winsim::Undocked(),
         [panel] { winsim::SetOutputs({{panel, 1}, {{1920, 0, 3200, 1024}, 1}}); }, true, false, true},
        {"a monitor pulled from the adapter in use", winsim::TwoAdapters(),
         [panel] {
             std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
             adapters[1].outputs.clear();
             winsim::SetAdapters(adapters);
         },
         true, true, true},
        {"a mode change (another resolution)", winsim::Undocked(),
         [] { winsim::SetOutputs({{{0, 0, 1280, 720}, 1}}); }, true, false, true},
        // The same rectangle, the same count: nothing cheap tells, the factory stays; the listing
        // does.
        {"the panel turned upside down", winsim::Undocked(), [panel] { winsim::SetOutputs({{panel, 3}}); }, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetStaleFactoryOutputs(true);  // a kept factory would go on listing the outputs as they were
        winsim::SetAdapters(c.before);
        DisplayWatch watch;
        watch.Follow();
        ASSERT_NE(watch.Factory(), nullptr);
        EXPECT_EQ(watch.FactoryResult(), S_OK);
        watch.Remember();
        EXPECT_FALSE(watch.ChangedSinceListed()) << "nothing listed yet: nothing to compare with";
        ASSERT_TRUE(watch.ListMonitors());
        EXPECT_FALSE(watch.ListingChanged()) << "the first listing";
        EXPECT_FALSE(watch.ChangedSinceListed());
        EXPECT_FALSE(watch.ChangedSinceRemembered()) << "nothing changed yet";
        IDXGIFactory1* const before = watch.Factory();

        c.change();
        winsim::ClearCallLog();
        watch.Follow();
        EXPECT_EQ(winsim::CallCount("CreateDXGIFactory1"), c.newFactory ? 1u : 0u);
        if (!c.newFactory) {
            EXPECT_EQ(watch.Factory(), before) << "the factory made before is kept";
        }
        ASSERT_NE(watch.Factory(), nullptr);
        EXPECT_EQ(watch.SeveralAdapters(), c.several);
        EXPECT_EQ(watch.ChangedSinceRemembered(), c.configuration);
        // The cheap check sees what made the factory anew, and nothing else (a turn in place is
        // left to the duplications' lost access and to the listing).
        EXPECT_EQ(watch.ChangedSinceListed(), c.newFactory);
        // The monitors as they are now, whichever factory lists them, and whether their
        // configuration is another one than the last listing's.
        ASSERT_TRUE(watch.ListMonitors());
        EXPECT_EQ(watch.ListingChanged(), c.configuration);
        EXPECT_FALSE(watch.ChangedSinceListed()) << "listed now";
        ASSERT_TRUE(watch.ListMonitors());
        EXPECT_FALSE(watch.ListingChanged()) << "a change is told once";
        EXPECT_TRUE(watch.Monitors().Known());
        EXPECT_EQ(MonitorsOf(watch), OutputRects());
        // Remembered anew: unchanged since.
        watch.Remember();
        EXPECT_FALSE(watch.ChangedSinceRemembered());
        watch.Release();
        EXPECT_EQ(watch.Factory(), nullptr);
        EXPECT_FALSE(watch.SeveralAdapters());
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << "Release lets go of the factory:\n"
                                                                  << winsim::LiveReport();
    }
}

TEST_F(DisplayWatchTest, AListingThatFailsLeavesTheLastOne) {
    struct Case {
        const char* call;  // the listing's call that fails
    } cases[] = {{"EnumAdapters1"}, {"GetDesc1"}, {"EnumOutputs"}, {"GetDesc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        winsim::Reset();
        winsim::SetAdapters(winsim::Undocked());
        DisplayWatch watch;
        watch.Follow();
        ASSERT_TRUE(watch.ListMonitors());
        watch.Remember();
        const std::vector<RECT> listed = MonitorsOf(watch);

        // Turned upside down: the factory stays, and only a listing can tell.
        winsim::SetOutputs({{{0, 0, 1920, 1080}, 3}});
        watch.Follow();
        winsim::FailCall(c.call, E_FAIL, 1, true);
        DisplayConfiguration configuration;
        EXPECT_FALSE(watch.List(&configuration));
        EXPECT_TRUE(configuration == DisplayConfiguration()) << "untouched";
        EXPECT_FALSE(watch.ChangedSinceRemembered()) << "a failed listing says nothing about a change";
        EXPECT_FALSE(watch.ListMonitors());
        EXPECT_TRUE(watch.Monitors().Known()) << "the last list stands";
        EXPECT_EQ(MonitorsOf(watch), listed);

        // A configuration remembered while the listing fails is the empty one: the next listing
        // that succeeds differs from it.
        watch.Remember();
        winsim::ClearFaults();
        EXPECT_TRUE(watch.ChangedSinceRemembered());
        EXPECT_TRUE(watch.List(&configuration));
        ASSERT_EQ(configuration.List().size(), 1u);
        ASSERT_EQ(configuration.List()[0].outputs.size(), 1u);
        EXPECT_EQ(configuration.List()[0].outputs[0].rotation, DXGI_MODE_ROTATION_ROTATE180);
    }
}

TEST_F(DisplayWatchTest, WithoutAFactoryNothingIsListedUntilOneIsMade) {
    winsim::SetAdapters(winsim::Undocked());
    DisplayWatch watch;
    EXPECT_FALSE(watch.ListMonitors()) << "before the first Follow";
    EXPECT_FALSE(watch.Monitors().Known());

    winsim::FailCall("CreateDXGIFactory1", E_OUTOFMEMORY);
    watch.Follow();
    EXPECT_EQ(watch.Factory(), nullptr);
    EXPECT_EQ(watch.FactoryResult(), E_OUTOFMEMORY) << "Got hr " << Hr(watch.FactoryResult());
    EXPECT_TRUE(watch.SeveralAdapters()) << "adapters that cannot be listed go the way of several";
    DisplayConfiguration configuration;
    EXPECT_FALSE(watch.List(&configuration));
    EXPECT_FALSE(watch.ListMonitors());
    EXPECT_FALSE(watch.Monitors().Known());
    EXPECT_FALSE(watch.ChangedSinceRemembered());

    // The next Follow makes one, though nothing changed.
    watch.Follow();
    ASSERT_NE(watch.Factory(), nullptr);
    EXPECT_EQ(watch.FactoryResult(), S_OK);
    EXPECT_FALSE(watch.SeveralAdapters());
    ASSERT_TRUE(watch.ListMonitors());
    EXPECT_EQ(MonitorsOf(watch), OutputRects());
}

TEST(DisplayConfiguration, DiffersInEveryFactItHoldsAndInNothingElse) {
    const auto adapter = [](LONG luid, UINT flags, std::vector<AdapterOutput> outputs) {
        DisplayAdapter listed;
        listed.luid = LUID{static_cast<DWORD>(luid), 0};
        listed.flags = flags;
        listed.outputs = outputs;
        return listed;
    };
    const AdapterOutput panel = {0, {0, 0, 1920, 1080}, DXGI_MODE_ROTATION_IDENTITY};
    const AdapterOutput side = {1, {1920, 0, 3200, 1024}, DXGI_MODE_ROTATION_IDENTITY};
    std::vector<DisplayAdapter> base;  // its adapters are move-only
    base.push_back(adapter(0x1000, 0, {panel, side}));
    base.push_back(adapter(0x1001, 0, {}));
    struct Case {
        const char* name;
        std::function<void(std::vector<DisplayAdapter>&)> change;
        bool equal;
    } cases[] = {
        {"the same listing", [](std::vector<DisplayAdapter>&) {}, true},
        {"another monitor handle", [](std::vector<DisplayAdapter>& a) { a[0].outputs[0].monitor = HMONITOR(0x10); }, true},
        {"another LUID (low part)", [](std::vector<DisplayAdapter>& a) { a[1].luid.LowPart = 0x2000; }, false},
        {"another LUID (high part)", [](std::vector<DisplayAdapter>& a) { a[1].luid.HighPart = 1; }, false},
        {"other flags", [](std::vector<DisplayAdapter>& a) { a[1].flags = DXGI_ADAPTER_FLAG_SOFTWARE; }, false},
        {"an adapter more", [&adapter](std::vector<DisplayAdapter>& a) { a.push_back(adapter(0x1002, 0, {})); }, false},
        {"an adapter fewer", [](std::vector<DisplayAdapter>& a) { a.pop_back(); }, false},
        {"adapters in another order", [](std::vector<DisplayAdapter>& a) { std::swap(a[0], a[1]); }, false},
        {"an output fewer", [](std::vector<DisplayAdapter>& a) { a[0].outputs.pop_back(); }, false},
        {"an output moved to the other adapter",
         [](std::vector<DisplayAdapter>& a) {
             a[1].outputs.push_back(a[0].outputs.back());
             a[0].outputs.pop_back();
         },
         false},
        {"another output index", [](std::vector<DisplayAdapter>& a) { a[0].outputs[1].index = 2; }, false},
        {"a rectangle's left", [](std::vector<DisplayAdapter>& a) { a[0].outputs[1].desktop.left = 1921; }, false},
        {"a rectangle's top", [](std::vector<DisplayAdapter>& a) { a[0].outputs[1].desktop.top = -1; }, false},
        {"a rectangle's right", [](std::vector<DisplayAdapter>& a) { a[0].outputs[0].desktop.right = 1280; }, false},
        {"a rectangle's bottom", [](std::vector<DisplayAdapter>& a) { a[0].outputs[0].desktop.bottom = 720; }, false},
        {"a rotation", [](std::vector<DisplayAdapter>& a) { a[0].outputs[0].rotation = DXGI_MODE_ROTATION_ROTATE180; },
         false},
    };
    const DisplayConfiguration original(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DisplayAdapter> changed(base.size());
        for (size_t i = 0; i < base.size(); ++i) {
            changed[i].luid = base[i].luid;
            changed[i].flags = base[i].flags;
            changed[i].outputs = base[i].outputs;
        }
        c.change(changed);
        const DisplayConfiguration other(changed);
        EXPECT_EQ(original == other, c.equal);
        EXPECT_EQ(other == original, c.equal);
        EXPECT_EQ(original != other, !c.equal);
    }
    EXPECT_TRUE(DisplayConfiguration() == DisplayConfiguration(std::vector<DisplayAdapter>()))
        << "no adapter listed is the empty configuration";
    EXPECT_FALSE(DisplayConfiguration() == original);
}

}  // namespace
