// SPDX-License-Identifier: MIT
// The engine under platform faults. Every platform call that the engine makes while capturing fails
// once, or from some call on, in one capture over two outputs, and for every such cell:
// - the engine keeps calling the host (frames or failure notices) and never stalls;
// - it ends in the back end that its fallback rules give for that fault (stated per cell below);
// - it writes no byte outside a buffer (AddressSanitizer; the host reads every byte of every frame);
// - every frame it delivers is the desktop at its capture (every request paints a new desktop, so
//   a stale part shows), black where no monitor is, the pointer's box aside: nothing that was not
//   captured is delivered as a frame;
// - GetStatus agrees with the engine's state at every pass (read on the capture thread, inside
//   GetFramePosition: the overall back end, and per output whether it is duplicated, waits for its
//   first image or comes through GDI) and answers inside OnFrameCaptured; where a run ends in GDI
//   it gives the reason and result that the fault explains; its counters agree with what the host
//   counted;
// - after Uninit only what the capture object keeps is alive (the Direct3D device and context, and
//   the stop event of every Start, which the host may still hold), and nothing once the object is
//   gone and the host has closed those events.
// The whole matrix is printed as a table.
//
// The host has the engine draw the pointer, which sits over the region with a colour shape, and
// changes to a monochrome one at request 30 (so a new shape is read during the secure desktop's
// GDI frames and again when duplication returns).
//
// Every cell plays the same script, twice (run 1, then Stop and a second Start, run 2), on winsim's
// frozen clock with a 60 fps host clock. Request n of a run (the n-th GetFrameRect):
// - moves the region between two positions every three requests (n = 4, 7, 10, ...), so
//   duplication is re-aimed and outputs set up again while capture runs;
// - queues a new image on output 0 for every request and on output 1 for every other one, so both
//   a fresh acquisition and a time-out happen on most frames;
// - at n = 11 (between two moves) a secure desktop begins: both duplications lose access and DuplicateOutput is
//   refused, so the frame fails, the rebuild finds no output and capture goes on through GDI,
//   whose 500 ms re-probe fails once; at n = 45 the secure desktop ends and the next re-probe
//   brings duplication back.
// A fault that fails once is armed before the first Start (it hits the first call from there on:
// set-up calls then hit output 0, the first of the two); one that fails from some call on is armed
// at request 3 of run 1, with two frames captured. D3D11CreateDevice is called only when the
// capture object is made and by Init, so both of its cells are armed before the object is made;
// the adapters' factory is made at Init and kept, so the cells of a call made there are armed just
// before Init.
#include "winsim_fixture.h"
#include "fake_host.h"
#include "hresult_text.h"
#include "status_text.h"

#include "capture/DXGICaptureProbe.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "frame/Rects.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- What a cell expects ----

// Duplicating: both outputs (every position of the region meets both).
// StormCycling: GDI, or duplication again for the three frames a re-probe gives it.
enum class Backend { Duplicating, DuplicatingOneOutput, DuplicatingNoOutput, GdiProbing, GdiForGood, StormCycling };

const char* Name(Backend backend) {
    switch (backend) {
    case Backend::Duplicating: return "duplication";
    case Backend::DuplicatingOneOutput: return "dupl., one output";
    case Backend::DuplicatingNoOutput: return "dupl., no output";
    case Backend::GdiProbing: return "GDI, probing";
    case Backend::GdiForGood: return "GDI for good";
    case Backend::StormCycling: return "GDI, probing";
    }
    return "?";
}

// What the host gets for the last requests of run 2 (n >= kTailFrom).
enum class Gets { Frames, Failures, Both };

const char* Name(Gets gets) {
    switch (gets) {
    case Gets::Frames: return "frames";
    case Gets::Failures: return "failures";
    case Gets::Both: return "both";
    }
    return "?";
}

struct Expect {
    Backend afterFault;    // at the end of run 1
    Backend afterRestart;  // at the end of run 2
    Gets tail;
    bool gdiFails = false;  // GDI frames fail too (not only duplicated ones)
    // A selection may find the device removed and make it anew: a rebuild without a failed frame.
    bool renewsDevice = false;
};

// Nothing lasting: the engine recovers (or the fault touches only what is not in use) and both
// runs end duplicating both outputs with frames.
const Expect kRecovers{Backend::Duplicating, Backend::Duplicating, Gets::Frames};
// A set-up call lost for good: re-aiming keeps the duplications already made, but the rebuild at
// the secure desktop finds no output, every re-probe fails, and so does the set-up of run 2.
const Expect kSetupLost{Backend::GdiProbing, Backend::GdiProbing, Gets::Frames};
// A call that re-aiming needs, lost for good: the move at request 4 leaves no output, which fails
// that frame; its rebuild finds no output either, and neither do the re-probes or run 2.
const Expect kReaimLost = kSetupLost;
// A failure no pixel of a delivered frame depends on (the seeding of a GDI bitmap that no delivered
// frame shows, the raster operation, the pointer's calls: the pointer is left out or keeps its
// last shape, inside the pointer's box), or one worked around (without the uncovered area's
// rectangles the whole frame is painted black first): capture stays where it is.
const Expect kUnseen = kRecovers;
// A GDI back end made without one of its objects fails every GDI frame (the secure desktop's).
// Failing frames are tried again once a frame of the host's clock, so the 34 requests of the
// secure desktop span more than 500 ms, a re-probe falls after its end and brings duplication
// back: once (run 2 makes a new GDI back end), and from then on (run 2's fails too), the runs
// end duplicating with frames.
const Expect kGdiBrokenOnce{Backend::Duplicating, Backend::Duplicating, Gets::Frames, true};
const Expect kGdiBroken = kGdiBrokenOnce;
// A BitBlt or GetDIBits failing once fails that one GDI frame of the secure desktop; nothing lasts.
const Expect kGdiFrameFailsOnce = kGdiBrokenOnce;
// An object lost from request 3 on: run 1's back end was made before; run 2's is broken.
const Expect kGdiObjectLost = kGdiBrokenOnce;
// No factory from Init on: no adapter can be listed, capture goes through GDI, and with the
// monitors unknown every GDI frame fails.
const Expect kNoFactory{Backend::GdiProbing, Backend::GdiProbing, Gets::Failures, true};
// A device that says it was removed is made anew at the next selection (Start's too): nothing
// else changes.
const Expect kRenewsDevice{Backend::Duplicating, Backend::Duplicating, Gets::Frames, false, true};
// Every acquisition fails while every rebuild succeeds: after three failed frames in a row GDI
// takes over, and every re-probe gives duplication three frames more.
const Expect kEveryFrameFails{Backend::StormCycling, Backend::StormCycling, Gets::Both};

// What a cell got, as it is to be compared with what it expects.
const char* Seen(Backend expected, Backend got) {
    if (expected == Backend::StormCycling && got == Backend::Duplicating) return Name(Backend::StormCycling);
    return Name(got);
}

struct Row {
    const char* call;  // winsim's name of the call
    HRESULT result;    // what the call answers (ignored by calls without an HRESULT)
    Expect once;
    Expect fromThenOn;
    bool atConstruction;  // the engine makes the call only when the capture object is made and in Init
    // The engine makes the call in Init (and again only once Init's could not be made, or adapters
    // came or went): both cells are armed just before Init.
    bool atInit = false;
};

// The list of calls, with the calls of the same paths that winsim can fail besides
// (GetDC, SelectObject, DwmIsCompositionEnabled, CombineRgn, OffsetRgn, IntersectRect).
const Row kRows[] = {
    // Hardware fails once: WARP serves. From then on: no device at all, GDI with re-probes that
    // fail at once (no device to duplicate on).
    {"D3D11CreateDevice", E_FAIL, kRecovers, {Backend::GdiProbing, Backend::GdiProbing, Gets::Frames}, true},
    // Set-up of one output (InitDupl). Once: output 0 is left out at Start and set up again when
    // the region next moves.
    {"QueryInterface:IDXGIDevice", E_NOINTERFACE, kRecovers, kSetupLost, false},
    {"GetParent", E_FAIL, kRecovers, kSetupLost, false},
    {"EnumOutputs", E_FAIL, kRecovers, kSetupLost, false},
    {"QueryInterface:IDXGIOutput1", E_NOINTERFACE, kRecovers, kSetupLost, false},
    // Re-aiming keeps the duplication: it intersects, and makes a new staging texture only for a
    // part of another size. The calls it no longer makes (GetDesc, DuplicateOutput) are lost at
    // the secure desktop's rebuild instead, with the same outcome.
    {"GetDesc", E_FAIL, kRecovers, kReaimLost, false},
    {"IntersectRect", 0, kRecovers, kReaimLost, false},
    {"CreateTexture2D", E_OUTOFMEMORY, kRecovers, kReaimLost, false},
    {"DuplicateOutput", E_ACCESSDENIED, kRecovers, kReaimLost, false},
    // Unsupported once at Start is enough to keep GDI for good. From request 3 on it first meets
    // the set-up of an output the move newly reaches, or the rebuild after the secure desktop.
    {"DuplicateOutput", DXGI_ERROR_UNSUPPORTED, {Backend::GdiForGood, Backend::GdiForGood, Gets::Frames},
     {Backend::GdiForGood, Backend::GdiForGood, Gets::Frames}, false},
    // The staging texture's query at set-up, and the acquired frame's query per frame. From
    // request 3 on, the frame's query fails first: that frame fails, and the rebuild finds no
    // output, since every staging texture's query fails too.
    {"QueryInterface:ID3D11Resource", E_NOINTERFACE, kRecovers, kSetupLost, false},
    // Per frame.
    {"AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, kRecovers, kEveryFrameFails, false},
    {"QueryInterface:ID3D11Texture2D", E_NOINTERFACE, kRecovers, kEveryFrameFails, false},
    // Without a result of its own, a copy fails only by the device's removal (winsim removes it),
    // which the Map after it answers: that frame fails and the device is made anew.
    {"CopySubresourceRegion", DXGI_ERROR_DEVICE_REMOVED, kRecovers, kEveryFrameFails, false},
    // The frame's pixels come through Map: a failed one fails the frame; a removal makes the
    // device anew.
    {"Map", E_OUTOFMEMORY, kRecovers, kEveryFrameFails, false},
    {"Map", DXGI_ERROR_DEVICE_REMOVED, kRecovers, kEveryFrameFails, false},
    // After the pixels are read: the removal it stands for fails the next frame's Map.
    {"Unmap", DXGI_ERROR_DEVICE_REMOVED, kRecovers,
     {Backend::StormCycling, Backend::StormCycling, Gets::Both, false, true}, false},
    // A frame that cannot be handed back makes the next acquisition fail (DXGI_ERROR_INVALID_CALL);
    // the rebuild gives a new duplication whose first frame succeeds: frames and failures by turns.
    {"ReleaseFrame", DXGI_ERROR_ACCESS_LOST, kRecovers, {Backend::Duplicating, Backend::Duplicating, Gets::Both}, false},
    // GDI. Its objects are made at Start (run 1 for a single failure, run 2 from request 3 on)
    // and used in the secure desktop's GDI frames. A bitmap that cannot be selected is as one not
    // made; a failed BitBlt or GetDIBits fails its frame; a failed DwmIsCompositionEnabled only
    // chooses SRCCOPY | CAPTUREBLT.
    {"GetDC", 0, kGdiBrokenOnce, kGdiObjectLost, false},
    {"CreateCompatibleDC", 0, kGdiBrokenOnce, kGdiObjectLost, false},
    {"CreateCompatibleBitmap", 0, kGdiBrokenOnce, kGdiObjectLost, false},
    {"SelectObject", 0, kGdiBrokenOnce, kGdiObjectLost, false},
    {"DwmIsCompositionEnabled", E_FAIL, kUnseen, kUnseen, false},
    {"BitBlt", 0, kGdiFrameFailsOnce, kGdiBroken, false},
    {"GetDIBits", 0, kGdiFrameFailsOnce, kGdiBroken, false},
    {"SetDIBits", 0, kUnseen, kUnseen, false},
    // The uncovered area's region, built at set-up and on every move.
    {"CreateRectRgnIndirect", 0, kUnseen, kUnseen, false},
    {"CombineRgn", 0, kUnseen, kUnseen, false},
    {"OffsetRgn", 0, kUnseen, kUnseen, false},
    {"GetRegionData", 0, kUnseen, kUnseen, false},
    // The pointer (drawn in every cell): a shape that cannot be read keeps the last one; a cursor
    // that cannot be asked about or drawn is left out of the GDI frames.
    {"GetFramePointerShape", DXGI_ERROR_ACCESS_LOST, kUnseen, kUnseen, false},
    {"GetCursorInfo", 0, kUnseen, kUnseen, false},
    {"GetIconInfo", 0, kUnseen, kUnseen, false},
    {"DrawIconEx", 0, kUnseen, kUnseen, false},
    // The adapters' factory, made at Init and kept while it lists the adapters present (with
    // several adapters the listing after a lost access makes its own, with a frame in hand). Once:
    // Start makes the one Init could not. From Init on: no adapter and no output can be named, and
    // nothing says where the monitors are, so every GDI frame fails (GDI cannot tell a monitor's
    // picture from what the screen shows where no monitor is).
    {"CreateDXGIFactory1", E_FAIL, kRecovers, kNoFactory, false, true},
    // Listing the adapters: whether there is a second one (when a factory is made), and the
    // monitors (at Init, and where GDI grabs what may lie off every monitor); with several adapters
    // also each set-up and the listing after a lost access, with a frame in hand. The monitors as
    // Init listed them stand when a later listing fails, and the factory Init made stays current:
    // one adapter keeps duplicating on the default device.
    {"EnumAdapters1", E_FAIL, kRecovers, kRecovers, false},
    // At Init, where a factory is made: once, the question whether there is a second adapter goes
    // unanswered, and adapters that cannot be counted are taken for several (the set-up lists them
    // itself, and Init's listing of the monitors answers). From Init on, the set-up cannot list
    // them, nor can the monitors be: GDI, every frame failing, as without a factory.
    {"EnumAdapters1", E_FAIL, kRecovers, kNoFactory, false, true},
    // Asking a device whether it was removed.
    {"GetDeviceRemovedReason", DXGI_ERROR_DEVICE_REMOVED, kRenewsDevice, kRenewsDevice, false},
    // The monitors' count and the virtual screen, taken at each set-up and compared on the
    // re-probe schedule to notice a monitor plugged in or pulled, and by the capture object's
    // factory: a metric that reads 0 makes the display look changed once (the outputs are listed
    // or set up anew, and the next selection makes a factory); from then on every reading is 0
    // alike, and nothing more changes.
    {"GetSystemMetrics", 0, kRecovers, kRecovers, false},
    // The session's connection state, asked at the capture thread's start and before GDI reads
    // (the secure desktop's): unanswered, the duplication's set-up tells a disconnected session,
    // and this one is connected.
    {"WTSQuerySessionInformationW", 0, kRecovers, kRecovers, false},
};

// ---- The script ----

constexpr float kFrameMs = 1000.0f / 60.0f;
constexpr DWORD kClockStart = 100000;
constexpr int kArmFromThenOnAt = 3;
constexpr int kSecureFrom = 11;
constexpr int kSecureUntil = 45;
constexpr int kShapeChangeAt = 30;
// The tail (requests from kTailFrom on) spans about 60 frames, a second: at least one re-probe
// falls in it however the threads interleave, so a storm's cycling shows in every run.
constexpr int kCallbacksPerRun = 150;
constexpr int kTailFrom = 90;
// Output 0 upright, output 1 to its right, lower and turned by 90 degrees. The region (61 x 48:
// rows of 183 bytes padded to 184) covers both; at kPositions[0] a corner below output 1 is on no
// output, at kPositions[1] the outputs cover it all. Both are small: every request paints the
// whole desktop anew.
const std::vector<winsim::OutputConfig> kOutputs = {
    {RECT{240, 140, 320, 240}, DXGI_MODE_ROTATION_IDENTITY},
    {RECT{320, 140, 400, 200}, DXGI_MODE_ROTATION_ROTATE90},
};
const RECT kPositions[2] = {RECT{290, 170, 351, 218}, RECT{280, 150, 341, 198}};
constexpr int kStride = (61 * 24 + 31) / 32 * 4;
constexpr size_t kFrameBytes = static_cast<size_t>(kStride) * 48;
// The pointer: its hot spot, and where its shapes (both 12 x 10, hot spot (2, 3)) lie.
constexpr POINT kPointerAt{318, 180};
const RECT kPointerBox{316, 177, 328, 187};

bool Inside(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The desktop while the frame with `tag` is captured: every request paints a new one, in which
// no pixel has the value of any earlier desktop's pixel at the same place.
DWORD DesktopPixelFor(int tag, LONG x, LONG y) {
    return 0xFF000000u | (static_cast<DWORD>(x * 7 + y * 13 + tag * 37) & 0xFFFFFFu);
}

// The state as GetStatus reports it: an output counts as duplicated when it is, or when its
// duplication waits for a first image (its part comes through GDI meanwhile).
Backend StatusStateOf(const DXGICaptureStatus& status) {
    if (status.backend == DXGICAPTURE_BACKEND_GDI)
        return status.reason == DXGICAPTURE_REASON_UNSUPPORTED ? Backend::GdiForGood : Backend::GdiProbing;
    int outputs = 0;
    for (UINT i = 0; i < status.outputCount; ++i)
        outputs += status.outputs[i].backend == DXGICAPTURE_BACKEND_DUPLICATION ||
                   status.outputs[i].reason == DXGICAPTURE_REASON_NOT_YET_IMAGED;
    return outputs == 2 ? Backend::Duplicating : outputs == 1 ? Backend::DuplicatingOneOutput : Backend::DuplicatingNoOutput;
}

// Where the layout puts kOutputs[k]: its adapter's index in DXGI's list and its index there. The
// compositor's slot k stands for it in both layouts (slots follow the adapters' order).
struct OutputId {
    UINT adapter;
    UINT output;
};
// Sets up the machine's display outputs for a cell, and says where each of kOutputs is.
struct Layout {
    void (*apply)();
    std::vector<OutputId> ids;
};

// Whether each output's entry names an output of the layout (its adapter, its index there, its
// rectangle and rotation) and says what the compositor does with it: duplicated with an image
// (duplication, ok), duplicated without one yet (GDI, not yet imaged), met without a duplication
// (GDI, set-up refused, with a failed result), found unsupported while others duplicate (GDI,
// unsupported, DXGI_ERROR_UNSUPPORTED; only an output of a second adapter can be). Empty when
// they agree.
std::string OutputsDisagree(const DXGICapture& capture, const DXGICaptureStatus& status,
                            const std::vector<OutputId>& ids) {
    const MultipleDuplicationManager* dupl = Probe(capture).GdiMode() ? nullptr : Probe(capture).Dupl();
    if (!dupl) return "";
    for (UINT k = 0; k < status.outputCount; ++k) {
        const DXGICaptureOutputStatus& entry = status.outputs[k];
        const std::string which = "adapter " + std::to_string(entry.adapter) + " output " + std::to_string(entry.output);
        size_t i = 0;
        while (i < ids.size() && (ids[i].adapter != entry.adapter || ids[i].output != entry.output)) ++i;
        if (i == ids.size()) return "no such output: " + which;
        if (!SameRect(entry.desktop, kOutputs[i].desktop) || entry.rotation != kOutputs[i].rotation)
            return which + ": not the layout's rectangle or rotation";
        const OutputState state = i < dupl->OutputCount() ? dupl->Output(i).State() : OutputState::Unmet;
        const bool duplicated = state == OutputState::Duplicated || state == OutputState::NotYetImaged;
        const bool agrees =
            duplicated ? (state == OutputState::Duplicated ? entry.backend == DXGICAPTURE_BACKEND_DUPLICATION && entry.reason == DXGICAPTURE_REASON_OK
                                   : entry.backend == DXGICAPTURE_BACKEND_GDI &&
                                         entry.reason == DXGICAPTURE_REASON_NOT_YET_IMAGED)
            : state == OutputState::Missing ? entry.backend == DXGICAPTURE_BACKEND_GDI &&
                                     entry.reason == DXGICAPTURE_REASON_SETUP_REFUSED && FAILED(entry.lastResult)
            : state == OutputState::Unsupported ? entry.backend == DXGICAPTURE_BACKEND_GDI &&
                                         entry.reason == DXGICAPTURE_REASON_UNSUPPORTED &&
                                         entry.lastResult == DXGI_ERROR_UNSUPPORTED
                                   : entry.backend == DXGICAPTURE_BACKEND_NONE;
        if (!agrees)
            return which + ": back end " + std::to_string(entry.backend) + ", " + ReasonName(entry.reason) + " " +
                   Hr(entry.lastResult);
    }
    return "";
}

winsim::PointerShape PointerShapeOf(UINT type) {
    winsim::PointerShape shape;
    shape.type = type;
    shape.width = 12;
    shape.height = 10;
    shape.hotSpot = POINT{2, 3};
    for (UINT i = 0; i < shape.width * shape.height; ++i)
        shape.pixels.push_back(type == winsim::PointerMonochrome ? i % 4 : (i * 29) << 24 | 0x00C08040u);
    return shape;
}

Backend StateOf(const DXGICapture& capture) {
    if (Probe(capture).GdiMode()) return Probe(capture).DxgiUnsupported() ? Backend::GdiForGood : Backend::GdiProbing;
    int outputs = 0;
    if (Probe(capture).Dupl())
        for (size_t i = 0; i < Probe(capture).Dupl()->OutputCount(); ++i)
            outputs += Probe(capture).Dupl()->Output(i).HasDuplication() ? 1 : 0;
    return outputs == 2 ? Backend::Duplicating : outputs == 1 ? Backend::DuplicatingOneOutput : Backend::DuplicatingNoOutput;
}

// The host: plays the script, notes the capture object's back end at the top of every pass (from
// the capture thread, where reading it is safe), reads every byte of every frame it gets.
class ScriptHost : public IDXGICaptureCallback {
public:
    ScriptHost(DXGICapture* capture, std::vector<OutputId> ids, std::function<void()> armMidCapture)
        : capture_(capture), ex_(capture), ids_(std::move(ids)), armMidCapture_(std::move(armMidCapture)) {}

    void BeginRun(int run) {
        std::lock_guard<std::mutex> guard(lock_);
        run_ = run;
        requests_ = 0;
        callbacks_ = 0;
        tailFrames_ = tailFailures_ = 0;
    }
    // Waits, in real time, until the run has had `count` callbacks.
    bool WaitForCallbacks(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return callbacks_ >= count; });
    }
    Backend state() {
        std::lock_guard<std::mutex> guard(lock_);
        return state_;
    }
    // GetStatus as read together with the last state().
    DXGICaptureStatus status() {
        std::lock_guard<std::mutex> guard(lock_);
        return status_;
    }
    // Passes where GetStatus disagreed with the engine's state, and failed status reads; the first
    // disagreement.
    int statusDisagreements() const { return statusDisagreements_; }
    // Frames delivered as captured in which a monitor's whole part is black: no image of it was
    // written (the desktop has no black area of that size, nor is the pointer as large).
    int notCaptured() const { return notCaptured_; }
    // Frames delivered as captured that are not the desktop at their capture, the pointer's box
    // aside (black where no monitor is): a stale or unwritten part, or an uncovered one not black.
    int notTheDesktop() const { return notTheDesktop_; }
    std::string firstDisagreement() {
        std::lock_guard<std::mutex> guard(lock_);
        return firstDisagreement_;
    }
    Gets tail() {
        std::lock_guard<std::mutex> guard(lock_);
        return tailFailures_ == 0 ? Gets::Frames : tailFrames_ == 0 ? Gets::Failures : Gets::Both;
    }
    int tailCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return tailFrames_ + tailFailures_;
    }
    int frames() const { return frames_; }
    int failures() const { return failures_; }
    long long checksum() const { return checksum_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        {
            DXGICaptureStatus status;
            status.size = sizeof status;
            const HRESULT hr = ex_->GetStatus(&status);
            std::lock_guard<std::mutex> guard(lock_);
            state_ = StateOf(*capture_);
            status_ = status;
            std::string disagreement;
            if (hr != S_OK)
                disagreement = "GetStatus " + Hr(hr);
            else if (status.running != 1)
                disagreement = "not running";
            else if (StatusStateOf(status) != state_)
                disagreement = std::string("status ") + Name(StatusStateOf(status)) + ", engine " + Name(state_);
            else
                disagreement = OutputsDisagree(*capture_, status, ids_);
            if (!disagreement.empty() && statusDisagreements_++ == 0)
                firstDisagreement_ = "request " + std::to_string(requests_) + " of run " + std::to_string(run_) + ": " +
                                     disagreement;
        }
        *duration = kFrameMs;
        return static_cast<float>(GetTickCount() - kClockStart) / kFrameMs;
    }

    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* region) override {
        int n, run;
        {
            std::lock_guard<std::mutex> guard(lock_);
            n = ++requests_;
            run = run_;
        }
        if (run == 1 && n == kArmFromThenOnAt && armMidCapture_) armMidCapture_();
        if (n == kSecureFrom) {
            for (UINT output = 0; output < 2; ++output) {
                winsim::SetDuplicateOutputResult(output, E_ACCESSDENIED);
                winsim::LoseAccess(output);
            }
        }
        if (n == kSecureUntil)
            for (UINT output = 0; output < 2; ++output) winsim::SetDuplicateOutputResult(output, S_OK);
        if (n == kShapeChangeAt) winsim::SetPointerShape(PointerShapeOf(winsim::PointerMonochrome));
        winsim::QueueImage(0);
        if (n % 2 == 0) winsim::QueueImage(1);
        *tag = run * 100000 + n;
        *region = kPositions[((n - 1) / 3) % 2];
        const int paintedFor = *tag;
        winsim::PaintDesktop([paintedFor](LONG x, LONG y) { return DesktopPixelFor(paintedFor, x, y); });
    }

    void STDMETHODCALLTYPE OnFrameFailed(int, int tag) override {
        ++failures_;
        Count(tag, false);
    }

    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int) override {
        long long sum = 0;
        for (size_t i = 0; i < kFrameBytes; ++i) sum += frame[i];  // every byte of the frame is readable
        checksum_ += sum;
        const RECT& region = kPositions[((tag % 100000 - 1) / 3) % 2];
        if (AMonitorsPartIsBlack(frame, region)) ++notCaptured_;
        if (!IsTheDesktop(frame, tag, region)) ++notTheDesktop_;
        ++frames_;
        // From the delivery thread the back end may already have moved on; it is one of them.
        DXGICaptureStatus status;
        status.size = sizeof status;
        if (ex_->GetStatus(&status) != S_OK || status.running != 1 || status.backend == DXGICAPTURE_BACKEND_NONE ||
            status.framesDelivered < static_cast<UINT>(frames_.load()) || status.framesPosted < status.framesDelivered)
            ++statusDisagreements_;
        Count(tag, true);
    }

private:
    static bool IsTheDesktop(const BYTE* frame, int tag, const RECT& region) {
        for (LONG y = region.top; y < region.bottom; ++y)
            for (LONG x = region.left; x < region.right; ++x) {
                if (Inside(kPointerBox, x, y)) continue;
                DWORD want = 0;
                for (const winsim::OutputConfig& output : kOutputs)
                    if (Inside(output.desktop, x, y)) want = DesktopPixelFor(tag, x, y);
                const BYTE* pixel = frame + static_cast<size_t>(y - region.top) * kStride + (x - region.left) * 3;
                if (pixel[0] != (want & 0xFF) || pixel[1] != (want >> 8 & 0xFF) || pixel[2] != (want >> 16 & 0xFF))
                    return false;
            }
        return true;
    }

    static bool AMonitorsPartIsBlack(const BYTE* frame, const RECT& region) {
        for (const winsim::OutputConfig& output : kOutputs) {
            RECT part;
            if (!IntersectRect(&part, &output.desktop, &region)) continue;
            bool black = true;
            for (LONG y = part.top; y < part.bottom && black; ++y) {
                const BYTE* row = frame + static_cast<size_t>(y - region.top) * kStride;
                for (LONG x = part.left; x < part.right && black; ++x) {
                    const BYTE* pixel = row + static_cast<size_t>(x - region.left) * 3;
                    black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
                }
            }
            if (black) return true;
        }
        return false;
    }

    void Count(int tag, bool frame) {
        std::lock_guard<std::mutex> guard(lock_);
        if (tag / 100000 != run_) return;
        ++callbacks_;
        if (run_ == 2 && tag % 100000 >= kTailFrom) ++(frame ? tailFrames_ : tailFailures_);
        changed_.notify_all();
    }

    DXGICapture* capture_;
    IDXGICaptureEx* ex_;
    const std::vector<OutputId> ids_;
    std::function<void()> armMidCapture_;
    std::mutex lock_;
    std::condition_variable changed_;
    int run_ = 0;
    int requests_ = 0;
    int callbacks_ = 0;
    int tailFrames_ = 0;
    int tailFailures_ = 0;
    Backend state_ = Backend::Duplicating;
    DXGICaptureStatus status_{};
    std::atomic<int> statusDisagreements_{0};
    std::string firstDisagreement_;
    std::atomic<int> frames_{0};
    std::atomic<int> failures_{0};
    std::atomic<int> notCaptured_{0};
    std::atomic<int> notTheDesktop_{0};
    std::atomic<long long> checksum_{0};
};

// What is alive beyond `expected` (descriptions, as the accounting gives them), or missing.
std::string Unexpected(std::vector<std::string> expected) {
    std::vector<std::string> live;
    for (const winsim::LiveObject& object : winsim::LiveObjects()) live.push_back(object.what);
    std::sort(live.begin(), live.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> extra, missing;
    std::set_difference(live.begin(), live.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), live.begin(), live.end(), std::back_inserter(missing));
    std::string report;
    for (const std::string& what : extra) report += (report.empty() ? "" : "; ") + what;
    for (const std::string& what : missing) report += (report.empty() ? "missing " : "; missing ") + what;
    return report;
}

struct Outcome {
    double stopMs = 0;  // the longer Stop of the two runs
    int notCaptured = 0;  // frames delivered with a monitor's part all black
    int notTheDesktop = 0;  // frames delivered that are not the desktop at their capture
    bool hostCalled = false;
    int frames = 0;
    int failures = 0;
    size_t fired = 0;
    Backend afterFault = Backend::Duplicating;
    Backend afterRestart = Backend::Duplicating;
    Gets tail = Gets::Frames;
    int statusDisagreements = 0;
    std::string firstDisagreement;
    DXGICaptureStatus endStatus{};  // at the last pass of run 2
    DXGICaptureStatus afterStop{};  // from the host's thread after run 2
    DXGICaptureStatus hostThreadStatus{};  // from the host's thread at the end of run 2, before Stop
    std::string leaks;
    std::vector<std::string> misuse;
};

// Ends the process if a cell hangs: a capture that never calls the host again cannot be stopped.
class Watchdog {
public:
    explicit Watchdog(std::string cell) : cell_(std::move(cell)), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return done_; })) {
            std::fprintf(stderr, "fault matrix: cell %s hung\n", cell_.c_str());
            std::abort();
        }
    }
    std::string cell_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

void SetOneAdapter() { winsim::SetOutputs(kOutputs); }
const Layout kOneAdapter{SetOneAdapter, {{0, 0}, {0, 1}}};

Outcome RunCell(const Row& row, bool fromThenOn, const Layout& layout) {
    winsim::Reset();
    winsim::FreezeClock(kClockStart);
    layout.apply();
    Outcome outcome;
    size_t callsAtArming = 0;
    auto arm = [&] {
        callsAtArming = winsim::CallCount(row.call);
        winsim::FailCall(row.call, row.result, 1, fromThenOn);
        // The set-up refusing: DuplicateOutput1 first, then DuplicateOutput, which the engine falls
        // back to and whose answer counts.
        if (std::string(row.call) == "DuplicateOutput") winsim::FailCall("DuplicateOutput1", row.result, 1, fromThenOn);
    };

    if (row.atConstruction) arm();
    auto capture = std::make_unique<DXGICapture>();
    // The script's refusal episode (and every lost access a fault makes) goes to the fallbacks at
    // once: no output holds its image here. Holds across refusals and faults have suites of their
    // own (duplication_hold_test, the property tests).
    DXGICaptureProbe::SetHoldBound(*capture, 0);
    capture->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER);
    winsim::SetPointerShape(PointerShapeOf(winsim::PointerColor));
    winsim::SetPointer(kPointerAt, true);
    const bool armMidCapture = fromThenOn && !row.atConstruction && !row.atInit;
    ScriptHost host(capture.get(), layout.ids, armMidCapture ? std::function<void()>(arm) : std::function<void()>());
    RECT rect = kPositions[0];
    if (row.atInit) arm();
    capture->Init(&rect, &host);
    if (!fromThenOn && !row.atConstruction && !row.atInit) arm();

    std::vector<HANDLE> stopEvents;
    bool called = true;
    for (int run = 1; run <= 2 && called; ++run) {
        host.BeginRun(run);
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
        called = host.WaitForCallbacks(kCallbacksPerRun);
        if (!called) break;
        // From the host's thread while capture runs: past the script, the back end has settled.
        if (run == 2) {
            outcome.hostThreadStatus.size = sizeof outcome.hostThreadStatus;
            if (capture->GetStatus(&outcome.hostThreadStatus) != S_OK) outcome.hostThreadStatus = DXGICaptureStatus();
        }
        const auto stopping = std::chrono::steady_clock::now();
        capture->Stop();
        outcome.stopMs = std::max(outcome.stopMs, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - stopping)
                                                      .count());
        (run == 1 ? outcome.afterFault : outcome.afterRestart) = host.state();
    }
    outcome.endStatus = host.status();
    outcome.afterStop.size = sizeof outcome.afterStop;
    if (capture->GetStatus(&outcome.afterStop) != S_OK) outcome.afterStop = DXGICaptureStatus();
    outcome.hostCalled = called && host.tailCount() > 0;
    if (!called) {
        std::fprintf(stderr, "fault matrix: %s %s: the host was not called again\n", row.call,
                     fromThenOn ? "from then on" : "once");
        std::abort();  // the capture thread cannot be stopped; nothing after this is meaningful
    }
    outcome.tail = host.tail();
    outcome.frames = host.frames();
    outcome.notCaptured = host.notCaptured();
    outcome.notTheDesktop = host.notTheDesktop();
    outcome.failures = host.failures();
    outcome.statusDisagreements = host.statusDisagreements();
    outcome.firstDisagreement = host.firstDisagreement();
    outcome.fired = winsim::CallCount(row.call) - callsAtArming;
    if (!fromThenOn) outcome.fired = std::min<size_t>(outcome.fired, 1);

    capture->Uninit();
    std::vector<std::string> kept(stopEvents.size(), "event (manual reset)");
    if (Probe(*capture).Device()) kept.push_back("ID3D11Device refs=1");
    if (Probe(*capture).Context()) kept.push_back("ID3D11DeviceContext refs=1");
    for (size_t k = 0; k < Probe(*capture).AdapterDeviceCount(); ++k) {
        kept.push_back("ID3D11Device refs=1");
        kept.push_back("ID3D11DeviceContext refs=1");
    }
    outcome.leaks = Unexpected(kept);
    capture.reset();
    for (HANDLE event : stopEvents) CloseHandle(event);
    const std::string afterDestruction = Unexpected({});
    if (!afterDestruction.empty()) outcome.leaks += (outcome.leaks.empty() ? "" : " / ") + afterDestruction;
    outcome.misuse = winsim::D3DMisuse();
    return outcome;
}

// What GetStatus gives as the reason (and its result) when a run ends in GDI.
struct ReasonExpect {
    UINT reason;
    HRESULT result;
};
ReasonExpect GdiReason(const Row& row, const Expect& expect) {
    if (expect.afterRestart == Backend::GdiForGood) return {DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED};
    if (row.atConstruction) return {DXGICAPTURE_REASON_NO_DEVICE, S_OK};
    // No factory from Init on: no output could be named, with the factory's failure.
    if (row.atInit) return {DXGICAPTURE_REASON_SETUP_REFUSED, row.result};
    // Every frame failing: the storm gave way, with the fault's result.
    if (expect.afterRestart == Backend::StormCycling) return {DXGICAPTURE_REASON_FAILURE_STORM, row.result};
    // GDI broken: the back end is GDI because of the secure desktop, whose frames are GDI's and fail.
    if (expect.gdiFails) return {DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED};
    if (row.result == E_ACCESSDENIED) return {DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED};
    // IntersectRect has no result: the duplicator answers E_FAIL for a rectangle that misses.
    return {DXGICAPTURE_REASON_SETUP_REFUSED, row.result ? row.result : E_FAIL};
}

bool EndsInGdi(Backend backend) { return backend == Backend::GdiProbing || backend == Backend::GdiForGood; }

void RunMatrix(const Row* rows, size_t rowCount, const Layout& layout, const char* title) {
    std::ostringstream table;
    char line[512];
    std::snprintf(line, sizeof line, "%-41s %-8s %-13s %-5s %-16s %-35s %-35s %-19s %-9s %-10s %-10s %-56s %s\n",
                  "call (result)", "mode", "armed", "fired", "host called", "back end after fault (exp/got)",
                  "after restart (exp/got)", "run 2 tail (exp/got)", "Stop ms", "not capt.", "stale",
                  "status reason in GDI (exp/got)", "leaks");
    table << line;
    for (const Row* row = rows; row != rows + rowCount; ++row) {
        for (bool fromThenOn : {false, true}) {
            const Expect& expect = fromThenOn ? row->fromThenOn : row->once;
            const std::string name = std::string(row->call) + (row->result ? " (" + Hr(row->result) + ")" : "");
            const char* mode = fromThenOn ? "from on" : "once";
            SCOPED_TRACE(name + " " + mode);
            Outcome got;
            {
                Watchdog watchdog(name + " " + mode);
                got = RunCell(*row, fromThenOn, layout);
            }
            EXPECT_GE(got.fired, 1u) << "the fault was never met";
            EXPECT_TRUE(got.hostCalled);
            EXPECT_EQ(Seen(expect.afterFault, got.afterFault), std::string(Name(expect.afterFault)));
            EXPECT_EQ(Seen(expect.afterRestart, got.afterRestart), std::string(Name(expect.afterRestart)));
            EXPECT_EQ(Name(got.tail), std::string(Name(expect.tail)));
            EXPECT_EQ(got.statusDisagreements, 0) << "GetStatus disagreed with the engine's state, first at "
                                                  << got.firstDisagreement;
            // The reason at the last pass of run 2, where it ended in GDI (a storm's run may end
            // on a re-probe's duplication instead).
            std::string reason = "-";
            const ReasonExpect want = GdiReason(*row, expect);
            const bool endsInGdi = EndsInGdi(expect.afterRestart) ||
                                   (expect.afterRestart == Backend::StormCycling &&
                                    got.endStatus.backend == DXGICAPTURE_BACKEND_GDI);
            if (endsInGdi) {
                EXPECT_STREQ(ReasonName(got.endStatus.reason), ReasonName(want.reason));
                EXPECT_HR(got.endStatus.lastResult, want.result);
                reason = std::string(ReasonName(want.reason)) + " " + Hr(want.result) + " / " +
                         ReasonName(got.endStatus.reason) + " " + Hr(got.endStatus.lastResult);
            }
            EXPECT_EQ(got.hostThreadStatus.running, 1u);
            if (expect.afterRestart == Backend::StormCycling) {
                EXPECT_NE(got.hostThreadStatus.backend, DXGICAPTURE_BACKEND_NONE) << "read from the host's thread";
                if (got.hostThreadStatus.backend == DXGICAPTURE_BACKEND_GDI) {
                    EXPECT_STREQ(ReasonName(got.hostThreadStatus.reason), ReasonName(want.reason));
                }
            } else {
                const bool gdi = EndsInGdi(expect.afterRestart);
                EXPECT_EQ(got.hostThreadStatus.backend, gdi ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_DUPLICATION)
                    << "read from the host's thread";
                if (gdi) {
                    EXPECT_STREQ(ReasonName(got.hostThreadStatus.reason), ReasonName(want.reason));
                }
            }
            EXPECT_EQ(got.afterStop.running, 0u);
            EXPECT_EQ(got.afterStop.framesFailed, static_cast<UINT>(got.failures));
            EXPECT_EQ(got.afterStop.framesDelivered, static_cast<UINT>(got.frames));
            EXPECT_GE(got.afterStop.framesPosted, got.afterStop.framesDelivered);
            // Every failed duplicated frame rebuilds; a failed GDI frame does not, and is the last
            // failure where GDI frames fail to the end (E_FAIL, no one output).
            if (expect.gdiFails) {
                EXPECT_LT(got.afterStop.rebuilds, got.afterStop.framesFailed);
            } else if (expect.renewsDevice) {
                EXPECT_GE(got.afterStop.rebuilds, got.afterStop.framesFailed);
            } else {
                EXPECT_EQ(got.afterStop.rebuilds, got.afterStop.framesFailed);
            }
            if (expect.gdiFails && expect.tail == Gets::Failures) {
                EXPECT_HR(got.afterStop.lastFailureResult, E_FAIL);
                EXPECT_EQ(got.afterStop.lastFailureOutput, 0xFFFFFFFFu);
            }
            EXPECT_EQ(got.leaks, "");
            EXPECT_LE(got.stopMs, 50.0) << "Stop returns within one pass";
            EXPECT_EQ(got.notCaptured, 0) << "frames delivered as captured with a monitor's part black";
            EXPECT_EQ(got.notTheDesktop, 0) << "frames delivered as captured that are not the desktop at their capture";
            EXPECT_TRUE(got.misuse.empty()) << got.misuse.front();

            const char* armed = row->atConstruction ? "construction"
                                : row->atInit        ? "Init"
                                : fromThenOn         ? "request 3"
                                                     : "first Start";
            const std::string host = (got.hostCalled ? "yes " : "NO ") + std::to_string(got.frames) + "/" +
                                     std::to_string(got.failures);
            auto pair = [](const char* expected, const char* actual) {
                return std::string(expected) + " / " + actual + (std::string(expected) == actual ? "" : "  !!");
            };
            std::snprintf(line, sizeof line, "%-41s %-8s %-13s %-5zu %-16s %-35s %-35s %-19s %-9.1f %-10d %-10d %-56s %s\n",
                          name.c_str(), mode, armed, got.fired, host.c_str(),
                          pair(Name(expect.afterFault), Name(got.afterFault)).c_str(),
                          pair(Name(expect.afterRestart), Name(got.afterRestart)).c_str(),
                          pair(Name(expect.tail), Name(got.tail)).c_str(), got.stopMs, got.notCaptured,
                          got.notTheDesktop, reason.c_str(), got.leaks.empty() ? "none" : got.leaks.c_str());
            table << line;
        }
    }
    std::printf("\n%s (host called: frames/failures over both runs)\n%s\n", title, table.str().c_str());
}

TEST(FaultMatrix, EveryCaptureCallFailingOnceOrFromThenOn) {
    RunMatrix(kRows, sizeof kRows / sizeof kRows[0], kOneAdapter, "Fault matrix");
}


// ---- The uncovered area's region under read-only frames ----
//
// A host that never writes into its frames (DXGICAPTURE_OPTION_FRAMES_READ_ONLY) has each frame
// buffer get only what it lacks. Here the desktop changes in one small square a request, and the
// region moves every four requests between three positions (two across both outputs, one on
// output 0 alone), so each move builds the uncovered area's region again. Each call that builds
// it (and the allocation of its data) fails once, or from request 6 on: a frame whose region data
// could not be made is still the desktop at its capture, every pixel of it.
const RECT kReadOnlyOutputs[2] = {RECT{0, 0, 160, 120}, RECT{160, 0, 320, 120}};
const POINT kReadOnlyPositions[3] = {{110, 20}, {20, 20}, {150, 30}};

TEST(FaultMatrix, RegionCallsFailingUnderReadOnlyFramesLeaveEveryFrameTheDesktop) {
    const char* const calls[] = {"CreateRectRgnIndirect", "CombineRgn", "OffsetRgn", "GetRegionData", "HeapAlloc"};
    std::ostringstream table;
    char line[200];
    std::snprintf(line, sizeof line, "%-24s %-8s %-6s %-8s %-9s %s\n", "call", "mode", "fired", "frames", "failures",
                  "not the desktop");
    table << line;
    for (const char* call : calls)
        for (bool fromThenOn : {false, true}) {
            const char* mode = fromThenOn ? "from on" : "once";
            SCOPED_TRACE(std::string(call) + " " + mode);
            winsim::Reset();
            winsim::FreezeClock(kClockStart);
            winsim::SetOutputs({{kReadOnlyOutputs[0], DXGI_MODE_ROTATION_IDENTITY},
                                {kReadOnlyOutputs[1], DXGI_MODE_ROTATION_IDENTITY}});
            const RECT first{kReadOnlyPositions[0].x, kReadOnlyPositions[0].y, kReadOnlyPositions[0].x + 100,
                             kReadOnlyPositions[0].y + 80};
            std::mutex lock;
            std::map<int, std::vector<BYTE>> expected;
            size_t callsAtArming = 0;
            int requests = 0;
            FakeHost host(first, FrameBytes(first));
            host.region = [&](int) {
                const int n = requests++;
                if (n == 6) {
                    callsAtArming = winsim::CallCount(call);
                    winsim::FailCall(call, 0, 1, fromThenOn);
                }
                const POINT at = kReadOnlyPositions[(n / 4) % 3];
                const RECT region{at.x, at.y, at.x + 100, at.y + 80};
                const LONG x = region.left + (n * 17) % 90, y = region.top + (n * 11) % 70;
                winsim::PaintDesktopRect(RECT{x, y, x + 6, y + 6}, [n](LONG px, LONG py) {
                    return 0xFF000000u | static_cast<DWORD>((px * 7 + py * 13 + n * 37) & 0xFFFFFF);
                });
                std::lock_guard<std::mutex> guard(lock);
                expected[1000 + n] = winsim::ExpectedFrame(region);
                return region;
            };
            HANDLE stopEvent = nullptr;
            {
                Watchdog watchdog(std::string(call) + " " + mode);
                auto capture = std::make_unique<DXGICapture>();
                capture->SetOptions(DXGICAPTURE_OPTION_FRAMES_READ_ONLY);
                RECT rect = first;
                capture->Init(&rect, &host);
                capture->Start();
                stopEvent = capture->GetStopEvent();
                EXPECT_TRUE(host.WaitForFrames(60));
                capture->Stop();
                capture->Uninit();
            }
            CloseHandle(stopEvent);
            EXPECT_EQ(Unexpected({}), "");
            size_t fired = winsim::CallCount(call) - callsAtArming;
            if (!fromThenOn) fired = std::min<size_t>(fired, 1);
            EXPECT_GE(fired, 1u) << "the fault was never met";
            int wrong = 0;
            std::string first_wrong;
            for (const FakeHost::Frame& frame : host.frames()) {
                std::lock_guard<std::mutex> guard(lock);
                if (frame.pixels == expected.at(frame.tag)) continue;
                if (wrong++ == 0) first_wrong = "request " + std::to_string(frame.tag - 1000);
            }
            EXPECT_EQ(wrong, 0) << "frames delivered as captured that are not the desktop, first at " << first_wrong;
            EXPECT_TRUE(host.failures().empty()) << "a region that cannot be made fails no frame";
            std::snprintf(line, sizeof line, "%-24s %-8s %-6zu %-8zu %-9zu %d\n", call, mode, fired, host.frames().size(),
                          host.failures().size(), wrong);
            table << line;
        }
    std::printf("\nRegion calls failing under read-only frames\n%s\n", table.str().c_str());
}


// ---- Output 1 on a second adapter ----
//
// The same script over the same two outputs, output 1 now driven by a second adapter: each is
// duplicated with a device of its own adapter, the second device made at the first set-up. The
// set-up of every compositor first lists the adapters (CreateDXGIFactory1, EnumAdapters1,
// GetDesc1, EnumOutputs, GetDesc for every adapter), so a set-up call failing once can hit that
// listing instead of an output; a lost access of one output first has the adapters listed again
// and the lost output set up anew, which fails the frame only when no output is left duplicated
// (the secure desktop's, as with one adapter). The status names output 1 as output 0 of adapter 1,
// and the same checks hold at every pass.

void SetTwoAdapters() {
    winsim::AdapterConfig first{"first", winsim::DefaultAdapterLuid, 0, {kOutputs[0]}, S_OK, S_OK};
    winsim::AdapterConfig second{"second", LUID{0x1001, 0}, 0, {kOutputs[1]}, S_OK, S_OK};
    winsim::SetAdapters({first, second});
}

// Every cell as with one adapter but one: DXGI_ERROR_UNSUPPORTED once, at the first set-up, hits
// output 0 alone, which comes through GDI while output 1 duplicates on its own adapter's device,
// until the secure desktop's lost access: a lost access is what a desktop switch or a mode change
// does, the notices after which DuplicateOutput's documentation advises asking again, so output 0
// is asked again and both runs end duplicating both outputs. From request 3 on, moves make no new duplication, so the first DuplicateOutput to meet
// it is the secure desktop's lost access: the adapters are listed again and each output, set up
// anew, is unsupported alone, its part through GDI within the compositor (no output duplicated);
// run 2's set-up finds every output unsupported, and the whole capture goes to GDI for good.
// The device that an Unmap removes fails the next frame, whose rebuild makes it anew while the
// frame after it succeeds: frames and failures by turns, as with ReleaseFrame. The adapters'
// descriptions are read only with several adapters.
std::vector<Row> TwoAdapterRows() {
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    for (Row& row : rows) {
        if (std::string(row.call) == "DuplicateOutput" && row.result == DXGI_ERROR_UNSUPPORTED) {
            row.once = kRecovers;
            row.fromThenOn.afterFault = Backend::DuplicatingNoOutput;
        }
        if (std::string(row.call) == "Unmap")
            row.fromThenOn = {Backend::Duplicating, Backend::Duplicating, Gets::Both, false, true};
        // Listing the adapters again after the secure desktop's lost access fails as well.
        if (std::string(row.call) == "EnumAdapters1" && !row.atInit) row.fromThenOn = kSetupLost;
    }
    // The listing after a lost access makes a factory of its own, with a frame in hand: when it
    // cannot, the lost outputs are set up again in place, and the factory Init made serves every
    // selection (it stays current), so capture recovers whenever the fault is met.
    rows.push_back(Row{"CreateDXGIFactory1", E_FAIL, kRecovers, kRecovers, false});
    rows.push_back(Row{"GetDesc1", E_FAIL, kRecovers, kSetupLost, false});
    return rows;
}

TEST(FaultMatrix, WithTheSecondOutputOnASecondAdapter) {
    const std::vector<Row> rows = TwoAdapterRows();
    const Layout twoAdapters{SetTwoAdapters, {{0, 0}, {1, 0}}};
    RunMatrix(rows.data(), rows.size(), twoAdapters, "Fault matrix, output 1 on a second adapter");
}

// ---- A hybrid-GPU laptop ----
//
// The same script over the same two outputs, both driven by the integrated GPU (adapter 1) and
// listed by the discrete one (adapter 0) that the process runs on (winsim's
// HybridLaptopOnDiscrete): each output's set-up is refused with a device of the discrete adapter
// and made with one of the integrated adapter, found as the display configuration's source
// adapter of the output's GDI display (GetDisplayConfigBufferSizes, QueryDisplayConfig,
// DisplayConfigGetDeviceInfo), else as IDXGIFactory6's minimum-power adapter. The rows are the
// calls of that search:
// - a display configuration call failing, once or from then on: the minimum-power adapter is
//   the same one, and nothing changes;
// - with the display configuration unreadable from the start (Wine's answer), IDXGIFactory6's
//   calls: failing once, output 0 is found unsupported and comes through GDI until the secure
//   desktop's lost access has it asked again; from request 3 on, that lost access finds both
//   outputs unsupported (run 1 ends duplicating neither, run 2 in GDI for good).

void SetHybridLaptop() {
    std::vector<winsim::AdapterConfig> adapters = winsim::HybridLaptopOnDiscrete();
    adapters[1].outputs = kOutputs;
    winsim::SetAdapters(adapters);
}

void SetHybridLaptopWithoutDisplayConfiguration() {
    SetHybridLaptop();
    winsim::FailCall("QueryDisplayConfig", ERROR_INVALID_PARAMETER, 1, true);
}

TEST(FaultMatrix, OnAHybridLaptopWhereTheDiscreteGpuListsThePanel) {
    const Layout hybrid{SetHybridLaptop, {{0, 0}, {0, 1}}};
    const Row configurationRows[] = {
        {"GetDisplayConfigBufferSizes", ERROR_INVALID_PARAMETER, kRecovers, kRecovers, false},
        {"QueryDisplayConfig", ERROR_INVALID_PARAMETER, kRecovers, kRecovers, false},
        {"DisplayConfigGetDeviceInfo", ERROR_INVALID_PARAMETER, kRecovers, kRecovers, false},
    };
    RunMatrix(configurationRows, sizeof configurationRows / sizeof configurationRows[0], hybrid,
              "Fault matrix, a hybrid laptop: the display configuration");
    const Layout unreadable{SetHybridLaptopWithoutDisplayConfiguration, {{0, 0}, {0, 1}}};
    const Expect noneFound{Backend::DuplicatingNoOutput, Backend::GdiForGood, Gets::Frames};
    const Row factoryRows[] = {
        {"QueryInterface:IDXGIFactory6", E_NOINTERFACE, kRecovers, noneFound, false},
        {"EnumAdapterByGpuPreference", DXGI_ERROR_NOT_FOUND, kRecovers, noneFound, false},
    };
    RunMatrix(factoryRows, sizeof factoryRows / sizeof factoryRows[0], unreadable,
              "Fault matrix, a hybrid laptop without a display configuration: IDXGIFactory6");
}

// ---- Episodes: the desktop or the session away ----
//
// A capture through a 60 fps host clock on winsim's frozen clock, for five seconds, during which
// the desktop goes away for two (from 1 s to 3 s): a secure desktop shown (a UAC prompt, the lock
// screen), or a session disconnected (and reconnected, when DuplicateOutput first answers
// DXGI_ERROR_NOT_CURRENTLY_AVAILABLE twice). Each on one output; in a remote session (where
// duplication is unsupported, so capture runs through GDI); beside an output that cannot be
// duplicated (a region over a duplicated output of one adapter and an unsupported one of another,
// whose part comes through GDI); and with the episode already begun when capture starts (over
// from 3 s as well). Each in both ways that reports give for GDI off the shown desktop (reads
// fail, reads black), and for an ordinary process and one that may open the secure desktop (it
// runs as LocalSystem in the session: the capture thread follows the input desktop and captures
// it). The host paints a new desktop for every request it gets on the user's desktop, so a stale
// frame shows too. In every cell:
// - every delivered frame is the desktop as it was at its request: no black and no stale frame is
//   delivered as captured;
// - failure notices: at most 60 in any second (the clock's rate), and every due frame of the
//   episode fails;
// - the first frame requested after the desktop's return is captured, within one frame duration
//   (17 ms, rounded up) of the return, which comes inside a failure notice, the worst moment;
// - Stop returns within 50 ms;
// - GetStatus, read on the capture thread in the middle of the episode, at the end, and (when the
//   episode began before capture) on the host's thread as Start returns: the reason (and result,
//   back end, desktop) the episode explains, and the layout's own after it; the capture thread is
//   on the secure desktop during the episode where it may be.

enum class Episode { SecureDesktop, Disconnected };
enum class EpisodeLayout { OneOutput, Remote, BesideUnsupported };

struct EpisodeRow {
    const char* name;
    Episode episode;
    EpisodeLayout layout;
    bool fromStart;  // the episode began before Start
    // WTSQuerySessionInformationW fails from Init on: only the duplication's set-up can tell a
    // disconnected session (in a remote session, where duplication is never asked, nothing can).
    bool queryFails = false;
};

const EpisodeRow kEpisodes[] = {
    {"secure desktop for 2 s", Episode::SecureDesktop, EpisodeLayout::OneOutput, false},
    {"session disconnected for 2 s", Episode::Disconnected, EpisodeLayout::OneOutput, false},
    {"remote session, secure desktop for 2 s", Episode::SecureDesktop, EpisodeLayout::Remote, false},
    {"remote session, disconnected for 2 s", Episode::Disconnected, EpisodeLayout::Remote, false},
    {"beside unsupported, secure desktop", Episode::SecureDesktop, EpisodeLayout::BesideUnsupported, false},
    {"beside unsupported, disconnected", Episode::Disconnected, EpisodeLayout::BesideUnsupported, false},
    {"secure desktop from Start", Episode::SecureDesktop, EpisodeLayout::OneOutput, true},
    {"disconnected from Start", Episode::Disconnected, EpisodeLayout::OneOutput, true},
    {"remote, secure desktop from Start", Episode::SecureDesktop, EpisodeLayout::Remote, true},
    {"remote, disconnected from Start", Episode::Disconnected, EpisodeLayout::Remote, true},
    {"beside unsupp., secure from Start", Episode::SecureDesktop, EpisodeLayout::BesideUnsupported, true},
    {"beside unsupp., disconnected from Start", Episode::Disconnected, EpisodeLayout::BesideUnsupported, true},
    {"disconnected, session unanswered", Episode::Disconnected, EpisodeLayout::OneOutput, false, true},
    {"disconnected from Start, unanswered", Episode::Disconnected, EpisodeLayout::OneOutput, true, true},
    {"beside unsupp., disconnected, unanswered", Episode::Disconnected, EpisodeLayout::BesideUnsupported, false, true},
};

constexpr DWORD kEpisodeFrom = kClockStart + 1000;
constexpr DWORD kEpisodeUntil = kClockStart + 3000;
constexpr DWORD kEpisodeRunEnd = kClockStart + 5000;
constexpr DWORD kFrameWaitMs = 17;  // one frame of the 60 fps clock, rounded up
const RECT kEpisodeOutput{0, 0, 160, 120};
const RECT kEpisodeRegion{40, 30, 104, 78};
// Beside an unsupported output: the duplicated output of adapter 0 and, right of it, adapter 1's,
// which cannot be duplicated; the region over both.
const RECT kEpisodeBesideOutput{160, 0, 320, 120};
const RECT kEpisodeBesideRegion{128, 30, 192, 78};

void BeginEpisode(Episode episode) {
    if (episode == Episode::Disconnected)
        winsim::DisconnectSession();
    else
        winsim::ShowSecureDesktop();
}

class EpisodeHost : public IDXGICaptureCallback {
public:
    EpisodeHost(IDXGICaptureEx* ex, const EpisodeRow& row, const RECT& region)
        : ex_(ex), episode_(row.episode), region_(region), from_(row.fromStart ? kClockStart : kEpisodeFrom),
          away_(row.fromStart) {}

    bool WaitDone() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return done_; });
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        const DWORD now = GetTickCount();
        std::lock_guard<std::mutex> guard(lock_);
        if (!away_ && now >= kEpisodeFrom) {
            away_ = true;
            BeginEpisode(episode_);
        }
        if (away_ && !back_ && now >= kEpisodeUntil) Return(now);
        DXGICaptureStatus status;
        status.size = DXGICAPTURE_STATUS_SIZE_2;
        const bool read = ex_->GetStatus(&status) == S_OK;
        if (read && away_ && !back_ && now >= from_ + 200) {
            during = status;
            duringDesktop = winsim::ThreadDesktopName(GetCurrentThreadId());
        }
        if (read) after = status;
        if (now >= kEpisodeRunEnd && !done_) {
            done_ = true;
            changed_.notify_all();
        }
        *duration = kFrameMs;
        return static_cast<float>(now - kClockStart) / kFrameMs;
    }

    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* region) override {
        std::lock_guard<std::mutex> guard(lock_);
        const int n = ++requests_;
        // A new picture for every request on the user's desktop (the secure one does not change).
        if (!winsim::SecureDesktopShown())
            winsim::PaintDesktop([n](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>((x * 5 + y * 9 + n * 17) & 0xFFFFFF); });
        *tag = n;
        *region = region_;
        expected_[n] = winsim::ExpectedFrame(region_);
        requestTicks_[n] = GetTickCount();
    }

    void STDMETHODCALLTYPE OnFrameFailed(int, int tag) override {
        const DWORD now = GetTickCount();
        std::lock_guard<std::mutex> guard(lock_);
        failureTicks.push_back(now);
        if (requestTicks_[tag] >= from_ + 200 && requestTicks_[tag] < returnTick_) ++failedDuring;
        // The desktop comes back right after a failed attempt, the worst moment: the next attempt,
        // a frame later, must find it.
        if (away_ && !back_ && now + kFrameWaitMs >= kEpisodeUntil) Return(now);
    }

    void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int) override {
        std::lock_guard<std::mutex> guard(lock_);
        const std::vector<BYTE>& expected = expected_[tag];
        if (!std::equal(expected.begin(), expected.end(), frame)) {
            ++wrongFrames;
            bool black = true;
            for (size_t i = 0; i < expected.size() && black; ++i) black = frame[i] == 0;
            if (black) ++blackFrames;
        }
        const DWORD requested = requestTicks_[tag];
        if (requested >= from_ && requested < returnTick_) ++framesDuring;
        if (back_ && requested >= returnTick_ && firstAfter == 0) firstAfter = requested;
    }

    // Read once the capture has stopped.
    DXGICaptureStatus during{}, after{};
    std::string duringDesktop;
    std::vector<DWORD> failureTicks;
    int wrongFrames = 0, blackFrames = 0, framesDuring = 0, failedDuring = 0;
    DWORD firstAfter = 0;
    DWORD returnTick() const { return returnTick_; }
    // The requests made while the desktop was away, from `after` ms into the episode (read once
    // the capture has stopped).
    int RequestsDuring(DWORD after = 0) const {
        int n = 0;
        for (const auto& request : requestTicks_) n += request.second >= from_ + after && request.second < returnTick_;
        return n;
    }

private:
    void Return(DWORD now) {
        back_ = true;
        returnTick_ = now;
        if (episode_ == Episode::Disconnected)
            winsim::ReconnectSession(2);
        else
            winsim::HideSecureDesktop();
    }

    IDXGICaptureEx* ex_;
    Episode episode_;
    RECT region_;
    DWORD from_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool away_, back_ = false, done_ = false;
    DWORD returnTick_ = 0xFFFFFFFFu;
    int requests_ = 0;
    std::map<int, std::vector<BYTE>> expected_;
    std::map<int, DWORD> requestTicks_;
};

TEST(FaultMatrix, EpisodesOfTheDesktopOrTheSessionAway) {
    std::ostringstream table;
    char line[400];
    std::snprintf(line, sizeof line, "%-40s %-7s %-9s %-7s %-8s %-9s %-7s %-8s %-44s %s\n", "episode", "GDI off", "process",
                  "frames", "wrong", "max n/s", "resume", "Stop ms", "during: back end, reason, desktop", "after");
    table << line;
    for (const EpisodeRow& row : kEpisodes)
        for (winsim::OffDesktopScreen read : {winsim::OffDesktopScreen::Fails, winsim::OffDesktopScreen::Black})
            for (bool opensSecure : {false, true}) {
                const char* readName = read == winsim::OffDesktopScreen::Fails ? "fails" : "black";
                const char* process = opensSecure ? "system" : "ordinary";
                SCOPED_TRACE(std::string(row.name) + ", GDI off the desktop " + readName + ", " + process);
                winsim::Reset();
                winsim::FreezeClock(kClockStart);
                const bool remote = row.layout == EpisodeLayout::Remote;
                const bool beside = row.layout == EpisodeLayout::BesideUnsupported;
                const RECT region = beside ? kEpisodeBesideRegion : kEpisodeRegion;
                if (remote) {
                    std::vector<winsim::AdapterConfig> adapters = winsim::RemoteSession();
                    adapters[0].outputs = {{kEpisodeOutput, DXGI_MODE_ROTATION_IDENTITY}};
                    winsim::SetAdapters(adapters);
                    winsim::SetRemoteSession(true);
                } else if (beside) {
                    std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
                    adapters[0].outputs = {{kEpisodeOutput, DXGI_MODE_ROTATION_IDENTITY}};
                    adapters[1].outputs = {{kEpisodeBesideOutput, DXGI_MODE_ROTATION_IDENTITY}};
                    adapters[1].duplicateResult = DXGI_ERROR_UNSUPPORTED;
                    winsim::SetAdapters(adapters);
                } else {
                    winsim::SetOutputs({{kEpisodeOutput, DXGI_MODE_ROTATION_IDENTITY}});
                }
                winsim::SetOffDesktopScreen(read);
                winsim::SetOpensSecureDesktop(opensSecure);
                double stopMs = 0;
                std::unique_ptr<EpisodeHost> host;
                HANDLE stopEvent = nullptr;
                DXGICaptureStatus fromStart{};
                {
                    Watchdog watchdog(row.name);
                    auto capture = std::make_unique<DXGICapture>();
                    host = std::make_unique<EpisodeHost>(capture.get(), row, region);
                    RECT rect = region;
                    if (row.queryFails) winsim::FailCall("WTSQuerySessionInformationW", 0, 1, true);
                    capture->Init(&rect, host.get());
                    if (row.fromStart) BeginEpisode(row.episode);
                    capture->Start();
                    fromStart.size = DXGICAPTURE_STATUS_SIZE_2;
                    EXPECT_HR(capture->GetStatus(&fromStart), S_OK);
                    stopEvent = capture->GetStopEvent();
                    EXPECT_TRUE(host->WaitDone());
                    const auto stopping = std::chrono::steady_clock::now();
                    capture->Stop();
                    stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count();
                    capture->Uninit();
                }
                CloseHandle(stopEvent);
                EXPECT_EQ(Unexpected({}), "");

                const bool follows = opensSecure && row.episode != Episode::Disconnected;
                EXPECT_EQ(host->wrongFrames, 0) << host->blackFrames << " of them black";
                size_t mostInASecond = 0;
                for (size_t i = 0; i < host->failureTicks.size(); ++i) {
                    size_t j = i;
                    while (j < host->failureTicks.size() && host->failureTicks[j] - host->failureTicks[i] < 1000) ++j;
                    mostInASecond = std::max(mostInASecond, j - i);
                }
                EXPECT_LE(mostInASecond, 60u) << "failure notices in a second";
                ASSERT_NE(host->returnTick(), 0xFFFFFFFFu) << "the episode ended";
                ASSERT_NE(host->firstAfter, 0u) << "a frame after the return";
                EXPECT_LE(host->firstAfter - host->returnTick(), kFrameWaitMs) << "resumed within a frame";
                EXPECT_LE(stopMs, 50.0);

                // During: the reason the episode explains, or, following the secure desktop, its capture.
                const DXGICaptureStatus& during = host->during;
                UINT wantBackend = DXGICAPTURE_BACKEND_NONE, wantReason = DXGICAPTURE_REASON_SECURE_DESKTOP;
                UINT wantDesktop = DXGICAPTURE_DESKTOP_UNREADABLE;
                HRESULT wantResult = E_ACCESSDENIED;
                // The layout's own status, as after the episode.
                const UINT ownBackend = remote ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_DUPLICATION;
                const UINT ownReason = remote ? DXGICAPTURE_REASON_REMOTE_SESSION
                                       : beside ? DXGICAPTURE_REASON_UNSUPPORTED
                                                : DXGICAPTURE_REASON_OK;
                const HRESULT ownResult = remote || beside ? DXGI_ERROR_UNSUPPORTED : S_OK;
                if (row.episode == Episode::Disconnected) {
                    wantReason = DXGICAPTURE_REASON_SESSION_DISCONNECTED;
                    wantResult = DXGI_ERROR_SESSION_DISCONNECTED;
                    wantDesktop = DXGICAPTURE_DESKTOP_OWN;
                } else if (follows) {
                    wantBackend = ownBackend;
                    wantReason = ownReason;
                    wantResult = ownResult;
                    wantDesktop = DXGICAPTURE_DESKTOP_FOLLOWED;
                }
                EXPECT_EQ(during.backend, wantBackend);
                EXPECT_STREQ(ReasonName(during.reason), ReasonName(wantReason));
                EXPECT_HR(during.lastResult, wantResult);
                EXPECT_EQ(during.desktop, wantDesktop);
                if (row.fromStart) {
                    // As Start returns, on the host's thread: already the episode's.
                    EXPECT_EQ(fromStart.backend, wantBackend) << "from Start";
                    // Following the secure desktop, its duplication may still wait for its first image.
                    const bool waiting = follows && fromStart.reason == DXGICAPTURE_REASON_NOT_YET_IMAGED &&
                                         wantReason == DXGICAPTURE_REASON_OK;
                    if (!waiting) {
                        EXPECT_STREQ(ReasonName(fromStart.reason), ReasonName(wantReason)) << "from Start";
                        EXPECT_HR(fromStart.lastResult, wantResult);
                    }
                    EXPECT_EQ(fromStart.desktop, wantDesktop) << "from Start";
                }
                EXPECT_EQ(host->duringDesktop, follows ? "Winlogon" : "Default") << "the capture thread's desktop";
                if (follows) {
                    // Nearly every request of the episode gives a frame. How many requests fit in its
                    // two seconds depends on the machine's load (the frozen clock also moves while the
                    // capture thread waits for a delivery slot), so the frames are counted against them.
                    EXPECT_GT(host->framesDuring, 0) << "the secure desktop is captured";
                    EXPECT_GE(host->framesDuring * 10, host->RequestsDuring() * 9)
                        << "the secure desktop is captured: " << host->framesDuring << " frames of "
                        << host->RequestsDuring() << " requests";
                } else {
                    EXPECT_EQ(host->framesDuring, 0);
                    // Every due frame fails: each request of the episode, bar the first 200 ms, gets its
                    // notice. How many requests fit in the episode depends on the machine's load (on two
                    // loaded cores fewer than a second's worth were seen), so the notices are counted
                    // against them; the notices' rate is held to the clock's (at most 60 in a second).
                    EXPECT_GT(host->RequestsDuring(200), 0) << "requests during the episode";
                    EXPECT_GE(host->failedDuring, host->RequestsDuring(200) - 1)
                        << "due frames failed during the episode: " << host->failedDuring << " notices for "
                        << host->RequestsDuring(200) << " requests";
                }
                // After: as before the episode.
                const DXGICaptureStatus& after = host->after;
                EXPECT_EQ(after.backend, ownBackend);
                // A remote session that was disconnected from Start has never been told duplication is
                // unsupported: after the reconnection's refusals (DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
                // a re-probe's time each) it is. A loaded machine may end the run before.
                const bool stillRefused = remote && row.fromStart && row.episode == Episode::Disconnected &&
                                          after.reason == DXGICAPTURE_REASON_SETUP_REFUSED &&
                                          after.lastResult == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
                if (!stillRefused) {
                    EXPECT_STREQ(ReasonName(after.reason), ReasonName(ownReason));
                }
                EXPECT_EQ(after.desktop, DXGICAPTURE_DESKTOP_OWN);

                auto describe = [](const DXGICaptureStatus& status) {
                    return std::to_string(status.backend) + ", " + ReasonName(status.reason) + " " + Hr(status.lastResult) +
                           ", " + std::to_string(status.desktop);
                };
                std::snprintf(line, sizeof line, "%-40s %-7s %-9s %-7d %-8d %-9zu %-7lu %-8.1f %-44s %s\n", row.name, readName,
                              process, static_cast<int>(host->after.framesDelivered), host->wrongFrames, mostInASecond,
                              static_cast<unsigned long>(host->firstAfter - host->returnTick()), stopMs,
                              describe(during).c_str(), describe(after).c_str());
                table << line;
            }
    std::printf("\nEpisodes (back end 0 none, 1 duplication, 2 GDI; desktop 0 own, 1 followed, 2 unreadable)\n%s\n",
                table.str().c_str());
}

}  // namespace
