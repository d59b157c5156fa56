// SPDX-License-Identifier: MIT
// FrameChangeLog: the damage bookkeeping of the three frame buffers, step by step without threads
// or a back end. The end-to-end suites show that every delivered frame is the desktop and that
// its changes cover what differs; these show that the records and what each buffer lacks are
// exactly that: nothing missed, and no more than what changed and what was drawn over it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/FrameChangeLog.h"

#include <ostream>
#include <vector>

// RECT is a global type: its operators go where argument lookup finds them.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// The frame: 320 x 240 at (100, 50) of the desktop.
const RECT kFrame{100, 50, 420, 290};
const LONG kWidth = 320, kHeight = 240;

// A damage as expected: the whole frame, or these rectangles (in any order).
struct Damage {
    bool whole;
    std::vector<RECT> rects;
};
const Damage kWhole{true, {}};
Damage Rects(std::vector<RECT> rects) { return Damage{false, std::move(rects)}; }

void ExpectDamage(const FrameDamage& damage, const Damage& expected) {
    EXPECT_EQ(damage.Whole(), expected.whole);
    std::vector<RECT> rects;
    for (size_t i = 0; i < damage.Count(); ++i) rects.push_back(damage.Rect(i));
    EXPECT_THAT(rects, testing::UnorderedElementsAreArray(expected.rects));
}

FrameDamage DamageOf(const std::vector<RECT>& rects) {
    FrameDamage damage;
    damage.Clear();
    for (const RECT& r : rects) damage.Add(r);
    return damage;
}

// One thing the capture thread does.
struct Step {
    enum Kind { Start, Failed, Grabbed, Duplicated };
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    int buffer = 0;
    std::vector<RECT> duplicated;  // what duplication changed (frame coordinates)
    std::vector<RECT> gdiParts;    // desktop coordinates
    RECT pointer = RECT();
    bool readOnly = false;
};

Step Dup(int buffer, std::vector<RECT> duplicated, std::vector<RECT> gdiParts = {}, RECT pointer = RECT(),
         bool readOnly = false) {
    Step step{Step::Duplicated};
    step.buffer = buffer;
    step.duplicated = std::move(duplicated);
    step.gdiParts = std::move(gdiParts);
    step.pointer = pointer;
    step.readOnly = readOnly;
    return step;
}
Step ReadOnlyDup(int buffer, std::vector<RECT> duplicated, std::vector<RECT> gdiParts = {}, RECT pointer = RECT()) {
    return Dup(buffer, std::move(duplicated), std::move(gdiParts), pointer, true);
}
Step Grab(int buffer) {
    Step step{Step::Grabbed};
    step.buffer = buffer;
    return step;
}

void Apply(FrameChangeLog& log, const Step& step) {
    switch (step.kind) {
        case Step::Start:
        case Step::Failed: log.ChangeWholeFrame(); break;
        case Step::Grabbed: log.RecordWholeFrame(step.buffer); break;
        case Step::Duplicated: {
            // The compositor is handed what the buffer lacks only while the frames are read-only.
            const FrameDamage* lacks = log.BufferLacks(step.buffer, step.readOnly);
            EXPECT_EQ(lacks != nullptr, step.readOnly);
            log.RecordDuplicatedFrame(step.buffer, DamageOf(step.duplicated), kFrame, step.gdiParts, step.pointer);
            break;
        }
    }
}

// A record as GetFrameChanges gives it.
Damage RecordOf(const FrameChangeLog& log, int buffer) {
    const DXGICaptureFrameChanges changes = log.Describe(buffer, kWidth, kHeight);
    Damage damage{changes.whole != 0, {}};
    for (UINT i = 0; i < changes.rectCount; ++i) damage.rects.push_back(changes.rects[i]);
    return damage;
}

const RECT kPointer1{5, 5, 37, 37}, kPointer2{40, 40, 72, 72};
const RECT kChangeX{200, 100, 260, 140}, kChangeY{10, 200, 30, 220}, kChangeZ{300, 0, 320, 16};
// A GDI part over the frame's top left corner, in desktop coordinates, and where it is in the frame.
const RECT kGdiPart{90, 40, 150, 80}, kGdiPartInFrame{0, 0, 50, 30};
// A GDI part beside the frame.
const RECT kGdiPartBeside{0, 0, 100, 50};

TEST(FrameChangeLog, RecordsAndLacksFollowEveryFrame) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<int, Damage>> records;  // buffer, its record after the steps
        bool readOnly;                                // then: what each buffer lacks after them
        Damage lacks[3];
    } cases[] = {
        {"the first frame after Start is the whole frame", {Step{Step::Start}, ReadOnlyDup(0, {kChangeX})},
         {{0, kWhole}}, true, {Rects({}), kWhole, kWhole}},
        {"duplication's changes, the GDI parts in the frame and the pointer's old and new places",
         {Step{Step::Start}, Dup(0, {}, {}, kPointer1), Dup(1, {kChangeX}, {kGdiPart, kGdiPartBeside}, kPointer2)},
         {{1, Rects({kChangeX, kGdiPartInFrame, kPointer1, kPointer2})}, {0, kWhole}},
         false,
         {}},
        {"a frame without the pointer still has its old place changed",
         {Step{Step::Start}, Dup(0, {}, {}, kPointer1), Dup(1, {kChangeX}), Dup(2, {kChangeY})},
         {{1, Rects({kChangeX, kPointer1})}, {2, Rects({kChangeY})}},
         false,
         {}},
        {"a frame grabbed whole makes the next frame whole too",
         {Step{Step::Start}, Dup(0, {}), Grab(1), Dup(2, {kChangeX}), Dup(0, {kChangeY})},
         {{1, kWhole}, {2, kWhole}, {0, Rects({kChangeY})}},
         false,
         {}},
        {"a failure makes the next frame whole, and the one after it has only its own changes",
         {Step{Step::Start}, Dup(0, {}, {}, kPointer1), Dup(1, {kChangeX}, {}, kPointer1), Step{Step::Failed},
          Dup(2, {kChangeY}), Dup(0, {kChangeZ})},
         {{1, Rects({kChangeX, kPointer1})}, {2, kWhole}, {0, Rects({kChangeZ})}},
         false,
         {}},
        {"read-only: each buffer lacks what changed since it was written and what was drawn over it",
         {Step{Step::Start}, ReadOnlyDup(0, {}, {kGdiPart}, kPointer1), ReadOnlyDup(1, {kChangeX}),
          ReadOnlyDup(2, {kChangeY}, {}, kPointer2)},
         {},
         true,
         {Rects({kGdiPartInFrame, kPointer1, kChangeX, kChangeY}), Rects({kChangeY}), Rects({kPointer2})}},
        {"read-only after a failure: nothing is known of any buffer",
         {Step{Step::Start}, ReadOnlyDup(0, {}), ReadOnlyDup(1, {}), ReadOnlyDup(2, {}), Step{Step::Failed},
          ReadOnlyDup(0, {kChangeX})},
         {{0, kWhole}},
         true,
         {Rects({}), kWhole, kWhole}},
        {"switching the option makes every buffer lack the whole frame",
         {Step{Step::Start}, ReadOnlyDup(0, {}), ReadOnlyDup(1, {}), ReadOnlyDup(2, {}), Dup(0, {kChangeX}),
          ReadOnlyDup(1, {kChangeY})},
         {{1, Rects({kChangeY})}},
         true,
         {kWhole, Rects({}), kWhole}},
        {"the option held throughout: no buffer is whole again",
         {Step{Step::Start}, ReadOnlyDup(0, {}), ReadOnlyDup(1, {}), ReadOnlyDup(2, {}), ReadOnlyDup(0, {kChangeX}),
          ReadOnlyDup(1, {kChangeY})},
         {{1, Rects({kChangeY})}},
         true,
         {Rects({kChangeY}), Rects({}), Rects({kChangeX, kChangeY})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameChangeLog log;
        for (const Step& step : c.steps) Apply(log, step);
        for (const auto& record : c.records) {
            SCOPED_TRACE(testing::Message() << "the record of buffer " << record.first);
            const Damage got = RecordOf(log, record.first);
            EXPECT_EQ(got.whole, record.second.whole);
            EXPECT_THAT(got.rects, testing::UnorderedElementsAreArray(record.second.rects));
        }
        if (!c.readOnly) continue;
        for (int i = 0; i < FrameChangeLog::kBuffers; ++i) {
            SCOPED_TRACE(testing::Message() << "what buffer " << i << " lacks");
            // Asked with the option still on, the lacks are as they were.
            ExpectDamage(*log.BufferLacks(i, true), c.lacks[i]);
        }
    }
}

TEST(FrameChangeLog, DescribesARecordAsTheHostReadsIt) {
    FrameChangeLog log;
    log.ChangeWholeFrame();
    log.RecordDuplicatedFrame(0, DamageOf({}), kFrame, {}, RECT());
    log.NoteProtectedContent(0, true);
    // Overlapping rectangles count their common pixels once; a GDI part reaching past the frame
    // counts only its part in it.
    log.RecordDuplicatedFrame(1, DamageOf({{0, 0, 20, 10}, {10, 0, 30, 10}}), kFrame, {{400, 280, 500, 400}},
                              RECT());
    log.NoteProtectedContent(1, false);

    const DXGICaptureFrameChanges whole = log.Describe(0, kWidth, kHeight);
    EXPECT_EQ(whole.size, sizeof(DXGICaptureFrameChanges));
    EXPECT_EQ(whole.whole, 1u);
    EXPECT_EQ(whole.rectCount, 0u);
    EXPECT_EQ(whole.changedPixels, static_cast<UINT>(kWidth * kHeight));
    EXPECT_EQ(whole.protectedContent, 1u);

    const DXGICaptureFrameChanges part = log.Describe(1, kWidth, kHeight);
    EXPECT_EQ(part.whole, 0u);
    ASSERT_EQ(part.rectCount, 3u);
    EXPECT_EQ(part.rects[2], (RECT{300, 230, 320, 240}));
    EXPECT_EQ(part.changedPixels, 30u * 10u + 20u * 10u);
    EXPECT_EQ(part.protectedContent, 0u);

    // A frame as large as the coordinates allow is counted up to what the field holds.
    EXPECT_EQ(log.Describe(0, 0x10000, 0x10000).changedPixels, 0xFFFFFFFFu);
}

}  // namespace
