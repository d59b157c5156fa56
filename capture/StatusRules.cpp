// SPDX-License-Identifier: MIT
#include "capture/StatusRules.h"

#include "frame/Rects.h"

namespace {

UINT ReasonFor(HRESULT result) {
    if (SUCCEEDED(result)) return DXGICAPTURE_REASON_OK;
    if (result == DXGI_ERROR_UNSUPPORTED) return DXGICAPTURE_REASON_UNSUPPORTED;
    // A secure desktop refuses new duplications and ends the ones that exist.
    if (result == E_ACCESSDENIED || result == DXGI_ERROR_ACCESS_LOST) return DXGICAPTURE_REASON_ACCESS_LOST;
    return DXGICAPTURE_REASON_SETUP_REFUSED;
}

bool Storm(const StatusFacts& facts) { return facts.gdiMode && FAILED(facts.storm); }

// Duplication was found unsupported: why, as the status says it.
UINT UnsupportedReason(const StatusFacts& facts) {
    return facts.remoteSession ? DXGICAPTURE_REASON_REMOTE_SESSION : DXGICAPTURE_REASON_UNSUPPORTED;
}

// What the rules say of one output.
struct Verdict {
    bool duplicated;  // its duplication serves it (imaged or not yet)
    bool met;         // described, and it meets the frame's area
    UINT backend;
    UINT reason;
    HRESULT result;
};

Verdict Judge(const StatusFacts& facts, const StatusFacts::Output& known) {
    const OutputState state = known.state;
    Verdict v;
    v.duplicated = state == OutputState::Duplicated || state == OutputState::NotYetImaged || state == OutputState::Held;
    const bool missing = !facts.gdiMode && state == OutputState::Missing;
    // An output that could not even be described still says why duplication failed; the end
    // of the adapter's list (DXGI_ERROR_NOT_FOUND) and an output the region misses do not.
    v.met = known.described && Overlap(known.desktop, facts.area);
    v.reason = DXGICAPTURE_REASON_OK;
    v.result = S_OK;
    // Who captures the output's part: its duplication, GDI for its part alone (no image yet,
    // or no duplication of its own beside duplicated ones), or GDI for the whole frame.
    v.backend = facts.gdiMode ? DXGICAPTURE_BACKEND_GDI : DXGICAPTURE_BACKEND_NONE;
    if (state == OutputState::Held) {
        // Its duplication is made anew: its part is its last image, from duplication still. The
        // result is what was answered: the loss, or the refusal of the new duplication.
        v.backend = DXGICAPTURE_BACKEND_DUPLICATION;
        v.reason = DXGICAPTURE_REASON_HELD;
        v.result = known.result;
    } else if (v.duplicated) {
        const bool imaged = state == OutputState::Duplicated;
        v.backend = imaged ? DXGICAPTURE_BACKEND_DUPLICATION : DXGICAPTURE_BACKEND_GDI;
        v.reason = imaged ? DXGICAPTURE_REASON_OK : DXGICAPTURE_REASON_NOT_YET_IMAGED;
    } else if (missing) {
        v.backend = DXGICAPTURE_BACKEND_GDI;
        v.reason = known.noDevice ? DXGICAPTURE_REASON_NO_DEVICE : DXGICAPTURE_REASON_SETUP_REFUSED;
        v.result = known.result;
    } else if (known.unsupported) {
        // Several adapters: this output alone through GDI, for good; also while the whole
        // frame is (its reason stays its own).
        v.backend = DXGICAPTURE_BACKEND_GDI;
        v.reason = DXGICAPTURE_REASON_UNSUPPORTED;
        v.result = DXGI_ERROR_UNSUPPORTED;
    } else if (facts.dxgiUnsupported) {
        v.reason = UnsupportedReason(facts);
        v.result = DXGI_ERROR_UNSUPPORTED;
    } else if (Storm(facts)) {
        v.reason = DXGICAPTURE_REASON_FAILURE_STORM;
        v.result = known.result;
    } else if (FAILED(known.result) && known.result != DXGI_ERROR_NOT_FOUND && (v.met || !known.described)) {
        v.reason = known.noDevice ? DXGICAPTURE_REASON_NO_DEVICE : ReasonFor(known.result);
        v.result = known.result;
    }
    return v;
}

UINT FormatOf(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? DXGICAPTURE_FORMAT_RGBA16F
           : format == DXGI_FORMAT_B8G8R8A8_UNORM   ? DXGICAPTURE_FORMAT_BGRA8
                                                    : DXGICAPTURE_FORMAT_NONE;
}

// The output's entry, at the end of the snapshot's list.
void AddEntry(const StatusFacts& facts, const StatusFacts::Output& known, const Verdict& v,
              CaptureStatus::Snapshot& snapshot) {
    const UINT k = snapshot.outputCount++;
    DXGICaptureOutputStatus& entry = snapshot.outputs[k];
    entry.desktop = v.duplicated ? known.liveDesktop : known.desktop;
    // The adapter's index in the factory's list (one device: 0, the default adapter) and the
    // output's on it.
    entry.adapter = known.adapter;
    entry.output = known.output;
    entry.rotation = static_cast<UINT>(v.duplicated ? known.liveRotation : known.rotation);
    // Stopped, nothing captures it.
    entry.backend = facts.running ? v.backend : DXGICAPTURE_BACKEND_NONE;
    entry.reason = v.reason;
    entry.lastResult = v.result;
    snapshot.outputProtectedFrames[k] = known.protectedFrames;
    snapshot.outputDpi[k] = known.dpi;
    // The colour of the output's own image while its duplication serves it.
    snapshot.outputFormat[k] = FormatOf(facts.running ? known.format : DXGI_FORMAT_UNKNOWN);
    snapshot.outputSdrWhiteLevel[k] = facts.running ? known.sdrWhiteLevel : 0;
    snapshot.outputDuplicatingAdapter[k] = facts.running && v.duplicated ? known.duplicatingAdapter : kNoAdapter;
}

// The overall back end and reason, given the first output that failed (its reason and result;
// OK if none did).
void DescribeOverall(const StatusFacts& facts, UINT firstReason, HRESULT firstResult,
                     CaptureStatus::Snapshot& snapshot) {
    if (!facts.running || !facts.hasBuffers || !facts.hasCallback) {
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
        if (!facts.hasBuffers) {
            // Init could not make a frame (OK before any Init, and after Uninit).
            snapshot.reason = facts.noFrameReason;
            snapshot.lastResult = facts.noFrameResult;
        }
    } else if (facts.gdiMode && facts.monitorsKnown && !facts.monitorsMeetArea) {
        // The region meets no monitor: its frames are black, with nothing to capture.
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
    } else if (facts.gdiMode) {
        snapshot.backend = DXGICAPTURE_BACKEND_GDI;
        if (facts.noDevice) {
            snapshot.reason = DXGICAPTURE_REASON_NO_DEVICE;
        } else if (facts.dxgiUnsupported) {
            snapshot.reason = UnsupportedReason(facts);
            snapshot.lastResult = DXGI_ERROR_UNSUPPORTED;
        } else if (Storm(facts)) {
            snapshot.reason = DXGICAPTURE_REASON_FAILURE_STORM;
            snapshot.lastResult = facts.storm;
        } else {
            snapshot.reason = firstReason == DXGICAPTURE_REASON_OK ? DXGICAPTURE_REASON_SETUP_REFUSED : firstReason;
            snapshot.lastResult = firstResult;
        }
    } else {
        snapshot.backend = DXGICAPTURE_BACKEND_DUPLICATION;
        snapshot.reason = firstReason;
        snapshot.lastResult = firstResult;
        // Duplicating, but no output has had its first image yet.
        bool anyImaged = false, anyWaiting = false;
        for (UINT k = 0; k < snapshot.outputCount; ++k) {
            anyImaged |= snapshot.outputs[k].backend == DXGICAPTURE_BACKEND_DUPLICATION;
            anyWaiting |= snapshot.outputs[k].reason == DXGICAPTURE_REASON_NOT_YET_IMAGED;
        }
        if (firstReason == DXGICAPTURE_REASON_OK && anyWaiting && !anyImaged)
            snapshot.reason = DXGICAPTURE_REASON_NOT_YET_IMAGED;
    }
}

// Nothing is captured while the desktop or the session is away: every frame fails.
void DescribeAway(const StatusFacts& facts, CaptureStatus::Snapshot& snapshot) {
    const bool capturing = facts.running && facts.hasBuffers && facts.hasCallback;
    if (capturing && facts.away != StatusFacts::Away::None) {
        const bool desktop = facts.away == StatusFacts::Away::Desktop;
        const UINT reason = desktop ? DXGICAPTURE_REASON_SECURE_DESKTOP : DXGICAPTURE_REASON_SESSION_DISCONNECTED;
        const HRESULT result = desktop ? E_ACCESSDENIED : DXGI_ERROR_SESSION_DISCONNECTED;
        snapshot.backend = DXGICAPTURE_BACKEND_NONE;
        snapshot.reason = reason;
        snapshot.lastResult = result;
        for (UINT k = 0; k < snapshot.outputCount; ++k) {
            snapshot.outputs[k].backend = DXGICAPTURE_BACKEND_NONE;
            snapshot.outputs[k].reason = reason;
            snapshot.outputs[k].lastResult = result;
        }
    }
    snapshot.desktop = capturing && facts.away == StatusFacts::Away::Desktop ? DXGICAPTURE_DESKTOP_UNREADABLE
                       : facts.desktopFollowed                               ? DXGICAPTURE_DESKTOP_FOLLOWED
                                                                             : DXGICAPTURE_DESKTOP_OWN;
}

}  // namespace

CaptureStatus::Snapshot DescribeStatus(const StatusFacts& facts) {
    CaptureStatus::Snapshot snapshot = CaptureStatus::Snapshot();
    snapshot.running = facts.running ? 1u : 0u;
    snapshot.dpiAwareness = facts.dpiAwareness;
    snapshot.deviceAdapter = facts.deviceAdapter;
    for (UINT& adapter : snapshot.outputDuplicatingAdapter) adapter = kNoAdapter;
    UINT firstReason = DXGICAPTURE_REASON_OK;
    HRESULT firstResult = S_OK;
    for (const StatusFacts::Output& known : facts.outputs) {
        if (!known.tried) continue;
        const Verdict v = Judge(facts, known);
        // A held output captures still: no failure of the frame's.
        if (v.reason != DXGICAPTURE_REASON_OK && v.reason != DXGICAPTURE_REASON_NOT_YET_IMAGED &&
            v.reason != DXGICAPTURE_REASON_HELD && firstReason == DXGICAPTURE_REASON_OK) {
            firstReason = v.reason;
            firstResult = v.result;
        }
        // Past the status structure's room, outputs are left out (their reasons still count).
        if (v.met && snapshot.outputCount < DXGICAPTURE_STATUS_MAX_OUTPUTS) AddEntry(facts, known, v, snapshot);
    }
    DescribeOverall(facts, firstReason, firstResult, snapshot);
    DescribeAway(facts, snapshot);
    return snapshot;
}
