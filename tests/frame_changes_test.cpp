// SPDX-License-Identifier: MIT
// What each frame changed, as the host asks for it through IDXGICaptureFrameChanges, and the cost
// that follows it: only what changed is copied from the desktop, and a host's writes into its frame
// never reach a later one.
#include "winsim_fixture.h"
#include "hresult_text.h"
#include "fake_host.h"

#include "capture/DXGICaptureProbe.h"

#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace {

struct Delivered {
    std::vector<BYTE> pixels;
    DXGICaptureFrameChanges changes;
    HRESULT result;
};

class FrameChangesTest : public WinsimTest {
protected:
    void TearDown() override {
        capture.reset();
        for (HANDLE event : stopEvents) CloseHandle(event);
        WinsimTest::TearDown();
    }
    // A host that asks for every frame's changes inside OnFrameCaptured, keeps them with a copy
    // of the frame, and then (scribble) writes over the frame it was given, as a host may.
    void Begin(RECT r, bool scribble) {
        rect = r;
        host = std::make_unique<FakeHost>(rect, FrameBytes(rect));
        capture = std::make_unique<DXGICapture>();
        capture->Init(&rect, host.get());
        void* view = nullptr;
        ASSERT_HR(capture->QueryInterface(IID_IDXGICaptureFrameChanges, &view), S_OK);
        changes = static_cast<IDXGICaptureFrameChanges*>(view);
        const size_t bytes = FrameBytes(rect);
        host->onCaptured = [this, scribble, bytes](const FakeHost::Frame& frame) {
            Delivered d{frame.pixels, {}, S_OK};
            d.changes.size = sizeof d.changes;
            d.result = changes->GetFrameChanges(frame.buffer, &d.changes);
            if (scribble) std::memset(const_cast<BYTE*>(frame.buffer), 0xEE, bytes);
            std::lock_guard<std::mutex> guard(lock);
            delivered.push_back(std::move(d));
        };
    }
    void StartCapture() {
        capture->Start();
        stopEvents.push_back(capture->GetStopEvent());
    }
    int Stride() const { return ((rect.right - rect.left) * 24 + 31) / 32 * 4; }
    // The random draws of the property tests: a number from lo to hi.
    static LONG Uniform(std::mt19937& random, LONG lo, LONG hi) {
        return std::uniform_int_distribution<LONG>(lo, hi)(random);
    }
    // Their random changes of the two outputs' desktop (350 x 200), with x from `left` and y from
    // `top` on: a rectangle of up to 20 x 20 painted one colour, or one of 25 x 25 moved to another
    // place in that range.
    static void PaintSomewhere(std::mt19937& random, LONG left, LONG top) {
        const LONG x = Uniform(random, left, 330), y = Uniform(random, top, 180);
        const DWORD colour = static_cast<DWORD>(random()) & 0x00FFFFFFu;
        winsim::PaintDesktopRect(RECT{x, y, x + Uniform(random, 1, 20), y + Uniform(random, 1, 20)},
                                 [colour](LONG, LONG) { return colour; });
    }
    static void MoveSomewhere(std::mt19937& random, LONG left, LONG top) {
        const LONG x = Uniform(random, left, 320), y = Uniform(random, top, 170);
        winsim::MoveDesktopRect(RECT{x, y, x + 25, y + 25}, POINT{Uniform(random, left, 320), Uniform(random, top, 170)});
    }
    // The read-only property tests' desktop events, by the number drawn for them (0 to 9): 0 to 2
    // paint, 3 moves a picture, 4 now and then moves the region (100 x 80, within the two
    // outputs' edge). False for a number each test gives an event of its own.
    static bool DesktopEvent(std::mt19937& random, int event, RECT& region) {
        switch (event) {
        case 0:
        case 1:
        case 2: PaintSomewhere(random, 100, 20); return true;
        case 3: MoveSomewhere(random, 100, 20); return true;
        case 4:
            if (Uniform(random, 0, 3) == 0) {
                const LONG x = Uniform(random, 100, 250);
                region = RECT{x, 40, x + 100, 120};
            }
            return true;
        default: return false;
        }
    }
    // The property tests' away episodes, one event kind of their own: StartAwayEpisode makes the
    // desktop go away for 2 to 8 requests, a secure desktop shown or the session disconnected (the
    // tests have GDI reads of it give black); AwayEpisodeGoesOn, called first on every request,
    // counts them down and brings the desktop back after the last (a reconnection whose first 0 to
    // 2 duplication set-ups are refused as not yet available). True while the desktop is away:
    // the request's frame must fail, and nothing else happens to the desktop meanwhile.
    void StartAwayEpisode(std::mt19937& random) {
        if (awayLeft_ > 0) return;
        awaySecure_ = Uniform(random, 0, 1) != 0;
        awayLeft_ = Uniform(random, 2, 8);
        if (awaySecure_)
            winsim::ShowSecureDesktop();
        else
            winsim::DisconnectSession();
    }
    bool AwayNow() const { return awayLeft_ > 0; }
    bool AwayEpisodeGoesOn(std::mt19937& random) {
        if (awayLeft_ == 0) return false;
        if (--awayLeft_ > 0) return true;
        if (awaySecure_)
            winsim::HideSecureDesktop();
        else
            winsim::ReconnectSession(static_cast<unsigned>(Uniform(random, 0, 2)));
        ++awayEpisodes;
        return false;
    }
    // Every pixel of `frame` whose bytes differ from `before` lies in the changes.
    ::testing::AssertionResult Covers(const DXGICaptureFrameChanges& c, const std::vector<BYTE>& before,
                                      const std::vector<BYTE>& frame) const {
        if (c.whole) return ::testing::AssertionSuccess();
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y) * Stride() + x * 3;
                if (std::equal(frame.begin() + at, frame.begin() + at + 3, before.begin() + at)) continue;
                bool listed = false;
                for (UINT i = 0; i < c.rectCount && !listed; ++i)
                    listed = x >= c.rects[i].left && x < c.rects[i].right && y >= c.rects[i].top && y < c.rects[i].bottom;
                if (!listed) return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") changed unlisted";
            }
        return ::testing::AssertionSuccess();
    }
    std::vector<Delivered> Frames() {
        std::lock_guard<std::mutex> guard(lock);
        return delivered;
    }

    RECT rect{};
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DXGICapture> capture;
    IDXGICaptureFrameChanges* changes = nullptr;
    std::vector<HANDLE> stopEvents;
    std::mutex lock;
    std::vector<Delivered> delivered;
    int awayEpisodes = 0;  // ended

private:
    LONG awayLeft_ = 0;
    bool awaySecure_ = false;
};

// Away episodes where GDI carries part of every frame: the region over an output of one adapter,
// duplicated, and one of another, which cannot be duplicated (its part through GDI), with random
// paints, moves and region moves between episodes, and GDI reads of the away desktop giving black.
// Every delivered frame is the desktop at its region as it was asked for, none is delivered from
// an away request, and every frame's changes cover every pixel that differs from the frame before.
TEST_F(FrameChangesTest, AwayEpisodesBesideAnUnsupportedOutputDeliverNoFrameOfTheirs) {
    std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
    adapters[0].outputs = {{RECT{0, 0, 200, 150}, DXGI_MODE_ROTATION_IDENTITY}};
    adapters[1].outputs = {{RECT{200, 0, 350, 200}, DXGI_MODE_ROTATION_IDENTITY}};
    adapters[1].duplicateResult = DXGI_ERROR_UNSUPPORTED;
    winsim::SetAdapters(adapters);
    winsim::SetOffDesktopScreen(winsim::OffDesktopScreen::Black);
    winsim::FreezeClock(100);
    Begin(RECT{150, 40, 250, 120}, false);
    std::mt19937 random(0xA3A7E5u);
    RECT region = rect;
    std::mutex expectedLock;
    std::map<int, std::vector<BYTE>> expected;  // by tag; empty: asked for while away
    int requests = 0;
    host->region = [&](int) {
        const int n = requests++;
        std::vector<BYTE> want;
        if (!AwayEpisodeGoesOn(random)) {
            const int event = Uniform(random, 0, 9);
            if (!DesktopEvent(random, event, region) && event == 5) StartAwayEpisode(random);
            // An episode begun now is away for this request already.
            if (!AwayNow()) want = winsim::ExpectedFrame(region);
        }
        std::lock_guard<std::mutex> guard(expectedLock);
        expected[1000 + n] = want;
        return region;
    };
    StartCapture();
    for (size_t n = 50; n <= 200; n += 50) ASSERT_TRUE(host->WaitForFrames(n));
    capture->Stop();
    const std::vector<Delivered> frames = Frames();
    const auto delivered = host->frames();
    std::lock_guard<std::mutex> guard(expectedLock);
    ASSERT_EQ(frames.size(), delivered.size());
    const int w = 100 * 3;
    for (size_t i = 0; i < delivered.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const std::vector<BYTE>& want = expected.at(delivered[i].tag);
        ASSERT_FALSE(want.empty()) << "delivered from a request while the desktop was away";
        for (int y = 0; y < 80; ++y)
            ASSERT_TRUE(std::equal(delivered[i].pixels.begin() + y * Stride(), delivered[i].pixels.begin() + y * Stride() + w,
                                   want.begin() + y * Stride()))
                << "row " << y;
        ASSERT_HR(frames[i].result, S_OK);
        if (i > 0) {
            ASSERT_TRUE(Covers(frames[i].changes, frames[i - 1].pixels, frames[i].pixels));
        }
    }
    EXPECT_GT(awayEpisodes, 5) << "the desktop went away and came back";
    EXPECT_GT(host->failures().size(), 20u) << "the away requests failed";
    capture->Uninit();
}

}  // namespace

TEST_F(FrameChangesTest, OnlyWhatChangedIsCopiedAndAHostsWritesNeverReachALaterFrame) {
    // 64 x 48 over a still desktop; at request 12 a 4 x 4 square inside the region is painted.
    // The first frame is copied whole, the square once; every other frame copies nothing from the
    // desktop (no texture copy, no Map), while the host writes over every frame it is given.
    winsim::FreezeClock(100);
    Begin(RECT{0, 0, 64, 48}, true);
    std::atomic<int> requests{0};
    host->region = [&](int) {
        if (++requests == 12)
            winsim::PaintDesktopRect(RECT{10, 10, 14, 14}, [](LONG x, LONG y) { return static_cast<DWORD>(x * y); });
        return rect;
    };
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(30));
    winsim::ClearCallLog();
    ASSERT_TRUE(host->WaitForFrames(36));
    capture->Stop();
    EXPECT_EQ(winsim::CallCount("Map") + winsim::CallCount("CopySubresourceRegion"), 0u)
        << "frames of an unchanged desktop copy nothing";
    DXGICaptureStatus status = {};
    status.size = DXGICAPTURE_STATUS_SIZE_3;
    ASSERT_HR(static_cast<IDXGICaptureEx*>(capture.get())->GetStatus(&status), S_OK);
    EXPECT_EQ(status.pixelsNarrowed, 0u);
    EXPECT_EQ(status.framesWithoutCopy, status.framesPosted - 2) << "the whole first frame, then the square";

    const std::vector<Delivered> frames = Frames();
    ASSERT_GE(frames.size(), 36u);
    const std::vector<BYTE> expected = winsim::ExpectedFrame(rect);
    size_t withSquare = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ASSERT_HR(frames[i].result, S_OK);
        const DXGICaptureFrameChanges& c = frames[i].changes;
        if (i == 0) {
            EXPECT_EQ(c.whole, 1u);
            EXPECT_EQ(c.changedPixels, 64u * 48u);
            continue;
        }
        EXPECT_EQ(c.whole, 0u);
        EXPECT_TRUE(Covers(c, frames[i - 1].pixels, frames[i].pixels));
        if (c.rectCount != 0) {
            ++withSquare;
            EXPECT_EQ(c.changedPixels, 16u) << "the painted square";
        } else {
            EXPECT_EQ(c.changedPixels, 0u);
            EXPECT_EQ(frames[i].pixels, frames[i - 1].pixels) << "no change listed, none made";
        }
        EXPECT_EQ(c.protectedContent, 0u);
    }
    EXPECT_EQ(withSquare, 1u);
    // The last frames show the desktop, the host's writes over earlier ones notwithstanding.
    const int w = 64 * 3;
    for (int y = 0; y < 48; ++y)
        ASSERT_TRUE(std::equal(frames.back().pixels.begin() + y * Stride(), frames.back().pixels.begin() + y * Stride() + w,
                               expected.begin() + y * Stride()))
            << "row " << y;
    capture->Uninit();
}

TEST_F(FrameChangesTest, AFrameThatCopiedOnlyBesideTheRegionCopiedSomething) {
    // The output is larger than the region: a paint beside the region brings a new image whose
    // change goes into the output's kept image (a texture copy), though nothing of the frame
    // changes. Only the frames that copied nothing at all count as without copy: not the first
    // (copied whole), nor the two that took the paints.
    winsim::SetOutputs({{RECT{0, 0, 200, 150}, DXGI_MODE_ROTATION_IDENTITY}});
    winsim::FreezeClock(100);
    Begin(RECT{0, 0, 64, 48}, false);
    std::atomic<int> requests{0};
    host->region = [&](int) {
        const int n = ++requests;
        if (n == 12 || n == 20)
            winsim::PaintDesktopRect(RECT{150, 100, 160, 110}, [n](LONG x, LONG y) { return static_cast<DWORD>(x * y + n); });
        return rect;
    };
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(30));
    capture->Stop();
    DXGICaptureStatus status = {};
    status.size = DXGICAPTURE_STATUS_SIZE_3;
    ASSERT_HR(static_cast<IDXGICaptureEx*>(capture.get())->GetStatus(&status), S_OK);
    EXPECT_EQ(status.framesWithoutCopy, status.framesPosted - 3)
        << "the whole first frame and the two that copied the paints beside the region";
    for (const Delivered& frame : Frames()) EXPECT_EQ(frame.pixels, winsim::ExpectedFrame(rect));
    capture->Uninit();
}

// Random paints, moves of desktop rectangles, pointer moves (drawn into the frames), region moves
// and protected content over two outputs (the second turned 90 degrees): every frame's changes
// cover every pixel that differs from the frame delivered before it.
TEST_F(FrameChangesTest, CoverEveryPixelThatDiffersFromTheFrameBefore) {
    winsim::SetOutputs({{RECT{0, 0, 200, 150}, DXGI_MODE_ROTATION_IDENTITY},
                        {RECT{200, 0, 350, 200}, DXGI_MODE_ROTATION_ROTATE90}});
    winsim::FreezeClock(100);
    winsim::PointerShape shape;
    shape.type = winsim::PointerColor;
    shape.width = 6;
    shape.height = 5;
    shape.pixels.assign(30, 0xFF10C020u);
    winsim::SetPointerShape(shape);
    Begin(RECT{150, 40, 250, 120}, false);
    ASSERT_HR(static_cast<IDXGICaptureEx*>(capture.get())->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER), S_OK);
    std::mt19937 random(0xC4A9E5u);
    RECT region = rect;
    std::atomic<int> requests{0};
    winsim::SetOffDesktopScreen(winsim::OffDesktopScreen::Black);
    host->region = [&](int) {
        ++requests;
        if (AwayEpisodeGoesOn(random)) return region;
        switch (Uniform(random, 0, 9)) {
        case 0:
        case 1: PaintSomewhere(random, 0, 0); break;
        case 2: MoveSomewhere(random, 0, 0); break;
        case 3:
        case 4: winsim::SetPointer(POINT{Uniform(random, 140, 260), Uniform(random, 30, 130)}, Uniform(random, 0, 5) != 0); break;
        case 5:
            if (Uniform(random, 0, 3) == 0) {
                const LONG x = Uniform(random, 100, 250);
                region = RECT{x, 40, x + 100, 120};
            }
            break;
        case 6: winsim::SetProtectedContent(static_cast<UINT>(Uniform(random, 0, 1)), Uniform(random, 0, 1) != 0); break;
        case 7:
            if (Uniform(random, 0, 3) == 0) StartAwayEpisode(random);
            break;
        default: break;
        }
        return region;
    };
    StartCapture();
    for (size_t n = 50; n <= 300; n += 50) ASSERT_TRUE(host->WaitForFrames(n));
    capture->Stop();
    const std::vector<Delivered> frames = Frames();
    size_t unchanged = 0, partial = 0, marked = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ASSERT_HR(frames[i].result, S_OK);
        const DXGICaptureFrameChanges& c = frames[i].changes;
        ASSERT_LE(c.rectCount, static_cast<UINT>(DXGICAPTURE_FRAME_CHANGES_MAX_RECTS));
        for (UINT k = 0; k < c.rectCount; ++k) {
            const RECT& r = c.rects[k];
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= 100 && r.bottom <= 80)
                << "rectangle " << k << " inside the frame";
        }
        ASSERT_TRUE(Covers(c, frames[i - 1].pixels, frames[i].pixels));
        if (!c.whole && c.rectCount == 0) ++unchanged;
        if (!c.whole && c.rectCount != 0) ++partial;
        if (c.protectedContent) ++marked;
    }
    EXPECT_GT(unchanged, 0u);
    EXPECT_GT(partial, 0u);
    EXPECT_GT(marked, 0u) << "frames with protected content are marked";
    EXPECT_GT(awayEpisodes, 0) << "the desktop went away and came back";
    capture->Uninit();
}

TEST_F(FrameChangesTest, AskedForAnotherFrameOrOutsideTheDeliveryIsRefused) {
    winsim::FreezeClock(100);
    Begin(RECT{0, 0, 32, 24}, false);
    // Asked inside OnFrameCaptured, in the ways a host may get it wrong.
    struct Asked {
        HRESULT nullChanges, unknownSize, otherFrame, nullFrame, right;
        UINT sizeAfterRefusal;
    };
    std::vector<Asked> asked;
    std::vector<const BYTE*> buffers;
    host->onCaptured = [&](const FakeHost::Frame& frame) {
        Asked a{};
        DXGICaptureFrameChanges c = {};
        a.nullChanges = changes->GetFrameChanges(frame.buffer, nullptr);
        c.size = sizeof c - 4;
        a.unknownSize = changes->GetFrameChanges(frame.buffer, &c);
        a.sizeAfterRefusal = c.size;
        c.size = sizeof c;
        a.otherFrame = changes->GetFrameChanges(frame.buffer + 3, &c);
        a.nullFrame = changes->GetFrameChanges(nullptr, &c);
        a.right = changes->GetFrameChanges(frame.buffer, &c);
        std::lock_guard<std::mutex> guard(lock);
        asked.push_back(a);
        buffers.push_back(frame.buffer);
    };
    StartCapture();
    ASSERT_TRUE(host->WaitForFrames(4));
    capture->Stop();
    std::lock_guard<std::mutex> guard(lock);
    for (const Asked& a : asked) {
        EXPECT_HR(a.nullChanges, E_POINTER);
        EXPECT_HR(a.unknownSize, E_INVALIDARG);
        EXPECT_EQ(a.sizeAfterRefusal, sizeof(DXGICaptureFrameChanges) - 4) << "nothing written";
        EXPECT_HR(a.otherFrame, E_INVALIDARG);
        EXPECT_HR(a.nullFrame, E_INVALIDARG);
        EXPECT_HR(a.right, S_OK);
    }
    // Outside OnFrameCaptured no frame is being delivered.
    DXGICaptureFrameChanges c = {};
    c.size = sizeof c;
    EXPECT_HR(changes->GetFrameChanges(buffers.at(0), &c), E_INVALIDARG);
    // The view is the capture object's own.
    void* again = nullptr;
    EXPECT_HR(changes->QueryInterface(IID_IDXGICapture, &again), S_OK);
    EXPECT_EQ(again, static_cast<IDXGICapture*>(capture.get()));
    capture->Uninit();
}

// A host that never writes into its frames (DXGICAPTURE_OPTION_FRAMES_READ_ONLY) has each frame
// buffer get only what it lacks: random paints, moves of desktop rectangles and region moves over
// an upright and a rotated output, the option switched on and off on the way, and region failures
// (the uncovered area's region data cannot be made). Every frame is the desktop at its region as
// it was when the frame was asked for, and every pixel that differs from the frame before is
// listed in its changes.
TEST_F(FrameChangesTest, WithFramesReadOnlyEveryFrameIsStillTheDesktop) {
    winsim::SetOutputs({{RECT{0, 0, 200, 150}, DXGI_MODE_ROTATION_IDENTITY},
                        {RECT{200, 0, 350, 200}, DXGI_MODE_ROTATION_ROTATE90}});
    winsim::FreezeClock(100);
    Begin(RECT{150, 40, 250, 120}, false);
    IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(capture.get());
    ASSERT_HR(ex->SetOptions(DXGICAPTURE_OPTION_FRAMES_READ_ONLY), S_OK);
    std::mt19937 random(0x0F2A3Eu);
    RECT region = rect;
    // The desktop each request saw, by its tag (FakeHost: 1000 + the request's number).
    std::mutex expectedLock;
    std::map<int, std::vector<BYTE>> expected;
    int requests = 0;
    // Region failures: now and then one of the calls that make the uncovered area's region data
    // (or the allocation for it) fails at the region's next build, which a move then makes. Drawn
    // from a generator of their own, so the other events' sequence stays as it is.
    std::mt19937 regionFaults(0x5E61A7u);
    static const char* const kRegionCalls[] = {"CreateRectRgnIndirect", "CombineRgn", "OffsetRgn", "GetRegionData",
                                               "HeapAlloc"};
    int regionFailures = 0;
    winsim::SetOffDesktopScreen(winsim::OffDesktopScreen::Black);
    host->region = [&](int) {
        const int n = requests++;
        if (AwayEpisodeGoesOn(random)) {
            // Away: no frame of this request may be delivered (no desktop to compare it with).
            std::lock_guard<std::mutex> guard(expectedLock);
            expected[1000 + n] = std::vector<BYTE>();
            return region;
        }
        if (Uniform(regionFaults, 0, 11) == 0) {
            winsim::FailCall(kRegionCalls[Uniform(regionFaults, 0, 4)], 0, 1, Uniform(regionFaults, 0, 3) == 0);
            const LONG x = Uniform(regionFaults, 100, 250);
            region = RECT{x, 40, x + 100, 120};
            ++regionFailures;
        } else if (regionFailures > 0 && Uniform(regionFaults, 0, 1) == 0) {
            winsim::ClearFaults();
        }
        const int event = Uniform(random, 0, 9);
        if (!DesktopEvent(random, event, region)) {
            if (event == 5 && Uniform(random, 0, 7) == 0)
                ex->SetOptions(Uniform(random, 0, 1) ? DXGICAPTURE_OPTION_FRAMES_READ_ONLY : 0u);
            if (event == 6 && Uniform(random, 0, 3) == 0) StartAwayEpisode(random);
        }
        std::lock_guard<std::mutex> guard(expectedLock);
        expected[1000 + n] = winsim::ExpectedFrame(region);
        return region;
    };
    StartCapture();
    for (size_t n = 50; n <= 300; n += 50) ASSERT_TRUE(host->WaitForFrames(n));
    capture->Stop();
    const auto frames = host->frames();
    std::lock_guard<std::mutex> guard(expectedLock);
    const int w = 100 * 3;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<BYTE>& want = expected.at(frames[i].tag);
        ASSERT_FALSE(want.empty()) << "frame " << i << " was asked for while the desktop was away";
        for (int y = 0; y < 80; ++y)
            ASSERT_TRUE(std::equal(frames[i].pixels.begin() + y * Stride(), frames[i].pixels.begin() + y * Stride() + w,
                                   want.begin() + y * Stride()))
                << "frame " << i << ", row " << y;
    }
    // Every pixel that differs from the frame delivered before lies in the frame's changes.
    const std::vector<Delivered> withChanges = Frames();
    for (size_t i = 1; i < withChanges.size(); ++i) {
        ASSERT_HR(withChanges[i].result, S_OK);
        ASSERT_TRUE(Covers(withChanges[i].changes, withChanges[i - 1].pixels, withChanges[i].pixels)) << "frame " << i;
    }
    EXPECT_GT(regionFailures, 0);
    DXGICaptureStatus status = {};
    status.size = DXGICAPTURE_STATUS_SIZE_3;
    ASSERT_HR(ex->GetStatus(&status), S_OK);
    EXPECT_GT(status.framesWithoutCopy, 0u);
    EXPECT_GT(awayEpisodes, 0) << "the desktop went away and came back";
    capture->Uninit();
}
