// SPDX-License-Identifier: MIT
// winsim's call observer (winsim::ObserveCalls): each simulated call is reported as it enters and
// as it leaves, in order, on the calling thread, failed calls and clock reads too; the fault and the log happen
// between the two; Reset and ObserveCalls(nullptr) end the reports.
#include "winsim_fixture.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Recorder : public winsim::CallObserver {
public:
    struct Event {
        std::string call;
        bool entered;
        std::thread::id thread;
    };
    void Entered(const char* call) override { Note(call, true); }
    void Left(const char* call) override { Note(call, false); }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

private:
    void Note(const char* call, bool entered) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back({call, entered, std::this_thread::get_id()});
    }
    std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace

class WinsimObserver : public WinsimTest {};

TEST_F(WinsimObserver, EachCallEntersAndLeavesInOrderOnItsThread) {
    Recorder recorder;
    winsim::ObserveCalls(&recorder);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Sleep(0);
    std::thread other([] { Sleep(0); });
    other.join();
    CloseHandle(event);
    GetTickCount();  // a clock read: seen, never logged
    winsim::ObserveCalls(nullptr);
    Sleep(0);  // not seen

    const auto events = recorder.events();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"CreateEventW", true}, {"CreateEventW", false}, {"Sleep", true},       {"Sleep", false},
        {"Sleep", true},        {"Sleep", false},        {"CloseHandle", true}, {"CloseHandle", false},
        {"GetTickCount", true}, {"GetTickCount", false}};
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].call, expected[i].first) << "event " << i;
        EXPECT_EQ(events[i].entered, expected[i].second) << "event " << i;
        const bool onOther = i == 4 || i == 5;
        EXPECT_EQ(events[i].thread == std::this_thread::get_id(), !onOther) << "event " << i;
    }
    // Every call is logged as before, the one made after the observer went too.
    EXPECT_EQ(winsim::CallCount("CreateEventW"), 1u);
    EXPECT_EQ(winsim::CallCount("Sleep"), 3u);
    EXPECT_EQ(winsim::CallCount("GetTickCount"), 0u);
}

TEST_F(WinsimObserver, AFailedCallIsReportedAndFailsBetweenItsEnterAndLeave) {
    Recorder recorder;
    winsim::FailCall("CreateEventW", 0);
    winsim::ObserveCalls(&recorder);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
    winsim::ObserveCalls(nullptr);
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].entered);
    EXPECT_FALSE(events[1].entered);
    EXPECT_EQ(events[1].call, "CreateEventW");
}

TEST_F(WinsimObserver, ResetEndsTheReports) {
    Recorder recorder;
    winsim::ObserveCalls(&recorder);
    winsim::Reset();
    Sleep(0);
    EXPECT_TRUE(recorder.events().empty());
}
