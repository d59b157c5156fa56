// SPDX-License-Identifier: MIT
// CaptureSchedule: the capture thread's timetable and failure bookkeeping, tick by tick without
// threads, winsim's clock or a back end. The end-to-end suites (capture loop, recovery, fault
// matrix) show the schedule at work; these show its decisions at their edges: the moment a probe
// or a display check falls due (the tick's wrap included), the retry waits' restart, and exactly
// when failed duplicated frames make a storm.
#include <gtest/gtest.h>

#include "capture/CaptureSchedule.h"
#include "capture/Pacing.h"
#include "frame/EngineConstants.h"
#include "hresult_text.h"

#include <dxgi.h>

#include <string>
#include <vector>

namespace {

// When a probe (or a display check) was noted, the tick asked at, and whether it is due then.
struct DueCase {
    DWORD noted;
    DWORD now;
    bool due;
};
const DueCase kDueCases[] = {
    {1000, 1000, false},
    {1000, 1000 + kReprobeMs - 1, false},
    {1000, 1000 + kReprobeMs, false},  // more than kReprobeMs: not at it
    {1000, 1000 + kReprobeMs + 1, true},
    {1000, 1000 + 10 * kReprobeMs, true},
    {0, kReprobeMs + 1, true},
    // The tick wraps to zero after 49.7 days: the time since is still what passed.
    {0xFFFFFF00u, 0xFFFFFF00u + kReprobeMs, false},  // 0x...F4 after the wrap
    {0xFFFFFF00u, 0xFFFFFF00u + kReprobeMs + 1, true},
    {0xFFFFFFFFu, 0x10u, false},
};

TEST(CaptureSchedule, ProbeAndDisplayCheckFallDueAfterTheReprobeTime) {
    for (const DueCase& c : kDueCases) {
        CaptureSchedule probe;
        probe.NoteProbe(c.noted);
        EXPECT_EQ(probe.LastProbe(), c.noted);
        EXPECT_EQ(probe.ReprobeDue(c.now), c.due) << "probe at " << c.noted << ", asked at " << c.now;

        CaptureSchedule display;
        display.NoteDisplayCheck(c.noted);
        EXPECT_EQ(display.DisplayCheckDue(c.now), c.due) << "display check at " << c.noted << ", asked at " << c.now;
    }
}

TEST(CaptureSchedule, ProbeAndDisplayCheckKeepTimesOfTheirOwn) {
    // A retry of the missing outputs is a probe, not a display check, and the other way round.
    CaptureSchedule schedule;
    schedule.NoteProbe(1000);
    schedule.NoteDisplayCheck(1000);
    schedule.NoteProbe(1400);
    EXPECT_TRUE(schedule.DisplayCheckDue(1000 + kReprobeMs + 1));
    EXPECT_FALSE(schedule.ReprobeDue(1000 + kReprobeMs + 1));
    schedule.NoteDisplayCheck(1600);
    EXPECT_TRUE(schedule.ReprobeDue(1400 + kReprobeMs + 1));
    EXPECT_FALSE(schedule.DisplayCheckDue(1400 + kReprobeMs + 1));
    EXPECT_EQ(schedule.LastProbe(), 1400u);
}

// One step of the bookkeeping, and what it answers.
enum class Step { DuplicatedFailed, Captured, CaptureStart, RetryWait, ClearStorm };
struct StepCase {
    Step step;
    HRESULT hr;        // DuplicatedFailed: the failure
    bool storm;        // DuplicatedFailed: whether it made a storm
    DWORD wait;        // RetryWait: the wait at 60 frames a second
    HRESULT stormNow;  // Storm() after the step
};

const float kFrame = 1000.0f / 60.0f;
const DWORD kFirstWait = kFirstRetryWaitMs;
const DWORD kLaterWait = 17;  // a frame at 60 a second, rounded up

struct Sequence {
    const char* name;
    std::vector<StepCase> steps;
};

const HRESULT kLost = DXGI_ERROR_ACCESS_LOST, kRemoved = DXGI_ERROR_DEVICE_REMOVED,
              kWait = DXGI_ERROR_WAIT_TIMEOUT;

const Sequence kSequences[] = {
    {"the third failure in a row is a storm, with its own result",
     {{Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kWait, false, 0, S_OK},
      {Step::DuplicatedFailed, kRemoved, true, 0, kRemoved}}},
    {"after a storm the count starts again",
     {{Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, true, 0, kLost},
      {Step::DuplicatedFailed, kWait, false, 0, kLost},
      {Step::DuplicatedFailed, kWait, false, 0, kLost},
      {Step::DuplicatedFailed, kWait, true, 0, kWait}}},
    {"a posted frame between failures: no storm",
     {{Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::Captured, S_OK, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, true, 0, kLost}}},
    {"a storm stays in the status past posted frames, until a selection clears it",
     {{Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, true, 0, kLost},
      {Step::Captured, S_OK, false, 0, kLost},
      {Step::RetryWait, S_OK, false, kFirstWait, kLost},
      {Step::ClearStorm, S_OK, false, 0, S_OK}}},
    {"retries wait the first time briefly, then a frame each",
     {{Step::RetryWait, S_OK, false, kFirstWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK}}},
    {"a posted frame, or the capture thread's start, makes the next retry the first again",
     {{Step::RetryWait, S_OK, false, kFirstWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::Captured, S_OK, false, 0, S_OK},
      {Step::RetryWait, S_OK, false, kFirstWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::CaptureStart, S_OK, false, 0, S_OK},
      {Step::RetryWait, S_OK, false, kFirstWait, S_OK}}},
    {"failed duplicated frames and their storm do not pace the retries, retries do not make a storm",
     {{Step::RetryWait, S_OK, false, kFirstWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK},
      {Step::DuplicatedFailed, kLost, false, 0, S_OK},
      {Step::DuplicatedFailed, kLost, true, 0, kLost},
      {Step::RetryWait, S_OK, false, kLaterWait, kLost},
      {Step::ClearStorm, S_OK, false, 0, S_OK},
      {Step::RetryWait, S_OK, false, kLaterWait, S_OK}}},
};

TEST(CaptureSchedule, FailureBookkeepingStepByStep) {
    static_assert(CaptureSchedule::kFailureStorm == 3, "the sequences count three failures to a storm");
    ASSERT_EQ(FailureWait(2, kFrame), kLaterWait);
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        CaptureSchedule schedule;
        EXPECT_HR(schedule.Storm(), S_OK);
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const StepCase& c = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (c.step) {
                case Step::DuplicatedFailed: EXPECT_EQ(schedule.NoteDuplicatedFailure(c.hr), c.storm) << Hr(c.hr); break;
                case Step::Captured: schedule.NoteCaptured(); break;
                case Step::CaptureStart: schedule.NoteCaptureStart(); break;
                case Step::RetryWait: EXPECT_EQ(schedule.RetryWait(kFrame), c.wait); break;
                case Step::ClearStorm: schedule.ClearStorm(); break;
            }
            EXPECT_HR(schedule.Storm(), c.stormNow);
        }
    }
}

}  // namespace
