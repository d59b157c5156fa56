// SPDX-License-Identifier: MIT
// One trivial benchmark run through RunWithMedians, for the test of what a benchmark program's
// output follows: Google Benchmark's report flags, with the median summary beside the report.
#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void Probe(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    state.counters["probe"] = 42;
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {"--benchmark_min_time=0.001"}, [] {
        std::fprintf(BenchNotes(), "probe: note before the run\n");
        benchmark::RegisterBenchmark("probe", Probe);
    }, [](const MedianReporter& r) {
        std::fprintf(BenchNotes(), "probe: median counter %.0f of %s\n", r.Counter("probe", "probe"),
                     r.Find("probe") ? "probe" : "nothing");
    });
}
