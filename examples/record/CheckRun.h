// SPDX-License-Identifier: MIT
// CheckRun: what `record --check` finds out: the machine as the platform reports it
// (MachineFacts), then a short capture of every output through the engine, with its status at
// the end, the recorder's counts and times, and a still area of the last frame set beside a GDI
// grab of the same area. CheckReport.h turns it into the report.
//
// RunCheck runs on the caller's thread (it makes the engine's Init, Start, Stop and Uninit calls
// there, as a host's one thread does) and blocks for the capture's time, calling `idle` about
// every 10 ms meanwhile (a program with windows pumps its messages there). The engine is the
// caller's; RunCheck leaves it uninitialised.
#ifndef RECORD_CHECKRUN_H
#define RECORD_CHECKRUN_H

#include "MachineFacts.h"
#include "RecordOptions.h"
#include "Recorder.h"
#include "StillArea.h"

#include <DXGICapture.h>

#include <functional>
#include <string>

struct CheckSettings {
    FrameRate rate = {30, 1};
    DWORD milliseconds = 2000;     // how long to capture, by the recorder's clock, at least
    // Past that time, capture goes on until this many frames have been delivered, for at most
    // patienceMs more: a machine that takes seconds for a frame still gets frames to report on.
    unsigned minimumFrames = 2;
    DWORD patienceMs = 5000;
    RECT still = {0, 0, 0, 0};     // desktop coordinates; an area that shows nothing that moves
};

struct CheckRun {
    MachineFacts machine;
    RECT capture = {0, 0, 0, 0};   // the outputs' bounds: what was captured
    bool captured = false;         // false: nothing to capture (captureProblem says why)
    std::string captureProblem;
    FrameRate rate = {30, 1};
    DWORD milliseconds = 0;        // how long it captured, by the recorder's clock
    // The engine's status while capture still ran, with the counters read once it had stopped;
    // status.size is the largest size the engine took (0: it gives no status).
    DXGICaptureStatus status = {};
    Recorder::Results results = {};
    // The still area: compared, or why not.
    RECT still = {0, 0, 0, 0};
    bool stillCompared = false;
    std::string stillProblem;
    unsigned stillFrameIndex = 0;
    StillArea::Difference difference = {0, 0, 0, 0};
};

CheckRun RunCheck(IDXGICapture* capture, const CheckSettings& settings, const std::function<void()>& idle);

#endif
