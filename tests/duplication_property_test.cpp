// SPDX-License-Identifier: MIT
// Desktop duplication over random layouts: one to four outputs in any rotation, at negative
// coordinates, with gaps between them; random capture rectangles moved across them, the desktop
// repainted now and then, random time limits and mapped row padding. Every frame must equal the
// desktop's region, black where no output is, and the row padding of the frame is never written.
// The same over two and three adapters, each output duplicated with its own adapter's device.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/AdapterDevices.h"
#include "dxgi/ComPtr.h"
#include "dxgi/DisplayWatch.h"
#include "dxgi/MultipleDuplicationManager.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <cstdint>
#include <random>
#include <string>

namespace {

using dxgitest::kMarker;
using dxgitest::MarkedFrame;
using dxgitest::SameFrame;

class DuplicationProperty : public WinsimTest {};

DWORD Scramble(LONG x, LONG y, DWORD seed) {
    DWORD h = static_cast<DWORD>(x) * 0x9E3779B1u ^ static_cast<DWORD>(y) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The random draws both properties make, in the order they make them.
class Draws {
public:
    explicit Draws(std::uint32_t seed) : random(seed) {}
    long Uniform(long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); }

    // An output at x, of random size, height and rotation.
    winsim::OutputConfig Output(LONG x) {
        const LONG w = Uniform(8, 140);
        const LONG h = Uniform(8, 120);
        const LONG y = Uniform(-100, 100);
        return {{x, y, x + w, y + h}, static_cast<UINT>(Uniform(0, 4))};
    }
    // Where the next output starts: right after this one, or after a gap.
    LONG NextX(const winsim::OutputConfig& output) {
        return output.desktop.right + (Uniform(0, 1) ? 0 : Uniform(1, 30));
    }
    // A rectangle of random size that meets one output at least: around a point of one of them.
    RECT Meeting(const std::vector<winsim::OutputConfig>& outputs) {
        const LONG w = Uniform(1, 260);
        const LONG h = Uniform(1, 200);
        const RECT& on = outputs[Uniform(0, static_cast<long>(outputs.size()) - 1)].desktop;
        const LONG px = Uniform(on.left, on.right - 1);
        const LONG py = Uniform(on.top, on.bottom - 1);
        RECT rect;
        rect.left = px - Uniform(0, w - 1);
        rect.top = py - Uniform(0, h - 1);
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
        return rect;
    }

    // Outputs side by side from x in [xLow, xHigh], one to three, each on a random one of
    // adapterCount adapters (adapter 0 the default adapter, the others LUIDs 0x1001 on).
    std::vector<winsim::AdapterConfig> Adapters(int adapterCount, LONG xLow, LONG xHigh) {
        std::vector<winsim::AdapterConfig> adapters(adapterCount);
        for (int a = 0; a < adapterCount; ++a) {
            adapters[a].description = "adapter " + std::to_string(a);
            adapters[a].luid = a == 0 ? winsim::DefaultAdapterLuid : LUID{0x1000u + static_cast<DWORD>(a), 0};
        }
        LONG x = Uniform(xLow, xHigh);
        const int count = static_cast<int>(Uniform(1, 3));
        for (int i = 0; i < count; ++i) {
            const winsim::OutputConfig output = Output(x);
            adapters[adapterCount == 1 ? 0 : Uniform(0, adapterCount - 1)].outputs.push_back(output);
            x = NextX(output);
        }
        return adapters;
    }

    // Paints a random small rectangle at a point within bounds with scrambled pixels; what it did.
    std::string Paint(const RECT& bounds) {
        const LONG px = static_cast<LONG>(Uniform(bounds.left, bounds.right - 1));
        const LONG py = static_cast<LONG>(Uniform(bounds.top, bounds.bottom - 1));
        const RECT paint{px, py, px + static_cast<LONG>(Uniform(1, 40)), py + static_cast<LONG>(Uniform(1, 40))};
        const DWORD seed = static_cast<DWORD>(random());
        winsim::PaintDesktopRect(paint, [seed](LONG qx, LONG qy) { return Scramble(qx, qy, seed); });
        return "paint " + testing::PrintToString(paint);
    }
    // A w x h region that meets one of the outputs.
    RECT RegionOn(const std::vector<winsim::OutputConfig>& outputs, LONG w, LONG h) {
        const RECT& on = outputs[Uniform(0, static_cast<long>(outputs.size()) - 1)].desktop;
        RECT rect;
        rect.left = Uniform(on.left - w + 1, on.right - 1);
        rect.top = Uniform(on.top - h + 1, on.bottom - 1);
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
        return rect;
    }

    std::mt19937 random;
};

// Every output of every adapter, in the adapters' order.
std::vector<winsim::OutputConfig> AllOutputs(const std::vector<winsim::AdapterConfig>& adapters) {
    std::vector<winsim::OutputConfig> all;
    for (const winsim::AdapterConfig& a : adapters) all.insert(all.end(), a.outputs.begin(), a.outputs.end());
    return all;
}

RECT Bounds(const std::vector<winsim::OutputConfig>& outputs) {
    RECT bounds = outputs[0].desktop;
    for (const winsim::OutputConfig& o : outputs) {
        bounds.left = std::min(bounds.left, o.desktop.left);
        bounds.top = std::min(bounds.top, o.desktop.top);
        bounds.right = std::max(bounds.right, o.desktop.right);
        bounds.bottom = std::max(bounds.bottom, o.desktop.bottom);
    }
    return bounds;
}

// Five positions of rect (each after the first moved anywhere around bounds, three times in
// four), the desktop repainted now and then, two frames at each: every frame is the desktop's
// region. The second frame has no new image: every output writes its previous one again. With
// noGdiParts, every output met is duplicated too.
void MoveAndCompare(MultipleDuplicationManager& multi, RECT rect, const RECT& bounds, Draws& draws, bool noGdiParts) {
    const LONG w = rect.right - rect.left;
    const LONG h = rect.bottom - rect.top;
    for (int move = 0; move < 5; ++move) {
        if (move > 0 && draws.Uniform(0, 3) != 0) {
            rect.left = draws.Uniform(bounds.left - w - 20, bounds.right + 20);
            rect.top = draws.Uniform(bounds.top - h - 20, bounds.bottom + 20);
            rect.right = rect.left + w;
            rect.bottom = rect.top + h;
            EXPECT_TRUE(multi.UpdateRect(rect));
        }
        if (draws.Uniform(0, 1)) {
            const DWORD seed = static_cast<DWORD>(draws.random());
            winsim::PaintDesktop([seed](LONG px, LONG py) { return Scramble(px, py, seed); });
        }
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            std::vector<BYTE> frame = MarkedFrame(rect);
            const UINT limit = static_cast<UINT>(draws.Uniform(0, 6));
            const CompositorFrame& got = multi.GetFrame(frame.data(), limit);
            ASSERT_HR(got.hr, S_OK);
            if (noGdiParts) {
                ASSERT_EQ(got.gdiParts.size(), 0u) << "every output met is duplicated";
            }
            ASSERT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect))
                << "rectangle " << rect << ", move " << move << ", frame " << frameNumber << ", limit " << limit;
        }
    }
}

TEST_F(DuplicationProperty, EveryFrameIsTheDesktopRegion) {
    winsim::FreezeClock(0);
    dxgitest::TestDevice d3d;
    Draws draws(0x5EED2026u);

    for (int layout = 0; layout < 150; ++layout) {
        std::vector<winsim::OutputConfig> outputs;
        LONG x = draws.Uniform(-400, 50);
        const int count = static_cast<int>(draws.Uniform(1, 4));
        for (int i = 0; i < count; ++i) {
            outputs.push_back(draws.Output(x));
            x = draws.NextX(outputs.back());
        }
        std::shuffle(outputs.begin(), outputs.end(), draws.random);  // output 0 need not be the leftmost
        winsim::SetOutputs(outputs);
        winsim::SetMapRowPadding(static_cast<UINT>(draws.Uniform(0, 40)));
        const RECT bounds = Bounds(outputs);
        const RECT rect = draws.Meeting(outputs);

        std::string layoutText;
        for (const winsim::OutputConfig& o : outputs)
            layoutText += testing::PrintToString(o.desktop) + " rotation " + std::to_string(o.rotation) + "; ";
        SCOPED_TRACE(testing::Message() << "layout " << layout << ": " << layoutText);
        {
            MultipleDuplicationManager multi{FrameGeometry(rect)};
            bool unsupported = true;
            ASSERT_TRUE(multi.InitDupl(d3d.device, d3d.context, unsupported, rect)) << "rectangle " << rect;
            EXPECT_FALSE(unsupported);
            ASSERT_NO_FATAL_FAILURE(MoveAndCompare(multi, rect, bounds, draws, false));
        }
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << winsim::LiveReport();
        ASSERT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
    }
}

// Frames written by way of the engine's image, following what changed, into three buffers in turn
// (the GDI parts over them as the engine's GDI back end writes them, and sometimes something drawn
// over a buffer afterwards, as a host may): random sequences of painted and moved desktop
// rectangles, region moves, outputs refused and set up later. Every frame is the desktop's region,
// and every pixel that differs from the frame before lies in what changed (Changed) or in a GDI
// part.
TEST_F(DuplicationProperty, FramesByWayOfTheImageAreTheDesktopRegionAndSayWhatChanged) {
    winsim::FreezeClock(0);
    dxgitest::TestDevice d3d;
    Draws draws(0xDA4A6Eu);
    size_t frames = 0, untouched = 0;
    for (int layout = 0; layout < 80; ++layout) {
        std::vector<winsim::OutputConfig> outputs;
        LONG x = draws.Uniform(-400, 50);
        const int count = static_cast<int>(draws.Uniform(1, 3));
        for (int i = 0; i < count; ++i) {
            outputs.push_back(draws.Output(x));
            x = draws.NextX(outputs.back());
        }
        winsim::SetOutputs(outputs);
        winsim::SetMapRowPadding(static_cast<UINT>(draws.Uniform(0, 40)));
        const RECT bounds = Bounds(outputs);
        RECT rect = draws.Meeting(outputs);
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        const bool refuse = draws.Uniform(0, 3) == 0;
        const UINT refused = static_cast<UINT>(draws.Uniform(0, count - 1));
        for (UINT i = 0; i < static_cast<UINT>(count); ++i) winsim::SetDuplicateOutputResult(i, S_OK);
        if (refuse) winsim::SetDuplicateOutputResult(refused, E_ACCESSDENIED);
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        MultipleDuplicationManager multi{FrameGeometry(rect)};
        bool unsupported = true;
        if (!multi.InitDupl(d3d.device, d3d.context, unsupported, rect)) continue;  // the refused one was all
        std::vector<BYTE> image = MarkedFrame(rect);
        std::vector<BYTE> buffers[3] = {MarkedFrame(rect), MarkedFrame(rect), MarkedFrame(rect)};
        std::vector<BYTE> previous;  // the frame before, as it was made
        auto inBounds = [&](LONG rw, LONG rh) {
            const LONG left = draws.Uniform(bounds.left, bounds.right - rw);
            const LONG top = draws.Uniform(bounds.top, bounds.bottom - rh);
            return RECT{left, top, left + rw, top + rh};
        };
        for (int step = 0; step < 24; ++step) {
            const int b = step % 3;
            std::string what;
            switch (draws.Uniform(0, 7)) {
            case 0:
            case 1: {
                const LONG rw = draws.Uniform(1, std::min<LONG>(40, bounds.right - bounds.left));
                const LONG rh = draws.Uniform(1, std::min<LONG>(40, bounds.bottom - bounds.top));
                const RECT r = inBounds(rw, rh);
                const DWORD seed = static_cast<DWORD>(draws.random());
                winsim::PaintDesktopRect(r, [seed](LONG px, LONG py) { return Scramble(px, py, seed); });
                what = "paint " + testing::PrintToString(r);
                break;
            }
            case 2: {
                const LONG rw = draws.Uniform(1, std::min<LONG>(50, bounds.right - bounds.left));
                const LONG rh = draws.Uniform(1, std::min<LONG>(50, bounds.bottom - bounds.top));
                const RECT to = inBounds(rw, rh);
                const RECT from = inBounds(rw, rh);
                winsim::MoveDesktopRect(to, POINT{from.left, from.top});
                what = "move " + testing::PrintToString(to);
                break;
            }
            case 3:
                if (draws.Uniform(0, 1)) {
                    rect.left = draws.Uniform(bounds.left - w / 2, bounds.right - w / 2);
                    rect.top = draws.Uniform(bounds.top - h / 2, bounds.bottom - h / 2);
                    rect.right = rect.left + w;
                    rect.bottom = rect.top + h;
                    EXPECT_TRUE(multi.UpdateRect(rect));
                    what = "region " + testing::PrintToString(rect);
                }
                break;
            case 4:
                if (refuse) {
                    winsim::SetDuplicateOutputResult(refused, S_OK);
                    multi.RetryMissing();
                    what = "retry";
                }
                break;
            default: what = "nothing"; break;
            }
            SCOPED_TRACE(testing::Message() << "step " << step << " (" << what << "), buffer " << b);
            std::vector<BYTE>& frame = buffers[b];
            const CompositorFrame& got = multi.GetFrame(frame.data(), static_cast<UINT>(draws.Uniform(0, 4)), image.data());
            ASSERT_HR(got.hr, S_OK);
            ++frames;
            if (got.narrowed == 0) ++untouched;
            // The parts left to the caller, as the GDI back end writes them.
            const std::vector<BYTE> expected = winsim::ExpectedFrame(rect, kMarker);
            const int stride = dxgitest::StrideOf(rect);
            for (const RECT& part : got.gdiParts) {
                RECT p;
                if (!IntersectRect(&p, &part, &rect)) continue;
                for (LONG y = p.top; y < p.bottom; ++y) {
                    const size_t at = static_cast<size_t>(y - rect.top) * stride + (p.left - rect.left) * 3;
                    std::copy(expected.begin() + at, expected.begin() + at + (p.right - p.left) * 3, frame.begin() + at);
                }
            }
            ASSERT_TRUE(SameFrame(frame, expected, rect)) << "rectangle " << rect;
            if (!previous.empty()) {
                const FrameDamage& changed = got.changed;
                auto listed = [&](LONG px, LONG py) {
                    if (changed.Whole()) return true;
                    for (size_t i = 0; i < changed.Count(); ++i) {
                        const RECT& c = changed.Rect(i);
                        if (px >= c.left && px < c.right && py >= c.top && py < c.bottom) return true;
                    }
                    for (const RECT& part : got.gdiParts) {
                        const LONG dx = px + rect.left, dy = py + rect.top;
                        if (dx >= part.left && dx < part.right && dy >= part.top && dy < part.bottom) return true;
                    }
                    return false;
                };
                for (LONG py = 0; py < h; ++py)
                    for (LONG px = 0; px < w; ++px) {
                        const size_t at = static_cast<size_t>(py) * stride + px * 3;
                        if (std::equal(frame.begin() + at, frame.begin() + at + 3, previous.begin() + at)) continue;
                        ASSERT_TRUE(listed(px, py)) << "pixel (" << px << ", " << py << ") changed unlisted";
                    }
            }
            previous = frame;
            if (draws.Uniform(0, 4) == 0) {
                // Drawn over after the frame, as a host may: some pixels, never the padding.
                const LONG px = draws.Uniform(0, w - 1), py = draws.Uniform(0, h - 1);
                frame[static_cast<size_t>(py) * stride + px * 3] ^= 0x5A;
            }
        }
    }
    EXPECT_GT(untouched, 0u) << "some frames needed nothing narrowed";
    EXPECT_GT(frames, 1000u);
    ASSERT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
}

TEST_F(DuplicationProperty, OverTwoAndThreeAdaptersEveryFrameIsTheDesktopRegion) {
    winsim::FreezeClock(0);
    Draws draws(0xADA9732u);
    size_t driven = 0;  // set-ups with the device of the adapter that drives a listed output

    for (int layout = 0; layout < 120; ++layout) {
        const int adapterCount = static_cast<int>(draws.Uniform(2, 3));
        std::vector<winsim::AdapterConfig> adapters(adapterCount);
        for (int a = 0; a < adapterCount; ++a) {
            adapters[a].description = "adapter " + std::to_string(a);
            adapters[a].luid = LUID{0x1000u + static_cast<DWORD>(a), 0};
        }
        // A hybrid laptop now and then: the default adapter (the process's) lists the outputs of
        // another as its own, which only that other adapter's devices can duplicate.
        const bool hybrid = draws.Uniform(0, 2) == 0;
        const int driver = hybrid ? static_cast<int>(draws.Uniform(1, adapterCount - 1)) : 0;
        if (hybrid) adapters[0].shimFor = adapters[driver].luid;
        std::vector<winsim::OutputConfig> all;
        LONG x = draws.Uniform(-400, 50);
        const int count = static_cast<int>(draws.Uniform(2, 5));
        for (int i = 0; i < count; ++i) {
            const winsim::OutputConfig output = draws.Output(x);
            // Any adapter may drive it; some adapters may drive none (the default one too).
            adapters[draws.Uniform(0, adapterCount - 1)].outputs.push_back(output);
            all.push_back(output);
            x = draws.NextX(output);
        }
        winsim::SetAdapters(adapters);
        winsim::SetMapRowPadding(static_cast<UINT>(draws.Uniform(0, 40)));
        const RECT bounds = Bounds(all);
        const RECT rect = draws.Meeting(all);

        std::string layoutText = hybrid ? "adapter 0 lists adapter " + std::to_string(driver) + "'s outputs; " : "";
        for (int a = 0; a < adapterCount; ++a) {
            layoutText += "adapter " + std::to_string(a) + ": ";
            for (const winsim::OutputConfig& o : adapters[a].outputs)
                layoutText += testing::PrintToString(o.desktop) + " rotation " + std::to_string(o.rotation) + "; ";
        }
        SCOPED_TRACE(testing::Message() << "layout " << layout << ": " << layoutText);
        winsim::ClearCallLog();
        {
            D3DDevice defaultDevice;
            ASSERT_TRUE(defaultDevice.Create());
            AdapterDevices devices(&defaultDevice);
            ComPtr<IDXGIFactory1> factory;
            ASSERT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put())), S_OK);
            MultipleDuplicationManager multi{FrameGeometry(rect)};
            bool unsupported = true;
            ASSERT_TRUE(multi.InitDupl(&devices, factory.Get(), unsupported, rect)) << "rectangle " << rect;
            EXPECT_FALSE(unsupported);
            ASSERT_NO_FATAL_FAILURE(MoveAndCompare(multi, rect, bounds, draws, true));
            // A device only for the adapters whose outputs a rectangle met, the default one's aside.
            EXPECT_LE(devices.Count(), static_cast<size_t>(adapterCount - 1));
        }
        // Each output with a device of the adapter that lists it, or for one that a hybrid laptop's
        // default adapter lists, also with one of the adapter that drives it.
        const long long driverLuid = winsim::LuidValue(adapters[driver].luid);
        for (const winsim::LoggedCall& call : winsim::CallLog("DuplicateOutput")) {
            driven += call.args[1] != call.args[2];
            ASSERT_TRUE(call.args[1] == call.args[2] ||
                        (hybrid && call.args[1] == winsim::LuidValue(adapters[0].luid) && call.args[2] == driverLuid))
                << "output " << call.args[0] << " of adapter " << call.args[1] << " duplicated with a device of "
                << call.args[2];
        }
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << winsim::LiveReport();
        ASSERT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
    }
    EXPECT_GT(driven, 0u) << "no hybrid laptop's output was duplicated with its driving adapter's device";
}

// Monitors plugged into and pulled from adapters in use, over one to three adapters (some driving
// none, the default one too), both undocumented answers of what that does to the duplications of
// the monitors that stay (winsim::SetMonitorArrival), with paints and region moves between; and,
// with several adapters, an adapter with a monitor arriving and going again, and a monitor met by
// the region set to a smaller resolution. The owner follows as the capture object does on its
// re-probe schedule, here right after each step: a changed display re-lists several adapters'
// outputs (FollowDisplay) or, with one device, is followed by a new compositor, as is a frame that
// fails with a lost access there; a frame whose lost access re-listed the adapters is followed as
// well. The check that the display changed notices every arrival and departure (a resolution change
// inside the monitors' bounds it need not: the lost access tells); after each change the owner's
// listing of the display (DisplayWatch, as the capture object counts its layoutChanges) finds the
// configuration changed, once per change made and never otherwise; every frame is the desktop's
// region and every pixel that differs from the frame before lies in what changed.
TEST_F(DuplicationProperty, MonitorsPluggedIntoAndPulledFromAdaptersInUseAreFollowed) {
    winsim::FreezeClock(0);
    dxgitest::TestDevice d3d;
    Draws draws(0x9106A7u);
    size_t frames = 0, plugs = 0, pulls = 0, metPlugged = 0, resized = 0, arrivals = 0;
    for (int layout = 0; layout < 60; ++layout) {
        const int adapterCount = static_cast<int>(draws.Uniform(1, 3));
        const winsim::MonitorArrival answer =
            draws.Uniform(0, 1) ? winsim::MonitorArrival::LosesAccess : winsim::MonitorArrival::KeepsDuplications;
        winsim::SetMonitorArrival(answer);
        std::vector<winsim::AdapterConfig> adapters = draws.Adapters(adapterCount, -400, 50);
        winsim::SetAdapters(adapters);
        winsim::SetMapRowPadding(static_cast<UINT>(draws.Uniform(0, 40)));
        auto present = [&] { return AllOutputs(adapters); };
        RECT rect = draws.Meeting(present());
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        SCOPED_TRACE(testing::Message() << "layout " << layout << ", " << adapterCount << " adapter(s), "
                                        << (answer == winsim::MonitorArrival::LosesAccess ? "losing access" : "keeping"));
        {
            D3DDevice defaultDevice;
            ASSERT_TRUE(defaultDevice.Create());
            AdapterDevices devices(&defaultDevice);
            ComPtr<IDXGIFactory1> factory;
            ASSERT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put())), S_OK);
            std::unique_ptr<MultipleDuplicationManager> multi;
            // The compositor for rect, as its owner sets it up (and, with one device, anew after a
            // changed display or a lost access); false if no output could be.
            auto setUp = [&] {
                multi.reset();
                multi.reset(new MultipleDuplicationManager(FrameGeometry(rect)));
                bool unsupported = true;
                return adapterCount == 1 ? multi->InitDupl(d3d.device, d3d.context, unsupported, rect)
                                         : multi->InitDupl(&devices, factory.Get(), unsupported, rect);
            };
            if (!setUp()) continue;  // the rectangle met no output (several adapters set up only what it meets)
            // The owner's view of the display, listed as the capture object lists it when it follows a
            // change: the changes it finds, and those made.
            DisplayWatch watch;
            watch.Follow();
            ASSERT_TRUE(watch.ListMonitors());
            size_t changesMade = 0, changesFound = 0;
            auto listAfterFollowing = [&] {
                watch.Follow();
                ASSERT_TRUE(watch.ListMonitors());
                if (watch.ListingChanged()) ++changesFound;
            };
            const size_t adaptersAtStart = adapters.size();
            std::vector<BYTE> image = MarkedFrame(rect);
            std::vector<BYTE> buffers[3] = {MarkedFrame(rect), MarkedFrame(rect), MarkedFrame(rect)};
            std::vector<BYTE> previous;
            for (int step = 0; step < 20; ++step) {
                std::string what = "nothing";
                bool displayChanged = false;
                bool modeChanged = false;  // a change the check that the display changed need not see
                std::vector<winsim::OutputConfig> all = present();
                const RECT bounds = Bounds(all);
                switch (draws.Uniform(0, 7)) {
                case 0: {
                    // Plugged into an adapter in use, beside the others; now and then where the
                    // region is, so that it is met.
                    std::vector<size_t> inUse;
                    for (size_t a = 0; a < adapters.size(); ++a)
                        if (!adapters[a].outputs.empty()) inUse.push_back(a);
                    if (inUse.empty() || all.size() >= 5) break;
                    const size_t a = inUse[draws.Uniform(0, static_cast<long>(inUse.size()) - 1)];
                    winsim::OutputConfig output = draws.Output(bounds.right + draws.Uniform(0, 20));
                    adapters[a].outputs.push_back(output);
                    winsim::SetAdapters(adapters);
                    if (draws.Uniform(0, 1)) {
                        rect = RECT{output.desktop.left - w / 2, output.desktop.top, output.desktop.left - w / 2 + w,
                                    output.desktop.top + h};
                        EXPECT_TRUE(multi->UpdateRect(rect));
                        ++metPlugged;
                    }
                    displayChanged = true;
                    ++plugs;
                    what = "plugged " + testing::PrintToString(output.desktop) + " into adapter " + std::to_string(a);
                    break;
                }
                case 1: {
                    // Pulled from an adapter in use; one monitor stays on the machine.
                    if (all.size() < 2) break;
                    size_t n = static_cast<size_t>(draws.Uniform(0, static_cast<long>(all.size()) - 1));
                    for (winsim::AdapterConfig& a : adapters) {
                        if (n >= a.outputs.size()) {
                            n -= a.outputs.size();
                            continue;
                        }
                        what = "pulled " + testing::PrintToString(a.outputs[n].desktop);
                        a.outputs.erase(a.outputs.begin() + static_cast<long>(n));
                        break;
                    }
                    winsim::SetAdapters(adapters);
                    displayChanged = true;
                    ++pulls;
                    break;
                }
                case 2: {
                    what = draws.Paint(bounds);
                    break;
                }
                case 3: {
                    rect = draws.RegionOn(all, w, h);
                    EXPECT_TRUE(multi->UpdateRect(rect));
                    what = "region " + testing::PrintToString(rect);
                    break;
                }
                case 4: {
                    // A monitor the region meets set to a smaller resolution, in place: its
                    // duplication loses its access (a mode change), and nothing cheap need tell.
                    if (adapterCount == 1) break;
                    for (winsim::AdapterConfig& a : adapters) {
                        for (winsim::OutputConfig& o : a.outputs) {
                            RECT common;
                            const LONG ow = o.desktop.right - o.desktop.left, oh = o.desktop.bottom - o.desktop.top;
                            if (what != "nothing" || ow < 9 || oh < 9 || !IntersectRect(&common, &o.desktop, &rect)) continue;
                            o.desktop.right = o.desktop.left + static_cast<LONG>(draws.Uniform(8, ow - 1));
                            o.desktop.bottom = o.desktop.top + static_cast<LONG>(draws.Uniform(8, oh - 1));
                            what = "resolution of a monitor met now " + testing::PrintToString(o.desktop);
                        }
                    }
                    if (what == "nothing") break;
                    winsim::SetAdapters(adapters);
                    modeChanged = true;
                    ++resized;
                    break;
                }
                case 5: {
                    // An adapter with a monitor arriving right of the others, or the one that came
                    // going again.
                    if (adapterCount == 1) break;
                    if (adapters.size() > adaptersAtStart) {
                        // One monitor stays on the machine.
                        if (all.size() <= adapters.back().outputs.size()) break;
                        adapters.pop_back();
                        what = "the adapter that came went";
                    } else {
                        winsim::AdapterConfig arriving{"arriving adapter", LUID{0x3000u + static_cast<DWORD>(layout), 0}, 0, {},
                                                       S_OK, S_OK};
                        arriving.outputs.push_back(draws.Output(bounds.right + static_cast<LONG>(draws.Uniform(0, 20))));
                        what = "an adapter arrived with " + testing::PrintToString(arriving.outputs[0].desktop);
                        adapters.push_back(arriving);
                        ++arrivals;
                    }
                    winsim::SetAdapters(adapters);
                    displayChanged = true;
                    break;
                }
                default: break;
                }
                if (displayChanged || modeChanged) ++changesMade;
                SCOPED_TRACE(testing::Message() << "step " << step << " (" << what << "), region " << rect);
                // The owner's check, on its schedule: every arrival and departure is noticed, and
                // nothing else is taken for one.
                const bool changed = multi->DisplayChanged();
                // A smaller resolution may move the virtual screen's edge, or not.
                if (!modeChanged) {
                    ASSERT_EQ(changed, displayChanged) << (displayChanged ? "the display changed unnoticed" : "no change");
                }
                if (changed) {
                    ASSERT_NO_FATAL_FAILURE(listAfterFollowing());
                }
                if (changed && !multi->FollowDisplay() && !setUp()) {
                    previous.clear();
                    continue;  // no output met: the owner gives way to GDI
                }
                std::vector<BYTE>& frame = buffers[step % 3];
                // The compositor's answer, valid while it lives.
                const CompositorFrame* got =
                    &multi->GetFrame(frame.data(), static_cast<UINT>(draws.Uniform(0, 4)), image.data());
                // A frame whose lost access re-listed the adapters: the owner follows that too.
                if (got->relisted) {
                    ASSERT_NO_FATAL_FAILURE(listAfterFollowing());
                }
                if (got->hr == DXGI_ERROR_ACCESS_LOST && adapterCount == 1) {
                    // One device's lost access: the frame fails, and the owner sets up anew.
                    ASSERT_NO_FATAL_FAILURE(listAfterFollowing());
                    if (!setUp()) {
                        previous.clear();
                        EXPECT_EQ(changesFound, changesMade);
                        continue;
                    }
                    got = &multi->GetFrame(frame.data(), 4, image.data());
                }
                // Every change made was found, once, right after it.
                ASSERT_EQ(changesFound, changesMade) << "the display's configuration changes the owner found";
                const HRESULT hr = got->hr;
                if (!multi->HasOutput()) {
                    // Several adapters after a monitor went: the region may meet none now.
                    previous.clear();
                    continue;
                }
                ASSERT_HR(hr, S_OK);
                ++frames;
                // Every monitor the region meets duplicated, the new ones too: nothing left to GDI.
                ASSERT_EQ(got->gdiParts.size(), 0u);
                const int stride = dxgitest::StrideOf(rect);
                ASSERT_TRUE(SameFrame(frame, winsim::ExpectedFrame(rect, kMarker), rect));
                if (!previous.empty()) {
                    const FrameDamage& damage = got->changed;
                    for (LONG py = 0; py < h && !damage.Whole(); ++py)
                        for (LONG px = 0; px < w; ++px) {
                            const size_t at = static_cast<size_t>(py) * stride + px * 3;
                            if (std::equal(frame.begin() + at, frame.begin() + at + 3, previous.begin() + at)) continue;
                            bool listed = false;
                            for (size_t i = 0; i < damage.Count() && !listed; ++i) {
                                const RECT& c = damage.Rect(i);
                                listed = px >= c.left && px < c.right && py >= c.top && py < c.bottom;
                            }
                            ASSERT_TRUE(listed) << "pixel (" << px << ", " << py << ") changed unlisted";
                        }
                }
                previous = frame;
            }
        }
        for (const winsim::LoggedCall& call : winsim::CallLog("DuplicateOutput"))
            ASSERT_EQ(call.args[1], call.args[2]) << "output " << call.args[0] << " duplicated with another adapter's device";
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << winsim::LiveReport();
        ASSERT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
    }
    EXPECT_GT(plugs, 30u);
    EXPECT_GT(pulls, 30u);
    EXPECT_GT(metPlugged, 15u) << "the region moved onto monitors just plugged in";
    EXPECT_GT(resized, 15u) << "monitors met set to another resolution";
    EXPECT_GT(arrivals, 10u) << "adapters arriving";
    EXPECT_GT(frames, 600u);
}

// Lost accesses and mode changes over one or two adapters: an output's duplication lost (plain,
// or a program taking the output fullscreen or leaving it, with DuplicateOutput refused for a
// while with either answer a switch may give), a mode change of an output (another size or
// rotation), the clock jumping on (past the bound of a hold, now and then), with paints and
// region moves between. The owner follows as the capture object does: a frame that fails with a
// lost access, and a changed display with one device, get a new compositor. Every frame is the
// desktop's region, except that the part of an output that is held shows the desktop as it was
// before its loss (never black, never anything else); a frame says it holds exactly when an
// output is held; a held part is no change, and every pixel that differs from the frame before
// lies in what changed or in a GDI part.
TEST_F(DuplicationProperty, LostAccessesAndModeChangesHoldTheLastImageOrFallBack) {
    winsim::FreezeClock(0);
    dxgitest::TestDevice d3d;
    Draws draws(0x40D3C4A6u);
    size_t frames = 0, heldFrames = 0, losses = 0, switches = 0, modeChanges = 0, holdsEnded = 0, holdsFellBack = 0;
    for (int layout = 0; layout < 60; ++layout) {
        const int adapterCount = static_cast<int>(draws.Uniform(1, 2));
        std::vector<winsim::AdapterConfig> adapters = draws.Adapters(adapterCount, -300, 50);
        winsim::SetAdapters(adapters);
        winsim::SetMapRowPadding(static_cast<UINT>(draws.Uniform(0, 40)));
        auto present = [&] { return AllOutputs(adapters); };
        RECT rect = draws.Meeting(present());
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        SCOPED_TRACE(testing::Message() << "layout " << layout << ", " << adapterCount << " adapter(s)");
        D3DDevice defaultDevice;
        ASSERT_TRUE(defaultDevice.Create());
        AdapterDevices devices(&defaultDevice);
        ComPtr<IDXGIFactory1> factory;
        ASSERT_HR(CreateDXGIFactory1(IID_PPV_ARGS(factory.Put())), S_OK);
        std::unique_ptr<MultipleDuplicationManager> multi;
        auto setUp = [&] {
            multi.reset();
            multi.reset(new MultipleDuplicationManager(FrameGeometry(rect)));
            bool unsupported = true;
            return adapterCount == 1 ? multi->InitDupl(d3d.device, d3d.context, unsupported, rect)
                                     : multi->InitDupl(&devices, factory.Get(), unsupported, rect);
        };
        if (!setUp()) continue;
        std::vector<BYTE> image = MarkedFrame(rect);
        std::vector<BYTE> buffers[3] = {MarkedFrame(rect), MarkedFrame(rect), MarkedFrame(rect)};
        std::vector<BYTE> previous;
        // The desktop over the outputs' bounds after a frame, and for each output (by adapter LUID
        // and index) the one after the last frame it wrote as duplicated: what its kept image shows.
        struct Shot {
            RECT at = RECT();
            std::vector<BYTE> pixels;
            const BYTE* Pixel(LONG px, LONG py) const {
                return pixels.data() + static_cast<size_t>(py - at.top) * dxgitest::StrideOf(at) + (px - at.left) * 3;
            }
        };
        std::map<std::pair<long long, UINT>, std::shared_ptr<const Shot>> imaged;
        std::set<UINT> shown;  // output numbers a fullscreen program holds
        for (int step = 0; step < 24; ++step) {
            std::string what = "nothing";
            bool moved = false;
            std::vector<winsim::OutputConfig> all = present();
            const RECT bounds = Bounds(all);
            const UINT number = static_cast<UINT>(draws.Uniform(0, static_cast<long>(all.size()) - 1));
            switch (draws.Uniform(0, 7)) {
            case 0: {
                what = draws.Paint(bounds);
                break;
            }
            case 1: {
                rect = draws.RegionOn(all, w, h);
                EXPECT_TRUE(multi->UpdateRect(rect));
                moved = true;
                what = "region " + testing::PrintToString(rect);
                break;
            }
            case 2:
                winsim::LoseAccess(number);
                ++losses;
                what = "access lost on output " + std::to_string(number);
                break;
            case 3: {
                const DWORD refusedMs = static_cast<DWORD>(draws.Uniform(0, 3) * 150);
                const HRESULT refusal = draws.Uniform(0, 1) ? E_ACCESSDENIED : DXGI_ERROR_UNSUPPORTED;
                if (shown.count(number)) {
                    winsim::HideFullscreenProgram(number, refusedMs, refusal);
                    shown.erase(number);
                    what = "program leaves output ";
                } else {
                    winsim::ShowFullscreenProgram(number, refusedMs, refusal);
                    shown.insert(number);
                    what = "program takes output ";
                }
                what += std::to_string(number) + ", refused " + std::to_string(refusedMs) + " ms";
                ++switches;
                break;
            }
            case 4: {
                // A mode change: another size, or another rotation, of one output.
                size_t n = number;
                for (winsim::AdapterConfig& a : adapters) {
                    if (n >= a.outputs.size()) {
                        n -= a.outputs.size();
                        continue;
                    }
                    winsim::OutputConfig& o = a.outputs[n];
                    if (draws.Uniform(0, 1) && o.desktop.right - o.desktop.left > 8 && o.desktop.bottom - o.desktop.top > 8) {
                        o.desktop.right -= static_cast<LONG>(draws.Uniform(1, (o.desktop.right - o.desktop.left) / 2));
                        o.desktop.bottom -= static_cast<LONG>(draws.Uniform(1, (o.desktop.bottom - o.desktop.top) / 2));
                        what = "new size " + testing::PrintToString(o.desktop);
                    } else {
                        o.rotation = o.rotation % 4 + 1;
                        what = "rotation " + std::to_string(o.rotation);
                    }
                    break;
                }
                winsim::SetAdapters(adapters);
                // The program's hold ends with its output's mode (winsim keeps it by rectangle).
                shown.erase(number);
                ++modeChanges;
                break;
            }
            case 5: {
                const DWORD ms = static_cast<DWORD>(draws.Uniform(100, 1500));
                winsim::AdvanceClock(ms);
                what = "clock on " + std::to_string(ms) + " ms";
                break;
            }
            default: break;
            }
            SCOPED_TRACE(testing::Message() << "step " << step << " (" << what << "), region " << rect);
            // Held outputs before this frame.
            std::set<std::pair<long long, UINT>> heldBefore;
            for (size_t i = 0; i < multi->OutputCount(); ++i)
                if (multi->Output(i).Held()) heldBefore.insert({winsim::LuidValue(multi->Output(i).Luid()), multi->Output(i).Index()});
            // With one device a changed display is followed by a new compositor.
            if (adapterCount == 1 && multi->DisplayChanged()) {
                imaged.clear();
                if (!setUp()) {
                    previous.clear();
                    continue;
                }
                heldBefore.clear();
                moved = true;
            } else if (adapterCount > 1 && multi->DisplayChanged()) {
                multi->FollowDisplay();
            }
            winsim::AdvanceClock(16);
            std::vector<BYTE>& frame = buffers[step % 3];
            const CompositorFrame* got = &multi->GetFrame(frame.data(), static_cast<UINT>(draws.Uniform(0, 4)), image.data());
            if (got->hr == DXGI_ERROR_ACCESS_LOST) {
                // The fallback of a loss without a hold: the owner sets up anew.
                if (!heldBefore.empty()) ++holdsFellBack;
                imaged.clear();
                if (!setUp()) {
                    previous.clear();
                    continue;
                }
                heldBefore.clear();
                moved = true;
                got = &multi->GetFrame(frame.data(), 4, image.data());
            }
            if (!multi->HasOutput()) {
                previous.clear();
                continue;
            }
            ASSERT_HR(got->hr, S_OK);
            ++frames;
            // What the frame must be: the desktop now, GDI's parts as GDI reads them, and each held
            // output's part as the desktop was before its loss.
            std::vector<BYTE> expected = winsim::ExpectedFrame(rect, kMarker);
            const int stride = dxgitest::StrideOf(rect);
            for (const RECT& part : got->gdiParts) {
                RECT p;
                if (!IntersectRect(&p, &part, &rect)) continue;
                for (LONG y = p.top; y < p.bottom; ++y) {
                    const size_t at = static_cast<size_t>(y - rect.top) * stride + (p.left - rect.left) * 3;
                    std::copy(expected.begin() + at, expected.begin() + at + (p.right - p.left) * 3, frame.begin() + at);
                }
            }
            bool anyHeld = false;
            std::vector<RECT> heldParts;
            for (size_t i = 0; i < multi->OutputCount(); ++i) {
                const CompositorOutput& output = multi->Output(i);
                const std::pair<long long, UINT> key{winsim::LuidValue(output.Luid()), output.Index()};
                if (!output.Held()) {
                    if (heldBefore.count(key)) ++holdsEnded;
                    continue;
                }
                anyHeld = true;
                // Its kept image: the desktop after the last frame it wrote before its loss.
                ASSERT_TRUE(imaged.count(key)) << "an output held without an image before its loss";
                const Shot& shot = *imaged[key];
                const RECT desktop = output.Facts().desktop;
                RECT p;
                if (!IntersectRect(&p, &desktop, &rect)) continue;
                heldParts.push_back(RECT{p.left - rect.left, p.top - rect.top, p.right - rect.left, p.bottom - rect.top});
                for (LONG y = p.top; y < p.bottom; ++y)
                    for (LONG px = p.left; px < p.right; ++px)
                        std::copy(shot.Pixel(px, y), shot.Pixel(px, y) + 3,
                                  expected.begin() + static_cast<size_t>(y - rect.top) * stride + (px - rect.left) * 3);
            }
            ASSERT_EQ(got->held, anyHeld) << "a frame says it holds exactly when an output is held";
            if (anyHeld) ++heldFrames;
            ASSERT_TRUE(SameFrame(frame, expected, rect)) << [&] {
                std::string outputs;
                for (size_t i = 0; i < multi->OutputCount(); ++i)
                    outputs += testing::PrintToString(multi->Output(i).Facts().desktop) + " state " +
                               std::to_string(static_cast<int>(multi->Output(i).State())) + "; ";
                return outputs + "gdi parts " + std::to_string(got->gdiParts.size());
            }();
            if (!previous.empty()) {
                const FrameDamage& damage = got->changed;
                auto listed = [&](LONG px, LONG py) {
                    for (size_t i = 0; i < damage.Count(); ++i) {
                        const RECT& c = damage.Rect(i);
                        if (px >= c.left && px < c.right && py >= c.top && py < c.bottom) return true;
                    }
                    for (const RECT& part : got->gdiParts)
                        if (px + rect.left >= part.left && px + rect.left < part.right && py + rect.top >= part.top &&
                            py + rect.top < part.bottom)
                            return true;
                    return false;
                };
                for (LONG py = 0; py < h && !damage.Whole(); ++py)
                    for (LONG px = 0; px < w; ++px) {
                        const size_t at = static_cast<size_t>(py) * stride + px * 3;
                        if (std::equal(frame.begin() + at, frame.begin() + at + 3, previous.begin() + at)) continue;
                        ASSERT_TRUE(listed(px, py)) << "pixel (" << px << ", " << py << ") changed unlisted";
                    }
                // A part held since the frame before, with the region where it was, is no change.
                if (!moved && !damage.Whole())
                    for (const RECT& part : heldParts)
                        for (size_t i = 0; i < damage.Count(); ++i) {
                            RECT common;
                            ASSERT_FALSE(IntersectRect(&common, &part, &damage.Rect(i)))
                                << "held part " << part << " listed as changed";
                        }
            }
            previous = frame;
            // What the kept images of the outputs written as duplicated show from here on.
            auto shot = std::make_shared<Shot>();
            shot->at = Bounds(present());
            shot->pixels = winsim::ExpectedFrame(shot->at);
            for (size_t i = 0; i < multi->OutputCount(); ++i) {
                const CompositorOutput& output = multi->Output(i);
                if (output.State() == OutputState::Duplicated && output.Written())
                    imaged[{winsim::LuidValue(output.Luid()), output.Index()}] = shot;
            }
        }
        multi.reset();
        for (const winsim::LoggedCall& call : winsim::CallLog("DuplicateOutput"))
            ASSERT_EQ(call.args[1], call.args[2]) << "output " << call.args[0] << " duplicated with another adapter's device";
        ASSERT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
    }
    EXPECT_GT(frames, 600u);
    EXPECT_GT(losses, 40u);
    EXPECT_GT(switches, 40u);
    EXPECT_GT(modeChanges, 40u);
    EXPECT_GT(heldFrames, 30u) << "outputs held their image";
    EXPECT_GT(holdsEnded, 10u) << "holds that ended";
    EXPECT_GT(holdsFellBack, 0u) << "holds past the bound, or lost again, that fell back";
}

}  // namespace
