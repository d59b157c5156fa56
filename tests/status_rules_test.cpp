// SPDX-License-Identifier: MIT
// DescribeStatus: the status rules as a table of facts and the snapshot they give, without
// threads, winsim's capture or a back end. The end-to-end suites reach each reason through a
// machine that gives it; these pin every rule beside the others (which reason wins when several
// hold, what a stopped or away capture says of its outputs), including the combinations no
// simulated machine reaches in one step.
#include <gtest/gtest.h>

#include "capture/StatusRules.h"
#include "hresult_text.h"
#include "status_text.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const RECT kMonitor{0, 0, 1920, 1080};
const RECT kSecondMonitor{1920, 0, 3840, 1080};

// One output, duplicated with its first image, on the first monitor.
StatusFacts::Output Imaged(const RECT& desktop = kMonitor) {
    StatusFacts::Output output;
    output.tried = true;
    output.described = true;
    output.desktop = desktop;
    output.rotation = DXGI_MODE_ROTATION_IDENTITY;
    output.state = OutputState::Duplicated;
    output.liveDesktop = desktop;
    output.liveRotation = DXGI_MODE_ROTATION_IDENTITY;
    output.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    output.sdrWhiteLevel = 1000;
    output.dpi = 96;
    return output;
}

// Capture running into frame buffers for a host, its 640 x 480 region on the first monitor,
// duplicated and imaged.
StatusFacts Capturing() {
    StatusFacts facts;
    facts.outputs.push_back(Imaged());
    facts.running = true;
    facts.hasBuffers = true;
    facts.hasCallback = true;
    facts.area = RECT{100, 100, 740, 580};
    facts.monitorsKnown = true;
    facts.monitorsMeetArea = true;
    facts.dpiAwareness = DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2;
    return facts;
}

// The whole frame through GDI (after a selection that found no output to duplicate), with the
// output's record as that selection left it.
StatusFacts Grabbing(HRESULT result = E_FAIL) {
    StatusFacts facts = Capturing();
    facts.gdiMode = true;
    facts.outputs[0].state = OutputState::Unmet;  // no compositor
    facts.outputs[0].result = result;
    facts.outputs[0].format = DXGI_FORMAT_UNKNOWN;
    facts.outputs[0].sdrWhiteLevel = 0;
    return facts;
}

struct Said {
    UINT backend;
    UINT reason;
    HRESULT result;
};

void ExpectSaid(const char* what, UINT backend, UINT reason, HRESULT result, const Said& expected) {
    SCOPED_TRACE(what);
    EXPECT_EQ(backend, expected.backend) << BackendName(backend) << ", expected " << BackendName(expected.backend);
    EXPECT_EQ(reason, expected.reason) << ReasonName(reason) << ", expected " << ReasonName(expected.reason);
    EXPECT_HR(result, expected.result);
}

TEST(StatusRules, EachReasonFromTheFactsThatGiveIt) {
    struct Case {
        const char* name;
        std::function<StatusFacts()> facts;
        Said overall;
        UINT outputCount;
        Said output;  // the first output's entry, when there is one
    } cases[] = {
        {"OK: duplicated and imaged", Capturing, {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}, 1,
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}},
        {"NOT_YET_IMAGED: no output has its first image",
         [] {
             StatusFacts f = Capturing();
             f.outputs[0].state = OutputState::NotYetImaged;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK}},
        {"OK overall while one output waits for its first image beside an imaged one",
         [] {
             StatusFacts f = Capturing();
             f.area = RECT{1800, 0, 2100, 300};
             f.outputs[0].state = OutputState::NotYetImaged;
             f.outputs.push_back(Imaged(kSecondMonitor));
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}, 2,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK}},
        {"HELD: the output's duplication is made anew, its last image held; nothing failed overall",
         [] {
             StatusFacts f = Capturing();
             f.outputs[0].state = OutputState::Held;
             f.outputs[0].result = E_ACCESSDENIED;  // the new duplication refused for now
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}, 1,
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_HELD, E_ACCESSDENIED}},
        {"HELD beside an output that waits for its first image: not all waiting",
         [] {
             StatusFacts f = Capturing();
             f.area = RECT{1800, 0, 2100, 300};
             f.outputs[0].state = OutputState::Held;
             f.outputs[0].result = DXGI_ERROR_ACCESS_LOST;
             f.outputs.push_back(Imaged(kSecondMonitor));
             f.outputs[1].state = OutputState::NotYetImaged;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}, 2,
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_HELD, DXGI_ERROR_ACCESS_LOST}},
        {"NO_DEVICE: GDI without a Direct3D device",
         [] {
             StatusFacts f = Grabbing(S_OK);
             f.noDevice = true;
             return f;
         },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NO_DEVICE, S_OK}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_OK, S_OK}},
        {"NO_DEVICE: an output whose adapter has no device, its part through GDI",
         [] {
             StatusFacts f = Capturing();
             f.outputs[0].state = OutputState::Missing;
             f.outputs[0].noDevice = true;
             f.outputs[0].result = E_FAIL;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_NO_DEVICE, E_FAIL}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NO_DEVICE, E_FAIL}},
        {"SETUP_REFUSED: the output's set-up failed, the whole frame through GDI", [] { return Grabbing(E_FAIL); },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, E_FAIL}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, E_FAIL}},
        {"SETUP_REFUSED: GDI with no output to say why", [] { return Grabbing(S_OK); },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, S_OK}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_OK, S_OK}},
        {"SETUP_REFUSED: an output without a duplication of its own beside duplication",
         [] {
             StatusFacts f = Capturing();
             f.outputs[0].state = OutputState::Missing;
             f.outputs[0].result = DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE}},
        {"UNSUPPORTED: duplication found unsupported",
         [] {
             StatusFacts f = Grabbing(DXGI_ERROR_UNSUPPORTED);
             f.dxgiUnsupported = true;
             return f;
         },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}},
        {"UNSUPPORTED: one output of several adapters, its part through GDI for good",
         [] {
             StatusFacts f = Capturing();
             f.outputs[0].state = OutputState::Unsupported;
             f.outputs[0].unsupported = true;
             f.outputs[0].result = DXGI_ERROR_UNSUPPORTED;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}},
        {"REMOTE_SESSION: unsupported in a remote session",
         [] {
             StatusFacts f = Grabbing(DXGI_ERROR_UNSUPPORTED);
             f.dxgiUnsupported = true;
             f.remoteSession = true;
             return f;
         },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_REMOTE_SESSION, DXGI_ERROR_UNSUPPORTED}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_REMOTE_SESSION, DXGI_ERROR_UNSUPPORTED}},
        {"FAILURE_STORM: duplication gave way after failing frame after frame",
         [] {
             StatusFacts f = Grabbing(S_OK);
             f.storm = DXGI_ERROR_INVALID_CALL;
             return f;
         },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_FAILURE_STORM, DXGI_ERROR_INVALID_CALL}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_FAILURE_STORM, S_OK}},
        {"no storm once duplication is back, whatever the last one was",
         [] {
             StatusFacts f = Capturing();
             f.storm = DXGI_ERROR_INVALID_CALL;
             // Beside it an output the region misses, whose set-up failed.
             f.outputs.push_back(Imaged(kSecondMonitor));
             f.outputs.back().state = OutputState::Unmet;
             f.outputs.back().result = E_FAIL;
             return f;
         },
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}, 1,
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}},
        {"ACCESS_LOST: a set-up refused with access denied", [] { return Grabbing(E_ACCESSDENIED); },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED}},
        {"ACCESS_LOST: a duplication whose access was lost", [] { return Grabbing(DXGI_ERROR_ACCESS_LOST); },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, DXGI_ERROR_ACCESS_LOST}, 1,
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, DXGI_ERROR_ACCESS_LOST}},
        {"SECURE_DESKTOP: the input desktop cannot be opened",
         [] {
             StatusFacts f = Capturing();
             f.away = StatusFacts::Away::Desktop;
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_SECURE_DESKTOP, E_ACCESSDENIED}, 1,
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_SECURE_DESKTOP, E_ACCESSDENIED}},
        {"SESSION_DISCONNECTED: the session is away, over whatever else holds",
         [] {
             StatusFacts f = Grabbing(E_FAIL);
             f.noDevice = true;
             f.away = StatusFacts::Away::Session;
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_SESSION_DISCONNECTED, DXGI_ERROR_SESSION_DISCONNECTED}, 1,
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_SESSION_DISCONNECTED, DXGI_ERROR_SESSION_DISCONNECTED}},
        {"a region that meets no monitor: nothing to capture",
         [] {
             StatusFacts f = Grabbing(S_OK);
             f.area = RECT{5000, 5000, 5640, 5480};
             f.monitorsMeetArea = false;
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_OK, S_OK}, 0, {}},
        {"a region off the monitors while they are unknown: GDI",
         [] {
             StatusFacts f = Grabbing(S_OK);
             f.area = RECT{5000, 5000, 5640, 5480};
             f.monitorsKnown = false;
             f.monitorsMeetArea = false;
             return f;
         },
         {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, S_OK}, 0, {}},
        {"stopped: nothing captures, and the outputs' reasons stay",
         [] {
             StatusFacts f = Grabbing(E_FAIL);
             f.running = false;
             f.away = StatusFacts::Away::Desktop;  // not looked at while stopped
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_OK, S_OK}, 1,
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_SETUP_REFUSED, E_FAIL}},
        {"running without a host's callback: nothing captures",
         [] {
             StatusFacts f = Capturing();
             f.hasCallback = false;
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_OK, S_OK}, 1,
         {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}},
        {"no frame buffers: why Init made none",
         [] {
             StatusFacts f = Capturing();
             f.outputs.clear();
             f.hasBuffers = false;
             f.noFrameReason = DXGICAPTURE_REASON_RECT_TOO_LARGE;
             f.noFrameResult = E_INVALIDARG;
             f.away = StatusFacts::Away::Session;  // nothing to capture anyway
             return f;
         },
         {DXGICAPTURE_BACKEND_NONE, DXGICAPTURE_REASON_RECT_TOO_LARGE, E_INVALIDARG}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusFacts facts = c.facts();
        const CaptureStatus::Snapshot s = DescribeStatus(facts);
        EXPECT_EQ(s.running, facts.running ? 1u : 0u);
        ExpectSaid("overall", s.backend, s.reason, s.lastResult, c.overall);
        ASSERT_EQ(s.outputCount, c.outputCount);
        if (c.outputCount > 0)
            ExpectSaid("the first output", s.outputs[0].backend, s.outputs[0].reason, s.outputs[0].lastResult,
                       c.output);
        EXPECT_EQ(s.dpiAwareness, facts.dpiAwareness);
    }
}

TEST(StatusRules, TheDesktopTheCaptureThreadIsOn) {
    struct Case {
        StatusFacts::Away away;
        bool followed;
        bool running;
        UINT desktop;
    } cases[] = {
        {StatusFacts::Away::None, false, true, DXGICAPTURE_DESKTOP_OWN},
        {StatusFacts::Away::None, true, true, DXGICAPTURE_DESKTOP_FOLLOWED},
        {StatusFacts::Away::Desktop, false, true, DXGICAPTURE_DESKTOP_UNREADABLE},
        {StatusFacts::Away::Desktop, true, true, DXGICAPTURE_DESKTOP_UNREADABLE},
        {StatusFacts::Away::Session, true, true, DXGICAPTURE_DESKTOP_FOLLOWED},
        {StatusFacts::Away::Session, false, true, DXGICAPTURE_DESKTOP_OWN},
        // Stopped, an unreadable desktop is not looked at.
        {StatusFacts::Away::Desktop, false, false, DXGICAPTURE_DESKTOP_OWN},
        {StatusFacts::Away::Desktop, true, false, DXGICAPTURE_DESKTOP_FOLLOWED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "away " << static_cast<int>(c.away) << ", followed " << c.followed
                                        << ", running " << c.running);
        StatusFacts facts = Capturing();
        facts.away = c.away;
        facts.desktopFollowed = c.followed;
        facts.running = c.running;
        EXPECT_EQ(DescribeStatus(facts).desktop, c.desktop);
    }
}

TEST(StatusRules, WhichOutputsAreListedAndWhatTheirEntriesSay) {
    StatusFacts facts = Capturing();
    facts.area = RECT{-100, 0, 3840, 1080};
    facts.outputs.clear();
    // 0: duplicated, its duplication now rotated and moved: the entry says where it is now.
    StatusFacts::Output moved = Imaged();
    moved.liveDesktop = RECT{0, 0, 1080, 1920};
    moved.liveRotation = DXGI_MODE_ROTATION_ROTATE90;
    moved.format = DXGI_FORMAT_R16G16B16A16_FLOAT;
    moved.sdrWhiteLevel = 2400;
    moved.protectedFrames = 7;
    moved.adapter = 1;
    moved.output = 2;
    moved.dpi = 144;
    moved.duplicatingAdapter = 0;  // a hybrid machine's: another adapter than the one that lists it
    facts.outputs.push_back(moved);
    // 1: never tried: left out, and no reason.
    StatusFacts::Output untried;
    untried.result = E_FAIL;
    untried.described = true;
    untried.desktop = kMonitor;
    facts.outputs.push_back(untried);
    // 2: the end of an adapter's list: no reason, and described nowhere.
    StatusFacts::Output end;
    end.tried = true;
    end.result = DXGI_ERROR_NOT_FOUND;
    facts.outputs.push_back(end);
    // 3: missed by the region, its failure no reason.
    StatusFacts::Output missed = Imaged(RECT{-3000, 0, -1080, 1080});
    missed.state = OutputState::Unmet;
    missed.result = E_FAIL;
    facts.outputs.push_back(missed);
    // 4: could not be described: left out, but its failure is the first reason.
    StatusFacts::Output undescribed;
    undescribed.tried = true;
    undescribed.result = E_OUTOFMEMORY;
    undescribed.state = OutputState::Undescribed;
    facts.outputs.push_back(undescribed);
    // 5: the second monitor, described but not duplicated now: the entry says where it was
    // described, with no format of its own.
    StatusFacts::Output second = Imaged(kSecondMonitor);
    second.state = OutputState::Missing;
    second.result = E_ACCESSDENIED;
    second.rotation = DXGI_MODE_ROTATION_ROTATE180;
    second.liveDesktop = RECT();
    second.format = DXGI_FORMAT_UNKNOWN;
    second.sdrWhiteLevel = 0;
    second.duplicatingAdapter = 1;  // a stale fact: not duplicated now
    facts.outputs.push_back(second);
    facts.deviceAdapter = 1;

    CaptureStatus::Snapshot s = DescribeStatus(facts);
    ExpectSaid("overall", s.backend, s.reason, s.lastResult,
               {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_SETUP_REFUSED, E_OUTOFMEMORY});
    ASSERT_EQ(s.outputCount, 2u);
    EXPECT_EQ(s.outputs[0].desktop.right, 1080);
    EXPECT_EQ(s.outputs[0].desktop.bottom, 1920);
    EXPECT_EQ(s.outputs[0].rotation, static_cast<UINT>(DXGI_MODE_ROTATION_ROTATE90));
    EXPECT_EQ(s.outputs[0].adapter, 1u);
    EXPECT_EQ(s.outputs[0].output, 2u);
    EXPECT_EQ(s.outputFormat[0], DXGICAPTURE_FORMAT_RGBA16F);
    EXPECT_EQ(s.outputSdrWhiteLevel[0], 2400u);
    EXPECT_EQ(s.outputProtectedFrames[0], 7u);
    EXPECT_EQ(s.outputDpi[0], 144u);
    EXPECT_EQ(s.outputDuplicatingAdapter[0], 0u);
    EXPECT_EQ(s.deviceAdapter, 1u);
    ExpectSaid("the second monitor", s.outputs[1].backend, s.outputs[1].reason, s.outputs[1].lastResult,
               {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, E_ACCESSDENIED});
    EXPECT_EQ(s.outputs[1].desktop.left, kSecondMonitor.left);
    EXPECT_EQ(s.outputs[1].desktop.right, kSecondMonitor.right);
    EXPECT_EQ(s.outputs[1].rotation, static_cast<UINT>(DXGI_MODE_ROTATION_ROTATE180));
    EXPECT_EQ(s.outputFormat[1], DXGICAPTURE_FORMAT_NONE);
    EXPECT_EQ(s.outputDpi[1], 96u);
    EXPECT_EQ(s.outputDuplicatingAdapter[1], 0xFFFFFFFFu) << "no duplication, no duplicating adapter";
    EXPECT_EQ(s.outputDuplicatingAdapter[2], 0xFFFFFFFFu) << "past the entries in use";

    // An 8-bit image says so; stopped, no output has an image of its own.
    facts.outputs[0].format = DXGI_FORMAT_B8G8R8A8_UNORM;
    EXPECT_EQ(DescribeStatus(facts).outputFormat[0], DXGICAPTURE_FORMAT_BGRA8);
    facts.running = false;
    s = DescribeStatus(facts);
    EXPECT_EQ(s.outputFormat[0], DXGICAPTURE_FORMAT_NONE);
    EXPECT_EQ(s.outputSdrWhiteLevel[0], 0u);
    EXPECT_EQ(s.outputs[0].backend, DXGICAPTURE_BACKEND_NONE);
    EXPECT_EQ(s.outputDuplicatingAdapter[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.outputs[0].rotation, static_cast<UINT>(DXGI_MODE_ROTATION_ROTATE90));
}

TEST(StatusRules, OutputsPastTheStatusRoomAreLeftOutButTheirReasonsCount) {
    StatusFacts facts = Capturing();
    facts.outputs.clear();
    facts.area = RECT{0, 0, 1920 * (DXGICAPTURE_STATUS_MAX_OUTPUTS + 1), 1080};
    for (UINT i = 0; i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) {
        facts.outputs.push_back(Imaged(RECT{static_cast<LONG>(1920 * i), 0, static_cast<LONG>(1920 * (i + 1)), 1080}));
        facts.outputs.back().output = i;
    }
    StatusFacts::Output last = Imaged(RECT{static_cast<LONG>(1920 * DXGICAPTURE_STATUS_MAX_OUTPUTS), 0,
                                           static_cast<LONG>(1920 * (DXGICAPTURE_STATUS_MAX_OUTPUTS + 1)), 1080});
    last.state = OutputState::Missing;
    last.result = E_FAIL;
    facts.outputs.push_back(last);

    const CaptureStatus::Snapshot s = DescribeStatus(facts);
    ASSERT_EQ(s.outputCount, static_cast<UINT>(DXGICAPTURE_STATUS_MAX_OUTPUTS));
    for (UINT i = 0; i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) {
        EXPECT_EQ(s.outputs[i].output, i);
        EXPECT_EQ(s.outputs[i].reason, DXGICAPTURE_REASON_OK);
    }
    ExpectSaid("overall", s.backend, s.reason, s.lastResult,
               {DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_SETUP_REFUSED, E_FAIL});
}

TEST(StatusRules, TheFirstFailingOutputGivesTheReason) {
    // Two outputs fail differently: the first in the list's order speaks for the frame, and an
    // output waiting for its first image is no failure.
    StatusFacts facts = Grabbing(S_OK);
    facts.area = RECT{1800, 0, 2100, 300};
    facts.outputs[0].state = OutputState::NotYetImaged;
    StatusFacts::Output second = Imaged(kSecondMonitor);
    second.state = OutputState::Unmet;
    second.result = DXGI_ERROR_ACCESS_LOST;
    facts.outputs.push_back(second);
    StatusFacts::Output third = Imaged(RECT{0, 0, 3840, 1080});
    third.state = OutputState::Unmet;
    third.result = E_FAIL;
    facts.outputs.push_back(third);
    const CaptureStatus::Snapshot s = DescribeStatus(facts);
    ExpectSaid("overall", s.backend, s.reason, s.lastResult,
               {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, DXGI_ERROR_ACCESS_LOST});
    ASSERT_EQ(s.outputCount, 3u);
    ExpectSaid("the first output", s.outputs[0].backend, s.outputs[0].reason, s.outputs[0].lastResult,
               {DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK});
}

}  // namespace
