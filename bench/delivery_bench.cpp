// Delivery latency: from the post of a captured frame to the host's OnFrameCaptured, against a
// bare Boost.Asio post (an io_service with a work guard, run by one thread) on the same machine.
//
// engine: the capture object's own delivery queue (started as Start starts it) is given the
// handler the capture loop posts for every frame, DeliverFrame bound to the object, a frame
// buffer, a tag and a frame index; the host's OnFrameCaptured reads the clock. bare_asio: the
// same io_service set-up with nothing of the engine, posting a handler that reads the clock.
//
// One post at a time: the posting thread stamps the time, posts, waits until the handler has run,
// then sleeps 2 ms so that the worker is asleep again before the next post, as it is between
// frames. The posting thread runs on DXGI_BENCH_CPU (default: the processor the program starts
// on), the worker on DXGI_BENCH_CPU2 (default: the next processor the process may use). Each repetition takes 1000 samples; the counters give their
// median and 99th percentile, and the summary the medians of those over the repetitions.
#include "BenchHost.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include "capture/DXGICapture.h"
#include "winsim/control.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_service.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSamples = 1000;
constexpr auto kGap = std::chrono::milliseconds(2);

using steady = std::chrono::steady_clock;

// The moment of the post and the latency of the handler that answers it.
struct Probe {
    std::atomic<long long> postedNs{0};
    std::atomic<long long> latencyNs{-1};
    void Arrived() {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
        latencyNs.store(now - postedNs.load(std::memory_order_acquire), std::memory_order_release);
    }
    void Posting() {
        latencyNs.store(-1, std::memory_order_relaxed);
        postedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count(),
                       std::memory_order_release);
    }
    // Waits for the handler; its latency in seconds, or a negative value after 5 s.
    double Wait() {
        const auto end = steady::now() + std::chrono::seconds(5);
        long long latency;
        while ((latency = latencyNs.load(std::memory_order_acquire)) < 0) {
            if (steady::now() > end) return -1;
            std::this_thread::yield();
        }
        return static_cast<double>(latency) * 1e-9;
    }
};

// Runs kSamples posts through `post` and reports them.
template <class Post> void Sample(benchmark::State& state, Probe& probe, Post post) {
    std::vector<double> latencies;
    latencies.reserve(kSamples);
    for (auto _ : state) {
        std::this_thread::sleep_for(kGap);
        probe.Posting();
        post();
        const double latency = probe.Wait();
        if (latency < 0) {
            state.SkipWithError("the handler never ran");
            break;
        }
        latencies.push_back(latency);
        state.SetIterationTime(latency);
    }
    state.counters["p50_us"] = Percentile(latencies, 50) * 1e6;
    state.counters["p99_us"] = Percentile(latencies, 99) * 1e6;
}

void Engine(benchmark::State& state) {
    const int cpu = BenchCpu();
    PinToCpu(pthread_self(), cpu);
    winsim::Reset();
    winsim::EnableCallLog(false);
    const RECT rect{0, 0, 64, 48};
    BenchHost host(rect);
    Probe probe;
    host.onCaptured = [&](BYTE*, int, unsigned) { probe.Arrived(); };
    {
        auto capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, &host);
        capture->work_queue::start();
        PinToCpu(capture->worker_thread.native_handle(), SecondBenchCpu());
        DXGICapture* object = capture.get();
        BYTE* buffer = capture->m_buffers[0];
        UINT index = 0;
        Sample(state, probe, [&] { object->post(boost::bind(&DXGICapture::DeliverFrame, object, buffer, 7, index++)); });
        HANDLE stopEvent = capture->stop_event;
        capture->work_queue::stop();
        capture->Uninit();
        capture.reset();
        CloseHandle(stopEvent);
    }
    winsim::Reset();
}

void BareAsio(benchmark::State& state) {
    const int cpu = BenchCpu();
    PinToCpu(pthread_self(), cpu);
    Probe probe;
    boost::asio::io_service service;
    auto work = std::make_unique<boost::asio::io_service::work>(service);
    boost::thread worker([&service] { service.run(); });
    PinToCpu(worker.native_handle(), SecondBenchCpu());
    Sample(state, probe, [&] { service.post([&probe] { probe.Arrived(); }); });
    work.reset();
    service.stop();
    worker.join();
}

void PrintSummary(const MedianReporter& r) {
    const double engine50 = r.Counter("engine", "p50_us");
    const double engine99 = r.Counter("engine", "p99_us");
    const double bare50 = r.Counter("bare_asio", "p50_us");
    const double bare99 = r.Counter("bare_asio", "p99_us");
    std::printf("\nDelivery latency, post to handler (us; medians of the repetitions)\n");
    std::printf("%-12s %10s %10s\n", "", "median", "p99");
    std::printf("%-12s %10.1f %10.1f\n", "engine", engine50, engine99);
    std::printf("%-12s %10.1f %10.1f\n", "bare asio", bare50, bare99);
    if (bare50 > 0 && bare99 > 0)
        std::printf("%-12s %10.2f %10.2f\n", "ratio", engine50 / bare50, engine99 / bare99);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> args = WithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}, storage);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    std::printf("posting thread on processor %d, worker on %d\n", BenchCpu(), SecondBenchCpu());
    benchmark::RegisterBenchmark("bare_asio", BareAsio)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("engine", Engine)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
