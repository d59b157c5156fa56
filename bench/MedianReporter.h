// MedianReporter: Google Benchmark's console output, plus the median over the repetitions of
// every benchmark's times and counters, kept by benchmark name for the summary a program prints
// after its run. With a single repetition the one run stands for the median.
#ifndef BENCH_MEDIANREPORTER_H
#define BENCH_MEDIANREPORTER_H

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Medians {
        double realTime = 0;  // per iteration, in the benchmark's time unit (manual time if used)
        double cpuTime = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override;

    // The medians of benchmark `name`; null if it did not run (filtered out, or failed).
    const Medians* Find(const std::string& name) const;
    // A counter's median, or 0 if the benchmark or the counter is missing.
    double Counter(const std::string& name, const std::string& counter) const;

private:
    std::map<std::string, Medians> medians_;
};

// A benchmark program's main: Google Benchmark with our default arguments and `extra` (see
// WithDefaults), the benchmarks `registerAll` registers (after the arguments are parsed), a run
// reported through a MedianReporter, then `summary` on its medians. Returns the exit code.
int RunWithMedians(int argc, char** argv, const std::vector<std::string>& extra, const std::function<void()>& registerAll,
                   const std::function<void(const MedianReporter&)>& summary);

#endif
