// SPDX-License-Identifier: MIT
// Helpers shared by the capture benchmarks: where their threads run, the clocks they read, the
// order statistics they report, and the command-line defaults they add.
#ifndef BENCH_BENCH_UTIL_H
#define BENCH_BENCH_UTIL_H

#include <pthread.h>

#include <string>
#include <vector>

// The processor on which the measured threads run: DXGI_BENCH_CPU if set, else the one the
// program started on (read once).
int BenchCpu();
// A second processor, for the thread that answers the measured one where its placement matters:
// DXGI_BENCH_CPU2 if set, else the first processor after BenchCpu() that the process may use.
int SecondBenchCpu();

// Binds `thread` to `cpu`, or to every processor the process was allowed at load but `cpu` (and
// `other`, if not negative). False on failure.
bool PinToCpu(pthread_t thread, int cpu);
bool PinAwayFrom(pthread_t thread, int cpu, int other = -1);

// CPU time of the calling thread, and of another thread of this process, in seconds.
double ThreadCpuSeconds();
double ThreadCpuSeconds(pthread_t thread);

// Monotonic wall time in seconds, from an arbitrary origin.
double WallSeconds();

// The p-th percentile (0 to 100) of `values`, nearest rank; 0 for an empty set.
double Percentile(std::vector<double> values, double p);

// Google Benchmark's arguments with our defaults added where the command line does not give
// them: five repetitions, aggregates only, and `extra` (e.g. "--benchmark_min_time=0.5").
// The strings live as long as the returned vector's owner keeps `storage`.
std::vector<char*> WithDefaults(int argc, char** argv, const std::vector<std::string>& extra,
                                std::vector<std::string>& storage);

#endif
