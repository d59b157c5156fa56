// SPDX-License-Identifier: MIT
// The pixel transfer routines at 1920x1080, 3840x2160 and 300x200, with the buffers in cache
// (hot) and from a ring of buffers larger than the last-level cache (cold), against three
// references measured in the same run: memcpy of the destination bytes, the plain loops, and
// libyuv (ARGBToRGB24 for the upright copy; ARGBRotate followed by ARGBToRGB24 for the rotations).
//
// Benchmarks are named routine/implementation/WxH/hot|cold: routine upright, rot90, rot180, rot270
// or memcpy (implementation dst); implementation dispatched (what the engine calls), plain, libyuv,
// or a variant forced by name (scalar, ssse3, avx2). The thread is pinned to one processor. After
// the run a table gives, for each routine, the median time, its throughput and its ratios to the
// references, the targets at 1920x1080, and the rotations against the upright copy (rot90 and
// rot270 within 1.5x, rot180 within 1.1x) at 1920x1080 and 3840x2160, cold and hot.
//
// The scRGB (16-bit float) conversion at 1920x1080, hot and cold, against memcpy of its source
// bytes (8 a pixel: the memory it must read) and the plain loops: named scrgb-ROUTINE/implementation/
// WxH/hot|cold, and scrgb-memcpy/src/WxH/hot|cold. Its sources hold halves from 0 to about 1.5
// (SDR and some highlights), alpha 1.0, the scale that of a 203-nit white.
//
// Defaults (each can be given on the command line): --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true (the repetitions of all benchmarks in random order,
// so that a change of load on the machine does not favour one of them)
// --benchmark_display_aggregates_only=true --benchmark_min_time=0.2
#include "pixels/PixelCopy.h"
#include "pixels/PixelCopyReference.h"
#include "pixels/PixelCopyVariants.h"
#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate_argb.h>

#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Routine { Upright, Rot90, Rot180, Rot270, Memcpy };
enum class Temperature { Hot, Cold };

struct Size {
    int width;
    int height;
};

constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}, {300, 200}};
constexpr Routine kRoutines[] = {Routine::Upright, Routine::Rot90, Routine::Rot180, Routine::Rot270};

const char* NameOf(Routine r) {
    switch (r) {
        case Routine::Upright: return "upright";
        case Routine::Rot90: return "rot90";
        case Routine::Rot180: return "rot180";
        case Routine::Rot270: return "rot270";
        case Routine::Memcpy: return "memcpy";
    }
    return "?";
}

const char* NameOf(Temperature t) { return t == Temperature::Hot ? "hot" : "cold"; }

std::string SizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

Rotation RotationOf(Routine r) {
    switch (r) {
        case Routine::Rot90: return Rotation::Rotated90;
        case Routine::Rot180: return Rotation::Rotated180;
        case Routine::Rot270: return Rotation::Rotated270;
        default: return Rotation::Upright;
    }
}

// The source as desktop duplication maps it (rows 64-byte aligned, as staging textures are) and
// the frame buffer rows of the capture engine.
struct Geometry {
    int srcWidth;
    int srcRows;
    int srcPitch;
    int dstStride;
    std::size_t srcBytes;
    std::size_t dstBytes;
};

Geometry GeometryOf(Routine r, Size s) {
    Geometry g;
    // The source is the part's scan-out image.
    const Extent source = ScanoutSize(RotationOf(r), Extent{s.width, s.height});
    g.srcWidth = static_cast<int>(source.width);
    g.srcRows = static_cast<int>(source.height);
    g.srcPitch = (4 * g.srcWidth + 63) / 64 * 64;
    g.dstStride = (s.width * 24 + 31) / 32 * 4;
    g.srcBytes = static_cast<std::size_t>(g.srcPitch) * g.srcRows;
    g.dstBytes = static_cast<std::size_t>(g.dstStride) * s.height;
    return g;
}

// The last-level cache of the processor this thread runs on, as the kernel describes it (the
// C library's figure can be the whole package's), else the C library's, else 32 MiB.
std::size_t LastLevelCache() {
    static const std::size_t bytes = [] {
        for (int index = 3; index >= 2; --index) {
            const std::string path = "/sys/devices/system/cpu/cpu" + std::to_string(sched_getcpu()) +
                                     "/cache/index" + std::to_string(index) + "/size";
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                unsigned long kib = 0;
                const int n = std::fscanf(f, "%luK", &kib);
                std::fclose(f);
                if (n == 1 && kib > 0) return static_cast<std::size_t>(kib) << 10;
            }
        }
        const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
        return l3 > 0 ? static_cast<std::size_t>(l3) : std::size_t{32} << 20;
    }();
    return bytes;
}

struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};
using Block = std::unique_ptr<BYTE, FreeDeleter>;

Block Allocate(std::size_t bytes, std::uint64_t seed) {
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    Block block(static_cast<BYTE*>(std::aligned_alloc(64, rounded)));
    if (!block) std::abort();
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;  // xorshift: every page touched, no zero page
    for (std::size_t i = 0; i + 8 <= rounded; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(block.get() + i, &x, 8);
    }
    return block;
}

// The buffers of one size and temperature, shared by its benchmarks and kept for the whole run
// (repetitions of different benchmarks interleave): one source and destination pair when hot, a
// ring of pairs at least twice the last-level cache when cold, and libyuv's intermediate 32-bit
// image (one, reused).
class Arena {
public:
    static Arena& For(Size size, Temperature t) {
        static std::map<std::string, std::unique_ptr<Arena>> arenas;
        std::unique_ptr<Arena>& arena = arenas[SizeName(size) + NameOf(t)];
        if (!arena) arena.reset(new Arena(size, t));
        return *arena;
    }

    struct Pair {
        BYTE* src;
        BYTE* dst;
    };
    Pair Next() {
        const std::size_t i = cursor_;
        cursor_ = (cursor_ + 1) % sources_.size();
        return {sources_[i].get(), destinations_[i].get()};
    }
    BYTE* intermediate() { return intermediate_.get(); }
    std::size_t count() const { return sources_.size(); }

private:
    Arena(Size size, Temperature t) {
        const Geometry upright = GeometryOf(Routine::Upright, size);
        const Geometry turned = GeometryOf(Routine::Rot90, size);
        const std::size_t srcBytes = upright.srcBytes > turned.srcBytes ? upright.srcBytes : turned.srcBytes;
        std::size_t count = 1;
        if (t == Temperature::Cold) {
            const std::size_t pair = srcBytes + upright.dstBytes;
            count = (2 * LastLevelCache() + pair - 1) / pair;
            if (count < 2) count = 2;
        }
        for (std::size_t i = 0; i < count; ++i) {
            sources_.push_back(Allocate(srcBytes, 2 * i + 1));
            destinations_.push_back(Allocate(upright.dstBytes, 2 * i + 2));
        }
        intermediate_ = Allocate(static_cast<std::size_t>(size.width) * size.height * 4, 0);
    }

    std::vector<Block> sources_;
    std::vector<Block> destinations_;
    Block intermediate_;
    std::size_t cursor_ = 0;
};

enum class Kind { Dispatched, Plain, Libyuv, Variant };

struct Implementation {
    Kind kind;
    PixelCopyVariant variant;  // for Kind::Variant
    std::string name;
};

libyuv::RotationMode LibyuvMode(Routine r) {
    switch (r) {
        case Routine::Rot90: return libyuv::kRotate90;
        case Routine::Rot180: return libyuv::kRotate180;
        case Routine::Rot270: return libyuv::kRotate270;
        default: return libyuv::kRotate0;
    }
}

// One copy of a whole frame. Dispatched and forced variants both go through the engine's routines.
void CopyOnce(Routine r, Kind kind, const Geometry& g, Size s, const BYTE* src, BYTE* dst, BYTE* intermediate) {
    const int w = s.width;
    const int h = s.height;
    if (r == Routine::Memcpy) {
        std::memcpy(dst, src, g.dstBytes);
        return;
    }
    if (kind == Kind::Libyuv) {
        if (r == Routine::Upright) {
            libyuv::ARGBToRGB24(src, g.srcPitch, dst, g.dstStride, w, h);
        } else {
            libyuv::ARGBRotate(src, g.srcPitch, intermediate, 4 * w, g.srcWidth, g.srcRows, LibyuvMode(r));
            libyuv::ARGBToRGB24(intermediate, 4 * w, dst, g.dstStride, w, h);
        }
        return;
    }
    const bool plain = kind == Kind::Plain;
    switch (r) {
        case Routine::Upright:
            if (plain) {
                CopyUprightPlain(src, g.srcPitch, dst, g.dstStride, PixelSize{w, h});
            } else {
                CopyUpright(src, g.srcPitch, dst, g.dstStride, PixelSize{w, h});
            }
            break;
        case Routine::Rot90:
            (plain ? CopyFromRotated90Plain : CopyFromRotated90)(dst, src, g.srcPitch, g.dstStride, w, h);
            break;
        case Routine::Rot180:
            (plain ? CopyFromRotated180Plain : CopyFromRotated180)(dst, src, g.srcPitch, g.dstStride, w, h);
            break;
        case Routine::Rot270:
            (plain ? CopyFromRotated270Plain : CopyFromRotated270)(dst, src, g.srcPitch, g.dstStride, w, h);
            break;
        case Routine::Memcpy: break;
    }
}

void Select(const Implementation& impl) {
    if (impl.kind == Kind::Variant) {
        ForcePixelCopyVariant(impl.variant);
    } else {
        RestorePixelCopyVariant();
    }
}

void Measure(benchmark::State& state, Routine r, Implementation impl, Size s, Temperature t) {
    Arena& arena = Arena::For(s, t);
    const Geometry g = GeometryOf(r, s);
    Select(impl);
    for (auto _ : state) {
        const Arena::Pair p = arena.Next();
        CopyOnce(r, impl.kind, g, s, p.src, p.dst, arena.intermediate());
        benchmark::ClobberMemory();
    }
    RestorePixelCopyVariant();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.width) * s.height);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g.dstBytes));
    state.counters["ring"] = static_cast<double>(arena.count());
}

std::string BenchmarkName(Routine r, const std::string& impl, Size s, Temperature t) {
    return std::string(NameOf(r)) + "/" + impl + "/" + SizeName(s) + "/" + NameOf(t);
}

std::vector<Implementation> Implementations() {
    std::vector<Implementation> list = {{Kind::Dispatched, PixelCopyVariant::Plain, "dispatched"},
                                        {Kind::Plain, PixelCopyVariant::Plain, "plain"},
                                        {Kind::Libyuv, PixelCopyVariant::Plain, "libyuv"}};
    for (PixelCopyVariant v : AvailablePixelCopyVariants()) {
        if (v != PixelCopyVariant::Plain) list.push_back({Kind::Variant, v, PixelCopyVariantName(v)});
    }
    return list;
}

void RegisterAll() {
    for (Size s : kSizes) {
        for (Temperature t : {Temperature::Hot, Temperature::Cold}) {
            const Implementation none = {Kind::Plain, PixelCopyVariant::Plain, "dst"};
            benchmark::RegisterBenchmark(BenchmarkName(Routine::Memcpy, "dst", s, t).c_str(),
                                         [=](benchmark::State& st) { Measure(st, Routine::Memcpy, none, s, t); })
                ->Unit(benchmark::kMicrosecond);
            for (Routine r : kRoutines) {
                for (const Implementation& impl : Implementations()) {
                    benchmark::RegisterBenchmark(BenchmarkName(r, impl.name, s, t).c_str(),
                                                 [=](benchmark::State& st) { Measure(st, r, impl, s, t); })
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
}

// Every implementation, libyuv's included, gives the plain loops' bytes (300x200, tight pitches
// and a frame-sized stride); a benchmark of a wrong copy would mean nothing.
bool VerifyAll() {
    const Size s = {300, 200};
    bool ok = true;
    for (Routine r : kRoutines) {
        const Geometry g = GeometryOf(r, s);
        Block src = Allocate(g.srcBytes, 7);
        Block intermediate = Allocate(static_cast<std::size_t>(s.width) * s.height * 4, 8);
        Block expected = Allocate(g.dstBytes, 9);
        CopyOnce(r, Kind::Plain, g, s, src.get(), expected.get(), intermediate.get());
        for (const Implementation& impl : Implementations()) {
            Block got = Allocate(g.dstBytes, 10);
            Select(impl);
            CopyOnce(r, impl.kind, g, s, src.get(), got.get(), intermediate.get());
            RestorePixelCopyVariant();
            if (std::memcmp(got.get(), expected.get(), g.dstBytes) != 0) {
                std::fprintf(stderr, "%s/%s differs from the plain loops\n", NameOf(r), impl.name.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// ---- The scRGB conversion -------------------------------------------------------------------

constexpr Size kScRgbSize = {1920, 1080};
constexpr float kScRgbScale = 80.0f / 203.0f;

Geometry ScRgbGeometryOf(Routine r, Size s) {
    Geometry g = GeometryOf(r, s);
    g.srcPitch = (8 * g.srcWidth + 63) / 64 * 64;
    g.srcBytes = static_cast<std::size_t>(g.srcPitch) * g.srcRows;
    return g;
}

// Halves from 0 to about 1.5, alpha 1.0, every page touched.
Block AllocateScRgb(std::size_t bytes, std::uint64_t seed) {
    Block block = Allocate(bytes, seed);
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        BYTE* p = block.get() + i;
        for (int c = 0; c < 3; ++c) {
            const unsigned h = static_cast<unsigned>(p[2 * c] | (p[2 * c + 1] << 8)) % 0x3E00u;
            p[2 * c] = static_cast<BYTE>(h & 0xFF);
            p[2 * c + 1] = static_cast<BYTE>(h >> 8);
        }
        p[6] = 0x00;
        p[7] = 0x3C;
    }
    return block;
}

// Like Arena, with 8-byte source pixels: one pair hot, a ring of pairs at least twice the
// last-level cache cold.
class ScRgbArena {
public:
    static ScRgbArena& For(Temperature t) {
        static std::map<int, std::unique_ptr<ScRgbArena>> arenas;
        std::unique_ptr<ScRgbArena>& arena = arenas[static_cast<int>(t)];
        if (!arena) arena.reset(new ScRgbArena(t));
        return *arena;
    }
    Arena::Pair Next() {
        const std::size_t i = cursor_;
        cursor_ = (cursor_ + 1) % sources_.size();
        return {sources_[i].get(), destinations_[i].get()};
    }
    std::size_t count() const { return sources_.size(); }

private:
    explicit ScRgbArena(Temperature t) {
        const Geometry upright = ScRgbGeometryOf(Routine::Upright, kScRgbSize);
        const Geometry turned = ScRgbGeometryOf(Routine::Rot90, kScRgbSize);
        const std::size_t srcBytes = upright.srcBytes > turned.srcBytes ? upright.srcBytes : turned.srcBytes;
        // memcpy of the source bytes writes as many; every destination holds that much.
        const std::size_t dstBytes = srcBytes;
        std::size_t count = 1;
        if (t == Temperature::Cold) {
            count = (2 * LastLevelCache() + srcBytes + dstBytes - 1) / (srcBytes + dstBytes);
            if (count < 2) count = 2;
        }
        for (std::size_t i = 0; i < count; ++i) {
            sources_.push_back(AllocateScRgb(srcBytes, 2 * i + 101));
            destinations_.push_back(Allocate(dstBytes, 2 * i + 102));
        }
    }
    std::vector<Block> sources_;
    std::vector<Block> destinations_;
    std::size_t cursor_ = 0;
};

std::string ScRgbName(Routine r, const std::string& impl, Temperature t) {
    return std::string("scrgb-") + NameOf(r) + "/" + impl + "/" + SizeName(kScRgbSize) + "/" + NameOf(t);
}

// One conversion of a whole frame.
void ConvertOnce(Routine r, Kind kind, const Geometry& g, const BYTE* src, BYTE* dst) {
    (kind == Kind::Plain ? ConvertScRgbForRotationPlain : ConvertScRgbForRotation)(
        RotationOf(r), dst, src, g.srcPitch, g.dstStride, kScRgbSize.width, kScRgbSize.height, kScRgbScale);
}

void MeasureScRgb(benchmark::State& state, Routine r, Implementation impl, Temperature t) {
    ScRgbArena& arena = ScRgbArena::For(t);
    const Geometry g = ScRgbGeometryOf(r, kScRgbSize);
    Select(impl);
    for (auto _ : state) {
        const Arena::Pair p = arena.Next();
        if (r == Routine::Memcpy) {
            std::memcpy(p.dst, p.src, g.srcBytes);  // every destination of the arena holds the source's bytes
        } else {
            ConvertOnce(r, impl.kind, g, p.src, p.dst);
        }
        benchmark::ClobberMemory();
    }
    RestorePixelCopyVariant();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kScRgbSize.width) * kScRgbSize.height);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g.srcBytes));
    state.counters["ring"] = static_cast<double>(arena.count());
}

// The implementations of the conversion: libyuv has none.
std::vector<Implementation> ScRgbImplementations() {
    std::vector<Implementation> list;
    for (const Implementation& impl : Implementations()) {
        if (impl.kind != Kind::Libyuv) list.push_back(impl);
    }
    return list;
}

void RegisterScRgb() {
    for (Temperature t : {Temperature::Hot, Temperature::Cold}) {
        const Implementation none = {Kind::Plain, PixelCopyVariant::Plain, "src"};
        benchmark::RegisterBenchmark(ScRgbName(Routine::Memcpy, "src", t).c_str(),
                                     [=](benchmark::State& st) { MeasureScRgb(st, Routine::Memcpy, none, t); })
            ->Unit(benchmark::kMicrosecond);
        for (Routine r : kRoutines) {
            for (const Implementation& impl : ScRgbImplementations()) {
                benchmark::RegisterBenchmark(ScRgbName(r, impl.name, t).c_str(),
                                             [=](benchmark::State& st) { MeasureScRgb(st, r, impl, t); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

// Every implementation is within one level of the plain loops on every byte (1920x1080, the
// benchmark's own source), and writes nothing past the frame.
bool VerifyScRgb() {
    bool ok = true;
    for (Routine r : kRoutines) {
        const Geometry g = ScRgbGeometryOf(r, kScRgbSize);
        Block src = AllocateScRgb(g.srcBytes, 11);
        Block expected = Allocate(g.dstBytes + 64, 12);
        ConvertOnce(r, Kind::Plain, g, src.get(), expected.get());
        for (const Implementation& impl : ScRgbImplementations()) {
            Block got = Allocate(g.dstBytes + 64, 12);
            Select(impl);
            ConvertOnce(r, impl.kind, g, src.get(), got.get());
            RestorePixelCopyVariant();
            for (std::size_t i = 0; i < g.dstBytes + 64; ++i) {
                const int d = got.get()[i] - expected.get()[i];
                if (d > 1 || d < -1 || (i >= g.dstBytes && d != 0)) {
                    std::fprintf(stderr, "scrgb-%s/%s differs from the plain loops at byte %zu\n", NameOf(r),
                                 impl.name.c_str(), i);
                    ok = false;
                    break;
                }
            }
        }
    }
    return ok;
}

class Summary {
public:
    explicit Summary(const MedianReporter& medians) : medians_(medians) {}

    void Print() const {
        std::fprintf(BenchNotes(), "\nMedian CPU time per frame; throughput in destination pixels and bytes; x memcpy is the\n"
                    "time over that of memcpy of the destination bytes; plain/this and libyuv/this are how many\n"
                    "times faster than the reference this is. The dispatched routines run %s.\n",
                    PixelCopyVariantName(DefaultPixelCopyVariant()));
        for (Size s : kSizes) {
            for (Temperature t : {Temperature::Hot, Temperature::Cold}) PrintTable(s, t);
        }
        PrintTargets();
        PrintScRgb();
    }

private:
    double Get(Routine r, const std::string& impl, Size s, Temperature t) const {
        // Median CPU time, in the benchmarks' time unit.
        const MedianReporter::Medians* m = medians_.Find(BenchmarkName(r, impl, s, t));
        return m ? m->cpuTime : 0.0;
    }

    void PrintTable(Size s, Temperature t) const {
        const double memcpyTime = Get(Routine::Memcpy, "dst", s, t);
        if (memcpyTime <= 0) return;
        const double pixels = static_cast<double>(s.width) * s.height;
        const double bytes = static_cast<double>(GeometryOf(Routine::Upright, s).dstBytes);
        std::fprintf(BenchNotes(), "\n%s %s%*s %10s %9s %8s %9s %11s %12s\n", SizeName(s).c_str(), NameOf(t),
                    static_cast<int>(22 - SizeName(s).size() - std::strlen(NameOf(t))), "", "time (us)", "Mpx/s",
                    "GB/s", "x memcpy", "plain/this", "libyuv/this");
        Row("memcpy", "dst", memcpyTime, pixels, bytes, memcpyTime, 0, 0);
        for (Routine r : kRoutines) {
            const double plain = Get(r, "plain", s, t);
            const double libyuv = Get(r, "libyuv", s, t);
            for (const Implementation& impl : Implementations()) {
                const double time = Get(r, impl.name, s, t);
                if (time > 0) Row(NameOf(r), impl.name, time, pixels, bytes, memcpyTime, plain, libyuv);
            }
        }
    }

    static void Row(const char* routine, const std::string& impl, double time, double pixels, double bytes,
                    double memcpyTime, double plain, double libyuv) {
        const std::string label = std::string(routine) + "/" + impl;
        std::fprintf(BenchNotes(), "  %-22s %10.1f %9.0f %8.2f %9.2f", label.c_str(), time, pixels / time, bytes / time / 1e3,
                    time / memcpyTime);
        if (plain > 0) {
            std::fprintf(BenchNotes(), " %11.2f", plain / time);
        } else {
            std::fprintf(BenchNotes(), " %11s", "");
        }
        if (libyuv > 0) std::fprintf(BenchNotes(), " %12.2f", libyuv / time);
        std::fprintf(BenchNotes(), "\n");
    }

    void Target(const char* what, double value, bool atLeast, double bound) const {
        if (value <= 0) return;
        const bool met = atLeast ? value >= bound : value <= bound;
        std::fprintf(BenchNotes(), "  %-58s %6.2f  (%s %.2f)  %s\n", what, value, atLeast ? ">=" : "<=", bound,
                    met ? "met" : "MISSED");
    }

    void PrintTargets() const {
        const Size s = {1920, 1080};
        const Temperature hot = Temperature::Hot;
        const Temperature cold = Temperature::Cold;
        auto ratio = [&](Routine r, const char* a, const char* b, Temperature t) {
            const double x = Get(r, a, s, t);
            const double y = Get(r, b, s, t);
            return x > 0 && y > 0 ? x / y : 0.0;
        };
        auto toMemcpy = [&](Routine r, const char* impl, Temperature t) {
            const double x = Get(r, impl, s, t);
            const double m = Get(Routine::Memcpy, "dst", s, t);
            return x > 0 && m > 0 ? x / m : 0.0;
        };
        std::fprintf(BenchNotes(), "\nTargets at 1920x1080 (ratios of medians of this run)\n");
        Target("upright: libyuv time / dispatched time, hot", ratio(Routine::Upright, "libyuv", "dispatched", hot),
               true, 1.0);
        Target("upright: libyuv time / dispatched time, cold", ratio(Routine::Upright, "libyuv", "dispatched", cold),
               true, 1.0);
        Target("upright: dispatched time / memcpy time, cold", toMemcpy(Routine::Upright, "dispatched", cold), false,
               1.10);
        const struct {
            Routine routine;
            double overPlain;
        } rotations[] = {{Routine::Rot90, 5}, {Routine::Rot270, 5}, {Routine::Rot180, 8}};
        for (const auto& rot : rotations) {
            const std::string name = NameOf(rot.routine);
            Target((name + ": plain time / dispatched time, hot").c_str(),
                   ratio(rot.routine, "plain", "dispatched", hot), true, rot.overPlain);
            Target((name + ": libyuv time / dispatched time, hot").c_str(),
                   ratio(rot.routine, "libyuv", "dispatched", hot), true, 3);
        }
        // The rotated copies against the upright copy of the same size and temperature: they move
        // the same bytes, and the turn should cost little more than the upright copy.
        const struct {
            Routine routine;
            double overUpright;
        } turns[] = {{Routine::Rot90, 1.5}, {Routine::Rot270, 1.5}, {Routine::Rot180, 1.1}};
        std::fprintf(BenchNotes(), "\nRotations against the upright copy, dispatched (ratios of medians of this run)\n");
        for (Size size : {Size{1920, 1080}, Size{3840, 2160}}) {
            for (Temperature t : {Temperature::Cold, Temperature::Hot}) {
                const double upright = Get(Routine::Upright, "dispatched", size, t);
                for (const auto& turn : turns) {
                    const double time = Get(turn.routine, "dispatched", size, t);
                    const std::string what = std::string(NameOf(turn.routine)) + " time / upright time, " +
                                             SizeName(size) + " " + NameOf(t);
                    Target(what.c_str(), time > 0 && upright > 0 ? time / upright : 0.0, false, turn.overUpright);
                }
            }
        }
        std::fprintf(BenchNotes(), "\nThe references on this machine, at 1920x1080\n");
        std::fprintf(BenchNotes(), "  upright/libyuv time / memcpy time: hot %.2f, cold %.2f\n", toMemcpy(Routine::Upright, "libyuv", hot),
                    toMemcpy(Routine::Upright, "libyuv", cold));
        std::fprintf(BenchNotes(), "  upright: plain time / libyuv time, hot: %.2f\n", ratio(Routine::Upright, "plain", "libyuv", hot));
        for (Routine r : {Routine::Rot90, Routine::Rot180, Routine::Rot270}) {
            std::fprintf(BenchNotes(), "  %s: plain time / libyuv time, hot: %.2f\n", NameOf(r), ratio(r, "plain", "libyuv", hot));
        }
    }

    double GetScRgb(Routine r, const std::string& impl, Temperature t) const {
        const MedianReporter::Medians* m = medians_.Find(ScRgbName(r, impl, t));
        return m ? m->cpuTime : 0.0;
    }

    void PrintScRgb() const {
        const double pixels = static_cast<double>(kScRgbSize.width) * kScRgbSize.height;
        const double bytes = static_cast<double>(ScRgbGeometryOf(Routine::Upright, kScRgbSize).srcBytes);
        for (Temperature t : {Temperature::Hot, Temperature::Cold}) {
            const double memcpyTime = GetScRgb(Routine::Memcpy, "src", t);
            if (memcpyTime <= 0) continue;
            std::fprintf(BenchNotes(), "\nscRGB %s %s%*s %10s %9s %8s %9s %11s\n", SizeName(kScRgbSize).c_str(),
                         NameOf(t), static_cast<int>(16 - SizeName(kScRgbSize).size() - std::strlen(NameOf(t))), "",
                         "time (us)", "Mpx/s", "src GB/s", "x memcpy", "plain/this");
            Row("memcpy", "src", memcpyTime, pixels, bytes, memcpyTime, 0, 0);
            for (Routine r : kRoutines) {
                const double plain = GetScRgb(r, "plain", t);
                for (const Implementation& impl : ScRgbImplementations()) {
                    const double time = GetScRgb(r, impl.name, t);
                    if (time > 0) Row((std::string("scrgb-") + NameOf(r)).c_str(), impl.name, time, pixels, bytes,
                                      memcpyTime, plain, 0);
                }
            }
        }
        std::fprintf(BenchNotes(), "\nscRGB target at 1920x1080 (ratio of medians of this run, over memcpy of the source bytes)\n");
        const double cold = GetScRgb(Routine::Memcpy, "src", Temperature::Cold);
        const double upright = GetScRgb(Routine::Upright, "dispatched", Temperature::Cold);
        if (upright > 0 && cold > 0) Target("scrgb-upright: dispatched time / memcpy time, cold", upright / cold, false, 1.30);
        std::fprintf(BenchNotes(), "  the rotations, dispatched time / memcpy time, cold:");
        for (Routine r : {Routine::Rot90, Routine::Rot180, Routine::Rot270}) {
            const double time = GetScRgb(r, "dispatched", Temperature::Cold);
            std::fprintf(BenchNotes(), " %s %.2f", NameOf(r), time > 0 && cold > 0 ? time / cold : 0.0);
        }
        std::fprintf(BenchNotes(), "\n");
    }

    const MedianReporter& medians_;
};

bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
}

// Keeps the benchmark on the processor it started on (or PIXEL_BENCH_CPU), so that every
// measurement of the run sees the same core and caches.
int PinThread() {
    int cpu = sched_getcpu();
    if (const char* chosen = std::getenv("PIXEL_BENCH_CPU")) cpu = std::atoi(chosen);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return -1;
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    std::string minTime = "--benchmark_min_time=0.2";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions.data());
    if (!HasFlag(argc, argv, "--benchmark_display_aggregates_only") &&
        !HasFlag(argc, argv, "--benchmark_report_aggregates_only")) {
        args.push_back(aggregates.data());
    }
    if (!HasFlag(argc, argv, "--benchmark_min_time")) args.push_back(minTime.data());
    if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianReporter reporter;

    const int cpu = PinThread();
    if (cpu < 0) {
        std::fprintf(stderr, "could not pin the thread to one processor\n");
        return 1;
    }
    if (!VerifyAll() || !VerifyScRgb()) return 1;
    std::fprintf(BenchNotes(), "pinned to processor %d; variants:", cpu);
    for (PixelCopyVariant v : AvailablePixelCopyVariants()) std::fprintf(BenchNotes(), " %s", PixelCopyVariantName(v));
    std::fprintf(BenchNotes(), "; dispatched: %s; last-level cache %zu KiB\n", PixelCopyVariantName(ActivePixelCopyVariant()),
                LastLevelCache() >> 10);

    RegisterAll();
    RegisterScRgb();
    std::fflush(BenchNotes());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Summary(reporter).Print();
    std::fflush(BenchNotes());
    benchmark::Shutdown();
    return 0;
}
