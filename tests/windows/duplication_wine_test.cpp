// SPDX-License-Identifier: MIT
// Desktop duplication on Wine's real Direct3D 11: the real DLL captures through a stand-in for
// the one call Wine lacks (IDXGIOutput1::DuplicateOutput), so everything after AcquireNextFrame,
// the staging texture, the copy box, Map with Wine's pitch, the pixel routines, delivery and the
// rebuild after a lost duplication, is the engine's own code on Wine's implementation. Every
// delivered frame must show one image of the stand-in's synthetic desktop byte for byte at the
// region its tag was given for (black where the region leaves the output), and never an image
// older than the newest one the engine had already acquired when the frame was asked for.
#include "hresult_text.h"
#include "duplication_standin.h"
#include "pattern_window.h"
#include "process_counters.h"
#include "recording_host.h"

#include <cstdio>
#include <string>

namespace {

using standin::DuplicationStandIn;
using standin::Script;

const LONG kWidth = 101;  // odd: rows carry padding
const LONG kHeight = 67;

RECT At(LONG left, LONG top) { return RECT{left, top, left + kWidth, top + kHeight}; }

const char* RotationName(DXGI_MODE_ROTATION rotation) {
    switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90: return "Rotate90";
    case DXGI_MODE_ROTATION_ROTATE180: return "Rotate180";
    case DXGI_MODE_ROTATION_ROTATE270: return "Rotate270";
    default: return "Identity";
    }
}

// Whether a frame of the region's size (24-bit rows of stride bytes) shows image `generation` of
// the stand-in's desktop exactly, black where the region leaves the output, with zero row
// padding; *wrong gets the number of wrong pixels and *first the first (both only if given).
bool ShowsImage(const std::vector<BYTE>& frame, int stride, const RECT& region, const DuplicationStandIn& standIn,
                unsigned generation, int* wrong = nullptr, std::string* first = nullptr) {
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    const RECT output = standIn.output();
    int bad = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const LONG sx = region.left + x, sy = region.top + y;
            const bool on = sx >= output.left && sx < output.right && sy >= output.top && sy < output.bottom;
            BYTE want[3] = {0, 0, 0};
            if (on) standIn.Pixel(sx, sy, generation, want);
            const BYTE* got = &frame[static_cast<size_t>(y) * stride + x * 3];
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
            if (!wrong) return false;
            if (bad++ == 0 && first) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "pixel (%d,%d), desktop (%ld,%ld)%s: got %02x%02x%02x (generation %u there), expected "
                              "%02x%02x%02x",
                              x, y, static_cast<long>(sx), static_cast<long>(sy), on ? "" : " off the output", got[2],
                              got[1], got[0], standin::GenerationAt(sx, sy, got), want[2], want[1], want[0]);
                *first = text;
            }
        }
        for (int pad = width * 3; pad < stride; ++pad)
            if (frame[static_cast<size_t>(y) * stride + pad] != 0) {
                if (!wrong) return false;
                if (bad++ == 0 && first) *first = "row " + std::to_string(y) + " has a padding byte that is not 0";
            }
    }
    if (wrong) *wrong = bad;
    return bad == 0;
}

// Whether a frame of the region's size shows exactly one of the images `handedOut` from image
// `from` on; the first such image goes to *generation (0 if no pixel of the region is on the
// output). An image older than `from` that it shows is named in the failure.
::testing::AssertionResult ShowsDesktopImage(const std::vector<BYTE>& frame, int stride, const RECT& region,
                                             const DuplicationStandIn& standIn, const std::set<unsigned>& handedOut,
                                             unsigned from, unsigned* generation) {
    *generation = 0;
    const int height = region.bottom - region.top;
    if (frame.size() < static_cast<size_t>(stride) * height)
        return ::testing::AssertionFailure() << "frame of " << frame.size() << " bytes";
    RECT on;
    const RECT output = standIn.output();
    if (!IntersectRect(&on, &region, &output)) {
        // Every image is black there.
        if (ShowsImage(frame, stride, region, standIn, 1)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a region off the output is not black";
    }
    for (auto it = handedOut.lower_bound(from); it != handedOut.end(); ++it)
        if (ShowsImage(frame, stride, region, standIn, *it)) {
            *generation = *it;
            return ::testing::AssertionSuccess();
        }
    for (auto it = handedOut.begin(); it != handedOut.end() && *it < from; ++it)
        if (ShowsImage(frame, stride, region, standIn, *it))
            return ::testing::AssertionFailure() << "the frame shows image " << *it << ", older than image " << from
                                                 << " that the engine had acquired before the frame was asked for";
    // Against the image the region's first pixel on the output names, else the first one due.
    const BYTE* corner =
        &frame[static_cast<size_t>(on.top - region.top) * stride + static_cast<size_t>(on.left - region.left) * 3];
    unsigned nearest = standin::GenerationAt(on.left, on.top, corner);
    if (!handedOut.count(nearest)) {
        auto due = handedOut.lower_bound(from);
        nearest = due != handedOut.end() ? *due : (handedOut.empty() ? 1u : *handedOut.rbegin());
    }
    int wrong = 0;
    std::string first;
    ShowsImage(frame, stride, region, standIn, nearest, &wrong, &first);
    return ::testing::AssertionFailure() << "no image the engine acquired from image " << from << " on: " << wrong
                                         << " of " << (region.right - region.left) * height
                                         << " pixels wrong for region (" << region.left << "," << region.top << ")-("
                                         << region.right << "," << region.bottom << ") and image " << nearest
                                         << "; first " << first;
}

// Checks every delivered frame against its request, whose label is the newest image the
// stand-in had handed out when the frame was asked for; gives the generations in delivery order.
// leadingGdi: frames before the duplication's first image come through GDI (the engine does not
// wait for that image beyond the frame's time limit); they are skipped, and from the first frame
// that shows the stand-in's desktop on, every frame must.
std::vector<unsigned> CheckFrames(const RecordingHost& host, const DuplicationStandIn& standIn,
                                  bool leadingGdi = false) {
    const std::vector<FrameRequest> requests = host.requests();
    const std::set<unsigned> handedOut = standIn.imagesHandedOut();
    std::vector<unsigned> generations;
    bool duplicated = !leadingGdi;
    for (const DeliveredFrame& frame : host.deliveries()) {
        const FrameRequest* request = host.Find(requests, frame.tag);
        if (!request) {
            ADD_FAILURE() << "frame " << frame.index << " came with tag " << frame.tag << ", never given";
            continue;
        }
        unsigned generation = 0;
        const ::testing::AssertionResult shows =
            ShowsDesktopImage(frame.pixels, host.stride(), request->region, standIn, handedOut,
                              static_cast<unsigned>(request->label), &generation);
        if (!duplicated && !shows) continue;
        duplicated = true;
        EXPECT_TRUE(shows) << "frame " << frame.index;
        generations.push_back(generation);
    }
    return generations;
}

void ExpectMapsValid(const DuplicationStandIn& standIn) {
    const std::vector<standin::MapCall> maps = standIn.maps();
    ASSERT_FALSE(maps.empty()) << "the engine never mapped a texture";
    for (const standin::MapCall& map : maps) {
        EXPECT_EQ(map.hr, S_OK) << "Got hr " << Hr(map.hr) << " from Map";
        EXPECT_EQ(map.type, D3D11_MAP_READ);
        // Windows: any pitch of at least width x 4. Wine's is exactly width x 4 (only winsim's
        // padded rows show a routine that takes the pitch as width x 4).
        EXPECT_GE(map.rowPitch, map.desc.Width * 4);
        EXPECT_TRUE(map.aligned16) << "Map gave data that is not 16-byte aligned";
    }
}

class Duplication : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn_.Installed());
        capture_ = Engine();
        ASSERT_NE(capture_, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(standIn_.Finish()); }

    // Captures from a still region (or a path of regions) until `frames` have been delivered.
    void Record(RecordingHost& host, const RECT& initial, size_t frames) {
        host.KeepPixels(true);
        host.SetLabelSource(&standIn_.newestImage());
        CaptureSession session(capture_, initial, &host);
        session->Start();
        EXPECT_TRUE(host.WaitForDeliveries(frames)) << "only " << host.delivered() << " of " << frames << " frames";
        session->Stop();
    }

    DuplicationStandIn standIn_;
    IDXGICapture* capture_ = nullptr;
};

// Regions by where they lie on the output (1280x720 at (0,0) under Xvfb).
struct Placement {
    const char* name;
    LONG left, top;
};
const Placement kPlacements[] = {
    {"Inside", 211, 143},
    {"AcrossTheCorner", 1230, 690},  // across the right and bottom edges
    {"PartlyOff", -40, -30},         // above and left of the output
};
void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }
const DXGI_MODE_ROTATION kRotations[] = {DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90,
                                         DXGI_MODE_ROTATION_ROTATE180, DXGI_MODE_ROTATION_ROTATE270};

class DuplicationFrames : public Duplication,
                          public ::testing::WithParamInterface<std::tuple<DXGI_MODE_ROTATION, Placement>> {};

TEST_P(DuplicationFrames, ShowTheDesktopAtTheRegion) {
    Script script;
    script.rotation = std::get<0>(GetParam());
    script.periodMs = 4;
    standIn_.Serve(script);
    const Placement placement = std::get<1>(GetParam());
    const RECT region = At(standIn_.output().left + placement.left, standIn_.output().top + placement.top);
    RecordingHost host(region, RealClock(10.0f));
    Record(host, region, 6);

    const std::vector<unsigned> generations = CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    EXPECT_GT(std::set<unsigned>(generations.begin(), generations.end()).size(), 1u) << "every frame the same image";
    ExpectMapsValid(standIn_);
    const std::vector<standin::CopyCall> copies = standIn_.copies();
    ASSERT_FALSE(copies.empty());
    size_t intoKept = 0, intoStaging = 0;
    for (const standin::CopyCall& copy : copies) {
        if (copy.dst.Usage == D3D11_USAGE_STAGING) {
            // The staging texture is the region's part on the output, in scan-out orientation,
            // copied by its box from the kept desktop image.
            ++intoStaging;
            EXPECT_EQ(copy.box.right - copy.box.left, copy.dst.Width);
            EXPECT_EQ(copy.box.bottom - copy.box.top, copy.dst.Height);
        } else {
            // The kept desktop image: each held frame whole (every image of this desktop is new
            // everywhere, and its one dirty rectangle says so).
            ++intoKept;
            EXPECT_EQ(copy.rotation, script.rotation) << "only held frames go into the kept image";
            EXPECT_EQ(copy.dst.Width, copy.src.Width);
            EXPECT_EQ(copy.dst.Height, copy.src.Height);
        }
    }
    EXPECT_GT(intoKept, 0u);
    EXPECT_GT(intoStaging, 0u);
    EXPECT_GT(standIn_.counts().dirtyLists, 0u) << "the engine read the frames' dirty rectangles";
}

INSTANTIATE_TEST_SUITE_P(
    RotationsAndPlacements, DuplicationFrames,
    ::testing::Combine(::testing::ValuesIn(kRotations), ::testing::ValuesIn(kPlacements)),
    [](const ::testing::TestParamInfo<std::tuple<DXGI_MODE_ROTATION, Placement>>& info) {
        return std::string(RotationName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// The region moves at every frame, inside the output, across its edges and partly off it: each
// frame shows its own region, from the one duplication, whose kept image gives each moved part.
class DuplicationMoving : public Duplication, public ::testing::WithParamInterface<DXGI_MODE_ROTATION> {};

TEST_P(DuplicationMoving, EveryFrameShowsItsOwnRegion) {
    Script script;
    script.rotation = GetParam();
    standIn_.Serve(script);
    const RECT o = standIn_.output();
    const RECT path[] = {
        At(o.left + 300, o.top + 300), At(o.right - 60, o.top + 200), At(o.left - 40, o.top + 100),
        At(o.left + 500, o.top + 250), At(o.left + 400, o.bottom - 20), At(o.left - 50, o.top - 33),
        At(o.right - 1, o.bottom - 1), At(o.left + 90, o.top + 60),
    };
    const size_t steps = sizeof path / sizeof path[0];
    RecordingHost host(path[0], RealClock(10.0f));
    host.SetRegions([&](size_t n) { return path[n % steps]; });
    Record(host, path[0], 2 * steps);

    CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    std::set<LONG> lefts;
    const std::vector<FrameRequest> requests = host.requests();
    for (const DeliveredFrame& frame : host.deliveries())
        if (const FrameRequest* request = host.Find(requests, frame.tag)) lefts.insert(request->region.left);
    EXPECT_GE(lefts.size(), 6u) << "frames came for only " << lefts.size() << " of the path's places";
    const std::vector<standin::DuplicateCall> calls = standIn_.duplicateCalls();
    EXPECT_EQ(calls.size(), 1u) << "a moved region keeps the duplication it has";
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].liveBefore, 0u) << "duplication " << i << " was made while an earlier one was alive";
}

INSTANTIATE_TEST_SUITE_P(Rotations, DuplicationMoving,
                         ::testing::Values(DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90,
                                           DXGI_MODE_ROTATION_ROTATE270),
                         [](const ::testing::TestParamInfo<DXGI_MODE_ROTATION>& info) {
                             return std::string(RotationName(info.param));
                         });

// Presents that change part of the desktop, around a region at (400, 300) of the output: a caret
// in the region; a move from outside into it across its left and bottom edges with a line painted
// across its right edge; a paint elsewhere on the output; a move within the region onto itself
// (source and destination overlap) with nothing painted.
std::vector<standin::Present> PartialPresents(const RECT& o) {
    auto at = [&](LONG l, LONG t, LONG r, LONG b) { return RECT{o.left + l, o.top + t, o.left + r, o.top + b}; };
    std::vector<standin::Present> presents(4);
    presents[0].dirty = at(430, 320, 433, 336);
    presents[1].move = true;
    presents[1].from = POINT{o.left + 600, o.top + 200};
    presents[1].moved = at(380, 340, 460, 380);
    presents[1].dirty = at(470, 310, 520, 318);
    presents[2].dirty = at(900, 100, 960, 140);
    presents[3].move = true;
    presents[3].from = POINT{o.left + 410, o.top + 305};
    presents[3].moved = at(420, 310, 480, 350);
    return presents;
}

// Whether frames gather one present each (a move comes as a move rectangle) or several (the union
// of their changes as dirty rectangles).
struct Gathering {
    const char* name;
    DWORD periodMs;
    size_t frames;
};
void PrintTo(const Gathering& gathering, std::ostream* out) { *out << gathering.name; }
const Gathering kGatherings[] = {{"OnePresentAFrame", 25, 24}, {"SeveralPresentsAFrame", 3, 16}};

class DuplicationPartial : public Duplication,
                           public ::testing::WithParamInterface<std::tuple<DXGI_MODE_ROTATION, Gathering>> {};

// Every frame is the desktop byte for byte while only parts of it change, on an upright and a
// rotated output: after the first image the kept image takes only boxes from the frames, and
// staging only the parts of the part that changed.
TEST_P(DuplicationPartial, FramesFollowThePartsThatChanged) {
    const Gathering gathering = std::get<1>(GetParam());
    Script script;
    script.rotation = std::get<0>(GetParam());
    script.periodMs = gathering.periodMs;
    const RECT o = standIn_.output();
    script.presents = PartialPresents(o);
    standIn_.Serve(script);
    const RECT region = At(o.left + 400, o.top + 300);
    RecordingHost host(region, RealClock(10.0f));
    Record(host, region, gathering.frames);

    CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    std::set<std::vector<BYTE>> distinct;
    for (const DeliveredFrame& frame : host.deliveries()) distinct.insert(frame.pixels);
    EXPECT_GT(distinct.size(), 2u) << "the region changed in too few frames";
    ExpectMapsValid(standIn_);

    const standin::Counts counts = standIn_.counts();
    EXPECT_EQ(counts.duplicationsMade, 1u);
    EXPECT_GT(counts.partialImages, 0u) << "no image reported less than the whole desktop image";
    // Into the kept image: the first image whole, and every later one by its rectangles' boxes
    // unless its metadata was the whole image (one that gathered too many presents).
    size_t intoKept = 0, wholeIntoKept = 0;
    for (const standin::CopyCall& copy : standIn_.copies()) {
        if (copy.dst.Usage == D3D11_USAGE_STAGING) continue;
        const bool whole = copy.box.right == 0 ||
                           (copy.box.right - copy.box.left == copy.src.Width &&
                            copy.box.bottom - copy.box.top == copy.src.Height);
        if (intoKept++ == 0) {
            EXPECT_TRUE(whole) << "the first image's copy into the kept image";
        }
        if (whole) ++wholeIntoKept;
    }
    EXPECT_EQ(wholeIntoKept, counts.images - counts.partialImages)
        << "whole copies into the kept image, against images whose metadata was the whole image";
    EXPECT_GT(counts.boxCopiesIntoKept, 0u);
    EXPECT_GT(counts.boxCopiesIntoStaging, 0u) << "staging always took the whole part";
    if (gathering.periodMs >= 20) {
        EXPECT_GT(counts.moveLists, 0u) << "no frame's move rectangle was read";
    } else {
        EXPECT_GT(counts.mostAccumulated, 1u) << "no frame gathered presents";
    }
    std::printf("%s: %zu images (%zu partial), %zu move lists, %zu box copies into the kept image, %zu into staging, "
                "%zu maps, most gathered %u\n",
                RotationName(script.rotation), counts.images, counts.partialImages, counts.moveLists,
                counts.boxCopiesIntoKept, counts.boxCopiesIntoStaging, standIn_.maps().size(), counts.mostAccumulated);
}

INSTANTIATE_TEST_SUITE_P(
    RotationsAndGatherings, DuplicationPartial,
    ::testing::Combine(::testing::ValuesIn(kRotations), ::testing::ValuesIn(kGatherings)),
    [](const ::testing::TestParamInfo<std::tuple<DXGI_MODE_ROTATION, Gathering>>& info) {
        return std::string(RotationName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// Frames with nothing new in the region, once every frame buffer has had the region: no Map. On a
// static desktop no image comes after the first; with changes elsewhere on the output images keep
// coming and the kept image takes them.
struct Quiet {
    const char* name;
    bool changesElsewhere;
};
void PrintTo(const Quiet& quiet, std::ostream* out) { *out << quiet.name; }
class DuplicationQuiet : public Duplication, public ::testing::WithParamInterface<Quiet> {};

TEST_P(DuplicationQuiet, NothingNewInTheRegionMakesNoMap) {
    Script script;
    const RECT o = standIn_.output();
    if (GetParam().changesElsewhere) {
        script.periodMs = 5;
        script.presents = PartialPresents(o);
    } else {
        script.periodMs = 0;
    }
    standIn_.Serve(script);
    const RECT region = At(o.left + 150, o.top + 550);  // away from every present's change
    RecordingHost host(region, RealClock(10.0f));
    host.KeepPixels(true);
    host.SetLabelSource(&standIn_.newestImage());
    size_t mapsSettled = 0;
    standin::Counts settled;
    {
        CaptureSession session(capture_, region, &host);
        session->Start();
        ASSERT_TRUE(host.WaitForDeliveries(8));
        mapsSettled = standIn_.maps().size();
        settled = standIn_.counts();
        ASSERT_TRUE(host.WaitForDeliveries(20)) << "only " << host.delivered() << " frames";
        session->Stop();
    }
    CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    ExpectMapsValid(standIn_);
    const standin::Counts counts = standIn_.counts();
    EXPECT_EQ(standIn_.maps().size(), mapsSettled)
        << "frames after the 8th mapped staging with nothing new in the region";
    if (GetParam().changesElsewhere) {
        EXPECT_GT(counts.images, settled.images) << "no image came while the last frames were captured";
        EXPECT_GT(counts.boxCopiesIntoKept, settled.boxCopiesIntoKept);
    } else {
        EXPECT_EQ(counts.images, 1u);
    }
    std::printf("%s: %zu maps in %zu frames (%zu by the 8th), %zu images\n", GetParam().name, standIn_.maps().size(),
                host.delivered(), mapsSettled, counts.images);
}

INSTANTIATE_TEST_SUITE_P(Quiets, DuplicationQuiet,
                         ::testing::Values(Quiet{"StaticDesktop", false}, Quiet{"ChangesElsewhere", true}),
                         [](const ::testing::TestParamInfo<Quiet>& info) { return std::string(info.param.name); });

// How fast the desktop changes: slowly (most frames find no new image and reuse the newest), fast
// (every frame a new image, several presents accumulated), or not at all after the first image.
struct Rate {
    const char* name;
    DWORD periodMs;
};
void PrintTo(const Rate& rate, std::ostream* out) { *out << rate.name; }
class DuplicationRates : public Duplication, public ::testing::WithParamInterface<Rate> {};

TEST_P(DuplicationRates, FramesShowTheNewestImage) {
    Script script;
    script.periodMs = GetParam().periodMs;
    standIn_.Serve(script);
    const RECT region = At(standIn_.output().left + 333, standIn_.output().top + 222);
    RecordingHost host(region, RealClock(10.0f));
    Record(host, region, 12);

    const std::vector<unsigned> generations = CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    for (size_t i = 1; i < generations.size(); ++i)
        EXPECT_GE(generations[i], generations[i - 1]) << "frame " << i << " shows an older image than the one before";
    const standin::Counts counts = standIn_.counts();
    const std::set<unsigned> distinct(generations.begin(), generations.end());
    if (script.periodMs == 0) {
        EXPECT_EQ(distinct, std::set<unsigned>{1u}) << "a static desktop has one image";
        EXPECT_EQ(counts.images, 1u);
        EXPECT_GT(counts.timeouts, generations.size() / 2) << "frames after the first found no new image";
    } else if (script.periodMs >= 50) {
        EXPECT_LT(distinct.size(), generations.size()) << "no frame reused an image";
        EXPECT_GT(distinct.size(), 1u);
        EXPECT_GT(counts.timeouts, 0u);
    } else {
        EXPECT_EQ(distinct.size(), generations.size()) << "a fast desktop gives every frame a new image";
        EXPECT_GT(counts.mostAccumulated, 1u) << "no frame accumulated presents";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DuplicationRates,
                         ::testing::Values(Rate{"Slow", 60}, Rate{"Fast", 1}, Rate{"Static", 0}),
                         [](const ::testing::TestParamInfo<Rate>& info) { return std::string(info.param.name); });

// Pointer-only frames carry no desktop metadata: a new duplication's first image is the first
// frame with metadata; later pointer-only frames show the image as it is.
TEST_F(Duplication, PointerOnlyFramesAreNoFirstImage) {
    Script script;
    script.periodMs = 25;
    script.pointerFramesFirst = 2;
    script.pointerFramesBetween = true;
    standIn_.Serve(script);
    const RECT region = At(standIn_.output().left + 640, standIn_.output().top + 360);
    RecordingHost host(region, RealClock(10.0f));
    Record(host, region, 10);

    const std::vector<unsigned> generations = CheckFrames(host, standIn_, true);
    EXPECT_FALSE(generations.empty()) << "no frame from duplication";
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    EXPECT_GT(standIn_.counts().pointerOnly, 2u);
}

// Acquires that time out although images are presented: the frames reuse the newest image.
TEST_F(Duplication, TimedOutAcquiresReuseTheNewestImage) {
    Script script;
    script.periodMs = 3;
    standIn_.Serve(script);
    const RECT region = At(standIn_.output().left + 20, standIn_.output().top + 600);
    RecordingHost host(region, RealClock(10.0f));
    host.KeepPixels(true);
    host.SetLabelSource(&standIn_.newestImage());
    {
        CaptureSession session(capture_, region, &host);
        session->Start();
        ASSERT_TRUE(host.WaitForDeliveries(3));
        standIn_.TimeOutNext(12);
        ASSERT_TRUE(host.WaitForDeliveries(12));
        session->Stop();
    }
    CheckFrames(host, standIn_);
    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames failed";
    EXPECT_GE(standIn_.counts().timeouts, 12u);
}

// A lost duplication mid-run or at its first frame: the lost duplication gone before the next is
// made, then frames through duplication again. Mid-run the output holds its last image while the
// duplication is made again at once: no failure notice. At its first frame there is no image to
// hold: one failure notice, and the rebuild.
struct Loss {
    const char* name;
    bool atFirstFrame;
    size_t failures;
};
void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }
class DuplicationLost : public Duplication, public ::testing::WithParamInterface<Loss> {};

TEST_P(DuplicationLost, OneFailureThenDuplicationAgain) {
    Script script;
    script.loseAtFirstAcquire = GetParam().atFirstFrame ? 1 : 0;
    standIn_.Serve(script);
    const RECT region = At(standIn_.output().left + 700, standIn_.output().top + 100);
    RecordingHost host(region, RealClock(10.0f));
    host.KeepPixels(true);
    host.SetLabelSource(&standIn_.newestImage());
    size_t beforeLoss = 0;
    {
        CaptureSession session(capture_, region, &host);
        session->Start();
        if (!GetParam().atFirstFrame) {
            ASSERT_TRUE(host.WaitForDeliveries(4));
            beforeLoss = host.delivered();
            standIn_.LoseAccess();
        }
        ASSERT_TRUE(host.WaitForDeliveries(beforeLoss + 6)) << "only " << host.delivered() << " frames";
        session->Stop();
    }
    CheckFrames(host, standIn_);
    EXPECT_EQ(host.failures().size(), GetParam().failures) << "failure notices for one lost duplication";
    const std::vector<standin::DuplicateCall> calls = standIn_.duplicateCalls();
    ASSERT_EQ(calls.size(), 2u) << "duplications made for one loss";
    EXPECT_TRUE(calls[1].served);
    EXPECT_EQ(calls[1].liveBefore, 0u) << "the new duplication was made while the lost one was alive";
    EXPECT_GE(standIn_.counts().lostAnswers, 1u);
    EXPECT_GE(host.delivered(), beforeLoss + 6);
}

INSTANTIATE_TEST_SUITE_P(Losses, DuplicationLost,
                         ::testing::Values(Loss{"MidRun", false, 0}, Loss{"AtTheFirstFrame", true, 1}),
                         [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

// Stop/Start and Init/Uninit cycles leave nothing alive: no duplication, no frame held, no
// staging texture, no desktop image referenced (the fixture's finish), no handle but the stop
// events (closed here, as a host may), no GDI object.
TEST_F(Duplication, CyclesLeaveNothingAlive) {
    Script script;
    standIn_.Serve(script);
    const RECT region = At(standIn_.output().left + 150, standIn_.output().top + 450);
    auto cycle = [&](int starts) {
        RecordingHost host(region, RealClock(5.0f));
        host.KeepPixels(true);
        host.SetLabelSource(&standIn_.newestImage());
        CaptureSession session(capture_, region, &host);
        for (int i = 0; i < starts; ++i) {
            const size_t before = host.delivered();
            session->Start();
            EXPECT_TRUE(host.WaitForDeliveries(before + 3)) << "start " << i;
            session->Stop();
            // Each Start's stop event is the host's to close.
            EXPECT_TRUE(CloseHandle(session->GetStopEvent()));
            EXPECT_EQ(standIn_.counts().duplicationsLive, 0u) << "a duplication outlived Stop";
        }
        CheckFrames(host, standIn_);
        EXPECT_TRUE(host.failures().empty());
    };
    cycle(1);  // whatever Wine keeps once it has been used
    const long handles = ProcessHandleCount();
    const long gdi = ProcessGdiObjectCount();
    for (int i = 0; i < 3; ++i) cycle(4);
    EXPECT_EQ(ProcessHandleCount(), handles) << "kernel handles";
    EXPECT_EQ(ProcessGdiObjectCount(), gdi) << "GDI objects";
    EXPECT_EQ(standIn_.counts().duplicationsMade, 13u);
}

// The screen, for the cases that need GDI's frames: the on-screen pattern, never a colour of the
// stand-in's desktop. Shown once for the program (closing it costs seconds under Xvfb).
PatternWindow& Screen() {
    static PatternWindow* window = new PatternWindow;
    return *window;
}
const int kScreenSeed = 3;

// Without the stand-in the same program sees Wine as it is: E_NOTIMPL, and GDI's frames.
TEST(DuplicationStandInOff, WineAnswersNotImplementedAndFramesComeThroughGdi) {
    ASSERT_TRUE(standin::WineAnswersNotImplemented());
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(Screen().Show(kScreenSeed));
    const RECT screen = Screen().screen();
    const RECT region = At(screen.left + 211, screen.top + 143);
    RecordingHost host(region, RealClock(10.0f));
    host.KeepPixels(true);
    {
        CaptureSession session(capture, region, &host);
        session->Start();
        EXPECT_TRUE(host.WaitForDeliveries(5));
        session->Stop();
    }
    ASSERT_GE(host.deliveries().size(), 5u);
    for (const DeliveredFrame& frame : host.deliveries())
        EXPECT_TRUE(FrameShowsScreen(frame.pixels, host.stride(), region, kScreenSeed, screen)) << "frame " << frame.index;
}

// Switched on while the engine runs on GDI, the stand-in is found by the next re-probe, half a
// second after the one before: frames asked for until then are GDI's, every one after is
// duplication's.
TEST_F(Duplication, ReprobeFindsDuplicationWhileOnGdi) {
    ASSERT_TRUE(Screen().Show(kScreenSeed));
    const RECT screen = Screen().screen();
    const RECT region = At(screen.left + 401, screen.top + 257);
    RecordingHost host(region, RealClock(10.0f));
    host.KeepPixels(true);
    host.SetLabelSource(&standIn_.duplicationsMade());
    DWORD servedFrom = 0;
    {
        CaptureSession session(capture_, region, &host);
        session->Start();
        // Start and two re-probes answered by Wine.
        ASSERT_TRUE(PumpUntil([&] { return standIn_.duplicateCalls().size() >= 3; }, 3000));
        servedFrom = GetTickCount();
        standIn_.Serve(Script());
        ASSERT_TRUE(PumpUntil([&] { return host.DeliveredWithLabel(1) >= 5; }, 3000))
            << host.DeliveredWithLabel(1) << " frames through duplication";
        session->Stop();
    }
    const std::vector<standin::DuplicateCall> calls = standIn_.duplicateCalls();
    size_t forwarded = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].served) {
            ++forwarded;
            EXPECT_EQ(calls[i].hr, E_NOTIMPL) << "Got hr " << Hr(calls[i].hr) << " from Wine for probe " << i;
        }
        if (i > 0) {
            EXPECT_GE(calls[i].tick - calls[i - 1].tick, 500u) << "probe " << i << " came too soon";
            EXPECT_LT(calls[i].tick - calls[i - 1].tick, 1000u) << "probe " << i << " came late";
        }
    }
    ASSERT_GE(forwarded, 3u);
    ASSERT_EQ(calls.size(), forwarded + 1) << "one duplication once served";
    EXPECT_GE(calls.back().tick, servedFrom);

    const std::vector<FrameRequest> requests = host.requests();
    const std::set<unsigned> handedOut = standIn_.imagesHandedOut();
    size_t gdiFrames = 0, duplicatedFrames = 0;
    for (const DeliveredFrame& frame : host.deliveries()) {
        const FrameRequest* request = host.Find(requests, frame.tag);
        ASSERT_NE(request, nullptr);
        if (request->label == 0) {
            ++gdiFrames;
            EXPECT_TRUE(FrameShowsScreen(frame.pixels, host.stride(), region, kScreenSeed, screen))
                << "frame " << frame.index << " asked for before duplication was found";
        } else {
            ++duplicatedFrames;
            unsigned generation = 0;
            EXPECT_TRUE(ShowsDesktopImage(frame.pixels, host.stride(), region, standIn_, handedOut, 1, &generation))
                << "frame " << frame.index << " asked for after duplication was found";
        }
    }
    EXPECT_GT(gdiFrames, 0u);
    EXPECT_GE(duplicatedFrames, 5u);
}

}  // namespace
