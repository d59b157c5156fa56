// SPDX-License-Identifier: MIT
#include "MedianReporter.h"

#include "bench_util.h"

#include <ostream>

namespace {
std::FILE* g_notes = nullptr;
}  // namespace

std::FILE* BenchNotes() { return g_notes ? g_notes : stdout; }

MedianReporter::MedianReporter() : display_(benchmark::CreateDefaultDisplayReporter()) {
    g_notes = dynamic_cast<benchmark::ConsoleReporter*>(display_) ? stdout : stderr;
}

bool MedianReporter::ReportContext(const Context& context) {
    display_->SetOutputStream(&GetOutputStream());
    display_->SetErrorStream(&GetErrorStream());
    return display_->ReportContext(context);
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single) continue;
        Medians& m = medians_[run.run_name.function_name];
        m.realTime = run.GetAdjustedRealTime();
        m.cpuTime = run.GetAdjustedCPUTime();
        for (const auto& counter : run.counters) m.counters[counter.first] = counter.second.value;
    }
}

void MedianReporter::Finalize() {
    display_->Finalize();
    GetOutputStream().flush();
}

const MedianReporter::Medians* MedianReporter::Find(const std::string& name) const {
    const auto it = medians_.find(name);
    return it == medians_.end() ? nullptr : &it->second;
}

double MedianReporter::Counter(const std::string& name, const std::string& counter) const {
    const Medians* m = Find(name);
    if (!m) return 0.0;
    const auto it = m->counters.find(counter);
    return it == m->counters.end() ? 0.0 : it->second;
}

int RunWithMedians(int argc, char** argv, const std::vector<std::string>& extra, const std::function<void()>& registerAll,
                   const std::function<void(const MedianReporter&)>& summary) {
    std::vector<std::string> storage;
    std::vector<char*> args = WithDefaults(argc, argv, extra, storage);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianReporter reporter;
    registerAll();
    std::fflush(BenchNotes());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    std::fflush(BenchNotes());
    benchmark::Shutdown();
    return 0;
}
