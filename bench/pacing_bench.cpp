// SPDX-License-Identifier: MIT
// Pacing: a 60 fps host clock that runs in real time for 10 s, and a fast host. For each run, the
// share of the frame indices 1 to 600 that were captured, and the lateness of each capture
// against the moment its frame became due: frame n is due when the clock reaches n - 0.5, that
// is at (n - 0.5) x 16.67 ms after the start; a capture begins when the engine asks the host for
// the frame's region (GetFrameRect, right after it read the clock). The lateness of the delivery
// (OnFrameCaptured) is given beside it, and the indices not captured are printed after each run.
//
// Cases: dupl, desktop duplication of one 1920x1080 output whose desktop presents a new image
// every 16 ms, with winsim's GPU as it is; gdi, the same output through GDI because DuplicateOutput
// answers E_NOTIMPL (as under Wine), so the engine also tries duplication again every 500 ms;
// dupl_15ms, duplication with Windows' default timer period of 15.625 ms, as it is when the
// engine's timeBeginPeriod(1) is refused (winsim rounds every sleep and timed wait up to the
// period, as Windows does, but not the high-resolution timer): the figure the raised period is
// measured against; dupl_ms, duplication where high-resolution waitable timers are refused (as
// before Windows 10 version 1803), so a frame not due is waited for in whole milliseconds: the
// figure the timer is measured against.
//
// Targets, for dupl and gdi: median lateness within 3x the bare sleeper's, the 99th percentile
// within 1.5 ms, and a share of indices captured no smaller than dupl_ms's in the same run.
//
// The reference, measured in every run at the same time on another processor: a bare thread that
// sleeps until each frame's due moment with std::this_thread::sleep_until and measures how late
// it wakes, the best any sleeping pacer can do on this machine under the same load. The capture
// thread runs on DXGI_BENCH_CPU (default: the processor the program starts on), the reference on
// DXGI_BENCH_CPU2 (default: the next one), the delivery thread on neither. One iteration is one
// 10 s run; counters per run, medians of the repetitions in the summary.
#include "CaptureRig.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include "capture/Pacing.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kRunSeconds = 10.0;
constexpr long kFrames = 600;  // indices 1 to 600 fall due within the run

enum class Mode { Dupl, Gdi, DuplDefaultPeriod, DuplWholeMilliseconds };
const Mode kModes[] = {Mode::Dupl, Mode::Gdi, Mode::DuplDefaultPeriod, Mode::DuplWholeMilliseconds};
const char* NameOf(Mode m) {
    switch (m) {
        case Mode::Dupl: return "dupl";
        case Mode::Gdi: return "gdi";
        case Mode::DuplDefaultPeriod: return "dupl_15ms";
        case Mode::DuplWholeMilliseconds: return "dupl_ms";
    }
    return "";
}

constexpr double kRatioP50Target = 3.0;  // median lateness against the bare sleeper's
constexpr double kLateP99TargetMs = 1.5;

double DueAt(double origin, long index) { return origin + (static_cast<double>(index) - 0.5) * kFrameSeconds; }

std::chrono::steady_clock::time_point AtSeconds(double seconds) {
    // WallSeconds and steady_clock both read CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

void Engine(benchmark::State& state, Mode mode) {
    const int cpu = BenchCpu();
    const int referenceCpu = SecondBenchCpu();
    PinAwayFrom(pthread_self(), cpu, referenceCpu);
    for (auto _ : state) {
        CaptureRig::Config config;
        config.outputs = {{RECT{0, 0, 1920, 1080}, DXGI_MODE_ROTATION_IDENTITY}};
        config.rect = RECT{0, 0, 1920, 1080};
        config.backend = mode == Mode::Gdi ? CaptureRig::Backend::GdiReprobing : CaptureRig::Backend::Duplication;
        CaptureRig rig(config);
        if (mode == Mode::DuplDefaultPeriod) winsim::FailCall("timeBeginPeriod", 0, 1, true);
        if (mode == Mode::DuplWholeMilliseconds) winsim::SetHighResolutionTimers(false);
        BenchHost& host = rig.host();
        std::atomic<double> origin{0};
        float lastPosition = 0;
        std::vector<double> late, delivered, bare;
        late.reserve(kFrames + 16);
        delivered.reserve(kFrames + 16);
        bare.reserve(kFrames);
        std::mutex deliveredLock;
        std::set<unsigned> indices;
        // The clock starts when the engine first reads it.
        host.clock = [&](float* duration) {
            *duration = static_cast<float>(kFrameSeconds * 1000.0);
            const double now = WallSeconds();
            if (origin.load() == 0) origin.store(now);
            lastPosition = static_cast<float>((now - origin.load()) / kFrameSeconds);
            return lastPosition;
        };
        host.onRect = [&](int, RECT*) {
            const long index = static_cast<long>(FrameIndexAt(lastPosition));
            if (index >= 1 && index <= kFrames) late.push_back(WallSeconds() - DueAt(origin.load(), index));
        };
        host.onCaptured = [&](BYTE*, int, unsigned index) {
            if (index < 1 || index > static_cast<unsigned>(kFrames)) return;
            const double lateness = WallSeconds() - DueAt(origin.load(), index);
            std::lock_guard<std::mutex> guard(deliveredLock);
            delivered.push_back(lateness);
            indices.insert(index);
        };
        if (mode != Mode::Gdi && mode != Mode::DuplDefaultPeriod) {
            for (int k = 1; k * 16 < (kRunSeconds + 3) * 1000; ++k) winsim::QueueImage(0, true, static_cast<DWORD>(k * 16));
        }
        std::atomic<bool> abandon{false};
        std::thread reference([&] {
            while (origin.load() == 0) {
                if (abandon.load()) return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const double start = origin.load();
            for (long n = 1; n <= kFrames; ++n) {
                std::this_thread::sleep_until(AtSeconds(DueAt(start, n)));
                bare.push_back(WallSeconds() - DueAt(start, n));
            }
        });
        PinToCpu(reference.native_handle(), referenceCpu);
        CaptureRig::StopOnExit stopOnExit(rig);
        const std::string problem = rig.Start();
        if (!problem.empty()) {
            abandon.store(true);
            reference.join();
            state.SkipWithError(problem.c_str());
            break;
        }
        PinToCpu(rig.CaptureThread(), cpu);
        PinAwayFrom(rig.DeliveryThread(), cpu, referenceCpu);
        while (origin.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double end = origin.load() + (kFrames + 0.5) * kFrameSeconds + 0.1;
        std::this_thread::sleep_for(std::chrono::duration<double>(end - WallSeconds()));
        rig.capture().Stop();
        reference.join();
        state.SetIterationTime(WallSeconds() - origin.load());
        if (host.failures() != 0) state.SkipWithError("a frame failed");

        const double late50 = Percentile(late, 50), late99 = Percentile(late, 99);
        const double bare50 = Percentile(bare, 50), bare99 = Percentile(bare, 99);
        state.counters["share"] = static_cast<double>(indices.size()) / kFrames;
        state.counters["late_p50_ms"] = late50 * 1e3;
        state.counters["late_p99_ms"] = late99 * 1e3;
        state.counters["bare_p50_ms"] = bare50 * 1e3;
        state.counters["bare_p99_ms"] = bare99 * 1e3;
        state.counters["ratio_p50"] = bare50 > 0 ? late50 / bare50 : 0;
        state.counters["ratio_p99"] = bare99 > 0 ? late99 / bare99 : 0;
        state.counters["delivered_p50_ms"] = Percentile(delivered, 50) * 1e3;
        state.counters["delivered_p99_ms"] = Percentile(delivered, 99) * 1e3;
        std::string missing;
        for (long n = 1; n <= kFrames; ++n)
            if (!indices.count(static_cast<unsigned>(n))) missing += " " + std::to_string(n);
        if (!missing.empty()) std::fprintf(stderr, "%s: indices not captured:%s\n", NameOf(mode), missing.c_str());
    }
}

void PrintSummary(const MedianReporter& r) {
    std::fprintf(BenchNotes(), "\nPacing at 60 fps for 10 s (medians of the repetitions; lateness in ms)\n");
    std::fprintf(BenchNotes(), "%-9s %7s %9s %9s %9s %9s %9s %9s %10s %10s\n", "case", "share", "late p50", "late p99", "bare p50",
                "bare p99", "ratio p50", "ratio p99", "deliv. p50", "deliv. p99");
    for (Mode m : kModes) {
        const std::string name = NameOf(m);
        if (!r.Find(name)) continue;
        std::fprintf(BenchNotes(), "%-9s %7.4f %9.3f %9.3f %9.3f %9.3f %9.2f %9.2f %10.3f %10.3f\n", name.c_str(), r.Counter(name, "share"),
                    r.Counter(name, "late_p50_ms"), r.Counter(name, "late_p99_ms"), r.Counter(name, "bare_p50_ms"),
                    r.Counter(name, "bare_p99_ms"), r.Counter(name, "ratio_p50"), r.Counter(name, "ratio_p99"),
                    r.Counter(name, "delivered_p50_ms"), r.Counter(name, "delivered_p99_ms"));
    }
    std::fprintf(BenchNotes(), "\nTargets (medians of the repetitions)\n");
    const bool reference = r.Find(NameOf(Mode::DuplWholeMilliseconds)) != nullptr;
    const double referenceShare = r.Counter(NameOf(Mode::DuplWholeMilliseconds), "share");
    for (Mode m : {Mode::Dupl, Mode::Gdi}) {
        const std::string name = NameOf(m);
        if (!r.Find(name)) continue;
        const double ratio = r.Counter(name, "ratio_p50"), p99 = r.Counter(name, "late_p99_ms"), share = r.Counter(name, "share");
        std::fprintf(BenchNotes(), "%-9s late p50 / bare p50 %5.2f (%s %.1f); late p99 %6.3f ms (%s %.1f)", name.c_str(), ratio,
                     ratio <= kRatioP50Target ? "met, <=" : "MISSED, <=", kRatioP50Target, p99,
                     p99 <= kLateP99TargetMs ? "met, <=" : "MISSED, <=", kLateP99TargetMs);
        if (reference) {
            std::fprintf(BenchNotes(), "; share %.4f (%s dupl_ms's %.4f)", share, share >= referenceShare ? "met, >=" : "MISSED, >=",
                         referenceShare);
        }
        std::fprintf(BenchNotes(), "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {"--benchmark_enable_random_interleaving=true"}, [] {
        std::fprintf(BenchNotes(), "capture thread on processor %d, reference on %d\n", BenchCpu(), SecondBenchCpu());
        for (Mode m : kModes) {
            benchmark::RegisterBenchmark(NameOf(m), [m](benchmark::State& s) { Engine(s, m); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }, PrintSummary);
}
