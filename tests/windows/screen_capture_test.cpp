// SPDX-License-Identifier: MIT
// The real DLL captures what the host drew on the screen: every delivered frame equals the screen
// at the region that GetFrameRect gave for its tag, black where that region leaves the screen.
#include "pattern_window.h"
#include "recording_host.h"

#include <map>
#include <string>

namespace {

const LONG kWidth = 101;  // odd: rows carry padding
const LONG kHeight = 67;

RECT At(LONG left, LONG top) { return RECT{left, top, left + kWidth, top + kHeight}; }

struct RegionPath {
    const char* name;
    // The region of the n-th request on a screen.
    RECT (*region)(const RECT& screen, size_t n);
    size_t frames;
};

RECT Still(const RECT& screen, size_t) { return At(screen.left + 211, screen.top + 143); }

RECT Moving(const RECT& screen, size_t n) {
    const LONG spanX = screen.right - screen.left - kWidth - 20;
    const LONG spanY = screen.bottom - screen.top - kHeight - 10;
    return At(screen.left + 13 + static_cast<LONG>(n * 97 % spanX), screen.top + 7 + static_cast<LONG>(n * 53 % spanY));
}

// Across every edge and corner, wholly off the screen, and back inside between them, so that a
// pixel kept from an earlier frame shows.
RECT PastTheEdges(const RECT& s, size_t n) {
    const RECT path[] = {
        At(s.left - 40, s.top + 100),        // left edge
        At(s.left + 300, s.top + 300),       // inside
        At(s.right - 60, s.top + 200),       // right edge
        At(s.left + 300, s.top - 30),        // top edge
        At(s.left + 500, s.top + 250),       // inside
        At(s.left + 400, s.bottom - 20),     // bottom edge
        At(s.left - 50, s.top - 33),         // top-left corner
        At(s.right - 1, s.bottom - 1),       // one pixel on the screen
        At(s.left + 90, s.top + 60),         // inside
        At(s.right + 5, s.top + 10),         // wholly right of the screen
        At(s.left - 500, s.top - 300),       // wholly above and left
        At(s.right - kWidth, s.bottom - kHeight),  // inside, touching the corner
    };
    return path[n % (sizeof path / sizeof path[0])];
}

void PrintTo(const RegionPath& path, std::ostream* out) { *out << path.name; }

class ScreenCapture : public ::testing::TestWithParam<RegionPath> {};

TEST_P(ScreenCapture, FramesEqualTheScreenAtTheirRegion) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    PatternWindow pattern;
    const int seed = 1;
    ASSERT_TRUE(pattern.Show(seed));
    const RECT screen = pattern.screen();
    const RegionPath path = GetParam();

    const RECT initial = path.region(screen, 0);
    RecordingHost host(initial, RealClock(10.0f));
    host.KeepPixels(true);
    host.SetRegions([&](size_t n) { return path.region(screen, n); });
    {
        CaptureSession session(capture, initial, &host);
        session->Start();
        EXPECT_TRUE(host.WaitForDeliveries(path.frames)) << "only " << host.delivered() << " frames";
        session->Stop();
    }

    const std::vector<FrameRequest> requests = host.requests();
    const std::vector<DeliveredFrame> frames = host.deliveries();
    ASSERT_GE(frames.size(), path.frames);
    std::map<std::string, int> regionsSeen;
    for (const DeliveredFrame& frame : frames) {
        const FrameRequest* request = host.Find(requests, frame.tag);
        ASSERT_NE(request, nullptr) << "frame " << frame.index << " came with tag " << frame.tag << ", never given";
        const ::testing::AssertionResult shows = FrameShowsScreen(frame.pixels, host.stride(), request->region, seed, screen);
        EXPECT_TRUE(shows) << "frame " << frame.index << "; " << (shows ? "" : PlainGrabNote(request->region, seed, screen));
        ++regionsSeen[std::to_string(request->region.left) + "," + std::to_string(request->region.top)];
    }
    for (size_t n = 0; n + 3 < path.frames; ++n) {
        const RECT region = path.region(screen, n);
        EXPECT_TRUE(regionsSeen.count(std::to_string(region.left) + "," + std::to_string(region.top)))
            << "no frame delivered for region " << n << " at (" << region.left << "," << region.top << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, ScreenCapture,
                         ::testing::Values(RegionPath{"Still", Still, 12}, RegionPath{"Moving", Moving, 40},
                                           RegionPath{"PastTheEdges", PastTheEdges, 36}),
                         [](const ::testing::TestParamInfo<RegionPath>& info) { return std::string(info.param.name); });

// The host changes the picture while capture runs: a frame asked for while the screen showed a
// pattern shows that pattern, not an earlier one kept in a frame buffer.
TEST(ScreenCaptureOverTime, EveryFrameShowsThePictureOfItsMoment) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    PatternWindow pattern;
    const RECT screen = pattern.screen();
    ASSERT_TRUE(pattern.Show(0));

    const RECT region = At(screen.left + 321, screen.top + 123);
    std::atomic<int> showing(0);  // -1 while the picture changes
    RecordingHost host(region, RealClock(8.0f));
    host.KeepPixels(true);
    host.SetLabelSource(&showing);
    CaptureSession session(capture, region, &host);
    session->Start();
    for (int seed = 1; seed <= 4; ++seed) {
        // No grab may be under way when the picture changes: the next call of the clock comes
        // only after the frame asked for before it has been grabbed.
        showing = -1;
        const size_t calls = host.positionCalls();
        ASSERT_TRUE(PumpUntil([&] { return host.positionCalls() > calls; }, 5000));
        ASSERT_TRUE(pattern.Show(seed));
        showing = seed;
        // Frames asked for while the picture changed may still be in flight: wait for this
        // pattern's own.
        ASSERT_TRUE(PumpUntil([&] { return host.DeliveredWithLabel(seed) >= 3; }, 10000))
            << "only " << host.DeliveredWithLabel(seed) << " frames for pattern " << seed;
    }
    session->Stop();

    const std::vector<FrameRequest> requests = host.requests();
    for (const DeliveredFrame& frame : host.deliveries()) {
        const FrameRequest* request = host.Find(requests, frame.tag);
        ASSERT_NE(request, nullptr);
        if (request->label < 0) continue;  // asked for while the picture changed
        EXPECT_TRUE(FrameShowsScreen(frame.pixels, host.stride(), region, request->label, screen))
            << "frame " << frame.index;
    }
}

}  // namespace
