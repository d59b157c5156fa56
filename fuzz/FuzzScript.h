// SPDX-License-Identifier: MIT
// FuzzScript: one fuzz input decoded into everything a run of the host fuzzer does: the simulated
// machine (outputs, device creation, duplication answers, faults), the host thread's calls on the
// capture object, and the host's answers on the capture and delivery threads.
//
// Decoding is a pure function of the bytes, so an input always means the same run. What the
// threads see is taken from tables by call count (the n-th GetFramePosition takes clock step n),
// never by time, and platform changes happen at fixed points (a clock step, or while the capture
// thread is parked between runs), so a crashing input replays the same sequence of host calls.
// What the bytes mean is this decoder: after changing it, check that every crash-* input of
// fuzz/corpus still fails on the engine as it was before its mend, or find that input anew.
//
// Bounds that keep every run inside what a test can wait for: frame durations are at most 1000 ms
// (a Stop waits up to one frame duration plus the capture in progress; a duration of days is
// valid for a host but beyond any test), frame sizes stay small enough for a fuzzing rate, and
// the Init rectangle is a rectangle of the desktop (right >= left, bottom >= top, no wrap: Init
// checks nothing, and a negative width makes it ask for gigabytes).
#ifndef FUZZ_FUZZSCRIPT_H
#define FUZZ_FUZZSCRIPT_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzScript {
    // A change of the simulated platform.
    struct Event {
        enum Kind { LoseAccess, DuplicateResult, Repaint, QueueImage, MoveOutput, ArmFault } kind;
        UINT output;      // LoseAccess, DuplicateResult, QueueImage, MoveOutput
        HRESULT result;   // DuplicateResult, ArmFault
        bool flag;        // QueueImage: with metadata; ArmFault: from then on
        DWORD value;      // QueueImage: delay in ms; Repaint: pattern seed; ArmFault: nth call
        LONG dx, dy;      // MoveOutput
        UINT rotation;    // MoveOutput
        std::string call; // ArmFault
    };
    struct Output {
        RECT desktop;
        UINT rotation;
        HRESULT duplicate;  // what DuplicateOutput answers at first
    };
    // The host's clock for one GetFramePosition call. The position is `value` (absolute) or the
    // last finite position plus `value`; the host spends `hostMs` of the frozen clock first.
    struct ClockStep {
        bool absolute;
        float value;
        float duration;
        bool writesDuration;
        DWORD hostMs;
        bool hasEvent;
        Event event;
    };
    // The region for one GetFrameRect call: the last region moved by (x, y), or placed at (x, y);
    // of the Init size unless `resize` (then width x height: a size outside the host's contract
    // that the engine must survive).
    struct Region {
        bool absolute;
        LONG x, y;
        bool resize;
        LONG width, height;
    };
    // A call of the host thread.
    struct Op {
        enum Kind { Init, Start, Resume, Stop, Uninit, StopEvent, Platform } kind;
        RECT rect;          // Init
        bool noCallback;    // Init: a null callback
        int budget;         // Start, Resume: GetFramePosition calls before the capture thread parks
        Event event;        // Platform
    };
    struct Fault {
        std::string call;
        long result;
        unsigned nth;
        bool fromThenOn;
    };

    DWORD clockStart = 0;
    std::vector<Output> outputs;
    HRESULT createDevice[3] = {S_OK, S_OK, S_OK};  // hardware, WARP, reference
    UINT mapPadding = 32;
    HRESULT dwmResult = S_OK;
    BOOL dwmEnabled = TRUE;
    std::vector<Fault> faults;  // armed before the capture object is made
    std::vector<Op> ops;
    std::vector<ClockStep> clock;        // taken in turn, round and round
    std::vector<Region> regions;         // likewise
    std::vector<DWORD> deliveryMs;       // OnFrameCaptured's time per frame (frozen clock), likewise

    static FuzzScript Decode(const std::uint8_t* data, std::size_t size);
};

#endif
