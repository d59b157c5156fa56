// SPDX-License-Identifier: MIT
// Delivery latency: from the post of a captured frame to the host's OnFrameCaptured, against a
// bare Boost.Asio post (an io_service with a work guard, run by one thread) on the same machine.
//
// engine: the capture object's own delivery queue (started as Start starts it) is given the
// handler the capture loop posts for every frame, DeliverFrame bound to the object, a frame
// buffer, a tag and a frame index; the host's OnFrameCaptured reads the clock. bare asio: the
// same io_service set-up with nothing of the engine, posting a handler that reads the clock.
//
// Both run side by side in one benchmark, their samples taken in turn (which goes first
// alternates), so that both meet the same load. One post at a time: the posting thread stamps the
// time, posts, waits until the handler has run, then sleeps 2 ms so that the worker is asleep
// again before the next post, as it is between frames. The posting thread runs on DXGI_BENCH_CPU
// (default: the processor the program starts on), both workers on DXGI_BENCH_CPU2 (default: the
// next processor the process may use). Each repetition takes 2000 samples of each; the counters
// give their median and 99th percentile and the ratios, the summary the medians of those over the
// repetitions.
#include "BenchHost.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include "capture/DXGICaptureProbe.h"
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

constexpr int kSamples = 2000;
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

void Delivery(benchmark::State& state) {
    const int cpu = BenchCpu();
    const int workerCpu = SecondBenchCpu();
    PinToCpu(pthread_self(), cpu);
    winsim::Reset();
    winsim::EnableCallLog(false);

    // The engine's delivery queue, with a host whose OnFrameCaptured reads the clock.
    const RECT rect{0, 0, 64, 48};
    BenchHost host(rect);
    Probe engineProbe;
    host.onCaptured = [&](BYTE*, int, unsigned) { engineProbe.Arrived(); };
    auto capture = std::make_unique<DXGICapture>();
    capture->Init(&rect, &host);
    capture->work_queue::start();
    PinToCpu(capture->worker_thread.native_handle(), workerCpu);
    DXGICapture* object = capture.get();
    // The engine's own first frame buffer, handed back to it as the capture loop does.
    BYTE* buffer = const_cast<BYTE*>(DXGICaptureProbe(*capture).Buffer(0));
    UINT index = 0;

    // The bare io_service.
    Probe bareProbe;
    boost::asio::io_service service;
    auto work = std::make_unique<boost::asio::io_service::work>(service);
    boost::thread worker([&service] { service.run(); });
    PinToCpu(worker.native_handle(), workerCpu);

    auto sample = [&](Probe& probe, auto post) {
        std::this_thread::sleep_for(kGap);
        probe.Posting();
        post();
        return probe.Wait();
    };
    auto postEngine = [&] { object->post(boost::bind(&DXGICaptureProbe::DeliverFrame, boost::ref(*object), buffer, 7, index++)); };
    auto postBare = [&] { service.post([&bareProbe] { bareProbe.Arrived(); }); };

    std::vector<double> engine, bare;
    engine.reserve(kSamples);
    bare.reserve(kSamples);
    bool engineFirst = true;
    for (auto _ : state) {
        double e, b;
        if (engineFirst) {
            e = sample(engineProbe, postEngine);
            b = sample(bareProbe, postBare);
        } else {
            b = sample(bareProbe, postBare);
            e = sample(engineProbe, postEngine);
        }
        engineFirst = !engineFirst;
        if (e < 0 || b < 0) {
            state.SkipWithError("a handler never ran");
            break;
        }
        engine.push_back(e);
        bare.push_back(b);
        state.SetIterationTime(e);
    }

    work.reset();
    service.stop();
    worker.join();
    HANDLE stopEvent = capture->stop_event;
    capture->work_queue::stop();
    capture->Uninit();
    capture.reset();
    CloseHandle(stopEvent);
    winsim::Reset();

    const double e50 = Percentile(engine, 50), e99 = Percentile(engine, 99);
    const double b50 = Percentile(bare, 50), b99 = Percentile(bare, 99);
    state.counters["engine_p50_us"] = e50 * 1e6;
    state.counters["engine_p99_us"] = e99 * 1e6;
    state.counters["asio_p50_us"] = b50 * 1e6;
    state.counters["asio_p99_us"] = b99 * 1e6;
    state.counters["ratio_p50"] = b50 > 0 ? e50 / b50 : 0;
    state.counters["ratio_p99"] = b99 > 0 ? e99 / b99 : 0;
}

void PrintSummary(const MedianReporter& r) {
    if (!r.Find("delivery")) return;
    std::fprintf(BenchNotes(), "\nDelivery latency, post to handler (us; medians of the repetitions)\n");
    std::fprintf(BenchNotes(), "%-12s %10s %10s\n", "", "median", "p99");
    std::fprintf(BenchNotes(), "%-12s %10.1f %10.1f\n", "engine", r.Counter("delivery", "engine_p50_us"), r.Counter("delivery", "engine_p99_us"));
    std::fprintf(BenchNotes(), "%-12s %10.1f %10.1f\n", "bare asio", r.Counter("delivery", "asio_p50_us"), r.Counter("delivery", "asio_p99_us"));
    std::fprintf(BenchNotes(), "%-12s %10.2f %10.2f\n", "ratio", r.Counter("delivery", "ratio_p50"), r.Counter("delivery", "ratio_p99"));
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {}, [] {
        std::fprintf(BenchNotes(), "posting thread on processor %d, worker on %d\n", BenchCpu(), SecondBenchCpu());
        benchmark::RegisterBenchmark("delivery", Delivery)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
    }, PrintSummary);
}
