// SPDX-License-Identifier: MIT
// The host fuzzer (libFuzzer): each input is decoded into a FuzzScript and played against a fresh
// capture object on a fresh simulated machine: an arbitrary order of Init, Start, Stop, Uninit and
// GetStopEvent within the host's contract, clocks that jump, stand, go back or read NaN, regions
// anywhere, slow and fast deliveries, desktop layouts that change under a running capture, and
// injected platform faults, all under AddressSanitizer and UndefinedBehaviorSanitizer. Besides
// what the sanitizers catch and what FuzzHost checks on every callback, every input ends with:
// - after Uninit, nothing alive but the device, its context and the stop events handed out;
// - after the object is gone and the stop events are closed, nothing alive at all;
// - no call that the simulated Direct3D refused as invalid.
// Runs end at a known point (see FuzzHost.h), so that an input replays the same host calls.
#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzScript.h"

#include "capture/DXGICaptureProbe.h"
#include "winsim/control.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class State { Idle, Ready, Running, Stopped };

// The frame buffer size that Init allocates for rect (0 when it allocates none).
std::size_t FrameBytes(const RECT& rect) {
    const long long width = static_cast<long long>(rect.right) - rect.left;
    const long long height = static_cast<long long>(rect.bottom) - rect.top;
    const unsigned long long size = static_cast<unsigned long long>((width * 24 + 31) / 32 * 4) * height;
    return size <= 0xFFFFFFFFull ? static_cast<std::size_t>(size) : 0;
}

constexpr UINT kMaxOutputs = 4;  // FuzzScript decodes at most this many

// winsim::Reset repaints a 1920 x 1080 desktop, which costs more than most inputs' whole run. So
// the machine is reset once per process, and each input puts back everything that an input
// changes: faults, clock, outputs and their answers, device creation, map padding, composition.
// Only the images an input queued outlive that; TakeQueuedImages takes them at its end.
void SetUpMachine(const FuzzScript& script) {
    static const bool reset = (winsim::Reset(), winsim::EnableCallLog(false), true);
    (void)reset;
    winsim::ClearFaults();
    winsim::FreezeClock(script.clockStart);
    std::vector<winsim::OutputConfig> outputs;
    for (const FuzzScript::Output& output : script.outputs) outputs.push_back({output.desktop, output.rotation});
    winsim::SetOutputs(outputs);
    for (UINT i = 0; i < kMaxOutputs; ++i)
        winsim::SetDuplicateOutputResult(i, i < script.outputs.size() ? script.outputs[i].duplicate : S_OK);
    const UINT driverTypes[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE};
    for (int i = 0; i < 3; ++i) winsim::SetCreateDeviceResult(driverTypes[i], script.createDevice[i]);
    winsim::SetMapRowPadding(script.mapPadding);
    winsim::SetDwmComposition(script.dwmResult, script.dwmEnabled);
    for (const FuzzScript::Fault& fault : script.faults) winsim::FailCall(fault.call, fault.result, fault.nth, fault.fromThenOn);
}

template <class T> void SafeRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Takes every image still queued on outputs 0 to kMaxOutputs - 1 through the simulated platform
// itself, on outputs of one pixel each, so that the next input starts without any.
void TakeQueuedImages() {
    winsim::ClearFaults();
    std::vector<winsim::OutputConfig> outputs;
    for (UINT i = 0; i < kMaxOutputs; ++i) outputs.push_back({RECT{LONG(i), 0, LONG(i) + 1, 1}, DXGI_MODE_ROTATION_IDENTITY});
    winsim::SetOutputs(outputs);
    winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_HARDWARE, S_OK);
    winsim::AdvanceClock(1000);  // every queued image is due by now
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
    FuzzHost::Check(device && SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) &&
                        SUCCEEDED(dxgiDevice->GetParent(IID_PPV_ARGS(&adapter))),
                    "the simulated device for taking queued images");
    for (UINT i = 0; i < kMaxOutputs; ++i) {
        winsim::SetDuplicateOutputResult(i, S_OK);
        IDXGIOutput* output = nullptr;
        IDXGIOutput1* output1 = nullptr;
        IDXGIOutputDuplication* duplication = nullptr;
        if (SUCCEEDED(adapter->EnumOutputs(i, &output)) && SUCCEEDED(output->QueryInterface(IID_PPV_ARGS(&output1))) &&
            SUCCEEDED(output1->DuplicateOutput(device, &duplication))) {
            for (;;) {
                DXGI_OUTDUPL_FRAME_INFO info;
                IDXGIResource* image = nullptr;
                if (duplication->AcquireNextFrame(0, &info, &image) != S_OK) break;
                SafeRelease(image);
                duplication->ReleaseFrame();
            }
        }
        SafeRelease(duplication);
        SafeRelease(output1);
        SafeRelease(output);
    }
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    SafeRelease(context);
    SafeRelease(device);
}

// Waits until every posted frame has been delivered (a parked capture thread posts nothing more).
void WaitDelivered(DXGICapture& capture) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Probe(capture).PendingCount() != 0) {
        FuzzHost::Check(std::chrono::steady_clock::now() < giveUp, "deliveries never finished");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void CheckStopEvent(DXGICapture& capture, State state, bool everStarted) {
    const HANDLE event = capture.GetStopEvent();
    if (!everStarted) {
        FuzzHost::Check(event == nullptr, "GetStopEvent before the first Start is not null");
        return;
    }
    if (!event) return;  // its creation was made to fail
    const DWORD wait = WaitForSingleObject(event, 0);
    if (state == State::Running)
        FuzzHost::Check(wait == WAIT_TIMEOUT, "the stop event of a running capture is signalled");
    else
        FuzzHost::Check(wait == WAIT_OBJECT_0, "the stop event after Stop is not signalled");
}

// After Uninit: the device and context (one reference each) and the stop events, nothing else.
void CheckKept(const DXGICapture& capture, std::size_t stopEvents) {
    std::vector<std::string> expected(stopEvents, "event (manual reset)");
    if (Probe(capture).Device()) expected.push_back("ID3D11Device refs=1");
    if (Probe(capture).Context()) expected.push_back("ID3D11DeviceContext refs=1");
    std::vector<std::string> live;
    for (const winsim::LiveObject& object : winsim::LiveObjects()) live.push_back(object.what);
    std::sort(expected.begin(), expected.end());
    std::sort(live.begin(), live.end());
    FuzzHost::Check(live == expected, "alive after Uninit beyond the device, context and stop events:\n" + winsim::LiveReport());
}

void Play(const FuzzScript& script) {
    SetUpMachine(script);
    auto capture = std::make_unique<DXGICapture>();
    FuzzHost host(script);
    State state = State::Idle;
    bool parks = false;  // a run calls the host (there is a callback and there are frame buffers)
    bool everStarted = false;
    std::vector<HANDLE> stopEvents;

    auto stop = [&](bool uninit) {
        if (state == State::Running && parks) {
            // The loop ends right after the parked pass: Stop sets this event first, too.
            SetEvent(Probe(*capture).CaptureStopEvent());
            host.ReleaseToStop();
        }
        if (uninit)
            capture->Uninit();
        else
            capture->Stop();
        host.Stopped();
        if (uninit)
            state = State::Idle;
        else if (state == State::Running)
            state = State::Stopped;
    };

    for (const FuzzScript::Op& op : script.ops) {
        switch (op.kind) {
        case FuzzScript::Op::Init: {
            if (state != State::Idle) break;  // Init only after Uninit
            RECT rect = op.rect;
            host.BeginInit(rect, FrameBytes(rect));
            capture->Init(&rect, op.noCallback ? nullptr : &host);
            parks = !op.noCallback && Probe(*capture).Buffer(0) != nullptr;
            state = State::Ready;
            break;
        }
        case FuzzScript::Op::Start: {
            if (state == State::Idle) break;  // Start only after Init
            if (state == State::Running) {
                capture->Start();  // returns at once
                break;
            }
            host.BeginRun(op.budget);
            capture->Start();
            everStarted = true;
            const HANDLE event = capture->GetStopEvent();
            host.SetStopEvent(event);
            if (event && std::find(stopEvents.begin(), stopEvents.end(), event) == stopEvents.end())
                stopEvents.push_back(event);
            if (!Probe(*capture).Running()) {  // an event could not be made: nothing started
                host.Stopped();
                break;
            }
            state = State::Running;
            if (parks) host.WaitParked();
            break;
        }
        case FuzzScript::Op::Resume:
            if (state != State::Running || !parks) break;
            WaitDelivered(*capture);
            host.Resume(op.budget);
            host.WaitParked();
            break;
        case FuzzScript::Op::Stop: stop(false); break;
        case FuzzScript::Op::Uninit: stop(true); break;
        case FuzzScript::Op::StopEvent: CheckStopEvent(*capture, state, everStarted); break;
        case FuzzScript::Op::Platform: host.Apply(op.event); break;
        }
    }
    stop(true);

    CheckKept(*capture, stopEvents.size());
    capture.reset();
    for (HANDLE event : stopEvents) CloseHandle(event);
    FuzzHost::Check(winsim::LiveObjects().empty(), "alive after the capture object is gone:\n" + winsim::LiveReport());
    const std::vector<std::string> misuse = winsim::D3DMisuse();
    FuzzHost::Check(misuse.empty(), "invalid Direct3D call: " + (misuse.empty() ? std::string() : misuse.front()));
    TakeQueuedImages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Play(FuzzScript::Decode(data, size));
    return 0;
}
