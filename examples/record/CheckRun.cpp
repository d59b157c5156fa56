// SPDX-License-Identifier: MIT
#include "CheckRun.h"

#include "ScreenGrab.h"

#include <vector>

namespace {

// The largest status the engine takes, from the newest size down; size 0 when it takes none.
DXGICaptureStatus ReadStatus(IDXGICaptureEx* extension) {
    static const UINT sizes[] = {DXGICAPTURE_STATUS_SIZE_5, DXGICAPTURE_STATUS_SIZE_4, DXGICAPTURE_STATUS_SIZE_3,
                                 DXGICAPTURE_STATUS_SIZE_2, DXGICAPTURE_STATUS_SIZE_1};
    DXGICaptureStatus status = {};
    if (!extension) return status;
    for (UINT size : sizes) {
        status = DXGICaptureStatus();
        status.size = size;
        if (extension->GetStatus(&status) == S_OK) return status;
    }
    status = DXGICaptureStatus();
    return status;
}

}  // namespace

CheckRun RunCheck(IDXGICapture* capture, const CheckSettings& settings, const std::function<void()>& idle) {
    CheckRun run;
    run.machine = GatherMachineFacts();
    run.rate = settings.rate;
    run.still = settings.still;
    run.capture = OutputsBounds(run.machine);
    if (run.capture.right <= run.capture.left || run.capture.bottom <= run.capture.top) {
        run.captureProblem = "no output is listed, so there is nothing to capture";
        run.stillProblem = "no capture";
        return run;
    }
    StillArea still(run.capture, settings.still);
    std::vector<FrameSink*> sinks;
    if (still.Valid()) sinks.push_back(&still);
    Recorder recorder(run.capture, settings.rate, sinks, 0);
    recorder.KeepFrameTimes();
    IDXGICaptureEx* extension = nullptr;
    if (capture->QueryInterface(IID_IDXGICaptureEx, reinterpret_cast<void**>(&extension)) != S_OK) extension = nullptr;
    capture->Init(&run.capture, &recorder);
    recorder.StartClock();
    capture->Start();
    double now = 0.0;
    for (;;) {
        Sleep(10);
        if (idle) idle();
        now = recorder.Now();
        if (now >= settings.milliseconds &&
            (recorder.Current().delivered >= settings.minimumFrames || now >= settings.milliseconds + settings.patienceMs))
            break;
    }
    run.milliseconds = static_cast<DWORD>(now);
    // The back ends while capture still runs; the counters once it has stopped.
    run.status = ReadStatus(extension);
    capture->Stop();
    if (run.status.size) {
        DXGICaptureStatus counters = {};
        counters.size = DXGICAPTURE_STATUS_COUNTERS_SIZE;
        if (extension->GetStatus(&counters) == S_OK) {
            run.status.framesPosted = counters.framesPosted;
            run.status.framesDelivered = counters.framesDelivered;
            run.status.framesFailed = counters.framesFailed;
            run.status.indicesSkipped = counters.indicesSkipped;
            run.status.meanCaptureMicroseconds = counters.meanCaptureMicroseconds;
            run.status.lastCaptureMicroseconds = counters.lastCaptureMicroseconds;
            run.status.rebuilds = counters.rebuilds;
            run.status.reprobes = counters.reprobes;
        }
    }
    capture->Uninit();
    run.captured = true;
    run.results = recorder.Final();

    // The still area by GDI at once, while the screen still shows what the last frame showed.
    if (!still.Valid()) {
        run.stillProblem = "no still area inside the capture";
    } else if (!still.HaveFrame()) {
        run.stillProblem = "no frame was delivered";
    } else {
        std::vector<BYTE> grabbed;
        std::string error;
        if (!GrabScreen(still.Area(), grabbed, error)) {
            run.stillProblem = "the GDI grab failed: " + error;
        } else {
            run.stillCompared = true;
            run.stillFrameIndex = still.FrameIndex();
            run.difference = still.Compare(grabbed);
        }
    }
    return run;
}
