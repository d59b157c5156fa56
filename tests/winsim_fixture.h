// A test fixture that starts every test on a fresh simulated machine and, at its end, checks that
// the test left no object alive.
#ifndef TESTS_WINSIM_FIXTURE_H
#define TESTS_WINSIM_FIXTURE_H

#include <gtest/gtest.h>

#include "winsim/control.h"

class WinsimTest : public ::testing::Test {
protected:
    void SetUp() override { winsim::Reset(); }
    void TearDown() override {
        if (checkNoLiveObjects_) {
            EXPECT_EQ(winsim::LiveObjects().size(), 0u) << "still alive:\n" << winsim::LiveReport();
        }
    }
    // For tests that end with objects the engine documents that it keeps.
    void AllowLiveObjects() { checkNoLiveObjects_ = false; }

private:
    bool checkNoLiveObjects_ = true;
};

#endif
