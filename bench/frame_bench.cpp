// SPDX-License-Identifier: MIT
// Per frame in desktop duplication mode: what the engine costs beyond the simulated GPU copy,
// against CopyUpright of the same pixels alone, at 1920x1080 and 3840x2160 on one output and on
// two (the rectangle then straddles two side-by-side outputs of that size, half on each, so the
// pixels are the same and the per-output work doubles), and on those two outputs driven by two
// adapters, each duplicated on its own adapter's device: against the same two outputs on one
// adapter in the same run (adapters_ratio, at most 1.10).
//
// The capture object captures continuously: a host clock one frame further on every call (every
// pass captures), a new desktop image queued for every output and frame, a host that returns at
// once. winsim's GPU is made free (BenchContext FreeGpu: after the first frame,
// CopySubresourceRegion does nothing and Map hands out the first mapping again), so that what is
// measured is the engine's own work plus winsim's answers to AcquireNextFrame, ReleaseFrame and
// the other calls, and not winsim's pixel-by-pixel copies of 8 to 33 MB per frame.
//
// Frames are measured in batches of 16, and after each batch the reference runs on the same
// thread: from inside the host's clock callback, once every frame in flight is delivered,
// CopyUpright of each output's part from the very mapping the engine reads into the engine's own
// three frame buffers in turn, at the parts' places, 16 frames' worth. So engine and reference
// see the same memory, processor and load, interleaved every few milliseconds. The engine's time
// is the CPU time per frame of the capture thread and the delivery thread together (counters
// capture_us and delivery_us apart); the reference's, the capture thread's CPU time per copy of a
// frame. ratio is the median over the batches of engine time / reference time.
//
// What changed, at 1920x1080 and 3840x2160 on one output: the same capture over a desktop where
// only part of the image changes from frame to frame, so that the duplication reports dirty or
// no rectangles and the engine copies, maps and narrows only that. Against the same whole-frame
// CopyUpright reference, in the same run:
// - still: nothing changes, no new image comes (target 0.02);
// - caret: a caret of 2 x H/54 blinks after a line of text of 0.54 W x H/54 that is painted anew,
//   about 1% of the frame (target 0.05);
// - video: a window of 0.316 W x 0.316 H plays, painted anew every frame, 10% (target 0.20);
// - moving: a region of 2/3 W x 2/3 H moves 8 pixels a frame over a still desktop, bouncing off
//   the output's edges (target 1.10).
// The changes are painted by the host's GetFrameRect on the capture thread (winsim's
// PaintDesktopRect), which is also where the region moves. winsim composes each output's scan-out
// image as the desktop changes, so the painting's CPU time holds that too: it is measured and left
// out of the engine's time (counter scene_us). Scenes start once the sample frame is checked,
// since the free GPU shows the engine the first frame's pixels from then on.
//
// The pointer's cost: at 1920x1080 on one output, the same capture with a 32x32 colour pointer on
// the desktop and the pointer option switched on and off batch by batch (by the capture thread, at
// the start of each batch); pointer_ratio is the median over neighbouring batches of engine time
// with the pointer / without.
//
// The machine's floor: the same references against what any engine that waits for a new image
// and hands each frame to a thread of its own pays per frame on this system whatever it copies
// (a timed wait that times out, a post to a sleeping thread and its wake: floor/still; the post
// and wake alone: floor/changing), so that a target below it reads as the machine's, not the
// engine's.
//
// The capture thread runs on DXGI_BENCH_CPU (default: the processor the program starts on); the
// delivery thread and the benchmark's own waiting thread run elsewhere. A frame is checked
// against the desktop before measuring, and a frame the reference wrote against that frame.
#include "BenchContext.h"
#include "CaptureRig.h"
#include "MedianReporter.h"
#include "bench_util.h"

#include "dxgi/DuplicationManagerProbe.h"
#include "dxgi/MultipleDuplicationManagerProbe.h"
#include "winsim/control.h"
#include "pixels/PixelCopy.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Case {
    LONG width;
    LONG height;
    int outputs;
    int adapters;  // the second output on a second adapter when 2
};
constexpr Case kCases[] = {{1920, 1080, 1, 1}, {1920, 1080, 2, 1}, {1920, 1080, 2, 2},
                           {3840, 2160, 1, 1}, {3840, 2160, 2, 1}, {3840, 2160, 2, 2}};
constexpr double kTarget = 1.10;
constexpr double kPointerTarget = 1.05;
constexpr long kBatch = 16;     // frames per batch, and copies per reference batch
constexpr int kPairs = 40;      // batches per repetition (the benchmark's iterations)
constexpr long kWarmUp = 8;     // passes before the first batch
constexpr unsigned kSampleIndex = 3;

// What changes between frames.
enum class Scene { Whole, Still, Caret, Video, Moving };

// The benchmark's host only reads its frames, and says so: each frame buffer then gets only what
// it lacks.
constexpr UINT kHostOptions = DXGICAPTURE_OPTION_FRAMES_READ_ONLY;
struct SceneCase {
    LONG width;
    LONG height;
    Scene scene;
    const char* name;
    const char* what;
    double target;
};
constexpr SceneCase kSceneCases[] = {
    {1920, 1080, Scene::Still, "still", "nothing changed", 0.02},
    {1920, 1080, Scene::Caret, "caret", "1% changed (a caret and a line of text)", 0.05},
    {1920, 1080, Scene::Video, "video", "10% changed (a video in a window)", 0.20},
    {1920, 1080, Scene::Moving, "moving", "region moving 8 px a frame", 1.10},
    {3840, 2160, Scene::Still, "still", "nothing changed", 0.02},
    {3840, 2160, Scene::Caret, "caret", "1% changed (a caret and a line of text)", 0.05},
    {3840, 2160, Scene::Video, "video", "10% changed (a video in a window)", 0.20},
    {3840, 2160, Scene::Moving, "moving", "region moving 8 px a frame", 1.10},
};

std::string SceneName(const SceneCase& c) { return SizeName(c.width, c.height) + "/1out/" + c.name; }

// The changing rectangles of a scene on an output of width x height.
struct SceneRects {
    RECT text;
    RECT caret;
    RECT video;
};
SceneRects RectsFor(LONG width, LONG height) {
    SceneRects r;
    const LONG line = height / 54;
    const LONG textWidth = width * 54 / 100;
    r.text = RECT{width / 10, height / 3, width / 10 + textWidth, height / 3 + line};
    r.caret = RECT{r.text.right + 2, r.text.top, r.text.right + 4, r.text.bottom};
    const LONG vw = width * 316 / 1000, vh = height * 316 / 1000;
    r.video = RECT{width / 2, height / 2, width / 2 + vw, height / 2 + vh};
    return r;
}

std::string CaseName(const Case& c) {
    return SizeName(c.width, c.height) + "/" + std::to_string(c.outputs) + "out" + (c.adapters == 2 ? "/2adapters" : "");
}

CaptureRig::Config ConfigFor(const Case& c, Scene scene = Scene::Whole) {
    CaptureRig::Config config;
    config.outputs.push_back({RECT{0, 0, c.width, c.height}, DXGI_MODE_ROTATION_IDENTITY});
    config.rect = RECT{0, 0, c.width, c.height};
    if (c.outputs == 2) {
        config.outputs.push_back({RECT{c.width, 0, 2 * c.width, c.height}, DXGI_MODE_ROTATION_IDENTITY});
        config.rect = RECT{c.width / 2, 0, c.width / 2 + c.width, c.height};
    }
    if (c.adapters == 2) {
        config.adapters = {
            winsim::AdapterConfig{"first", winsim::DefaultAdapterLuid, 0, {config.outputs[0]}, S_OK, S_OK},
            winsim::AdapterConfig{"second", LUID{0x1001, 0}, 0, {config.outputs[1]}, S_OK, S_OK},
        };
    }
    if (scene == Scene::Moving) config.rect = RECT{0, 0, c.width * 2 / 3, c.height * 2 / 3};
    config.context = BenchContext::Mode::FreeGpu;
    return config;
}

// One batch of frames and the reference batch after it, per frame, in seconds of CPU time.
struct Pair {
    double capture;  // the scene's painting left out
    double scene;
    double delivery;
    double reference;
    bool pointer;  // the batch drew the pointer
};

// What the capture thread does at the start of each pass, from the host's clock callback: it
// closes a batch every kBatch passes and runs the reference batch.
class Batcher {
public:
    // alternatePointer: every batch switches the pointer option, starting with it on.
    Batcher(CaptureRig& rig, bool alternatePointer = false)
        : rig_(rig), capture_(rig.capture()), alternatePointer_(alternatePointer) {}

    // The frame captured through the kept mapping, as the delivery thread saw it.
    std::vector<BYTE> sample;
    std::atomic<bool> sampled{false};

    // CPU time the host's scene took on the capture thread; called there.
    void AddScene(double seconds) { scene_ += seconds; }

    void OnPass(long pass) {
        if (pass < kWarmUp || !sampled.load(std::memory_order_acquire)) return;
        if (!started_) {
            Begin();
            return;
        }
        if (++frames_ < kBatch) return;
        const double scene = scene_ - sceneStart_;
        const double capture = ThreadCpuSeconds() - captureStart_ - scene;
        WaitForDeliveries();
        const double delivery = ThreadCpuSeconds(rig_.DeliveryThread()) - deliveryStart_;
        const double reference = ReferenceBatch();
        {
            std::lock_guard<std::mutex> guard(lock_);
            pairs_.push_back(Pair{capture / kBatch, scene / kBatch, delivery / kBatch, reference / kBatch, pointer_});
        }
        Begin();
    }

    // The pairs measured so far, from index `from` on.
    std::vector<Pair> PairsFrom(std::size_t from) {
        std::lock_guard<std::mutex> guard(lock_);
        return from < pairs_.size() ? std::vector<Pair>(pairs_.begin() + static_cast<std::ptrdiff_t>(from), pairs_.end())
                                    : std::vector<Pair>();
    }
    std::string problem() {
        std::lock_guard<std::mutex> guard(lock_);
        return problem_;
    }

private:
    void Begin() {
        started_ = true;
        frames_ = 0;
        if (alternatePointer_) {
            pointer_ = !pointer_;
            static_cast<IDXGICaptureEx&>(capture_).SetOptions(kHostOptions |
                                                              (pointer_ ? DXGICAPTURE_OPTION_DRAW_POINTER : 0));
        }
        deliveryStart_ = ThreadCpuSeconds(rig_.DeliveryThread());
        sceneStart_ = scene_;
        captureStart_ = ThreadCpuSeconds();
    }
    void WaitForDeliveries() {
        while (Probe(capture_).PendingCount() != 0) std::this_thread::yield();
    }
    // kBatch copies of every output's part, from the mapping the engine reads, into the frame
    // buffers in turn; the CPU time they took.
    double ReferenceBatch() {
        struct Part {
            const BYTE* source;
            int pitch;
            int stride;
            std::ptrdiff_t offset;
            PixelSize size;
        };
        std::vector<Part> parts;
        const MultipleDuplicationManager& dupl = *Probe(capture_).Dupl();
        for (size_t i = 0; i < dupl.OutputCount(); ++i) {
            const DuplicationManager* slot = Probe(dupl).Duplication(i);
            if (!slot) continue;
            Part part;
            UINT pitch = 0;
            if (!rig_.KeptMapping(Probe(*slot).StagingResource(), &part.source, &pitch)) {
                Fail("no kept mapping for an output");
                return 0;
            }
            part.pitch = static_cast<int>(pitch);
            part.stride = slot->Frame().Stride();
            part.offset = slot->Frame().Offset(Probe(*slot).OffsetX(), Probe(*slot).OffsetY());
            part.size = PixelSize{slot->Part().right - slot->Part().left, slot->Part().bottom - slot->Part().top};
            parts.push_back(part);
        }
        // Three frame buffers of the reference's own, of the engine's size, written in turn as
        // the engine writes its three.
        if (referenceFrames_.empty())
            for (int i = 0; i < 3; ++i) referenceFrames_.emplace_back(Probe(capture_).Frame().Bytes());
        const double start = ThreadCpuSeconds();
        for (long k = 0; k < kBatch; ++k) {
            BYTE* frame = referenceFrames_[(next_ + static_cast<std::size_t>(k)) % 3].data();
            for (const Part& part : parts) CopyUpright(part.source, part.pitch, frame + part.offset, part.stride, part.size);
        }
        const double elapsed = ThreadCpuSeconds() - start;
        const BYTE* last = referenceFrames_[(next_ + kBatch - 1) % 3].data();
        next_ = (next_ + kBatch) % 3;
        if (!checked_) {
            checked_ = true;
            if (std::memcmp(last, sample.data(), sample.size()) != 0) Fail("the reference wrote another frame");
        }
        return elapsed;
    }
    void Fail(const char* why) {
        std::lock_guard<std::mutex> guard(lock_);
        if (problem_.empty()) problem_ = why;
    }

    CaptureRig& rig_;
    DXGICapture& capture_;
    const bool alternatePointer_;
    bool pointer_ = false;
    std::vector<std::vector<BYTE>> referenceFrames_;
    bool started_ = false;
    bool checked_ = false;
    long frames_ = 0;
    std::size_t next_ = 0;
    double captureStart_ = 0;
    double deliveryStart_ = 0;
    double scene_ = 0;
    double sceneStart_ = 0;
    std::mutex lock_;
    std::vector<Pair> pairs_;
    std::string problem_;
};

template <class Ready> bool WaitFor(Ready ready, double seconds = 20) {
    const double end = WallSeconds() + seconds;
    while (!ready()) {
        if (WallSeconds() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// A 32x32 colour pointer, alpha from opaque to clear, in the middle of output 0.
void ShowPointer(const Case& c) {
    winsim::PointerShape shape;
    shape.type = winsim::PointerColor;
    shape.width = shape.height = 32;
    shape.hotSpot = POINT{3, 3};
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x) shape.pixels.push_back((255 - 8 * x) << 24 | (8 * y) << 16 | 0x8040u);
    winsim::SetPointerShape(shape);
    winsim::SetPointer(POINT{c.width / 2, c.height / 2}, true);
}

// The scene's change before each frame, on the capture thread, once the sample is checked.
class ScenePainter {
public:
    ScenePainter(Scene scene, const Case& c, Batcher& batcher, const std::atomic<bool>& go)
        : scene_(scene), width_(c.width), height_(c.height), rects_(RectsFor(c.width, c.height)), batcher_(batcher), go_(go) {}

    void Paint(RECT* region) {
        if (scene_ == Scene::Whole || scene_ == Scene::Still || !go_.load(std::memory_order_acquire)) return;
        const double start = ThreadCpuSeconds();
        const DWORD frame = ++frames_;
        switch (scene_) {
        case Scene::Caret: {
            // A line of text typed anew, and the caret after it in the other colour.
            winsim::PaintDesktopRect(rects_.text, [frame](LONG x, LONG y) {
                return ((x / 7 + y / 3 + frame) & 3) == 0 ? 0x00202020u : 0x00F0F0F0u;
            });
            const DWORD caret = (frame & 1) ? 0x00000000u : 0x00FFFFFFu;
            winsim::PaintDesktopRect(rects_.caret, [caret](LONG, LONG) { return caret; });
            break;
        }
        case Scene::Video:
            winsim::PaintDesktopRect(rects_.video, [frame](LONG x, LONG y) {
                return static_cast<DWORD>((x + frame) & 0xFF) | static_cast<DWORD>((y * 3 + frame) & 0xFF) << 8 |
                       static_cast<DWORD>(((x ^ y) + frame * 5) & 0xFF) << 16;
            });
            break;
        case Scene::Moving: {
            // 8 pixels a frame along both axes, turning at the output's edges.
            const LONG w = region->right - region->left, h = region->bottom - region->top;
            auto step = [](LONG at, LONG size, LONG room, int& direction) {
                LONG next = at + 8 * direction;
                if (next < 0 || next + size > room) {
                    direction = -direction;
                    next = at + 8 * direction;
                }
                return next;
            };
            const LONG x = step(region->left, w, width_, dx_);
            const LONG y = step(region->top, h, height_, dy_);
            *region = RECT{x, y, x + w, y + h};
            break;
        }
        default: break;
        }
        batcher_.AddScene(ThreadCpuSeconds() - start);
    }

private:
    const Scene scene_;
    const LONG width_;
    const LONG height_;
    const SceneRects rects_;
    Batcher& batcher_;
    const std::atomic<bool>& go_;
    DWORD frames_ = 0;
    int dx_ = 1;
    int dy_ = 1;
};

void Engine(benchmark::State& state, Case c, bool pointer, Scene scene = Scene::Whole) {
    const int cpu = BenchCpu();
    PinAwayFrom(pthread_self(), cpu);
    const CaptureRig::Config config = ConfigFor(c, scene);
    CaptureRig rig(config);
    static_cast<IDXGICaptureEx&>(rig.capture()).SetOptions(kHostOptions);
    if (pointer) ShowPointer(c);
    BenchHost& host = rig.host();
    Batcher batcher(rig, pointer);
    // The scene starts once the sample frame has been checked against the desktop it showed.
    std::atomic<bool> checked{false};
    ScenePainter painter(scene, c, batcher, checked);
    host.onRect = [&](int, RECT* region) { painter.Paint(region); };
    host.clock = [&](float* duration) {
        *duration = 1000.0f / 60.0f;
        const long pass = host.positions();
        batcher.OnPass(pass);
        return static_cast<float>(pass);
    };
    const std::size_t frameBytes = rig.FrameBytes();
    host.onCaptured = [&](BYTE* frame, int, unsigned index) {
        if (index == kSampleIndex) {
            batcher.sample.assign(frame, frame + frameBytes);
            batcher.sampled.store(true, std::memory_order_release);
        }
    };
    const UINT outputs = static_cast<UINT>(config.outputs.size());
    long queued = 0;
    // Only the whole-frame scene presents new images of its own; the others change the desktop.
    auto queue = [&](long images) {
        if (scene != Scene::Whole) return;
        for (UINT i = 0; i < outputs; ++i)
            for (long k = 0; k < images; ++k) winsim::QueueImage(i, true, 0);
        queued += images;
    };
    queue(4 * kBatch + kWarmUp);

    CaptureRig::StopOnExit stopOnExit(rig);
    const std::string problem = rig.Start();
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    PinToCpu(rig.CaptureThread(), cpu);
    PinAwayFrom(rig.DeliveryThread(), cpu);
    if (!WaitFor([&] { return batcher.sampled.load(std::memory_order_acquire); }) || !rig.ShowsDesktop(batcher.sample)) {
        state.SkipWithError("the captured frame is not the desktop");
        return;
    }
    checked.store(true, std::memory_order_release);

    std::vector<Pair> pairs;
    for (auto _ : state) {
        if (queued < host.positions() + 3 * kBatch) queue(2 * kBatch);
        std::vector<Pair> fresh;
        if (!WaitFor([&] { return !(fresh = batcher.PairsFrom(pairs.size())).empty(); })) {
            state.SkipWithError("capture stalled");
            break;
        }
        const Pair& p = fresh.front();
        state.SetIterationTime(p.capture + p.delivery);
        pairs.push_back(p);
    }
    if (!batcher.problem().empty()) state.SkipWithError(batcher.problem().c_str());
    if (host.failures() != 0) state.SkipWithError("a frame failed");
    if (pairs.empty()) return;
    std::vector<double> capture, sceneCpu, delivery, reference, ratio;
    for (const Pair& p : pairs) {
        capture.push_back(p.capture);
        sceneCpu.push_back(p.scene);
        delivery.push_back(p.delivery);
        reference.push_back(p.reference);
        ratio.push_back((p.capture + p.delivery) / p.reference);
    }
    state.counters["capture_us"] = Percentile(capture, 50) * 1e6;
    state.counters["delivery_us"] = Percentile(delivery, 50) * 1e6;
    state.counters["scene_us"] = Percentile(sceneCpu, 50) * 1e6;
    state.counters["reference_us"] = Percentile(reference, 50) * 1e6;
    state.counters["ratio"] = Percentile(ratio, 50);
    if (pointer) {
        // Each batch with the pointer against the batch without it just before or after.
        std::vector<double> cost;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const Pair& a = pairs[i];
            const Pair& b = pairs[i + 1];
            if (a.pointer == b.pointer) continue;
            const Pair& on = a.pointer ? a : b;
            const Pair& off = a.pointer ? b : a;
            cost.push_back((on.capture + on.delivery) / (off.capture + off.delivery));
        }
        if (cost.empty()) {
            state.SkipWithError("no batches with and without the pointer");
            return;
        }
        state.counters["pointer_ratio"] = Percentile(cost, 50);
    }
}

// The machine's own floor under a frame: what any engine that waits for a new image and hands
// each frame to a thread of its own pays on this system, whatever it copies. On the capture
// thread's processor, kBatch times a frame: a timed wait of `waitUs` that times out (a still
// desktop's wait for an image up to the limit, 0.4 of a 60 fps frame; 0: none, a desktop that
// changes) and a post to a thread that sleeps on a condition variable; CPU time per frame of both
// threads together, as the engine's is counted.
void Floor(benchmark::State& state, int waitUs) {
    const int cpu = BenchCpu();
    std::mutex lock;
    std::condition_variable posted;
    long queued = 0, taken = 0;
    bool done = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            posted.wait(guard, [&] { return queued > taken || done; });
            if (queued == taken) return;
            ++taken;
        }
    });
    PinAwayFrom(worker.native_handle(), cpu);
    PinToCpu(pthread_self(), cpu);
    std::vector<double> perFrame;
    for (auto _ : state) {
        const double workerStart = ThreadCpuSeconds(worker.native_handle());
        const double start = ThreadCpuSeconds();
        double notCounted = 0;
        for (long k = 0; k < kBatch; ++k) {
            if (waitUs > 0) {
                std::condition_variable never;
                std::unique_lock<std::mutex> guard(lock);
                never.wait_for(guard, std::chrono::microseconds(waitUs));
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                ++queued;
            }
            posted.notify_one();
            // The next frame only once this one is taken and its thread sleeps again, as between
            // the engine's frames; this wait is not counted.
            const double waiting = ThreadCpuSeconds();
            for (bool takenHere = false; !takenHere;) {
                std::lock_guard<std::mutex> guard(lock);
                takenHere = taken == queued;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            notCounted += ThreadCpuSeconds() - waiting;
        }
        const double own = ThreadCpuSeconds() - start - notCounted;
        const double theirs = ThreadCpuSeconds(worker.native_handle()) - workerStart;
        perFrame.push_back((own + theirs) / kBatch);
        state.SetIterationTime((own + theirs) / kBatch);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    posted.notify_one();
    worker.join();
    PinAwayFrom(pthread_self(), cpu);
    state.counters["floor_us"] = Percentile(perFrame, 50) * 1e6;
}

void RegisterAll() {
    benchmark::RegisterBenchmark("floor/still", [](benchmark::State& s) { Floor(s, 6000); })
        ->UseManualTime()
        ->Iterations(kPairs)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("floor/changing", [](benchmark::State& s) { Floor(s, 0); })
        ->UseManualTime()
        ->Iterations(kPairs)
        ->Unit(benchmark::kMicrosecond);
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(CaseName(c).c_str(), [c](benchmark::State& s) { Engine(s, c, false); })
            ->UseManualTime()
            ->Iterations(kPairs)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const SceneCase& sc : kSceneCases) {
        const Case c{sc.width, sc.height, 1, 1};
        const Scene scene = sc.scene;
        benchmark::RegisterBenchmark(SceneName(sc).c_str(), [c, scene](benchmark::State& s) { Engine(s, c, false, scene); })
            ->UseManualTime()
            ->Iterations(kPairs)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark((CaseName(kCases[0]) + "/pointer").c_str(),
                                 [](benchmark::State& s) { Engine(s, kCases[0], true); })
        ->UseManualTime()
        ->Iterations(kPairs)
        ->Unit(benchmark::kMicrosecond);
}

void PrintSummary(const MedianReporter& r) {
    std::fprintf(BenchNotes(), "\nPer frame in desktop duplication mode, CPU time in us (medians of the repetitions)\n");
    std::fprintf(BenchNotes(), "%-26s %11s %10s %10s %11s %8s  %s\n", "case", "copyupright", "engine", "capture", "delivery", "ratio",
                "target");
    for (const Case& c : kCases) {
        const std::string name = CaseName(c);
        if (!r.Find(name)) continue;
        const double ratio = r.Counter(name, "ratio");
        const double capture = r.Counter(name, "capture_us");
        const double delivery = r.Counter(name, "delivery_us");
        std::fprintf(BenchNotes(), "%-26s %11.1f %10.1f %10.1f %11.1f %8.3f  %s %.2f\n", name.c_str(), r.Counter(name, "reference_us"),
                    capture + delivery, capture, delivery, ratio, ratio <= kTarget ? "met, <=" : "MISSED, <=", kTarget);
    }
    // What changed: each scene on one output, with everything changed (the one-output case above).
    std::fprintf(BenchNotes(), "\nPer frame by what changed, one output, CPU time in us (medians of the repetitions)\n");
    std::fprintf(BenchNotes(), "%-24s %-40s %11s %10s %9s %8s  %s\n", "case", "what changed", "copyupright", "engine",
                 "scene", "ratio", "target");
    for (LONG width : {1920L, 3840L}) {
        const LONG height = width * 9 / 16;
        const std::string whole = CaseName(Case{width, height, 1, 1});
        if (r.Find(whole)) {
            const double ratio = r.Counter(whole, "ratio");
            std::fprintf(BenchNotes(), "%-24s %-40s %11.1f %10.1f %9s %8.3f  %s %.2f\n", whole.c_str(), "everything changed",
                         r.Counter(whole, "reference_us"), r.Counter(whole, "capture_us") + r.Counter(whole, "delivery_us"),
                         "-", ratio, ratio <= kTarget ? "met, <=" : "MISSED, <=", kTarget);
        }
        for (const SceneCase& sc : kSceneCases) {
            const std::string name = SceneName(sc);
            if (sc.width != width || !r.Find(name)) continue;
            const double ratio = r.Counter(name, "ratio");
            std::fprintf(BenchNotes(), "%-24s %-40s %11.1f %10.1f %9.1f %8.3f  %s %.2f\n", name.c_str(), sc.what,
                         r.Counter(name, "reference_us"), r.Counter(name, "capture_us") + r.Counter(name, "delivery_us"),
                         r.Counter(name, "scene_us"), ratio, ratio <= sc.target ? "met, <=" : "MISSED, <=", sc.target);
        }
    }
    // The floor under every frame on this machine, against the same references.
    if (r.Find("floor/still") && r.Find("floor/changing")) {
        const double still = r.Counter("floor/still", "floor_us"), changing = r.Counter("floor/changing", "floor_us");
        std::fprintf(BenchNotes(), "\nThis machine's floor per frame, CPU time in us: a timed wait that times out and a post to a\n"
                                   "sleeping thread %.1f (still desktop), the post alone %.1f (a desktop that changes)\n",
                     still, changing);
        for (const SceneCase& sc : kSceneCases) {
            const std::string name = SceneName(sc);
            if (sc.scene != Scene::Still || !r.Find(name)) continue;
            const double reference = r.Counter(name, "reference_us");
            std::fprintf(BenchNotes(), "  against the %s reference: %.3f still, %.3f changing\n",
                         SizeName(sc.width, sc.height).c_str(), still / reference, changing / reference);
        }
    }
    // Two adapters against the same pixels on one, both measured in this run.
    std::fprintf(BenchNotes(), "\nTwo adapters against one, engine time per frame (us)\n");
    for (const Case& c : kCases) {
        if (c.adapters != 2) continue;
        const Case one{c.width, c.height, c.outputs, 1};
        const std::string two = CaseName(c), single = CaseName(one);
        if (!r.Find(two) || !r.Find(single)) continue;
        const double twoUs = r.Counter(two, "capture_us") + r.Counter(two, "delivery_us");
        const double oneUs = r.Counter(single, "capture_us") + r.Counter(single, "delivery_us");
        const double ratio = twoUs / oneUs;
        std::fprintf(BenchNotes(), "%-26s %10.1f against %10.1f: %6.3f  %s %.2f\n", two.c_str(), twoUs, oneUs, ratio,
                     ratio <= kTarget ? "met, <=" : "MISSED, <=", kTarget);
    }
    const std::string pointer = CaseName(kCases[0]) + "/pointer";
    if (r.Find(pointer)) {
        const double ratio = r.Counter(pointer, "pointer_ratio");
        std::fprintf(BenchNotes(), "\nThe pointer's cost at %s: engine time with / without, %.3f  %s %.2f\n",
                     CaseName(kCases[0]).c_str(), ratio, ratio <= kPointerTarget ? "met, <=" : "MISSED, <=",
                     kPointerTarget);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithMedians(argc, argv, {}, [] {
        std::fprintf(BenchNotes(), "capture thread on processor %d\n", BenchCpu());
        RegisterAll();
    }, PrintSummary);
}
