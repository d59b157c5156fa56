// SPDX-License-Identifier: MIT
// soak: the engine run long on winsim, watching for growth in what it holds.
//
//   soak [--cycles=N] [--minutes=M] [--interval=S] [--static=1]
//
// Part 1, N Start/Stop cycles (10,000 by default) with a slow host: every frame takes the host
// 2 ms, so each Stop finds three frames in flight (one in the host, two queued). Blocks of 500
// cycles alternate between desktop duplication over two outputs and GDI (duplication refused,
// as on a secure desktop). The host closes each stop event once capture has stopped, as the
// interface lets it; the engine keeps nothing else per Start.
// Part 2, an M-minute capture (10 by default) at 60 fps on the running clock, the region moving
// by a pixel or two every frame across both outputs (so duplication is re-aimed every frame, and
// every frame is a new duplication's first image), the desktop repainted 60 times a second as
// by a video (--static=1: never; then a duplicator dropped because the region left its output
// waits its full second for an image to hand back, and the capture stalls), and every two
// minutes a ten-second secure desktop (duplication lost and refused: GDI, re-probes, then
// duplication again).
// At checkpoints (cycle 100, then the last cycle of every block; every S seconds, 60 by default)
// it prints winsim's live handles, COM objects, GDI objects and DCs, the process's threads, the
// heap in use (mallinfo2) and the resident set. It fails (exit 1) if, from the first checkpoint
// on, any count grew or the heap grew by more than 1 MiB, or if a checkpoint of the long capture
// (taken by the capture thread at the top of a pass) held more or less than its back end needs.
#include "capture/DXGICaptureProbe.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "winsim/control.h"

#include <DXGICapture.h>
#include <dxgi1_2.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kFrameMs = 1000.0f / 60.0f;
const RECT kInit{560, 300, 880, 540};  // 320 x 240, across both outputs

struct Sample {
    size_t handles, com, gdi, dcs;
    long threads;
    size_t heap;  // bytes in use by malloc
    size_t rss;   // bytes resident
};

long Threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

size_t Resident() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

Sample Take() {
    const struct mallinfo2 heap = mallinfo2();
    return Sample{winsim::LiveCount(winsim::Kind::Handle), winsim::LiveCount(winsim::Kind::ComObject),
                  winsim::LiveCount(winsim::Kind::GdiObject), winsim::LiveCount(winsim::Kind::DC), Threads(),
                  heap.uordblks, Resident()};
}

void PrintHeader(const char* first) {
    std::printf("%12s %8s %8s %8s %8s %8s %12s %10s   %s\n", first, "handles", "COM", "GDI", "DCs", "threads",
                "heap (KiB)", "RSS (KiB)", "host");
}

void Print(const std::string& at, const Sample& s, const std::string& host) {
    std::printf("%12s %8zu %8zu %8zu %8zu %8ld %12zu %10zu   %s\n", at.c_str(), s.handles, s.com, s.gdi, s.dcs,
                s.threads, s.heap / 1024, s.rss / 1024, host.c_str());
    std::fflush(stdout);
}

// Growth from `first` to `last`: none in any count, at most 1 MiB of heap. COM objects are left
// out when `comFollowsOutputs` (a running duplication holds three per output it duplicates).
bool Grew(const char* part, const Sample& first, const Sample& last, bool comFollowsOutputs = false) {
    const bool com = !comFollowsOutputs && last.com > first.com;
    const bool counts = last.handles > first.handles || com || last.gdi > first.gdi ||
                        last.dcs > first.dcs || last.threads > first.threads;
    const long long heap = static_cast<long long>(last.heap) - static_cast<long long>(first.heap);
    const long long rss = static_cast<long long>(last.rss) - static_cast<long long>(first.rss);
    std::printf("%s: from the first checkpoint to the last: handles %+lld, COM %+lld, GDI %+lld, DCs %+lld, "
                "threads %+ld, heap %+lld KiB, RSS %+lld KiB: %s\n",
                part, static_cast<long long>(last.handles) - static_cast<long long>(first.handles),
                static_cast<long long>(last.com) - static_cast<long long>(first.com),
                static_cast<long long>(last.gdi) - static_cast<long long>(first.gdi),
                static_cast<long long>(last.dcs) - static_cast<long long>(first.dcs), last.threads - first.threads,
                heap / 1024, rss / 1024, counts || heap > (1 << 20) ? "GREW" : "no growth");
    return counts || heap > (1 << 20);
}

void TwoOutputs() {
    winsim::SetOutputs({{RECT{0, 0, 800, 600}, DXGI_MODE_ROTATION_IDENTITY},
                        {RECT{800, 0, 1440, 480}, DXGI_MODE_ROTATION_ROTATE90}});
}

void SecureDesktop(bool on) {
    for (UINT output = 0; output < 2; ++output) {
        winsim::SetDuplicateOutputResult(output, on ? E_ACCESSDENIED : S_OK);
        if (on) winsim::LoseAccess(output);
    }
}

// The host: its clock, a region that may move, a delivery that may take its time.
class SoakHost : public IDXGICaptureCallback {
public:
    std::function<float()> position;
    float duration = kFrameMs;
    std::function<RECT(unsigned)> region;
    unsigned deliveryMs = 0;
    std::atomic<unsigned> requests{0}, frames{0}, failures{0}, gaps{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        {
            std::lock_guard<std::mutex> guard(sampleLock_);
            if (wantSample_) {
                sample_ = Take();
                gdi_ = Probe(*capture).GdiMode();
                slots_ = 0;
                if (Probe(*capture).Dupl())
                    for (size_t i = 0; i < Probe(*capture).Dupl()->OutputCount(); ++i)
                        slots_ += Probe(*capture).Dupl()->Output(i).HasDuplication() ? 1 : 0;
                wantSample_ = false;
                sampled_.notify_all();
            }
        }
        *duration = this->duration;
        return position();
    }
    // A sample taken on the capture thread at the top of a pass, where no back end is half made
    // or half torn down, with the back end it found. False if capture did not come by in 5 s.
    bool SampleAtPass(Sample* sample, int* slots, bool* gdi) {
        std::unique_lock<std::mutex> guard(sampleLock_);
        wantSample_ = true;
        if (!sampled_.wait_for(guard, std::chrono::seconds(5), [&] { return !wantSample_; })) return false;
        *sample = sample_;
        *slots = slots_;
        *gdi = gdi_;
        return true;
    }
    DXGICapture* capture = nullptr;
    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* out) override {
        const unsigned n = requests++;
        *tag = static_cast<int>(n);
        *out = region(n);
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override { ++failures; }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int, unsigned int index) override {
        copy_.assign(frame, frame + kBytes);
        if (haveLast_ && index > last_ + 1) ++gaps;
        last_ = index;
        haveLast_ = true;
        if (deliveryMs) std::this_thread::sleep_for(std::chrono::milliseconds(deliveryMs));
        ++frames;
    }

    static constexpr size_t kBytes = static_cast<size_t>((320 * 24 + 31) / 32 * 4) * 240;

private:
    std::mutex sampleLock_;
    std::condition_variable sampled_;
    bool wantSample_ = false;
    Sample sample_{};
    int slots_ = 0;
    bool gdi_ = false;
    std::vector<BYTE> copy_;
    unsigned last_ = 0;
    bool haveLast_ = false;
};

std::string Counts(const SoakHost& host) {
    return std::to_string(host.frames.load()) + " frames, " + std::to_string(host.failures.load()) + " failed";
}

bool Cycles(int cycles) {
    std::printf("== %d Start/Stop cycles, 2 ms per delivered frame, blocks of 500 alternating duplication and GDI\n",
                cycles);
    winsim::Reset();
    winsim::EnableCallLog(false);
    TwoOutputs();
    auto capture = std::make_unique<DXGICapture>();
    SoakHost host;
    host.deliveryMs = 2;
    // A frame due on every pass, and no time for duplication to wait for a new image (a duration
    // of 0): each Start's duplications give their first image, later frames the newest one held.
    std::atomic<unsigned> calls{0};
    host.position = [&] { return static_cast<float>(calls++); };
    host.duration = 0.0f;
    host.region = [](unsigned) { return kInit; };
    RECT rect = kInit;
    capture->Init(&rect, &host);

    PrintHeader("cycle");
    Sample first{}, last{};
    bool sampled = false;
    unsigned inFlightAtStop = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const bool gdi = ((cycle - 1) / 500) % 2 == 1;
        SecureDesktop(gdi);
        capture->Start();
        const HANDLE stopEvent = capture->GetStopEvent();
        // Until three frames are in flight: the loop is held back, the host busy.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Probe(*capture).PendingCount() < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        inFlightAtStop += static_cast<unsigned>(Probe(*capture).PendingCount());
        capture->Stop();
        CloseHandle(stopEvent);
        if (cycle == 100 || cycle % 500 == 0 || cycle == cycles) {
            last = Take();
            if (!sampled) first = last, sampled = true;
            Print(std::to_string(cycle), last, Counts(host) + (gdi ? " (GDI)" : " (duplication)"));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d cycles in %.1f s, %.2f frames in flight at Stop on average\n", cycles, seconds,
                static_cast<double>(inFlightAtStop) / cycles);
    capture->Uninit();
    capture.reset();
    const bool grew = Grew("cycles", first, last);
    std::printf("alive at the end: %zu\n\n", winsim::LiveObjects().size());
    return !grew && winsim::LiveObjects().empty();
}

bool Capture(int minutes, int interval, bool staticDesktop) {
    std::printf("== a %d-minute capture at 60 fps, the region moving every frame, a 10 s secure desktop every 2 min, "
                "%s desktop\n",
                minutes, staticDesktop ? "a static" : "a live");
    winsim::Reset();
    winsim::EnableCallLog(false);
    TwoOutputs();
    auto capture = std::make_unique<DXGICapture>();
    SoakHost host;
    host.capture = capture.get();
    const DWORD t0 = GetTickCount();
    host.position = [t0] { return static_cast<float>(GetTickCount() - t0) / kFrameMs; };
    host.region = [](unsigned n) {
        // Round the point where the outputs meet, partly off the lower output now and then.
        const double a = n * 0.01;
        const LONG x = 560 + static_cast<LONG>(std::lround(300 * std::sin(a)));
        const LONG y = 200 + static_cast<LONG>(std::lround(180 * std::sin(1.7 * a)));
        return RECT{x, y, x + 320, y + 240};
    };
    RECT rect = kInit;
    capture->Init(&rect, &host);
    capture->Start();
    const HANDLE stopEvent = capture->GetStopEvent();
    std::atomic<bool> painting{!staticDesktop};
    std::thread painter([&] {
        for (DWORD n = 0; painting; ++n) {
            winsim::PaintDesktop([n](LONG x, LONG y) { return 0xFF000000u | (((x + n) * 0x010203u) ^ (y * 0x030201u)); });
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
    });

    PrintHeader("seconds");
    Sample first{}, last{};
    bool sampled = false;
    bool exact = true;
    const auto start = std::chrono::steady_clock::now();
    const int total = minutes * 60;
    bool secure = false;
    for (int second = 1; second <= total; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        const bool wantSecure = second % 120 >= 30 && second % 120 < 40;
        if (wantSecure != secure) SecureDesktop(secure = wantSecure);
        if (second % interval == 0 || second == total) {
            int slots = 0;
            bool gdi = false;
            if (!host.SampleAtPass(&last, &slots, &gdi)) {
                std::printf("the capture loop did not come by in 5 s\n");
                exact = false;
                break;
            }
            if (!sampled) first = last, sampled = true;
            // What a running capture holds at the top of a pass: the device and context, and per
            // duplicated output its IDXGIOutput1, duplication and staging texture; the two capture
            // events and the stop event; the GDI back end's bitmap and three DCs.
            const size_t com = 2 + 3 * static_cast<size_t>(slots);
            const bool ok = last.com == com && last.handles == 3 && last.gdi == 1 && last.dcs == 3;
            exact &= ok;
            Print(std::to_string(second), last,
                  Counts(host) + ", " + std::to_string(host.gaps.load()) + " gaps, " +
                      (gdi ? std::string("GDI") : "duplication, outputs: " + std::to_string(slots)) +
                      (ok ? "" : ", expected " + std::to_string(com) + " COM, 3 handles, 1 GDI, 3 DCs"));
        }
    }
    capture->Stop();
    painting = false;
    painter.join();
    CloseHandle(stopEvent);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u frames in %.0f s (%.1f fps), %u failed, %u gaps in the indices\n", host.frames.load(), seconds,
                host.frames.load() / seconds, host.failures.load(), host.gaps.load());
    capture->Uninit();
    capture.reset();
    const bool grew = Grew("capture", first, last, true);
    std::printf("every checkpoint held exactly what its back end needs: %s\n", exact ? "yes" : "NO");
    std::printf("alive at the end: %zu\n", winsim::LiveObjects().size());
    return !grew && exact && winsim::LiveObjects().empty();
}

int Flag(int argc, char** argv, const char* name, int fallback) {
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return std::atoi(argv[i] + length + 1);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = Flag(argc, argv, "--cycles", 10000);
    const int minutes = Flag(argc, argv, "--minutes", 10);
    const int interval = Flag(argc, argv, "--interval", 60);
    bool ok = true;
    if (cycles > 0) ok &= Cycles(cycles);
    if (minutes > 0) ok &= Capture(minutes, interval > 0 ? interval : 60, Flag(argc, argv, "--static", 0) != 0);
    std::printf("%s\n", ok ? "soak: no growth" : "soak: GREW");
    return ok ? 0 : 1;
}
