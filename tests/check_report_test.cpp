// SPDX-License-Identifier: MIT
// `record --check` on winsim's layouts: the recorder's own gathering (MachineFacts), short capture
// (CheckRun, through the engine's public interface) and report (CheckReport), built for the host
// as record.exe builds them for Windows. The report must be true of the simulated machine: its
// adapters and outputs as winsim holds them, each output's scale, colour and white level, the
// engine's status as GetStatus gives it, and a still area where duplication and GDI agree unless
// the machine makes them differ (an HDR monitor with SDR white above 80 nits, which GDI shows
// washed out).
#include "winsim_fixture.h"

#include "capture/DXGICapture.h"
#include "winsim/control.h"

#include "CheckReport.h"
#include "CheckRun.h"
#include "MachineFacts.h"
#include "StatusSummary.h"
#include "StillArea.h"

#include <dxgi.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The report's line with this label at its start, without its end; "" if none.
std::string LineOf(const std::string& report, const std::string& label, size_t from = 0) {
    const size_t at = report.find("\n" + label, from);
    if (at == std::string::npos) return "";
    const size_t end = report.find('\n', at + 1);
    return report.substr(at + 1, end - at - 1);
}

std::vector<std::string> LinesOf(const std::string& report, const std::string& label) {
    std::vector<std::string> lines;
    for (size_t at = report.find("\n" + label); at != std::string::npos; at = report.find("\n" + label, at + 1)) {
        const size_t end = report.find('\n', at + 1);
        lines.push_back(report.substr(at + 1, end - at - 1));
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string RectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

class CheckReportTest : public WinsimTest {
protected:
    void TearDown() override {
        if (capture_) {
            capture_->Uninit();
            if (capture_->GetStopEvent()) CloseHandle(capture_->GetStopEvent());
            capture_.reset();
        }
        WinsimTest::TearDown();
    }
    CheckRun Run(const RECT& still, DWORD milliseconds = 400) {
        capture_ = std::make_unique<DXGICapture>();
        CheckSettings settings;
        settings.milliseconds = milliseconds;
        settings.still = still;
        return RunCheck(static_cast<IDXGICapture*>(capture_.get()), settings, nullptr);
    }
    std::unique_ptr<DXGICapture> capture_;
};

// The adapters and outputs as winsim holds them, each in the report as the platform gave it.
void ExpectMachineAsWinsimHoldsIt(const CheckRun& run, const std::string& report) {
    const MachineFacts& m = run.machine;
    const std::vector<winsim::AdapterConfig> adapters = winsim::Adapters();
    EXPECT_EQ(m.factoryResult, S_OK);
    ASSERT_EQ(m.adapters.size(), adapters.size());
    EXPECT_EQ(LineOf(report, "adapters:"), "adapters:          " + std::to_string(adapters.size()));
    UINT number = 0;
    for (size_t a = 0; a < adapters.size(); ++a) {
        SCOPED_TRACE("adapter " + std::to_string(a));
        EXPECT_EQ(m.adapters[a].name, adapters[a].description);
        EXPECT_TRUE(winsim::SameLuid(m.adapters[a].luid, adapters[a].luid));
        EXPECT_EQ(m.adapters[a].flags, adapters[a].flags);
        EXPECT_EQ(m.adapters[a].outputs, adapters[a].outputs.size());
        const std::string line = LineOf(report, "adapter " + std::to_string(a) + ":");
        EXPECT_TRUE(Contains(line, "\"" + adapters[a].description + "\"")) << line;
        EXPECT_EQ(Contains(line, "the default adapter"), a == 0) << line;
        EXPECT_EQ(Contains(line, ", software"), (adapters[a].flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) << line;
        char luid[32];
        std::snprintf(luid, sizeof luid, "LUID %08lx:%08lx", static_cast<unsigned long>(static_cast<UINT>(adapters[a].luid.HighPart)),
                      static_cast<unsigned long>(adapters[a].luid.LowPart));
        EXPECT_TRUE(Contains(line, luid)) << line;
        for (size_t o = 0; o < adapters[a].outputs.size(); ++o, ++number) {
            SCOPED_TRACE("output " + std::to_string(o));
            ASSERT_LT(number, m.outputs.size());
            const MachineFacts::Output& got = m.outputs[number];
            const winsim::OutputConfig& want = adapters[a].outputs[o];
            EXPECT_EQ(got.adapter, a);
            EXPECT_EQ(got.index, o);
            EXPECT_EQ(RectText(got.desktop), RectText(want.desktop)) << "physical, whatever the caller's awareness";
            EXPECT_EQ(got.rotation, want.rotation);
            EXPECT_EQ(got.dpi, winsim::OutputScale(number) * 96 / 100);
            EXPECT_TRUE(got.colourKnown);
            EXPECT_EQ(got.hdr, want.hdr);
            EXPECT_EQ(got.bitsPerColor, want.hdr ? 10u : 8u);
            EXPECT_EQ(got.sdrWhiteLevel, want.sdrWhiteLevel);
            EXPECT_EQ(got.sourceAdapter, a) << "winsim's display configuration names the listing adapter";
            const std::string line = LineOf(report, "display " + std::to_string(number) + ":");
            EXPECT_TRUE(Contains(line, RectText(want.desktop) + ", " + RotationName(want.rotation))) << line;
            EXPECT_TRUE(Contains(line, "(" + std::to_string(got.dpi) + " DPI)")) << line;
            EXPECT_TRUE(Contains(line, want.hdr ? "10 bits per colour, HDR on" : "8 bits per colour, SDR")) << line;
            EXPECT_TRUE(Contains(line, "SDR white " + std::to_string((want.sdrWhiteLevel * 80 + 500) / 1000) + " nits")) << line;
            EXPECT_TRUE(Contains(line, "listed by adapter " + std::to_string(a) + " as its output " + std::to_string(o) +
                                           ", driven by it (display configuration)"))
                << line;
        }
    }
    EXPECT_EQ(m.outputs.size(), number);
    EXPECT_EQ(m.monitors, static_cast<int>(number));
}

// The status part of the report is the engine's status, output by output, and the capture ran.
void ExpectStatusAsTheEngineGaveIt(const CheckRun& run, const std::string& report) {
    const DXGICaptureStatus& s = run.status;
    ASSERT_EQ(s.size, DXGICAPTURE_STATUS_SIZE_5);
    EXPECT_GT(run.results.delivered, 0u);
    EXPECT_EQ(run.results.failed, 0u);
    EXPECT_EQ(s.framesDelivered, run.results.delivered) << "the engine's count of OnFrameCaptured calls is the recorder's";
    EXPECT_GE(s.framesPosted, s.framesDelivered);
    EXPECT_EQ(LineOf(report, "frames posted:"), "frames posted:     " + std::to_string(s.framesPosted) + " (the engine's count)");
    EXPECT_EQ(run.results.frameMs.size(), run.results.delivered);
    EXPECT_EQ(s.outputCount, run.machine.outputs.size()) << "the capture meets every output";
    EXPECT_TRUE(Contains(report, StatusSummary(s))) << report;
    const std::vector<std::string> duplication = LinesOf(report, "duplication:");
    ASSERT_EQ(duplication.size(), s.outputCount) << report;
    for (UINT i = 0; i < s.outputCount; ++i) {
        const UINT by = s.outputDuplicatingAdapter[i];
        const std::string expected = "adapter " + std::to_string(s.outputs[i].adapter) + " output " +
                                     std::to_string(s.outputs[i].output) + ": " +
                                     (by == 0xFFFFFFFFu ? std::string("not duplicated")
                                                        : "duplicated on a device of adapter " + std::to_string(by) + " (\"" +
                                                              run.machine.adapters.at(by).name + "\")");
        EXPECT_EQ(duplication[i], "duplication:       " + expected);
    }
    EXPECT_EQ(LineOf(report, "frames held:"), "frames held:       " + std::to_string(s.framesHeld));
    EXPECT_EQ(LineOf(report, "frames delivered:"), "frames delivered:  " + std::to_string(run.results.delivered));
}

// The layouts the check must describe truly, each with the engine capturing every output.
TEST_F(CheckReportTest, TheReportIsTrueOfEachLayout) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool stillDiffers;  // duplication and GDI give different bytes on the still area
        DWORD milliseconds = 400;  // the capture's time (and on, until two frames have come)
    };
    const Case cases[] = {
        {"one monitor", [] {}, false},
        {"two adapters", [] { winsim::SetAdapters(winsim::TwoAdapters()); }, false},
        // HDR monitors (small ones: the conversion of a float desktop is slow in this build) beside
        // an SDR one. At 80 nits SDR white, Windows' 8-bit view (and GDI's) is the SDR picture itself;
        // at 200 nits the engine puts SDR white at white, while GDI shows SDR content brighter, clipped.
        {"HDR at 80 nits", [] { winsim::SetOutputs({{RECT{0, 0, 480, 270}, 1, true, 1000}, {RECT{480, 0, 800, 240}, 1}}); },
         false},
        {"HDR at 200 nits", [] { winsim::SetOutputs({{RECT{0, 0, 480, 270}, 1, true, 2500}, {RECT{480, 0, 800, 240}, 1}}); },
         true},
        {"150% beside 100%",
         [] {
             winsim::SetAdapters(winsim::TwoAdapters());
             winsim::SetOutputScale(0, 150);
         },
         false},
        {"hybrid laptop", [] { winsim::SetAdapters(winsim::HybridLaptop()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        c.setUp();
        const RECT still{100, 100, 300, 180};
        const CheckRun run = Run(still, c.milliseconds);
        const std::string report = CheckReport(run);
        SCOPED_TRACE(report);
        ExpectMachineAsWinsimHoldsIt(run, report);
        ExpectStatusAsTheEngineGaveIt(run, report);
        EXPECT_TRUE(run.captured);
        EXPECT_EQ(RectText(run.capture), RectText(OutputsBounds(run.machine)));
        EXPECT_EQ(LineOf(report, "system:"), "system:            Windows 10.0 build 19045 (Windows 10)");
        EXPECT_EQ(LineOf(report, "host DPI:"), "host DPI:          unaware, this program's thread");
        ASSERT_TRUE(run.stillCompared) << run.stillProblem;
        EXPECT_EQ(run.difference.total, 200u * 80u * 3u);
        if (c.stillDiffers) {
            EXPECT_GT(run.difference.bytes, 0u);
            EXPECT_GT(run.difference.largest, 0);
        } else {
            EXPECT_EQ(run.difference.bytes, 0u);
        }
        // The last line, for a bug report.
        const std::string line = BugReportLine(run);
        EXPECT_EQ(report.substr(report.size() - line.size() - 1), line + "\n");
        EXPECT_EQ(line.rfind("DXGICapture check: engine 1.2.0, record 64-bit, Windows 10.0.19045; ", 0), 0u) << line;
        const size_t adapters = run.machine.adapters.size(), outputs = run.machine.outputs.size();
        EXPECT_TRUE(Contains(line, "; " + std::to_string(adapters) + (adapters == 1 ? " adapter, " : " adapters, ") +
                                       std::to_string(outputs) + (outputs == 1 ? " output;" : " outputs;")))
            << line;
        EXPECT_TRUE(Contains(line, "; back end " + std::string(BackendName(run.status.backend)))) << line;
        EXPECT_TRUE(Contains(line, "frames " + std::to_string(run.results.delivered) + " delivered, 0 failed, " +
                                       std::to_string(run.status.framesHeld) + " held")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        capture_->Uninit();
        CloseHandle(capture_->GetStopEvent());
        capture_.reset();
    }
}

// The gathering asks per-monitor aware, so a host that is not sees physical rectangles and the
// monitors' own DPIs; the report names the host's awareness as it was, and the thread gets it back.
TEST_F(CheckReportTest, AHostThatIsNotPerMonitorAwareGetsPhysicalFactsAndItsAwarenessBack) {
    struct Case {
        winsim::ThreadDpiApi api;
        winsim::DpiAwareness process;
        const char* words;
    };
    const Case cases[] = {
        {winsim::ThreadDpiApi::Version2, winsim::DpiAwareness::Unaware, "unaware"},
        {winsim::ThreadDpiApi::Version2, winsim::DpiAwareness::System, "system"},
        {winsim::ThreadDpiApi::Version2, winsim::DpiAwareness::PerMonitorV2, "per-monitor (version 2)"},
        {winsim::ThreadDpiApi::Version1, winsim::DpiAwareness::PerMonitor, "per-monitor (version 1)"},
        {winsim::ThreadDpiApi::Version1, winsim::DpiAwareness::Unaware, "unaware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        winsim::Reset();
        winsim::SetThreadDpiApi(c.api);
        winsim::SetProcessDpiAwareness(c.process);
        winsim::SetOutputs({{RECT{0, 0, 1920, 1080}, 1}, {RECT{1920, 0, 3840, 1080}, 1}});
        winsim::SetOutputScale(0, 150);
        winsim::SetOutputScale(1, 125);
        const MachineFacts m = GatherMachineFacts();
        EXPECT_EQ(m.hostAwareness, c.words);
        EXPECT_EQ(winsim::ThreadDpiAwareness(GetCurrentThreadId()), c.process) << "the thread's awareness given back";
        ASSERT_EQ(m.outputs.size(), 2u);
        EXPECT_EQ(RectText(m.outputs[0].desktop), "(0,0)-(1920,1080)");
        EXPECT_EQ(RectText(m.outputs[1].desktop), "(1920,0)-(3840,1080)");
        EXPECT_EQ(m.outputs[0].dpi, 144u);
        EXPECT_EQ(m.outputs[1].dpi, 120u);
    }
    // Without per-thread awareness (before Windows 10 version 1607) the report says so.
    winsim::Reset();
    winsim::SetThreadDpiApi(winsim::ThreadDpiApi::Absent);
    const MachineFacts m = GatherMachineFacts();
    EXPECT_EQ(m.hostAwareness.rfind("unknown (this system has no per-thread DPI awareness", 0), 0u) << m.hostAwareness;
}

// The system's version as RtlGetVersion gives it, named.
TEST_F(CheckReportTest, TheSystemIsNamedFromRtlGetVersion) {
    struct Case {
        DWORD major, minor, build;
        const char* words;
    };
    const Case cases[] = {
        {6, 1, 7601, "Windows 6.1 build 7601 (Windows 7)"},    {6, 2, 9200, "Windows 6.2 build 9200 (Windows 8)"},
        {6, 3, 9600, "Windows 6.3 build 9600 (Windows 8.1)"},  {10, 0, 19045, "Windows 10.0 build 19045 (Windows 10)"},
        {10, 0, 22000, "Windows 10.0 build 22000 (Windows 11)"}, {11, 2, 30000, "Windows 11.2 build 30000"},
    };
    for (const Case& c : cases) {
        winsim::SetWindowsVersion(c.major, c.minor, c.build);
        const MachineFacts m = GatherMachineFacts();
        ASSERT_TRUE(m.versionKnown);
        EXPECT_EQ(SystemName(m), c.words);
        EXPECT_TRUE(m.wineVersion.empty()) << "winsim's ntdll has no wine_get_version";
    }
    winsim::FailCall("RtlGetVersion", static_cast<long>(0xC0000001u));
    const MachineFacts m = GatherMachineFacts();
    EXPECT_FALSE(m.versionKnown);
    EXPECT_EQ(SystemName(m), "Windows version unknown (no RtlGetVersion)");
    // Wine's identity, from its own export, follows the version it reports.
    MachineFacts wine = m;
    wine.versionKnown = true;
    wine.major = 10, wine.minor = 0, wine.build = 19043;
    wine.wineVersion = "8.0";
    wine.wineHost = "Linux 6.1.0";
    EXPECT_EQ(SystemName(wine), "Windows 10.0 build 19043 (Windows 10), as Wine 8.0 reports it on Linux 6.1.0 "
                                "(ntdll exports wine_get_version: this is Wine, not Windows)");
}

// What the platform refuses stays unknown in its own fact, and the report says which.
TEST_F(CheckReportTest, RefusedQuestionsLeaveTheirFactUnknown) {
    {
        SCOPED_TRACE("no DXGI factory");
        winsim::FailCall("CreateDXGIFactory1", E_FAIL);
        const CheckRun run = Run(RECT{0, 0, 10, 10});
        const std::string report = CheckReport(run);
        EXPECT_EQ(LineOf(report, "adapters:"), "adapters:          0 (CreateDXGIFactory1 failed, hr 0x80004005)") << report;
        EXPECT_FALSE(run.captured);
        EXPECT_EQ(LineOf(report, "capture:"), "capture:           none: no output is listed, so there is nothing to capture");
        EXPECT_TRUE(Contains(BugReportLine(run), "; 0 adapters, 0 outputs; no capture: ")) << BugReportLine(run);
        EXPECT_EQ(LineOf(report, "monitors:").rfind("monitors:          1 ", 0), 0u) << "USER still counts the monitor";
    }
    winsim::Reset();
    {
        SCOPED_TRACE("no display configuration");
        winsim::FailCall("QueryDisplayConfig", ERROR_INVALID_PARAMETER);
        const MachineFacts m = GatherMachineFacts();
        ASSERT_EQ(m.outputs.size(), 1u);
        EXPECT_EQ(m.outputs[0].sourceAdapter, kNoAdapterIndex);
        EXPECT_EQ(m.outputs[0].sdrWhiteLevel, 0u);
        EXPECT_EQ(m.outputs[0].dpi, 96u) << "the other facts stand";
    }
    winsim::Reset();
    {
        SCOPED_TRACE("no IDXGIOutput6, no DPI");
        winsim::FailCall("QueryInterface:IDXGIOutput6", E_NOINTERFACE);
        winsim::FailCall("GetDpiForMonitor", E_INVALIDARG);
        const CheckRun run = Run(RECT{0, 0, 10, 10}, 100);
        const std::string line = LineOf(CheckReport(run), "display 0:");
        EXPECT_TRUE(Contains(line, ", scale unknown, colour unknown (no IDXGIOutput6), SDR white 80 nits (1000)")) << line;
    }
}

// A machine where no frame can be captured: the check waits its patience out past the capture's
// time, and reports the failed frames and why nothing was compared.
TEST_F(CheckReportTest, WhenNoFrameComesTheCheckWaitsItsPatienceAndSaysSo) {
    winsim::FailCall("DuplicateOutput", E_ACCESSDENIED, 1, true);
    winsim::FailCall("DuplicateOutput1", E_ACCESSDENIED, 1, true);
    winsim::FailCall("BitBlt", 0, 1, true);
    capture_ = std::make_unique<DXGICapture>();
    CheckSettings settings;
    settings.milliseconds = 200;
    settings.patienceMs = 300;
    settings.still = RECT{100, 100, 300, 180};
    const CheckRun run = RunCheck(static_cast<IDXGICapture*>(capture_.get()), settings, nullptr);
    EXPECT_GE(run.milliseconds, 500u);
    EXPECT_LT(run.milliseconds, 5000u);
    EXPECT_EQ(run.results.delivered, 0u);
    EXPECT_GT(run.results.failed, 0u);
    const std::string report = CheckReport(run);
    EXPECT_EQ(LineOf(report, "frames failed:"), "frames failed:     " + std::to_string(run.results.failed)) << report;
    EXPECT_EQ(LineOf(report, "frame times:"), "frame times:       none measured") << report;
    EXPECT_EQ(LineOf(report, "still area:"), "still area:        (100,100)-(300,180): not compared (no frame was delivered)");
    EXPECT_TRUE(Contains(BugReportLine(run), "; frames 0 delivered, " + std::to_string(run.results.failed) + " failed, "))
        << BugReportLine(run);
}

// The still area: a region outside the capture is not compared, and the report says why.
TEST_F(CheckReportTest, AStillAreaOutsideTheCaptureIsNotCompared) {
    const CheckRun run = Run(RECT{1900, 1000, 2000, 1100}, 100);
    EXPECT_FALSE(run.stillCompared);
    const std::string report = CheckReport(run);
    EXPECT_EQ(LineOf(report, "still area:"),
              "still area:        (1900,1000)-(2000,1100): not compared (no still area inside the capture)");
    EXPECT_TRUE(Contains(BugReportLine(run), "; still area not compared")) << BugReportLine(run);
}

// StillArea keeps its area of each frame and counts what differs from another picture of it.
TEST(StillAreaTest, CountsTheBytesAndPixelsThatDiffer) {
    const RECT frame{10, 20, 15, 24};  // 5x4: rows of 15 bytes padded to 16
    const int stride = 16;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 7);
    StillArea area(frame, RECT{11, 21, 14, 23});  // 3x2 inside: rows of 9 bytes padded to 12
    ASSERT_TRUE(area.Valid());
    EXPECT_FALSE(area.HaveFrame());
    std::string error;
    ASSERT_TRUE(area.Write(pixels.data(), 41, error));
    EXPECT_TRUE(area.HaveFrame());
    EXPECT_EQ(area.FrameIndex(), 41u);
    std::vector<BYTE> same(24, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) same[static_cast<size_t>(y) * 12 + x] = pixels[static_cast<size_t>(y + 1) * stride + 3 + x];
    const StillArea::Difference none = area.Compare(same);
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_EQ(none.total, 18u);
    std::vector<BYTE> other = same;
    other[0] ^= 0x10;            // pixel (0, 0), one byte, by 16
    other[12 + 6] += 3;          // pixel (2, 1): two bytes
    other[12 + 7] += 200;
    other[9] = 0xFF;             // padding: not compared
    const StillArea::Difference d = area.Compare(other);
    EXPECT_EQ(d.bytes, 3u);
    EXPECT_EQ(d.pixels, 2u);
    EXPECT_EQ(d.largest, 200);
    for (const RECT& outside : {RECT{9, 21, 14, 23}, RECT{11, 21, 16, 23}, RECT{11, 21, 11, 23}, RECT{11, 19, 14, 23}})
        EXPECT_FALSE(StillArea(frame, outside).Valid());
}

// Every reason the header names has words of its own in the report; a later one is "unknown".
TEST(CheckReportReasons, EveryReasonTheHeaderNamesIsNamed) {
    for (UINT reason = DXGICAPTURE_REASON_OK; reason <= DXGICAPTURE_REASON_HELD; ++reason)
        EXPECT_STRNE(ReasonName(reason), "unknown reason") << "reason " << reason;
    EXPECT_STREQ(ReasonName(DXGICAPTURE_REASON_HELD), "held: its last image, while its duplication is made again");
    EXPECT_STREQ(ReasonName(DXGICAPTURE_REASON_HELD + 1), "unknown reason");
}

TEST(CheckReportPercentile, NearestRank) {
    struct Case {
        std::vector<double> values;
        double p, value;
    };
    const Case cases[] = {
        {{}, 50, 0},           {{4}, 50, 4},          {{4}, 100, 4},      {{3, 1, 2}, 50, 2},
        {{3, 1, 2}, 100, 3},   {{3, 1, 2}, 0, 1},     {{1, 2, 3, 4}, 50, 2}, {{1, 2, 3, 4}, 95, 4},
        {{5, 1, 4, 2, 3, 6, 7, 8, 9, 10}, 90, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(Percentile(c.values, c.p), c.value) << c.values.size() << " values, p" << c.p;
}

}  // namespace
