// SPDX-License-Identifier: MIT
// The status rules: which back end captures each output and the frame, and why not the one that
// should, as a pure function from the facts the capture object gathers (StatusFacts) to the
// snapshot it publishes for GetStatus (DescribeStatus).
//
// StatusFacts is plain data, filled in by the capture object's PublishStatus from the compositor's
// outputs, the outputs it knows from earlier compositors and its own flags; DescribeStatus reads
// nothing else, makes no platform call and keeps no state. Threads: the caller's (whoever
// publishes: one at a time). Failures: none.
#ifndef DXGICAPTURE_STATUSRULES_H
#define DXGICAPTURE_STATUSRULES_H

#include "capture/CaptureStatus.h"
#include "dxgi/CompositorOutput.h"
#include "frame/EngineConstants.h"

#include <windows.h>
#include <dxgi1_2.h>

#include <vector>

struct StatusFacts {
    // Why nothing can be captured now: every attempt fails until it is back.
    enum class Away { None, Desktop, Session };

    // One output of the compositor's list, as the last compositor to try it learnt it.
    struct Output {
        // Its record (OutputRecord): whether it was tried at all; whether it was described, and
        // then where it is on the desktop and how it is rotated; the last result; the adapter's
        // index and the output's on it; whether it is unsupported, or its adapter has no device;
        // its DPI (0: unknown).
        bool tried = false;
        bool described = false;
        RECT desktop = RECT();
        DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION();
        HRESULT result = S_OK;
        UINT adapter = 0;
        UINT output = 0;
        bool unsupported = false;
        bool noDevice = false;
        UINT dpi = 0;
        // The current compositor's: its state (Unmet where it has no such output), where its
        // duplication shows it and how it is rotated (while duplicated), the format of its image
        // and its SDR white level (UNKNOWN and 0 without an image).
        OutputState state = OutputState::Unmet;
        RECT liveDesktop = RECT();
        DXGI_MODE_ROTATION liveRotation = DXGI_MODE_ROTATION();
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
        ULONG sdrWhiteLevel = 0;
        // The adapter (index of the factory's list) whose device duplicates it while it is duplicated.
        UINT duplicatingAdapter = kNoAdapter;
        // Posted frames in which its image had protected content masked out.
        UINT protectedFrames = 0;
    };
    std::vector<Output> outputs;

    // Capture runs; Init made the frame buffers (else why not: noFrameReason, noFrameResult); the
    // host gave a callback.
    bool running = false;
    bool hasBuffers = false;
    UINT noFrameReason = DXGICAPTURE_REASON_OK;
    HRESULT noFrameResult = S_OK;
    bool hasCallback = false;
    // GDI captures the whole frame; there is no Direct3D device (or no context); duplication was
    // found unsupported, and the last selection found a remote session; the last failure of the
    // storm that gave way to GDI (S_OK: none since the last selection).
    bool gdiMode = false;
    bool noDevice = false;
    bool dxgiUnsupported = false;
    bool remoteSession = false;
    HRESULT storm = S_OK;
    // The desktop or the session away; the capture thread follows another input desktop.
    Away away = Away::None;
    bool desktopFollowed = false;
    // The part of the desktop the frame shows; whether the monitors are known, and then whether
    // any meets that part.
    RECT area = RECT();
    bool monitorsKnown = false;
    bool monitorsMeetArea = false;
    // DXGICAPTURE_DPI_AWARENESS_*: what the engine's threads got.
    UINT dpiAwareness = DXGICAPTURE_DPI_AWARENESS_NONE;
    // The adapter (index of the factory's list) the default device is on; kNoAdapter if unknown.
    UINT deviceAdapter = kNoAdapter;
};

// The snapshot for facts: overall and per output that meets the area (in the list's order, at most
// DXGICAPTURE_STATUS_MAX_OUTPUTS; those past it still give the first failure's reason).
CaptureStatus::Snapshot DescribeStatus(const StatusFacts& facts);

#endif
