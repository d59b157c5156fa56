// SPDX-License-Identifier: MIT
// MedianReporter: the report that Google Benchmark's own flags ask for (--benchmark_format=console,
// json or csv on stdout; --benchmark_out and --benchmark_out_format are handled by the library as
// usual), plus the median over the repetitions of every benchmark's times and counters, kept by
// benchmark name for the summary a program prints after its run. With a single repetition the one
// run stands for the median.
//
// The programs' own text (notes before the run, the summary after it) goes to BenchNotes(): stdout
// beside the console report, stderr when stdout carries JSON or CSV, so that stdout stays one
// document of the format asked for.
#ifndef BENCH_MEDIANREPORTER_H
#define BENCH_MEDIANREPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::BenchmarkReporter {
public:
    struct Medians {
        double realTime = 0;  // per iteration, in the benchmark's time unit (manual time if used)
        double cpuTime = 0;
        std::map<std::string, double> counters;
    };

    // After benchmark::Initialize: the display reporter follows the parsed flags.
    MedianReporter();

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // The medians of benchmark `name`; null if it did not run (filtered out, or failed).
    const Medians* Find(const std::string& name) const;
    // A counter's median, or 0 if the benchmark or the counter is missing.
    double Counter(const std::string& name, const std::string& counter) const;

private:
    benchmark::BenchmarkReporter* display_;  // the library's default display reporter, owned by it
    std::map<std::string, Medians> medians_;
};

// Where a benchmark program's own text goes: stdout, or stderr once a MedianReporter showed that
// the display format is not the console's.
std::FILE* BenchNotes();

// A benchmark program's main: Google Benchmark with our default arguments and `extra` (see
// WithDefaults), the benchmarks `registerAll` registers (after the arguments are parsed), a run
// reported through a MedianReporter, then `summary` on its medians. Returns the exit code.
int RunWithMedians(int argc, char** argv, const std::vector<std::string>& extra, const std::function<void()>& registerAll,
                   const std::function<void(const MedianReporter&)>& summary);

#endif
