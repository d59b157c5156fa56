// SPDX-License-Identifier: MIT
#include "fuzz/FuzzScript.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>

namespace {

// The calls a fault may be injected into: those the engine makes on the host's thread (Init,
// Start) or on the capture thread, so that the n-th call of each is always the same one. Release
// calls are left out (a refused release is the platform's leak, not the engine's), and so are
// the kernel calls that both engine threads make.
const char* const kFaultCalls[] = {
    "D3D11CreateDevice", "QueryInterface:IDXGIDevice", "GetParent", "EnumOutputs", "GetDesc",
    "QueryInterface:IDXGIOutput1", "IntersectRect", "CreateTexture2D", "QueryInterface:ID3D11Resource",
    "DuplicateOutput", "AcquireNextFrame", "QueryInterface:ID3D11Texture2D", "CopySubresourceRegion", "Map",
    "ReleaseFrame", "GetDC", "CreateCompatibleDC", "CreateCompatibleBitmap", "SelectObject",
    "DwmIsCompositionEnabled", "BitBlt", "GetDIBits", "SetDIBits", "CreateRectRgnIndirect", "CombineRgn",
    "OffsetRgn", "GetRegionData", "HeapAlloc", "CreateEventW",
};

const HRESULT kFailures[] = {
    E_FAIL, E_OUTOFMEMORY, E_NOINTERFACE, E_ACCESSDENIED, E_INVALIDARG, DXGI_ERROR_ACCESS_LOST,
    DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, DXGI_ERROR_SESSION_DISCONNECTED,
    DXGI_ERROR_INVALID_CALL, DXGI_ERROR_NOT_FOUND, DXGI_ERROR_WAIT_TIMEOUT,
};

const HRESULT kDuplicateResults[] = {
    S_OK, S_OK, S_OK, E_ACCESSDENIED, DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
    DXGI_ERROR_SESSION_DISCONNECTED,
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Clock positions where the arithmetic has edges: non-finite, negative, halves, the end of exact
// integers in single precision, the end of 32-bit frame indices, and far beyond.
const float kPositions[] = {
    kNaN, -kInf, kInf, -5.0f, -0.4f, 0.0f, 0.49f, 0.5f, 2.49f, 2.5f, 16777215.0f, 16777216.0f,
    4294967040.0f, 4294967296.0f, 8589934592.0f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
    std::numeric_limits<float>::denorm_min(),
};

// Frame durations in milliseconds: never more than 1000 (see FuzzScript.h); the non-finite and
// negative ones are what a careless host might write.
const float kDurations[] = {
    kNaN, kInf, -kInf, -40.0f, 0.0f, 1e-30f, 0.01f, 0.5f, 1.0f, 10.0f, 1000.0f / 60.0f, 1000.0f / 30.0f,
    40.0f, 100.0f, 250.0f, 1000.0f,
};

struct Decoder {
    FuzzedDataProvider in;

    Decoder(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    template <class T> T Range(T low, T high) { return in.ConsumeIntegralInRange<T>(low, high); }
    bool OneIn(int n) { return Range(0, n - 1) == 0; }

    HRESULT Failure() { return in.PickValueInArray(kFailures); }

    FuzzScript::Fault Fault() {
        FuzzScript::Fault fault;
        fault.call = in.PickValueInArray(kFaultCalls);
        fault.result = Failure();
        fault.nth = OneIn(4) ? 1 : Range(1u, 200u);
        // A time-out from then on would be a platform that never delivers a first image, which
        // the first-frame wait waits for without end.
        fault.fromThenOn = fault.result != DXGI_ERROR_WAIT_TIMEOUT && in.ConsumeBool();
        return fault;
    }

    FuzzScript::Output Output() {
        FuzzScript::Output output;
        // Small outputs: every layout change repaints the whole simulated desktop. All of them lie
        // in FuzzHost::kDesktopArena, where moves keep them.
        const LONG left = Range<LONG>(-300, 600), top = Range<LONG>(-200, 450);
        output.desktop = RECT{left, top, left + Range<LONG>(1, 256), top + Range<LONG>(1, 200)};
        output.rotation = Range(0u, 6u);
        output.duplicate = in.PickValueInArray(kDuplicateResults);
        return output;
    }

    FuzzScript::Event Event() {
        FuzzScript::Event event{};
        // Repaints and layout changes are rarer: each repaints the simulated desktop.
        const FuzzScript::Event::Kind kinds[] = {
            FuzzScript::Event::LoseAccess, FuzzScript::Event::LoseAccess, FuzzScript::Event::DuplicateResult,
            FuzzScript::Event::DuplicateResult, FuzzScript::Event::QueueImage, FuzzScript::Event::QueueImage,
            FuzzScript::Event::QueueImage, FuzzScript::Event::ArmFault, FuzzScript::Event::ArmFault,
            FuzzScript::Event::Repaint, FuzzScript::Event::MoveOutput,
        };
        event.kind = in.PickValueInArray(kinds);
        event.output = Range(0u, 4u);
        switch (event.kind) {
        case FuzzScript::Event::DuplicateResult: event.result = in.PickValueInArray(kDuplicateResults); break;
        case FuzzScript::Event::Repaint: event.value = Range(0u, 0xFFFFu); break;
        case FuzzScript::Event::QueueImage:
            event.flag = !OneIn(3);
            event.value = OneIn(2) ? 0 : Range(1u, 300u);
            break;
        case FuzzScript::Event::MoveOutput:
            event.dx = Range<LONG>(-64, 64);
            event.dy = Range<LONG>(-64, 64);
            event.rotation = Range(0u, 6u);
            break;
        case FuzzScript::Event::ArmFault: {
            const FuzzScript::Fault fault = Fault();
            event.call = fault.call;
            event.result = fault.result;
            event.value = fault.nth;
            event.flag = fault.fromThenOn;
            break;
        }
        case FuzzScript::Event::LoseAccess: break;
        }
        return event;
    }

    // A rectangle of the desktop: mostly small, sometimes an edge of 0 or a large one, and
    // sometimes one whose frame size does not fit in 32 bits (no buffers at all).
    RECT InitRect() {
        const LONG left = OneIn(16) ? Range<LONG>(-(1 << 30), 1 << 30) : Range<LONG>(-700, 1300);
        const LONG top = OneIn(16) ? Range<LONG>(-(1 << 30), 1 << 30) : Range<LONG>(-500, 1000);
        LONG width, height;
        switch (Range(0, 31)) {
        case 0: width = 0, height = Range<LONG>(0, 64); break;
        case 1: width = Range<LONG>(0, 64), height = 0; break;
        case 2: width = Range<LONG>(160, 640), height = Range<LONG>(120, 480); break;
        case 3: width = 70000, height = 70000; break;
        default: width = Range<LONG>(1, 160), height = Range<LONG>(1, 120); break;
        }
        return RECT{left, top, left + width, top + height};
    }

    FuzzScript::ClockStep Step() {
        FuzzScript::ClockStep step{};
        switch (Range(0, 15)) {
        case 0: case 1: case 2: case 3: case 4: case 5: step.value = 1.0f; break;
        case 6: step.value = 0.0f; break;
        case 7: step.value = static_cast<float>(Range(0, 100)) / 100.0f; break;
        case 8: step.value = static_cast<float>(Range(2, 50)); break;
        case 9: step.value = -static_cast<float>(Range(1, 100)); break;
        case 10: case 11:
            step.absolute = true;
            step.value = in.PickValueInArray(kPositions);
            break;
        case 12:
            step.absolute = true;
            step.value = static_cast<float>(Range(-1000, 100000)) / 10.0f;
            break;
        default: step.value = 1.0f; break;
        }
        step.duration = in.PickValueInArray(kDurations);
        step.writesDuration = !OneIn(10);
        step.hostMs = OneIn(8) ? (OneIn(4) ? Range(400u, 1200u) : Range(1u, 40u)) : 0;
        step.hasEvent = OneIn(7);
        if (step.hasEvent) step.event = Event();
        return step;
    }

    FuzzScript::Region Region() {
        FuzzScript::Region region{};
        switch (Range(0, 15)) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
            region.x = Range<LONG>(-8, 8), region.y = Range<LONG>(-8, 8);
            break;
        case 8: case 9: region.x = Range<LONG>(-600, 600), region.y = Range<LONG>(-600, 600); break;
        case 10: case 11:
            region.absolute = true;
            region.x = Range<LONG>(-700, 1300), region.y = Range<LONG>(-500, 1000);
            break;
        case 12: {
            region.absolute = true;
            const LONG edges[] = {std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max() - 100,
                                  std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min() + 100,
                                  1 << 30, -(1 << 30)};
            region.x = in.PickValueInArray(edges);
            region.y = OneIn(2) ? in.PickValueInArray(edges) : Range<LONG>(-100, 100);
            break;
        }
        case 13:
            region.resize = true;
            region.width = Range<LONG>(0, 400), region.height = Range<LONG>(0, 300);
            break;
        default: break;  // stays where it is
        }
        return region;
    }

    FuzzScript::Op Op() {
        FuzzScript::Op op{};
        const int pick = Range(0, 19);
        if (pick < 2) {
            op.kind = FuzzScript::Op::Init;
            op.rect = InitRect();
            op.noCallback = OneIn(24);
        } else if (pick < 7) {
            op.kind = FuzzScript::Op::Start;
        } else if (pick < 10) {
            op.kind = FuzzScript::Op::Resume;
        } else if (pick < 13) {
            op.kind = FuzzScript::Op::Stop;
        } else if (pick < 14) {
            op.kind = FuzzScript::Op::Uninit;
        } else if (pick < 16) {
            op.kind = FuzzScript::Op::StopEvent;
        } else {
            op.kind = FuzzScript::Op::Platform;
            op.event = Event();
        }
        op.budget = OneIn(8) ? Range(40, 160) : Range(1, 40);
        return op;
    }
};

}  // namespace

FuzzScript FuzzScript::Decode(const std::uint8_t* data, std::size_t size) {
    Decoder d(data, size);
    FuzzScript script;
    script.clockStart = d.OneIn(8) ? d.Range(0xFFFFF000u, 0xFFFFFFFFu) : d.Range(0u, 100000u);
    const int outputs = d.OneIn(16) ? 0 : d.Range(1, 4);
    for (int i = 0; i < outputs; ++i) script.outputs.push_back(d.Output());
    for (HRESULT& result : script.createDevice) result = d.OneIn(6) ? E_FAIL : S_OK;
    script.mapPadding = d.OneIn(4) ? 0 : d.Range(1u, 64u);
    script.dwmResult = d.OneIn(6) ? E_FAIL : S_OK;
    script.dwmEnabled = d.in.ConsumeBool();
    const int faults = d.OneIn(2) ? 0 : d.Range(1, 3);
    for (int i = 0; i < faults; ++i) script.faults.push_back(d.Fault());

    Op init{};
    init.kind = Op::Init;
    init.rect = d.InitRect();
    init.noCallback = false;
    script.ops.push_back(init);
    const int ops = d.Range(1, 24);
    for (int i = 0; i < ops; ++i) script.ops.push_back(d.Op());
    const int steps = d.Range(1, 48);
    for (int i = 0; i < steps; ++i) script.clock.push_back(d.Step());
    const int regions = d.Range(1, 24);
    for (int i = 0; i < regions; ++i) script.regions.push_back(d.Region());
    const int deliveries = d.Range(1, 8);
    for (int i = 0; i < deliveries; ++i) script.deliveryMs.push_back(d.OneIn(3) ? d.Range(1u, 50u) : 0u);
    return script;
}
