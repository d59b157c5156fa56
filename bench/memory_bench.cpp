// SPDX-License-Identifier: MIT
// The engine's own memory per region pixel, by back end, at 1920x1080 and 7680x2160: what a
// 32-bit recorder must find room for in its address space.
//
// Back ends: duplication (one output the region's size, duplicated), GDI (the same output, its
// duplication unsupported: GDI for good) and both in one frame (two outputs side by side on two
// adapters, each half the region, the second adapter's duplication unsupported: its half through
// GDI). Each with the
// host's frames writable (the default) and read-only (DXGICAPTURE_OPTION_FRAMES_READ_ONLY).
//
// One iteration: the machine set up, the capture object made, then from just before Init to the
// end of Stop the peaks of what the engine holds, from winsim's memory books (winsim/control.h:
// MemoryPeaks) and this program's own count of the engine's operator new (every allocation
// outside a simulated call: the benchmark's thread only waits meanwhile), less what was held at
// the start. Capture runs until 24 frames are delivered over a still desktop (the first one a
// whole image, the others what a still desktop gives). Counters, in bytes per region pixel:
// - heap_Bpx: HeapAlloc blocks (the frame buffers, the engine's copy of the frame, scratch) and
//   operator new;
// - staging_Bpx: staging textures, which a process maps into its own address space to read;
// - bitmap_Bpx: GDI bitmaps, held in the process's memory under Wine;
// - process_Bpx: the three together (each peak on its own, so an upper bound of their peak);
// - gpu_Bpx: the textures the engine keeps in GPU memory (the kept desktop images): outside a
//   process's address space on a discrete adapter, and not in process_Bpx.
// The summary adds each case's marginal bytes per pixel: its process bytes less those of the same
// case at 64x64, over the pixels between them (what each further pixel costs, as the Wine figure
// of docs/performance.md is taken), against the target: at most 13 bytes per region pixel per
// back end, the three 24-bit frame buffers (9) and one working copy of 32 bits a pixel (4).
#include "CaptureRig.h"
#include "MedianReporter.h"

#include "winsim/control.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The engine's operator new, counted -----------------------------------------------------

std::atomic<long long> g_newNow{0};
std::atomic<long long> g_newPeak{0};

void Counted(void* block) {
    if (!block || winsim::InSimulatedCall()) return;
    const long long now = g_newNow.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                          static_cast<long long>(malloc_usable_size(block));
    long long peak = g_newPeak.load();
    while (now > peak && !g_newPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Allocate(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    Counted(block);
    return block;
}

void Release(void* block) {
    // Blocks the simulated platform made are not counted, whoever frees them: only the ones this
    // count saw made are taken off (winsim frees its own within its calls).
    if (block && !winsim::InSimulatedCall()) g_newNow.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

enum class Backend { Duplication, Gdi, Both };
const char* BackendName(Backend b) {
    return b == Backend::Duplication ? "duplication" : b == Backend::Gdi ? "gdi" : "both";
}

struct Case {
    Backend backend;
    LONG width, height;
    bool readOnly;
};

const LONG kSizes[][2] = {{64, 64}, {1920, 1080}, {7680, 2160}};
const double kTarget = 13.0;
const long kFrames = 24;

std::string CaseName(Backend b, LONG w, LONG h, bool readOnly) {
    return std::string("memory/") + BackendName(b) + "/" + SizeName(w, h) + (readOnly ? "/read_only" : "/writable");
}

struct Figures {
    long long heap = 0, staging = 0, bitmaps = 0, gpu = 0;
};

Figures Now() {
    const winsim::MemoryFigures m = winsim::MemoryInUse();
    Figures f;
    f.heap = static_cast<long long>(m.heap) + g_newNow.load();
    f.staging = static_cast<long long>(m.stagingTextures);
    f.bitmaps = static_cast<long long>(m.bitmaps);
    f.gpu = static_cast<long long>(m.gpuTextures);
    return f;
}

void ResetPeaks() {
    winsim::ResetMemoryPeaks();
    g_newPeak.store(g_newNow.load());
}

Figures Peaks() {
    const winsim::MemoryFigures m = winsim::MemoryPeaks();
    Figures f;
    f.heap = static_cast<long long>(m.heap) + g_newPeak.load();
    f.staging = static_cast<long long>(m.stagingTextures);
    f.bitmaps = static_cast<long long>(m.bitmaps);
    f.gpu = static_cast<long long>(m.gpuTextures);
    return f;
}

void Measure(benchmark::State& state, Case c) {
    CaptureRig::Config config;
    if (c.backend == Backend::Both) {
        const LONG half = c.width / 2;
        config.outputs = {{RECT{0, 0, half, c.height}, 1}, {RECT{half, 0, c.width, c.height}, 1}};
        // Two adapters, the second one's outputs unsupported: that answer concerns its output alone.
        config.adapters = {
            winsim::AdapterConfig{"first", winsim::DefaultAdapterLuid, 0, {config.outputs[0]}, S_OK, S_OK},
            winsim::AdapterConfig{"second", LUID{0x1001, 0}, 0, {config.outputs[1]}, DXGI_ERROR_UNSUPPORTED, S_OK},
        };
    } else {
        config.outputs = {{RECT{0, 0, c.width, c.height}, 1}};
    }
    config.rect = RECT{0, 0, c.width, c.height};
    config.backend = c.backend == Backend::Gdi ? CaptureRig::Backend::GdiLatched : CaptureRig::Backend::Duplication;
    Figures start;
    config.beforeInit = [&] {
        start = Now();
        ResetPeaks();
    };
    Figures peak;
    for (auto _ : state) {
        CaptureRig rig(config);
        if (c.readOnly) rig.capture().SetOptions(DXGICAPTURE_OPTION_FRAMES_READ_ONLY);
        {
            CaptureRig::StopOnExit stop(rig);
            const std::string why = rig.Start();
            if (!why.empty()) {
                state.SkipWithError(why.c_str());
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (rig.host().frames() < kFrames && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (rig.host().frames() < kFrames) {
                state.SkipWithError("too few frames delivered");
                return;
            }
        }
        peak = Peaks();
    }
    const double pixels = static_cast<double>(c.width) * static_cast<double>(c.height);
    const double heap = static_cast<double>(peak.heap - start.heap) / pixels;
    const double staging = static_cast<double>(peak.staging - start.staging) / pixels;
    const double bitmaps = static_cast<double>(peak.bitmaps - start.bitmaps) / pixels;
    state.counters["heap_Bpx"] = heap;
    state.counters["staging_Bpx"] = staging;
    state.counters["bitmap_Bpx"] = bitmaps;
    state.counters["process_Bpx"] = heap + staging + bitmaps;
    state.counters["gpu_Bpx"] = static_cast<double>(peak.gpu - start.gpu) / pixels;
    state.counters["process_bytes"] = (heap + staging + bitmaps) * pixels;
}

void RegisterAll() {
    for (Backend b : {Backend::Duplication, Backend::Gdi, Backend::Both})
        for (bool readOnly : {false, true})
            for (const auto& size : kSizes) {
                const Case c{b, size[0], size[1], readOnly};
                benchmark::RegisterBenchmark(CaseName(b, size[0], size[1], readOnly).c_str(),
                                             [c](benchmark::State& state) { Measure(state, c); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
}

void PrintSummary(const MedianReporter& r) {
    std::fprintf(BenchNotes(), "\nThe engine's memory, bytes per region pixel (process: heap + staging + bitmaps; GPU apart)\n");
    std::fprintf(BenchNotes(), "%-40s %7s %8s %7s %8s %6s %9s  %s\n", "case", "heap", "staging", "bitmap", "process", "gpu",
                 "marginal", "target (marginal process bytes)");
    for (Backend b : {Backend::Duplication, Backend::Gdi, Backend::Both})
        for (bool readOnly : {false, true}) {
            const std::string tiny = CaseName(b, kSizes[0][0], kSizes[0][1], readOnly);
            const double tinyBytes = r.Counter(tiny, "process_bytes");
            for (const auto& size : kSizes) {
                const std::string name = CaseName(b, size[0], size[1], readOnly);
                if (!r.Find(name)) continue;
                const double pixels = static_cast<double>(size[0]) * size[1];
                const bool reference = size[0] == kSizes[0][0];
                const double marginal =
                    (r.Counter(name, "process_bytes") - tinyBytes) / (pixels - double(kSizes[0][0]) * kSizes[0][1]);
                std::fprintf(BenchNotes(), "%-40s %7.2f %8.2f %7.2f %8.2f %6.2f ", name.c_str(), r.Counter(name, "heap_Bpx"),
                             r.Counter(name, "staging_Bpx"), r.Counter(name, "bitmap_Bpx"), r.Counter(name, "process_Bpx"),
                             r.Counter(name, "gpu_Bpx"));
                if (reference || !r.Find(tiny))
                    std::fprintf(BenchNotes(), "%9s  %s\n", "-", reference ? "(the reference)" : "(no reference ran)");
                else
                    // To the hundredth, as printed: a few bytes of bookkeeping more at one size are no pixel's.
                    std::fprintf(BenchNotes(), "%9.2f  %s %.0f\n", marginal,
                                 marginal < kTarget + 0.005 ? "met, <=" : "MISSED, <=", kTarget);
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {"--benchmark_repetitions=1"}, RegisterAll, PrintSummary);
}
