// SPDX-License-Identifier: MIT
// The capture thread's CPU time per second of wall time, at 1920x1080 on one output, with a fast
// host, in GDI and desktop duplication mode: with a 30 fps clock that runs in real time, and with
// the clock stopped (no frame due).
//
// The capture thread's CPU time is read from its own clock (pthread_getcpuclockid) at the start
// and end of each window of wall time. The per-frame copies are measured in the same run, on the
// capture thread, as the CPU time spent inside them:
// - GDI: BitBlt and GetDIBits (observed through winsim's call observer, CallTimes below);
// - desktop duplication: CopySubresourceRegion, and Map through Unmap, which holds the pixel
//   routine (BenchContext Measured, in front of winsim's context), and the copies of outputs'
//   parts from the engine's own copy of the frame into the frame buffer (after an output's Unmap
//   or acquisition, up to the engine's next platform call: CallTimes).
// In dupl_caret the test's own painting of the caret (winsim's PaintDesktopRect, on the capture
// thread inside the host's GetFrameRect) is measured too and left out of beyond_pct (scene_pct).
// beyond_pct is the capture thread's load less the copies: what the figure is about. Counters
// also give the copies' share, the share of the re-probes' platform calls (duplication tried
// again every 500 ms in GDI mode: the factory, adapters, outputs, devices and DuplicateOutput;
// part of beyond_pct), the delivery thread's load and the frames captured per second.
//
// Cases (mode/clock):
// - dupl: a desktop that presents a new image every 16 ms (all of it changed); dupl_caret: one
//   where only a caret of 2 x 16 pixels changes, once a frame (what a document being read shows),
//   so each frame copies, maps and narrows those 32 pixels alone; dupl_static: one that never
//   changes, so every frame polls its outputs every 2 ms until its time limit and copies nothing.
//   copies_pct of dupl against dupl_caret is what following the changed area saves.
// - gdi: DuplicateOutput answers E_NOTIMPL, as under Wine, so the engine captures through GDI and
//   tries duplication again every 500 ms; gdi_latched: it answers DXGI_ERROR_UNSUPPORTED, and
//   the engine stays with GDI for good.
// - 30fps: position = elapsed time / 33.33 ms. stopped: the position stays at 10.0, so that every
//   pass sleeps half a frame (16 ms); stopped_quarter: at 10.25 (8 ms); stopped_late: at 10.49,
//   0.33 ms before frame 11 would be due, so that every pass sleeps the 1 ms minimum: the worst
//   place for a clock to stop.
//
// With no frame due, the capture thread does little but sleep, and on this kind of machine most
// of its CPU time is the operating system's cost of waking a thread. The reference for that is
// measured in the same windows: a bare thread on another processor (DXGI_BENCH_CPU2, default the
// next one) that only sleeps as long as the engine does per pass, with std::this_thread::sleep_for
// as winsim's Sleep does (counters sleeper_pct and sleeper_passes_per_s).
#include "BenchContext.h"
#include "CaptureRig.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

std::atomic<long long> g_gdiCopyNs{0};
std::atomic<long long> g_partCopyNs{0};
std::atomic<long long> g_sceneNs{0};
std::atomic<long long> g_reprobeNs{0};

void AddSince(std::atomic<long long>& total, double start) {
    total.fetch_add(static_cast<long long>((ThreadCpuSeconds() - start) * 1e9), std::memory_order_relaxed);
}

}  // namespace

namespace {

// The engine's platform calls, as winsim reports them (winsim::ObserveCalls), timed in the CPU
// time of the thread that makes them:
// - GDI's copies: BitBlt and GetDIBits, from entry to return.
// - The re-probes' platform work: the factory, adapter, output, device and duplication calls
//   that setting up duplication makes (in GDI mode only the re-probes make them).
// - The engine's own copy of outputs' parts from its image into the frame buffer, which makes no
//   platform call: it runs right after an output's Unmap or acquisition returns, before the
//   engine's next platform call (a clock read at the latest, as the frame is posted), so the time
//   from such a return to the thread's next call is counted as that copy. (That span also holds
//   what little the engine does between the two when it copies nothing: a fraction of a
//   microsecond per acquisition that times out, a few microseconds of bookkeeping after a
//   frame's last Unmap.)
class CallTimes : public winsim::CallObserver {
public:
    void Entered(const char* call) override {
        if (t_tailStart >= 0) {
            AddSince(g_partCopyNs, t_tailStart);
            t_tailStart = -1;
        }
        if (IsGdiCopy(call) || IsReprobe(call)) t_enteredAt = ThreadCpuSeconds();
    }
    void Left(const char* call) override {
        if (IsGdiCopy(call)) AddSince(g_gdiCopyNs, t_enteredAt);
        if (IsReprobe(call)) AddSince(g_reprobeNs, t_enteredAt);
        if (std::strcmp(call, "Unmap") == 0 || std::strcmp(call, "AcquireNextFrame") == 0)
            t_tailStart = ThreadCpuSeconds();
    }

private:
    static bool IsGdiCopy(const char* call) {
        return std::strcmp(call, "BitBlt") == 0 || std::strcmp(call, "GetDIBits") == 0;
    }
    static bool IsReprobe(const char* call) {
        static const char* const kCalls[] = {"CreateDXGIFactory1", "IsCurrent",       "EnumAdapters1",
                                             "EnumOutputs",        "GetAdapter",      "GetDesc",
                                             "GetDesc1",           "GetDesc1:IDXGIOutput6", "GetParent",
                                             "D3D11CreateDevice",  "GetDeviceRemovedReason", "CreateTexture2D",
                                             "DuplicateOutput",    "DuplicateOutput1"};
        for (const char* name : kCalls)
            if (std::strcmp(call, name) == 0) return true;
        // The DXGI interfaces the set-up asks for (IDXGIDevice, IDXGIOutput1, ...), not the
        // IDXGIResource of each acquired frame.
        return std::strncmp(call, "QueryInterface:IDXGI", 20) == 0 && std::strcmp(call, "QueryInterface:IDXGIResource") != 0;
    }
    static thread_local double t_enteredAt;
    static thread_local double t_tailStart;
};
thread_local double CallTimes::t_enteredAt = 0;
thread_local double CallTimes::t_tailStart = -1;

}  // namespace

namespace {

enum class Mode { Dupl, DuplCaret, DuplStatic, Gdi, GdiLatched };
enum class Clock { Running30, Stopped, StoppedQuarter, StoppedLate };

struct Case {
    Mode mode;
    Clock clock;
};
constexpr Case kCases[] = {
    {Mode::Dupl, Clock::Running30},    {Mode::DuplCaret, Clock::Running30}, {Mode::DuplStatic, Clock::Running30},
    {Mode::Gdi, Clock::Running30},
    {Mode::GdiLatched, Clock::Running30}, {Mode::Dupl, Clock::Stopped},      {Mode::Gdi, Clock::Stopped},
    {Mode::Dupl, Clock::StoppedQuarter}, {Mode::Dupl, Clock::StoppedLate},  {Mode::Gdi, Clock::StoppedLate},
};
// The sleep of every pass with the clock stopped at 10.0, 10.25 and 10.49.
constexpr int kSleeperMs[] = {16, 8, 1};
constexpr double kWindowSeconds = 1.0;
constexpr int kWindows = 3;
constexpr double kRunningTarget = 1.0;  // percent of one core beyond the copies, 30 fps
constexpr double kStoppedTarget = 0.2;  // percent of one core, no frame due
constexpr float kFrameMs = 1000.0f / 30.0f;

const char* NameOf(Mode m) {
    switch (m) {
    case Mode::Dupl: return "dupl";
    case Mode::DuplCaret: return "dupl_caret";
    case Mode::DuplStatic: return "dupl_static";
    case Mode::Gdi: return "gdi";
    case Mode::GdiLatched: return "gdi_latched";
    }
    return "?";
}
const char* NameOf(Clock c) {
    switch (c) {
    case Clock::Running30: return "30fps";
    case Clock::Stopped: return "stopped";
    case Clock::StoppedQuarter: return "stopped_quarter";
    case Clock::StoppedLate: return "stopped_late";
    }
    return "?";
}
std::string CaseName(const Case& c) { return std::string(NameOf(c.mode)) + "/" + NameOf(c.clock); }

bool IsDupl(Mode m) { return m == Mode::Dupl || m == Mode::DuplCaret || m == Mode::DuplStatic; }

template <class Ready> bool WaitFor(Ready ready, double seconds = 20) {
    const double end = WallSeconds() + seconds;
    while (!ready()) {
        if (WallSeconds() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int SleepOf(Clock c) {
    switch (c) {
    case Clock::Stopped: return kSleeperMs[0];
    case Clock::StoppedQuarter: return kSleeperMs[1];
    case Clock::StoppedLate: return kSleeperMs[2];
    case Clock::Running30: break;
    }
    return 0;
}

void Load(benchmark::State& state, Case c) {
    const int cpu = BenchCpu();
    const int sleeperCpu = SecondBenchCpu();
    PinAwayFrom(pthread_self(), cpu, sleeperCpu);
    CaptureRig::Config config;
    config.outputs = {{RECT{0, 0, 1920, 1080}, DXGI_MODE_ROTATION_IDENTITY}};
    config.rect = RECT{0, 0, 1920, 1080};
    config.backend = c.mode == Mode::Gdi          ? CaptureRig::Backend::GdiReprobing
                     : c.mode == Mode::GdiLatched ? CaptureRig::Backend::GdiLatched
                                                  : CaptureRig::Backend::Duplication;
    if (IsDupl(c.mode)) config.context = BenchContext::Mode::Measured;
    CallTimes callTimes;  // outlives the rig, whose end still makes calls
    CaptureRig rig(config);
    winsim::ObserveCalls(&callTimes);
    BenchContext* context = rig.context();
    BenchHost& host = rig.host();

    std::atomic<double> origin{0};
    host.clock = [&](float* duration) {
        *duration = kFrameMs;
        switch (c.clock) {
        case Clock::Running30: return static_cast<float>((WallSeconds() - origin.load()) * 1000.0 / kFrameMs);
        case Clock::Stopped: return 10.0f;
        case Clock::StoppedQuarter: return 10.25f;
        case Clock::StoppedLate: return 10.49f;
        }
        return 0.0f;
    };
    const double runSeconds = 2.0 + kWindowSeconds * kWindows * 1.5;
    if (c.mode == Mode::Dupl) {
        for (int k = 1; k * 16 < runSeconds * 1000; ++k) winsim::QueueImage(0, true, static_cast<DWORD>(k * 16));
    }
    if (c.mode == Mode::DuplCaret) {
        // The caret blinks: each frame's request paints it in the other colour.
        host.onRect = [blinks = std::make_shared<std::atomic<int>>(0)](int, RECT*) {
            const double start = ThreadCpuSeconds();
            const DWORD colour = (blinks->fetch_add(1) & 1) ? 0x00000000u : 0x00FFFFFFu;
            winsim::PaintDesktopRect(RECT{960, 500, 962, 516}, [colour](LONG, LONG) { return colour; });
            AddSince(g_sceneNs, start);
        };
    }
    auto copies = [&] {
        if (!context) return g_gdiCopyNs.load() * 1e-9;
        const BenchContext::Times t = context->times();
        return t.copyRegion + t.mapToUnmap + g_partCopyNs.load() * 1e-9;
    };

    CaptureRig::StopOnExit stopOnExit(rig);
    origin.store(WallSeconds());
    const std::string problem = rig.Start();
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    PinToCpu(rig.CaptureThread(), cpu);
    PinAwayFrom(rig.DeliveryThread(), cpu, sleeperCpu);
    // The reference for a stopped clock: a bare thread that sleeps as long per pass.
    std::atomic<bool> stop{false};
    std::atomic<long> wakeups{0};
    std::thread sleeper;
    if (c.clock != Clock::Running30) {
        const int ms = SleepOf(c.clock);
        sleeper = std::thread([&stop, &wakeups, ms] {
            while (!stop.load(std::memory_order_relaxed)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                wakeups.fetch_add(1, std::memory_order_relaxed);
            }
        });
        PinToCpu(sleeper.native_handle(), sleeperCpu);
    }
    auto sleeperCpuTime = [&] { return sleeper.joinable() ? ThreadCpuSeconds(sleeper.native_handle()) : 0.0; };
    // Past the first frames (and, stopped, the two that are due at once) before measuring.
    if (!WaitFor([&] { return host.frames() >= 2; })) {
        state.SkipWithError("no frames");
        stop.store(true);
        if (sleeper.joinable()) sleeper.join();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    double cpuSum = 0, copySum = 0, reprobeSum = 0, deliverySum = 0, sleeperSum = 0, wallSum = 0, sceneSum = 0;
    long frameSum = 0, passSum = 0, wakeupSum = 0;
    for (auto _ : state) {
        const double wall0 = WallSeconds();
        const double cpu0 = ThreadCpuSeconds(rig.CaptureThread());
        const double delivery0 = ThreadCpuSeconds(rig.DeliveryThread());
        const double copies0 = copies();
        const double reprobe0 = g_reprobeNs.load() * 1e-9;
        const double scene0 = g_sceneNs.load() * 1e-9;
        const long frames0 = host.frames();
        const long passes0 = host.positions();
        const double sleeper0 = sleeperCpuTime();
        const long wakeups0 = wakeups.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
        const double wall = WallSeconds() - wall0;
        cpuSum += ThreadCpuSeconds(rig.CaptureThread()) - cpu0;
        deliverySum += ThreadCpuSeconds(rig.DeliveryThread()) - delivery0;
        copySum += copies() - copies0;
        reprobeSum += g_reprobeNs.load() * 1e-9 - reprobe0;
        sceneSum += g_sceneNs.load() * 1e-9 - scene0;
        frameSum += host.frames() - frames0;
        passSum += host.positions() - passes0;
        sleeperSum += sleeperCpuTime() - sleeper0;
        wakeupSum += wakeups.load() - wakeups0;
        wallSum += wall;
        state.SetIterationTime(wall);
    }
    stop.store(true);
    if (sleeper.joinable()) sleeper.join();
    if (host.failures() != 0) state.SkipWithError("a frame failed");
    if (wallSum <= 0) return;
    state.counters["cpu_pct"] = cpuSum / wallSum * 100;
    state.counters["copies_pct"] = copySum / wallSum * 100;
    state.counters["beyond_pct"] = (cpuSum - copySum - sceneSum) / wallSum * 100;
    state.counters["scene_pct"] = sceneSum / wallSum * 100;
    state.counters["reprobe_pct"] = reprobeSum / wallSum * 100;
    state.counters["delivery_pct"] = deliverySum / wallSum * 100;
    state.counters["fps"] = static_cast<double>(frameSum) / wallSum;
    state.counters["passes_per_s"] = static_cast<double>(passSum) / wallSum;
    if (c.clock != Clock::Running30) {
        state.counters["sleeper_pct"] = sleeperSum / wallSum * 100;
        state.counters["sleeper_passes_per_s"] = static_cast<double>(wakeupSum) / wallSum;
    }
}

void RegisterAll() {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(CaseName(c).c_str(), [c](benchmark::State& s) { Load(s, c); })
            ->UseManualTime()
            ->Iterations(kWindows)
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintSummary(const MedianReporter& r) {
    std::fprintf(BenchNotes(), "\nCapture thread CPU time per second of wall time, %% of one core (medians of the repetitions)\n");
    std::fprintf(BenchNotes(), "%-22s %8s %9s %9s %9s %9s %6s  %s\n", "case", "load", "copies", "beyond", "reprobes", "delivery", "fps",
                "target (beyond)");
    for (const Case& c : kCases) {
        const std::string name = CaseName(c);
        if (c.clock != Clock::Running30 || !r.Find(name)) continue;
        const double beyond = r.Counter(name, "beyond_pct");
        std::fprintf(BenchNotes(), "%-22s %8.3f %9.3f %9.3f %9.3f %9.3f %6.1f  %s %.1f\n", name.c_str(), r.Counter(name, "cpu_pct"),
                    r.Counter(name, "copies_pct"), beyond, r.Counter(name, "reprobe_pct"), r.Counter(name, "delivery_pct"),
                    r.Counter(name, "fps"), beyond < kRunningTarget ? "met, <" : "MISSED, <", kRunningTarget);
    }
    std::fprintf(BenchNotes(), "\nNo frame due: the load against a bare thread that sleeps as long per pass (%% of one core)\n");
    std::fprintf(BenchNotes(), "%-22s %8s %8s %9s %9s %9s %9s  %s\n", "case", "sleep", "passes/s", "load", "sleeper", "ratio",
                "own us/pass", "target (load)");
    for (const Case& c : kCases) {
        const std::string name = CaseName(c);
        if (c.clock == Clock::Running30 || !r.Find(name)) continue;
        const double load = r.Counter(name, "cpu_pct");
        const double bare = r.Counter(name, "sleeper_pct");
        const double passes = r.Counter(name, "passes_per_s");
        const double barePasses = r.Counter(name, "sleeper_passes_per_s");
        // The engine's own CPU time per pass: its time per pass less the sleeper's per wake-up.
        const double own = passes > 0 && barePasses > 0 ? (load / passes - bare / barePasses) * 1e4 : 0.0;
        std::fprintf(BenchNotes(), "%-22s %6d ms %8.1f %9.3f %9.3f %9.2f %11.2f  %s %.1f\n", name.c_str(), SleepOf(c.clock), passes, load,
                    bare, bare > 0 ? load / bare : 0.0, own, load < kStoppedTarget ? "met, <" : "MISSED, <", kStoppedTarget);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {}, [] {
        std::fprintf(BenchNotes(), "capture thread on processor %d\n", BenchCpu());
        RegisterAll();
    }, PrintSummary);
}
