// SPDX-License-Identifier: MIT
// A test fixture that starts every test on a fresh simulated machine and, at its end, checks that
// the test left no object alive and no timer period raised.
#ifndef TESTS_WINSIM_FIXTURE_H
#define TESTS_WINSIM_FIXTURE_H

#include <gtest/gtest.h>

#include "winsim/control.h"

#include <mmsystem.h>

class WinsimTest : public ::testing::Test {
protected:
    void SetUp() override { winsim::Reset(); }
    void TearDown() override {
        if (checkNoLiveObjects_) {
            EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
        }
        EXPECT_EQ(winsim::HeldTimerPeriods(), heldPeriods_) << "every timeBeginPeriod has its timeEndPeriod";
    }
    // For tests that end with objects the engine documents that it keeps.
    void AllowLiveObjects() { checkNoLiveObjects_ = false; }
    // Raises the timer period to 1 ms for the rest of the test, as a capturing engine does, for
    // tests of the back ends alone; ended by the next Reset.
    void RaiseTimerPeriod() {
        timeBeginPeriod(1);
        ++heldPeriods_;
    }

private:
    bool checkNoLiveObjects_ = true;
    size_t heldPeriods_ = 0;
};

#endif
