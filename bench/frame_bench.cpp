// Per frame in desktop duplication mode: what the engine costs beyond the simulated GPU copy,
// against CopyUpright of the same pixels alone, at 1920x1080 and 3840x2160 on one output and on
// two (the rectangle then straddles two side-by-side outputs of that size, half on each, so the
// pixels are the same and the per-output work doubles).
//
// engine/<size>/<n>out: the capture object captures continuously: a host clock one frame further
// on every call (every pass captures), a new desktop image queued for every output and frame, a
// host that returns at once. winsim's GPU is made free (BenchContext FreeGpu: after the first
// frame, CopySubresourceRegion does nothing and Map hands out the first mapping again), so what
// is measured is the engine's own work plus winsim's answers to AcquireNextFrame, ReleaseFrame
// and the other calls. The time is CPU time per frame of the capture thread and the delivery
// thread together (counters: capture_us and delivery_us apart).
//
// engine_winsim_gpu/<size>/<n>out: the same with winsim's GPU as it is, and the CPU time that the
// capture thread spends inside CopySubresourceRegion, Map and Unmap subtracted (counter gpu_us).
// Given for comparison: winsim's Map leaves the staging copy hot in the cache for the pixel
// routine, and its Unmap frees that copy, so this figure moves with winsim's memory traffic.
//
// copyupright/<size>/<n>out: the reference. CopyUpright of the same parts (one call per output)
// from sources with winsim's row pitch into three frame buffers in turn, as the engine writes
// them; CPU time per frame.
//
// The capture thread and the reference run on one processor (DXGI_BENCH_CPU, default the one the
// program starts on); the delivery thread and the benchmark's own waiting thread run elsewhere.
// Each captured frame is checked against the desktop once before measuring.
#include "BenchContext.h"
#include "CaptureRig.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include "dxgi/PixelCopy.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Case {
    LONG width;
    LONG height;
    int outputs;
};
constexpr Case kCases[] = {{1920, 1080, 1}, {1920, 1080, 2}, {3840, 2160, 1}, {3840, 2160, 2}};
constexpr double kTarget = 1.10;
// winsim's default for the bytes past width * 4 of every mapped row (winsim::SetMapRowPadding).
constexpr UINT kMapRowPadding = 32;

std::string CaseName(const Case& c) { return SizeName(c.width, c.height) + "/" + std::to_string(c.outputs) + "out"; }

CaptureRig::Config ConfigFor(const Case& c) {
    CaptureRig::Config config;
    config.outputs.push_back({RECT{0, 0, c.width, c.height}, DXGI_MODE_ROTATION_IDENTITY});
    config.rect = RECT{0, 0, c.width, c.height};
    if (c.outputs == 2) {
        config.outputs.push_back({RECT{c.width, 0, 2 * c.width, c.height}, DXGI_MODE_ROTATION_IDENTITY});
        config.rect = RECT{c.width / 2, 0, c.width / 2 + c.width, c.height};
    }
    return config;
}

// What the capture thread had spent when each pass began (it asks the host's clock first):
// its CPU time, and the part of it spent in winsim's GPU. Written on the capture thread, read on
// the benchmark's thread.
class PassLog {
public:
    struct Stamp {
        double cpu;
        double gpu;
    };
    void Record(long pass, Stamp stamp) {
        Entry& e = entries_[static_cast<std::size_t>(pass) % kSize];
        e.pass.store(-1, std::memory_order_relaxed);
        e.cpu.store(stamp.cpu, std::memory_order_relaxed);
        e.gpu.store(stamp.gpu, std::memory_order_relaxed);
        e.pass.store(pass, std::memory_order_release);
    }
    // The stamp of `pass`, if it is still in the log.
    bool Read(long pass, Stamp* stamp) const {
        const Entry& e = entries_[static_cast<std::size_t>(pass) % kSize];
        if (e.pass.load(std::memory_order_acquire) != pass) return false;
        stamp->cpu = e.cpu.load(std::memory_order_relaxed);
        stamp->gpu = e.gpu.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        return e.pass.load(std::memory_order_relaxed) == pass;
    }

private:
    static constexpr std::size_t kSize = 4096;
    struct Entry {
        std::atomic<long> pass{-1};
        std::atomic<double> cpu{0};
        std::atomic<double> gpu{0};
    };
    Entry entries_[kSize];
};

template <class Ready> bool WaitFor(Ready ready, double seconds = 20) {
    const double end = WallSeconds() + seconds;
    while (!ready()) {
        if (WallSeconds() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void Engine(benchmark::State& state, Case c, BenchContext::Mode mode) {
    const int cpu = BenchCpu();
    PinAwayFrom(pthread_self(), cpu);
    CaptureRig::Config config = ConfigFor(c);
    config.context = mode;
    CaptureRig rig(config);
    BenchContext* context = rig.context();
    BenchHost& host = rig.host();
    PassLog log;
    host.clock = [&](float* duration) {
        *duration = 1000.0f / 60.0f;
        const long pass = host.positions();
        PassLog::Stamp stamp{ThreadCpuSeconds(), 0.0};
        if (mode == BenchContext::Mode::Measured) {
            const BenchContext::Times t = context->times();
            stamp.gpu = t.copyRegion + t.map + t.unmap;
        }
        log.Record(pass, stamp);
        return static_cast<float>(pass);
    };
    // One frame captured through the free GPU's kept mapping is checked against the desktop.
    const unsigned kSampleIndex = 3;
    std::vector<BYTE> sample;
    std::atomic<bool> sampled{false};
    const std::size_t frameBytes = rig.FrameBytes();
    host.onCaptured = [&](BYTE* frame, int, unsigned index) {
        if (index == kSampleIndex) {
            sample.assign(frame, frame + frameBytes);
            sampled.store(true, std::memory_order_release);
        }
    };
    const UINT outputs = static_cast<UINT>(config.outputs.size());
    long queued = 0;
    auto queue = [&](long images) {
        for (UINT i = 0; i < outputs; ++i)
            for (long k = 0; k < images; ++k) winsim::QueueImage(i, true, 0);
        queued += images;
    };
    queue(256);

    const std::string problem = rig.Start();
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    PinToCpu(rig.CaptureThread(), cpu);
    PinAwayFrom(rig.DeliveryThread(), cpu);
    if (!WaitFor([&] { return sampled.load(std::memory_order_acquire); }) || !rig.ShowsDesktop(sample)) {
        state.SkipWithError("the captured frame is not the desktop");
        return;
    }

    long last = host.positions();
    PassLog::Stamp first{};
    while (!log.Read(last - 1, &first)) last = host.positions();
    PassLog::Stamp previous = first;
    double deliveryFirst = ThreadCpuSeconds(rig.DeliveryThread());
    double deliveryPrevious = deliveryFirst;
    long frames = 0;
    for (auto _ : state) {
        if (queued < host.positions() + 256) queue(128);
        if (!WaitFor([&] { return host.positions() > last; })) {
            state.SkipWithError("capture stalled");
            break;
        }
        long now = host.positions();
        PassLog::Stamp stamp{};
        while (!log.Read(now - 1, &stamp)) now = host.positions();
        const double delivery = ThreadCpuSeconds(rig.DeliveryThread());
        const double count = static_cast<double>(now - last);
        const double engine = (stamp.cpu - previous.cpu) - (stamp.gpu - previous.gpu) + (delivery - deliveryPrevious);
        state.SetIterationTime(engine / count);
        frames += now - last;
        last = now;
        previous = stamp;
        deliveryPrevious = delivery;
    }
    if (host.failures() != 0) state.SkipWithError("a frame failed");
    if (frames > 0) {
        const double n = static_cast<double>(frames);
        state.counters["frames"] = n;
        state.counters["capture_us"] = ((previous.cpu - first.cpu) - (previous.gpu - first.gpu)) / n * 1e6;
        state.counters["delivery_us"] = (deliveryPrevious - deliveryFirst) / n * 1e6;
        if (mode == BenchContext::Mode::Measured) state.counters["gpu_us"] = (previous.gpu - first.gpu) / n * 1e6;
    }
}

void Reference(benchmark::State& state, Case c) {
    PinToCpu(pthread_self(), BenchCpu());
    const CaptureRig::Config config = ConfigFor(c);
    const RECT& rect = config.rect;
    const int stride = ((rect.right - rect.left) * 24 + 31) / 32 * 4;
    const std::size_t frameBytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(rect.bottom - rect.top);
    struct Part {
        std::vector<BYTE> source;
        int pitch;
        std::size_t offset;
        PixelSize size;
    };
    std::vector<Part> parts;
    for (const winsim::OutputConfig& output : config.outputs) {
        RECT r;
        if (!IntersectRect(&r, &rect, &output.desktop)) continue;
        Part part;
        part.size = PixelSize{r.right - r.left, r.bottom - r.top};
        part.pitch = part.size.width * 4 + static_cast<int>(kMapRowPadding);
        part.source.resize(static_cast<std::size_t>(part.pitch) * static_cast<std::size_t>(part.size.height));
        for (std::size_t i = 0; i < part.source.size(); ++i) part.source[i] = static_cast<BYTE>(i * 131 + (i >> 12));
        part.offset = static_cast<std::size_t>(r.top - rect.top) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(r.left - rect.left) * 3;
        parts.push_back(std::move(part));
    }
    std::vector<BYTE*> buffers;
    // Zeroed like the engine's, and touched before timing as the engine's are by the first frames.
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(static_cast<BYTE*>(std::calloc(frameBytes, 1)));
        std::memset(buffers.back(), 0, frameBytes);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        BYTE* frame = buffers[next];
        next = (next + 1) % buffers.size();
        for (const Part& part : parts) CopyUpright(part.source.data(), part.pitch, frame + part.offset, stride, part.size);
        benchmark::ClobberMemory();
    }
    for (BYTE* buffer : buffers) std::free(buffer);
}

void RegisterAll() {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(("copyupright/" + CaseName(c)).c_str(), [c](benchmark::State& s) { Reference(s, c); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("engine/" + CaseName(c)).c_str(),
                                     [c](benchmark::State& s) { Engine(s, c, BenchContext::Mode::FreeGpu); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("engine_winsim_gpu/" + CaseName(c)).c_str(),
                                     [c](benchmark::State& s) { Engine(s, c, BenchContext::Mode::Measured); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

void PrintSummary(const MedianReporter& r) {
    std::printf("\nPer frame in desktop duplication mode (medians of the repetitions, CPU time in us)\n");
    std::printf("%-18s %12s %12s %10s %11s %8s  %s\n", "case", "copyupright", "engine", "capture", "delivery", "ratio",
                "target");
    for (const Case& c : kCases) {
        const MedianReporter::Medians* ref = r.Find("copyupright/" + CaseName(c));
        const MedianReporter::Medians* eng = r.Find("engine/" + CaseName(c));
        if (!ref || !eng || ref->cpuTime <= 0) continue;
        const double ratio = eng->realTime / ref->cpuTime;
        std::printf("%-18s %12.1f %12.1f %10.1f %11.1f %8.3f  %s %.2f\n", CaseName(c).c_str(), ref->cpuTime,
                    eng->realTime, r.Counter("engine/" + CaseName(c), "capture_us"),
                    r.Counter("engine/" + CaseName(c), "delivery_us"), ratio, ratio <= kTarget ? "met, <=" : "MISSED, <=",
                    kTarget);
    }
    std::printf("\nWith winsim's GPU, its time subtracted (for comparison)\n");
    std::printf("%-18s %12s %12s %12s %8s\n", "case", "copyupright", "engine", "winsim gpu", "ratio");
    for (const Case& c : kCases) {
        const MedianReporter::Medians* ref = r.Find("copyupright/" + CaseName(c));
        const MedianReporter::Medians* eng = r.Find("engine_winsim_gpu/" + CaseName(c));
        if (!ref || !eng || ref->cpuTime <= 0) continue;
        std::printf("%-18s %12.1f %12.1f %12.1f %8.3f\n", CaseName(c).c_str(), ref->cpuTime, eng->realTime,
                    r.Counter("engine_winsim_gpu/" + CaseName(c), "gpu_us"), eng->realTime / ref->cpuTime);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> args = WithDefaults(argc, argv, {"--benchmark_min_time=0.3", "--benchmark_enable_random_interleaving=true"}, storage);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    std::printf("measured threads on processor %d\n", BenchCpu());
    RegisterAll();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
