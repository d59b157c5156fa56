// SPDX-License-Identifier: MIT
// winsim's DPI model: the per-thread awareness contexts on systems with and without them, and
// (further down) what threads of each awareness see on scaled monitors. The sources are named in
// winsim/control.h.
#include "winsim_fixture.h"

#include "winsim/src/dpi.h"
#include "dxgi_test_support.h"

#include <shellscalingapi.h>

#include <thread>

namespace {

using winsim::DpiAwareness;
using winsim::ThreadDpiApi;

class WinsimDpi : public WinsimTest {};

DpiAwareness Mine() { return winsim::ThreadDpiAwareness(GetCurrentThreadId()); }

// The four functions as a caller finds them: through user32's GetProcAddress.
template <typename F>
F* Find(const char* name) {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// SetThreadDpiAwarenessContext on each system, for each context: whether it is taken, and the
// awareness the thread has after it.
struct SetCase {
    const char* name;
    ThreadDpiApi api;
    DPI_AWARENESS_CONTEXT context;
    bool taken;
    DpiAwareness after;  // starting from the process's: unaware
};

TEST_F(WinsimDpi, SetThreadContextTakesWhatTheSystemHas) {
    const SetCase cases[] = {
        {"v2 system, unaware", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_UNAWARE, true, DpiAwareness::Unaware},
        {"v2 system, system aware", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, true,
         DpiAwareness::System},
        {"v2 system, per-monitor v1", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, true,
         DpiAwareness::PerMonitor},
        {"v2 system, per-monitor v2", ThreadDpiApi::Version2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, true,
         DpiAwareness::PerMonitorV2},
        {"v2 system, invalid", ThreadDpiApi::Version2, reinterpret_cast<DPI_AWARENESS_CONTEXT>(INT_PTR{-9}), false,
         DpiAwareness::Unaware},
        // Windows 10 1607, and Wine 8 (its answer, checked on this machine: version 2 refused with
        // ERROR_INVALID_PARAMETER, version 1 honoured).
        {"v1 system (Wine 8), per-monitor v2", ThreadDpiApi::Version1, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
         false, DpiAwareness::Unaware},
        {"v1 system (Wine 8), per-monitor v1", ThreadDpiApi::Version1, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, true,
         DpiAwareness::PerMonitor},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetThreadDpiApi(c.api);
        const auto set = Find<decltype(SetThreadDpiAwarenessContext)>("SetThreadDpiAwarenessContext");
        ASSERT_NE(set, nullptr);
        const DPI_AWARENESS_CONTEXT previous = set(c.context);
        EXPECT_EQ(previous != nullptr, c.taken);
        if (c.taken) {
            EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(previous), DPI_AWARENESS_UNAWARE);
            EXPECT_TRUE(AreDpiAwarenessContextsEqual(previous, DPI_AWARENESS_CONTEXT_UNAWARE));
        }
        EXPECT_EQ(Mine(), c.after);
        const bool perMonitor = c.after == DpiAwareness::PerMonitor || c.after == DpiAwareness::PerMonitorV2;
        EXPECT_EQ(winsim::detail::CallingThreadPerMonitorAware(), perMonitor);
    }
}

TEST_F(WinsimDpi, SystemWithoutThreadAwarenessHasNoneOfTheFunctions) {
    winsim::SetThreadDpiApi(ThreadDpiApi::Absent);
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    ASSERT_NE(user32, nullptr);
    for (const char* name : {"SetThreadDpiAwarenessContext", "GetThreadDpiAwarenessContext",
                             "AreDpiAwarenessContextsEqual", "GetAwarenessFromDpiAwarenessContext"})
        EXPECT_EQ(GetProcAddress(user32, name), nullptr) << name;
    winsim::SetThreadDpiApi(ThreadDpiApi::Version2);
    EXPECT_NE(GetProcAddress(user32, "SetThreadDpiAwarenessContext"), nullptr);
    EXPECT_EQ(GetProcAddress(user32, "SetProcessDpiAwarenessContextX"), nullptr);
    EXPECT_EQ(GetModuleHandleA("gdi99.dll"), nullptr);
}

// Contexts the system gives compare only through AreDpiAwarenessContextsEqual, and restore the
// thread's awareness when set again.
TEST_F(WinsimDpi, GivenContextsRestoreAndCompareOnlyThroughTheApi) {
    winsim::SetProcessDpiAwareness(DpiAwareness::System);
    EXPECT_EQ(Mine(), DpiAwareness::System);
    const DPI_AWARENESS_CONTEXT start = GetThreadDpiAwarenessContext();
    EXPECT_NE(start, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(start, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE));
    EXPECT_FALSE(AreDpiAwarenessContextsEqual(start, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE));

    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(previous, start));
    EXPECT_TRUE(winsim::detail::CallingThreadPerMonitorAware());
    // Another thread keeps the process's awareness.
    DpiAwareness other = DpiAwareness::Unaware;
    std::thread([&] { other = Mine(); }).join();
    EXPECT_EQ(other, DpiAwareness::System);

    EXPECT_NE(SetThreadDpiAwarenessContext(previous), nullptr);
    EXPECT_EQ(Mine(), DpiAwareness::System);
    EXPECT_FALSE(winsim::detail::CallingThreadPerMonitorAware());
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(INT_PTR{-9})),
              DPI_AWARENESS_INVALID);
}

// What a thread of one awareness sees of the desktop through each platform call.
struct View {
    std::vector<RECT> outputs;  // IDXGIOutput::GetDesc's DesktopCoordinates, output by output
    std::vector<UINT> dpis;     // GetDpiForMonitor(MDT_EFFECTIVE_DPI) of each output's HMONITOR
    RECT virtualScreen;         // GetSystemMetrics' SM_XVIRTUALSCREEN ... SM_CYVIRTUALSCREEN
    POINT cursor;               // GetCursorInfo's position
};

View ViewOfThisThread() {
    View view{};
    IDXGIFactory1* factory = nullptr;
    EXPECT_HR(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    EXPECT_HR(factory->EnumAdapters1(0, &adapter), S_OK);
    const auto getDpi = reinterpret_cast<decltype(&GetDpiForMonitor)>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor")));
    EXPECT_NE(getDpi, nullptr);
    for (UINT i = 0;; ++i) {
        IDXGIOutput* output = nullptr;
        if (adapter->EnumOutputs(i, &output) != S_OK) break;
        DXGI_OUTPUT_DESC desc;
        EXPECT_HR(output->GetDesc(&desc), S_OK);
        output->Release();
        view.outputs.push_back(desc.DesktopCoordinates);
        UINT x = 0, y = 0;
        EXPECT_HR(getDpi(desc.Monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
        EXPECT_EQ(x, y);
        view.dpis.push_back(x);
    }
    adapter->Release();
    factory->Release();
    view.virtualScreen = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                              GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                              GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    CURSORINFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetCursorInfo(&info));
    view.cursor = info.ptScreenPos;
    return view;
}

// A thread of each awareness on scaled monitors: one monitor at each common scale, and a mixed
// pair (a 3840x2160 panel at 200% with a 1920x1080 monitor at 100% to its right). The pointer's
// hot spot is at physical (1500, 900) on the first monitor.
struct ViewCase {
    const char* name;
    DPI_AWARENESS_CONTEXT thread;
    std::vector<winsim::OutputConfig> outputs;
    std::vector<UINT> scales;
    View expected;
};

TEST_F(WinsimDpi, EachAwarenessSeesTheScaledDesktopAsDocumented) {
    const std::vector<winsim::OutputConfig> one{{RECT{0, 0, 1920, 1080}, 1}};
    const std::vector<winsim::OutputConfig> pair{{RECT{0, 0, 3840, 2160}, 1}, {RECT{3840, 0, 5760, 1080}, 1}};
    const DPI_AWARENESS_CONTEXT unaware = DPI_AWARENESS_CONTEXT_UNAWARE;
    const DPI_AWARENESS_CONTEXT system = DPI_AWARENESS_CONTEXT_SYSTEM_AWARE;
    const DPI_AWARENESS_CONTEXT v1 = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
    const DPI_AWARENESS_CONTEXT v2 = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    const View physicalOne{{RECT{0, 0, 1920, 1080}}, {96}, RECT{0, 0, 1920, 1080}, POINT{1500, 900}};
    const ViewCase cases[] = {
        {"unaware, 100%", unaware, one, {100}, physicalOne},
        {"unaware, 125%", unaware, one, {125}, {{RECT{0, 0, 1536, 864}}, {96}, RECT{0, 0, 1536, 864}, POINT{1200, 720}}},
        {"unaware, 150%", unaware, one, {150}, {{RECT{0, 0, 1280, 720}}, {96}, RECT{0, 0, 1280, 720}, POINT{1000, 600}}},
        {"unaware, 200%", unaware, one, {200}, {{RECT{0, 0, 960, 540}}, {96}, RECT{0, 0, 960, 540}, POINT{750, 450}}},
        {"v1, 150%", v1, one, {150}, {{RECT{0, 0, 1920, 1080}}, {144}, RECT{0, 0, 1920, 1080}, POINT{1500, 900}}},
        {"v2, 125%", v2, one, {125}, {{RECT{0, 0, 1920, 1080}}, {120}, RECT{0, 0, 1920, 1080}, POINT{1500, 900}}},
        {"v2, 200%", v2, one, {200}, {{RECT{0, 0, 1920, 1080}}, {192}, RECT{0, 0, 1920, 1080}, POINT{1500, 900}}},
        // The system DPI is the primary monitor's: a system-aware thread sees that one as it is.
        {"system, 150%", system, one, {150}, {{RECT{0, 0, 1920, 1080}}, {144}, RECT{0, 0, 1920, 1080}, POINT{1500, 900}}},
        // Mixed: each monitor keeps its top-left corner, leaving a gap beside the scaled one.
        {"unaware, 200% + 100%", unaware, pair, {200, 100},
         {{RECT{0, 0, 1920, 1080}, RECT{3840, 0, 5760, 1080}}, {96, 96}, RECT{0, 0, 5760, 1080}, POINT{750, 450}}},
        {"system (200%), 200% + 100%", system, pair, {200, 100},
         {{RECT{0, 0, 3840, 2160}, RECT{3840, 0, 7680, 2160}}, {192, 192}, RECT{0, 0, 7680, 2160}, POINT{1500, 900}}},
        {"v1, 200% + 100%", v1, pair, {200, 100},
         {{RECT{0, 0, 3840, 2160}, RECT{3840, 0, 5760, 1080}}, {192, 96}, RECT{0, 0, 5760, 2160}, POINT{1500, 900}}},
        {"v2, 150% + 125%", v2, pair, {150, 125},
         {{RECT{0, 0, 3840, 2160}, RECT{3840, 0, 5760, 1080}}, {144, 120}, RECT{0, 0, 5760, 2160}, POINT{1500, 900}}},
        {"unaware, 150% + 125%", unaware, pair, {150, 125},
         {{RECT{0, 0, 2560, 1440}, RECT{3840, 0, 5376, 864}}, {96, 96}, RECT{0, 0, 5376, 1440}, POINT{1000, 600}}},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetOutputs(c.outputs);
        for (UINT i = 0; i < c.scales.size(); ++i) winsim::SetOutputScale(i, c.scales[i]);
        winsim::PointerShape shape;
        shape.width = shape.height = 1;
        shape.pixels = {0xFF000000u};
        winsim::SetPointerShape(shape);
        winsim::SetPointer(POINT{1500, 900}, true);
        // On a thread of its own, so the test's thread keeps the process's awareness.
        View got{};
        std::thread([&] {
            ASSERT_NE(SetThreadDpiAwarenessContext(c.thread), nullptr);
            got = ViewOfThisThread();
        }).join();
        ASSERT_EQ(got.outputs.size(), c.expected.outputs.size());
        for (size_t i = 0; i < got.outputs.size(); ++i) {
            EXPECT_EQ(got.outputs[i], c.expected.outputs[i]) << "output " << i;
            EXPECT_EQ(got.dpis[i], c.expected.dpis[i]) << "output " << i;
        }
        EXPECT_EQ(got.virtualScreen, c.expected.virtualScreen);
        EXPECT_EQ(got.cursor.x, c.expected.cursor.x);
        EXPECT_EQ(got.cursor.y, c.expected.cursor.y);
    }
}

// The screen DC is not scaled for any thread: an unaware thread's BitBlt at a logical position
// reads the physical pixel there, so a logical rectangle gives the top-left part of the monitor.
TEST_F(WinsimDpi, ScreenGrabReadsPhysicalPixelsWhateverTheAwareness) {
    winsim::SetOutputScale(0, 150);
    for (DPI_AWARENESS_CONTEXT context : {DPI_AWARENESS_CONTEXT_UNAWARE, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2}) {
        DWORD got[2] = {};
        std::thread([&] {
            ASSERT_NE(SetThreadDpiAwarenessContext(context), nullptr);
            HDC screen = GetDC(nullptr);
            HDC memory = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 1);
            HGDIOBJ old = SelectObject(memory, bitmap);
            EXPECT_TRUE(BitBlt(memory, 0, 0, 1, 1, screen, 1279, 719, SRCCOPY));
            EXPECT_TRUE(BitBlt(memory, 1, 0, 1, 1, screen, 1919, 1079, SRCCOPY));
            SelectObject(memory, old);
            winsim::BitmapState state;
            ASSERT_TRUE(winsim::InspectBitmap(bitmap, &state));
            got[0] = state.pixels[0];
            got[1] = state.pixels[1];
            DeleteObject(bitmap);
            DeleteDC(memory);
            ReleaseDC(nullptr, screen);
        }).join();
        EXPECT_EQ(got[0], winsim::DesktopPixel(1279, 719) & 0x00FFFFFFu);
        EXPECT_EQ(got[1], winsim::DesktopPixel(1919, 1079) & 0x00FFFFFFu);
    }
}

// A scale belongs to its output (adapter and index), as the other per-output settings do.
TEST_F(WinsimDpi, ScalesFollowTheOutputTheyWereSetFor) {
    winsim::SetAdapters(winsim::TwoAdapters());
    winsim::SetOutputScale(1, 175);
    EXPECT_EQ(winsim::OutputScale(0), 100u);
    EXPECT_EQ(winsim::OutputScale(1), 175u);
    EXPECT_EQ(winsim::detail::OutputDpi(1), 168u);
    // The first adapter goes: the scaled output is now output 0, and keeps its scale.
    winsim::UnplugAdapter(winsim::DefaultAdapterLuid);
    EXPECT_EQ(winsim::OutputScale(0), 175u);
}

}  // namespace
