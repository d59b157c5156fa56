// SPDX-License-Identifier: MIT
#include "bench_util.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

bool HasFlag(int argc, char** argv, const std::string& flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) return true;
    return false;
}

// The processors the process may use, as they were before any thread was pinned: threads that
// the engine creates inherit the pinning of their creator.
cpu_set_t ReadAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
    return set;
}
const cpu_set_t g_allowedAtLoad = ReadAllowed();

cpu_set_t AllowedAtStart() { return g_allowedAtLoad; }

}  // namespace

int BenchCpu() {
    static const int cpu = [] {
        if (const char* chosen = std::getenv("DXGI_BENCH_CPU")) return std::atoi(chosen);
        return sched_getcpu();
    }();
    return cpu;
}

int SecondBenchCpu() {
    static const int cpu = [] {
        if (const char* chosen = std::getenv("DXGI_BENCH_CPU2")) return std::atoi(chosen);
        const cpu_set_t allowed = AllowedAtStart();
        const int first = BenchCpu();
        for (int step = 1; step < CPU_SETSIZE; ++step) {
            const int candidate = (first + step) % CPU_SETSIZE;
            if (CPU_ISSET(candidate, &allowed)) return candidate;
        }
        return first;
    }();
    return cpu;
}

bool PinToCpu(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

bool PinAwayFrom(pthread_t thread, int cpu, int other) {
    cpu_set_t set = AllowedAtStart();
    CPU_CLR(cpu, &set);
    if (other >= 0) CPU_CLR(other, &set);
    if (CPU_COUNT(&set) == 0) return false;
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Seconds(t);
}

double ThreadCpuSeconds(pthread_t thread) {
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0.0;
    timespec t;
    if (clock_gettime(id, &t) != 0) return 0.0;
    return Seconds(t);
}

double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Seconds(t);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::vector<char*> WithDefaults(int argc, char** argv, const std::vector<std::string>& extra,
                                std::vector<std::string>& storage) {
    storage.clear();
    std::vector<std::string> wanted = {"--benchmark_repetitions=5", "--benchmark_display_aggregates_only=true"};
    wanted.insert(wanted.end(), extra.begin(), extra.end());
    for (const std::string& flag : wanted) {
        const std::string name = flag.substr(0, flag.find('='));
        if (!HasFlag(argc, argv, name)) storage.push_back(flag);
    }
    std::vector<char*> args(argv, argv + argc);
    for (std::string& flag : storage) args.push_back(&flag[0]);
    return args;
}
