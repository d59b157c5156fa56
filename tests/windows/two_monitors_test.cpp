// SPDX-License-Identifier: MIT
// Two monitors of different heights side by side, a 1280x720 one at (0, 0) and an 800x600 one at
// (1280, 0), on the display that tests/scripts/two-monitors.sh sets up: the corner right of the
// first and below the second lies on no monitor. A pattern window covers the whole virtual screen,
// corner included, and under Wine the screen DC shows it there too (the X root window's picture;
// on Windows that corner's content is undefined). Every delivered frame must show the screen where
// a monitor is and black where none is, as duplication gives it; a region on no monitor at all has
// nothing to capture.
#include "check_report.h"
#include "child_process.h"
#include "pattern_window.h"
#include "recording_host.h"

#include <DXGICapture.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
    reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
    return TRUE;
}

// The monitors as USER lists them, independently of the engine.
std::vector<RECT> Monitors() {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool OnAMonitor(const std::vector<RECT>& monitors, int x, int y) {
    for (const RECT& m : monitors)
        if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) return true;
    return false;
}

// Whether a frame of region shows seed's pattern where a monitor is and black elsewhere.
::testing::AssertionResult ShowsTheMonitors(const std::vector<BYTE>& frame, int stride, const RECT& region, int seed,
                                            const std::vector<RECT>& monitors) {
    int wrong = 0, black = 0;
    std::string first;
    for (int y = 0; y < region.bottom - region.top; ++y)
        for (int x = 0; x < region.right - region.left; ++x) {
            const int sx = region.left + x, sy = region.top + y;
            BYTE want[3] = {0, 0, 0};
            const bool on = OnAMonitor(monitors, sx, sy);
            if (on) PatternWindow::Colour(sx, sy, seed, want);
            black += !on;
            const BYTE* got = &frame[static_cast<size_t>(y) * stride + x * 3];
            if (std::memcmp(got, want, 3) != 0 && wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "screen (%d,%d)%s: got %02x%02x%02x, expected %02x%02x%02x", sx, sy,
                              on ? "" : " on no monitor", got[2], got[1], got[0], want[2], want[1], want[0]);
                first = text;
            }
        }
    if (!wrong) return ::testing::AssertionSuccess() << black << " pixels on no monitor, all black";
    return ::testing::AssertionFailure() << wrong << " pixels wrong; first at " << first;
}

TEST(TwoMonitors, WhatNoMonitorCoversIsBlackInEveryFrame) {
    const std::vector<RECT> monitors = Monitors();
    ASSERT_EQ(monitors.size(), 2u) << "the display is not two monitors: run under tests/scripts/two-monitors.sh";
    const RECT smaller{1280, 0, 2080, 600};
    ASSERT_TRUE(EqualRect(&monitors[0], &smaller) || EqualRect(&monitors[1], &smaller))
        << "no 800x600 monitor at (1280, 0)";

    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    void* object = nullptr;
    ASSERT_EQ(capture->QueryInterface(IID_IDXGICaptureEx, &object), S_OK);
    IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(object);
    PatternWindow pattern;
    const int seed = 2;
    // The whole virtual screen shows the pattern, the corner on no monitor included (Wine).
    ASSERT_TRUE(pattern.Show(seed));

    struct Case {
        const char* name;
        RECT region;
        bool meetsAMonitor;
    } cases[] = {
        {"over both monitors and the corner", {1201, 541, 1362, 642}, true},
        {"on no monitor", {1500, 620, 1601, 687}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host(c.region, RealClock(10.0f));
        host.KeepPixels(true);
        DXGICaptureStatus status = {};
        {
            CaptureSession session(capture, c.region, &host);
            session->Start();
            EXPECT_TRUE(host.WaitForDeliveries(5)) << "only " << host.delivered() << " frames";
            status.size = sizeof status;
            EXPECT_EQ(ex->GetStatus(&status), S_OK);
            session->Stop();
        }
        const std::vector<DeliveredFrame> frames = host.deliveries();
        ASSERT_FALSE(frames.empty());
        for (const DeliveredFrame& frame : frames)
            EXPECT_TRUE(ShowsTheMonitors(frame.pixels, host.stride(), c.region, seed, monitors)) << "frame " << frame.index;
        // Duplication or GDI (under Wine, GDI) captures a region on a monitor; nothing one on none.
        char why[64];
        std::snprintf(why, sizeof why, "back end %u, reason %u, hr %#lx", status.backend, status.reason,
                      static_cast<unsigned long>(status.lastResult));
        EXPECT_EQ(status.backend != DXGICAPTURE_BACKEND_NONE, c.meetsAMonitor) << why;
        if (!c.meetsAMonitor) {
            EXPECT_EQ(status.reason, static_cast<UINT>(DXGICAPTURE_REASON_OK)) << why;
        }
    }
}

// record --check on two monitors: both in its report, each with its rectangle, and the capture of
// both (their bounds) goes through.
TEST(TwoMonitors, RecordCheckReportsBothMonitors) {
    ASSERT_EQ(Monitors().size(), 2u) << "the display is not two monitors: run under tests/scripts/two-monitors.sh";
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"two-monitors-check-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const ChildRun run = RunChild(folder + L"record.exe", L"\"--check=" + file + L"\"", 60000);
    const std::string text = ReadFileText(file);
    DeleteFileW(file.c_str());
    ASSERT_TRUE(run.exited) << run.out << run.err;
    ASSERT_EQ(run.code, 0u) << run.out << run.err;
    checkreport::ExpectTrueOfThisMachine(run.out, text);
    const std::string report = checkreport::WithoutCarriageReturns(text);
    EXPECT_NE(report.find("\nmonitors:          2 "), std::string::npos) << report;
    EXPECT_NE(report.find(" (1280,0)-(2080,600), "), std::string::npos) << report;
    EXPECT_NE(report.find("\ncapture:           (0,0)-(2080,720), 2080x720 "), std::string::npos) << report;
}

}  // namespace
