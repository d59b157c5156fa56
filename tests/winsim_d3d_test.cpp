// SPDX-License-Identifier: MIT
// winsim's Direct3D 11 and DXGI, as the desktop duplication code relies on them: each output's
// scan-out orientation, when images are pending, the platform's rules on acquiring and releasing
// frames, staging textures with padded rows, reference counts. Banded region data, IntersectRect
// and the mapped row pitch are checked on both builds in platform_facts_test.cpp.
#include "winsim_fixture.h"
#include "texture_desc.h"
#include "dxgi_test_support.h"


#include <chrono>
#include <thread>
#include <functional>
#include <cstring>

namespace {


// A device, the adapter's output `index` and a duplication of it, released at the end.
class Duplicated {
public:
    // Walks from the device to its DXGI device, its adapter and the output, releasing each step
    // once the next interface is in hand. The answer of DuplicateOutput is kept in hr, not checked
    // here, so that a test can expect a refusal. A test must see hr succeed before it uses
    // duplication, which Acquire dereferences unchecked.
    explicit Duplicated(UINT index) {
        IDXGIDevice* dxgiDevice = nullptr;
        EXPECT_HR(d3d.device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
        IDXGIAdapter* adapter = nullptr;
        EXPECT_HR(dxgiDevice->GetParent(IID_PPV_ARGS(&adapter)), S_OK);
        dxgiDevice->Release();
        IDXGIOutput* plain = nullptr;
        EXPECT_HR(adapter->EnumOutputs(index, &plain), S_OK);
        adapter->Release();
        EXPECT_HR(plain->QueryInterface(IID_PPV_ARGS(&output)), S_OK);
        plain->Release();
        hr = output->DuplicateOutput(d3d.device, &duplication);
    }
    // Both pointers may be null, as duplication is after a refused DuplicateOutput. The body runs
    // before the members are destroyed, so d3d outlives what was made from it.
    ~Duplicated() {
        if (duplication) duplication->Release();
        if (output) output->Release();
    }

    // Acquires a frame; on success gives its texture and information.
    HRESULT Acquire(UINT timeout, ID3D11Texture2D** texture, DXGI_OUTDUPL_FRAME_INFO* info) {
        // Starts as null so that the check on the failure path means something. On failure
        // *texture is left as it was, so a caller must not release the pointer it passed in.
        IDXGIResource* resource = nullptr;
        const HRESULT result = duplication->AcquireNextFrame(timeout, info, &resource);
        if (FAILED(result)) {
            EXPECT_EQ(resource, nullptr);
            return result;
        }
        // The query adds a reference that passes to the caller, and the one AcquireNextFrame gave
        // is dropped here. The caller releases the texture and then calls ReleaseFrame on the
        // duplication.
        EXPECT_HR(resource->QueryInterface(IID_PPV_ARGS(texture)), S_OK);
        resource->Release();
        return result;
    }

    // The texture's pixels, through a staging copy of it.
    std::vector<DWORD> Read(ID3D11Texture2D* texture, UINT width, UINT height) {
        // The null box copies the whole source to (0, 0), so width and height must be those of the
        // texture itself; for a quarter turn that means the swapped sides.
        ID3D11Texture2D* staging = NewStaging(width, height);
        d3d.context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped;
        EXPECT_HR(d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
        // Copies row by row because RowPitch may exceed width * 4: a row of 5 pixels with 12 bytes
        // of padding takes 32 bytes, not 20.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&pixels[y * width], static_cast<BYTE*>(mapped.pData) + y * mapped.RowPitch, width * 4);
        d3d.context->Unmap(staging, 0);
        staging->Release();
        return pixels;
    }

    // The caller owns the texture returned and releases it.
    ID3D11Texture2D* NewStaging(UINT width, UINT height) {
        D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(width, height);
                ID3D11Texture2D* texture = nullptr;
        EXPECT_HR(d3d.device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }

    dxgitest::TestDevice d3d;
    IDXGIOutput1* output = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
    // Holds a failure until DuplicateOutput has answered.
    HRESULT hr = E_FAIL;
};

// A held frame's move and dirty rectangles, read as a client reads them: sized first.
struct FrameChanges {
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::vector<RECT> dirty;
};
// Needs a frame held on the duplication, and info must be the one that came with that frame, since
// its metadata size is compared with both lists.
FrameChanges ReadChanges(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info) {
    FrameChanges changes;
    // A nonzero start shows that the call writes the size even when it is zero: left unwritten, it
    // would make the next line expect DXGI_ERROR_MORE_DATA.
    UINT required = 0xDEAD;
    HRESULT hr = duplication->GetFrameMoveRects(0, nullptr, &required);
    EXPECT_HR(hr, required ? DXGI_ERROR_MORE_DATA : S_OK) << "an empty buffer";
    changes.moves.resize(required / sizeof(DXGI_OUTDUPL_MOVE_RECT));
    // With an empty list this passes a size of zero and must still succeed.
    EXPECT_HR(duplication->GetFrameMoveRects(required, changes.moves.data(), &required), S_OK);
    // Kept apart because required is used again for the dirty rectangles.
    const UINT moveBytes = required;
    required = 0xDEAD;
    hr = duplication->GetFrameDirtyRects(0, nullptr, &required);
    EXPECT_HR(hr, required ? DXGI_ERROR_MORE_DATA : S_OK) << "an empty buffer";
    changes.dirty.resize(required / sizeof(RECT));
    EXPECT_HR(duplication->GetFrameDirtyRects(required, changes.dirty.data(), &required), S_OK);
    // Both sizes are in bytes: a frame with one move and no dirty rectangle has
    // sizeof(DXGI_OUTDUPL_MOVE_RECT) + 0.
    EXPECT_EQ(moveBytes + required, info.TotalMetadataBufferSize) << "the metadata is both lists";
    return changes;
}

// Checks the lists as a client uses them: the previous image with the moves applied (each read
// from the image as it was before that move), then the dirty rectangles taken from the new image,
// is the new image; the dirty rectangles lie in the image and never overlap.
void ExpectChangesRebuild(const std::vector<DWORD>& before, const std::vector<DWORD>& after, UINT width, UINT height,
                          const FrameChanges& changes) {
    std::vector<DWORD> rebuilt = before;
    // Right and bottom are exclusive, so they may equal the width and height; an empty rectangle
    // is refused too.
    auto inImage = [&](const RECT& r) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(width) &&
               r.bottom <= static_cast<LONG>(height);
    };
    // Moves are applied in list order, since a later one may read what an earlier one wrote.
    for (const DXGI_OUTDUPL_MOVE_RECT& move : changes.moves) {
        const RECT& d = move.DestinationRect;
        // A failed ASSERT returns from this function only, and the calling test goes on. The
        // function has to return void for ASSERT to compile.
        ASSERT_TRUE(inImage(d));
        const RECT s{move.SourcePoint.x, move.SourcePoint.y, move.SourcePoint.x + d.right - d.left,
                     move.SourcePoint.y + d.bottom - d.top};
        ASSERT_TRUE(inImage(s));
        // The copy keeps source pixels intact where the two rectangles overlap. The move to (-30,
        // 14)-(-20, 20) from (-38, 11) further down shares 2 x 3 pixels with its source, which
        // copying in place could overwrite before they are read.
        const std::vector<DWORD> source = rebuilt;
        for (LONG y = 0; y < d.bottom - d.top; ++y)
            for (LONG x = 0; x < d.right - d.left; ++x)
                rebuilt[(d.top + y) * width + d.left + x] = source[(s.top + y) * width + s.left + x];
    }
    // Counts how often each pixel is covered, so a second dirty rectangle over the same pixel
    // fails at once.
    std::vector<int> covered(static_cast<size_t>(width) * height, 0);
    for (const RECT& r : changes.dirty) {
        ASSERT_TRUE(inImage(r)) << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                // Dirty pixels come from the new image, so they have to be applied after the
                // moves, which read the old one.
                rebuilt[y * width + x] = after[y * width + x];
                ASSERT_EQ(++covered[y * width + x], 1) << "dirty rectangles overlap at (" << x << ", " << y << ")";
            }
    }
    // Finds changes that were not reported. Too large a report passes here, which is why the tests
    // also compare the number of moves and the dirty area.
    for (UINT i = 0; i < rebuilt.size(); ++i)
        ASSERT_EQ(rebuilt[i], after[i]) << "image pixel (" << i % width << ", " << i / width << ") not reported";
}

// Adds the areas up, so the sum equals the pixels covered only when the rectangles do not overlap,
// which ExpectChangesRebuild checks.
LONG Area(const std::vector<RECT>& rects) {
    LONG area = 0;
    for (const RECT& r : rects) area += (r.right - r.left) * (r.bottom - r.top);
    return area;
}

using WinsimD3D = WinsimTest;

TEST_F(WinsimD3D, EachOutputScansOutItsPartOfTheDesktopInItsOrientation) {
    // Unequal sides and a negative origin make swapped axes or a dropped offset show up in the
    // pixels.
    const RECT d{-40, 10, -10, 30};  // 30 x 20, left of the primary output
    struct Case {
        // A DXGI_MODE_ROTATION value: 0 is unspecified, 1 identity, 2 to 4 a turn by 90, 180 and
        // 270 degrees. Unspecified is expected to give the same image as identity.
        UINT rotation;
        UINT width, height;  // of the desktop image
        // Where the desktop image's top-left, top-right and bottom-left pixels come from.
        POINT topLeft, topRight, bottomLeft;
    } cases[] = {
        {1, 30, 20, {-40, 10}, {-11, 10}, {-40, 29}},
        {0, 30, 20, {-40, 10}, {-11, 10}, {-40, 29}},
        {2, 20, 30, {-11, 10}, {-11, 29}, {-40, 10}},
        {3, 30, 20, {-11, 29}, {-40, 29}, {-11, 10}},
        {4, 20, 30, {-40, 29}, {-40, 10}, {-11, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
        // The outputs are set before the duplication is made, because changing an output takes
        // access away from a duplication of it.
        winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {d, c.rotation}});
        Duplicated dup(1);
        ASSERT_HR(dup.hr, S_OK);
        ID3D11Texture2D* image = nullptr;
        DXGI_OUTDUPL_FRAME_INFO info;
        ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
        const std::vector<DWORD> pixels = dup.Read(image, c.width, c.height);
        // The three corners are written out by hand, so they check the scan-out independently of
        // the formulas in the switch below.
        EXPECT_EQ(pixels[0], winsim::DesktopPixel(c.topLeft.x, c.topLeft.y));
        EXPECT_EQ(pixels[c.width - 1], winsim::DesktopPixel(c.topRight.x, c.topRight.y));
        EXPECT_EQ(pixels[(c.height - 1) * c.width], winsim::DesktopPixel(c.bottomLeft.x, c.bottomLeft.y));
        // Every desktop pixel of the output appears exactly once.
        std::vector<int> seen(30 * 20, 0);
        for (UINT ty = 0; ty < c.height; ++ty)
            for (UINT tx = 0; tx < c.width; ++tx) {
                LONG x, y;
                // Maps a texture pixel back to the desktop. For rotation 2, texture (19, 0) gives
                // x = -10 - 1 - 0 = -11 and y = 10 + 19 = 29, the topRight of that case. The
                // unsigned tx and ty make negative results wrap, and storing them in the LONG x
                // and y brings the sign back.
                switch (c.rotation) {
                case 2: x = d.right - 1 - ty, y = d.top + tx; break;
                case 3: x = d.right - 1 - tx, y = d.bottom - 1 - ty; break;
                case 4: x = d.left + ty, y = d.bottom - 1 - tx; break;
                default: x = d.left + tx, y = d.top + ty; break;
                }
                ASSERT_EQ(pixels[ty * c.width + tx], winsim::DesktopPixel(x, y)) << "texture (" << tx << ", " << ty << ")";
                // Indexed by the place on the desktop, so the row length is 30 in each rotation,
                // not c.width.
                ++seen[(y - d.top) * 30 + (x - d.left)];
            }
        // The loop visits 600 texture pixels and there are 600 desktop pixels, so a count of 1
        // throughout means none is missing or doubled.
        for (int count : seen) ASSERT_EQ(count, 1);
        image->Release();
        EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    }
    EXPECT_TRUE(winsim::D3DMisuse().empty());
}

TEST_F(WinsimD3D, ImagesArePendingFirstThenOnDesktopChangesAndWhenQueued) {
    // With the clock frozen, a wait moves winsim's clock on by its length, so the times below can
    // be compared exactly.
    winsim::FreezeClock(5000);
    Duplicated dup(0);
    ASSERT_HR(dup.hr, S_OK);
    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;

    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK) << "a new duplication has an image pending";
    EXPECT_NE(info.TotalMetadataBufferSize, 0u);
    EXPECT_EQ(info.AccumulatedFrames, 1u);
    EXPECT_NE(info.LastPresentTime.QuadPart, 0);
    // Calls AcquireNextFrame directly with a pointer of its own, so that image keeps the texture
    // still to be released.
    IDXGIResource* second = nullptr;
    EXPECT_HR(dup.duplication->AcquireNextFrame(0, &info, &second), DXGI_ERROR_INVALID_CALL)
        << "the previous frame is still held";
    EXPECT_EQ(second, nullptr);
    image->Release();
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    EXPECT_HR(dup.duplication->ReleaseFrame(), DXGI_ERROR_INVALID_CALL) << "released twice";

    // The first image has been taken and nothing has changed since, so the wait runs out: 5000 +
    // 100 = 5100. The time-out of 0 after it leaves the clock alone.
    EXPECT_HR(dup.Acquire(100, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(winsim::ClockNow(), 5100u) << "a frozen clock runs through the whole wait";
    EXPECT_HR(dup.Acquire(0, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(winsim::ClockNow(), 5100u);

    winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>(x * y); });
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK) << "the desktop changed";
    EXPECT_NE(info.TotalMetadataBufferSize, 0u);
    // In an image 1920 pixels wide, index 1921 is the pixel (1, 1), painted as 1 * 1 = 1.
    EXPECT_EQ(dup.Read(image, 1920, 1080)[1921], 1u);
    image->Release();
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);

    // Two images are queued at 5100: one without metadata, due at once, and one with metadata, due
    // at 5100 + 250 = 5350.
    winsim::QueueImage(0, false);
    winsim::QueueImage(0, true, 250);
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    EXPECT_EQ(info.TotalMetadataBufferSize, 0u) << "a pointer-only update";
    EXPECT_EQ(info.AccumulatedFrames, 0u);
    EXPECT_EQ(info.LastPresentTime.QuadPart, 0);
    image->Release();
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    // Two waits time out at 5200 and 5300. The third ends after 50 of its 100 ms, when the queued
    // image falls due at 5350.
    EXPECT_HR(dup.Acquire(100, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    EXPECT_HR(dup.Acquire(100, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    ASSERT_HR(dup.Acquire(100, &image, &info), S_OK);
    EXPECT_EQ(winsim::ClockNow(), 5350u) << "the queued image came 250 ms after it was queued";
    EXPECT_NE(info.TotalMetadataBufferSize, 0u);
    image->Release();
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    EXPECT_TRUE(winsim::D3DMisuse().empty());
}

TEST_F(WinsimD3D, FramesReportWhatChangedAsMoveAndDirtyRectanglesOfTheDesktopImage) {
    // A 30 x 20 output left of the primary one, in each rotation; each step changes the desktop
    // once, and the frame after it must report exactly that, in desktop-image coordinates.
    const RECT d{-40, 10, -10, 30};
    // Neighbouring pixels differ, by 131 along x and 7 along y, so a rectangle reported one pixel
    // off shows up in the rebuilt image.
    auto paintSquare = [](LONG x, LONG y) { return 0x00102030u + static_cast<DWORD>(x * 131 + y * 7); };
    // The steps run in order on the same desktop, and each is compared with the image the step
    // before it left.
    struct Step {
        const char* what;
        std::function<bool()> change;
        // A move is reported as such only if its source lies on the same output; the last step
        // reads from the other output, so its target counts as dirty.
        size_t moves;      // move rectangles reported
        // Counts only what falls on this output. The first paint covers 5 x 8 = 40 pixels; the
        // second is cut off at x = -10 and y = 30, which leaves 2 x 5 = 10; the last move brings
        // in 6 x 4 = 24.
        LONG dirtyArea;    // pixels in dirty rectangles
    } steps[] = {
        {"a paint inside the output", [&] { return winsim::PaintDesktopRect(RECT{-35, 12, -30, 20}, paintSquare); }, 0, 40},
        {"a paint over its edge", [&] { return winsim::PaintDesktopRect(RECT{-12, 25, 5, 40}, paintSquare); }, 0, 10},
        {"a move on the output", [] { return winsim::MoveDesktopRect(RECT{-30, 14, -20, 20}, POINT{-38, 11}); }, 1, 0},
        {"a move onto it from the other output", [] { return winsim::MoveDesktopRect(RECT{-20, 20, -14, 24}, POINT{3, 3}); },
         0, 24},
    };
    for (UINT rotation = 1; rotation <= 4; ++rotation) {
        SCOPED_TRACE(testing::Message() << "rotation " << rotation);
        winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {d, rotation}});
        // A quarter turn swaps the sides of the desktop image, so Read and the rebuild need 20 x
        // 30 there.
        const bool quarter = rotation == 2 || rotation == 4;
        const UINT w = quarter ? 20 : 30, h = quarter ? 30 : 20;
        Duplicated dup(1);
        ASSERT_HR(dup.hr, S_OK);
        ID3D11Texture2D* image = nullptr;
        DXGI_OUTDUPL_FRAME_INFO info;
        ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
        // The rectangles must be read before ReleaseFrame, after which the calls answer
        // DXGI_ERROR_INVALID_CALL.
        FrameChanges first = ReadChanges(dup.duplication, info);
        EXPECT_EQ(Area(first.dirty), 600) << "a first image is new everywhere";
        std::vector<DWORD> before = dup.Read(image, w, h);
        image->Release();
        ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            // The change is made before Acquire, whose time-out of 0 finds an image only if one is
            // already pending.
            ASSERT_TRUE(step.change());
            ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
            EXPECT_EQ(info.AccumulatedFrames, 1u);
            const FrameChanges changes = ReadChanges(dup.duplication, info);
            EXPECT_EQ(changes.moves.size(), step.moves);
            EXPECT_EQ(Area(changes.dirty), step.dirtyArea);
            const std::vector<DWORD> after = dup.Read(image, w, h);
            // The rebuild also checks that moves are given in the rotated image's coordinates: a
            // rectangle left in desktop coordinates would be out of range or copy the wrong
            // pixels.
            ExpectChangesRebuild(before, after, w, h, changes);
            before = after;
            image->Release();
            ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
        }
        // The desktop's top-left pixel of the output, painted alone: where the image shows it.
        ASSERT_TRUE(winsim::PaintDesktopRect(RECT{-40, 10, -39, 11}, paintSquare));
        ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
        const FrameChanges corner = ReadChanges(dup.duplication, info);
        ASSERT_EQ(corner.dirty.size(), 1u);
        // Indexed by rotation - 1. For rotation 2 the desktop pixel (-40, 10) solves -11 - ty =
        // -40 and 10 + tx = 10, so it lies at texture (0, 29) and its rectangle is (0, 29)-(1,
        // 30).
        const RECT expected[] = {{0, 0, 1, 1}, {0, 29, 1, 30}, {29, 19, 30, 20}, {19, 0, 20, 1}};
        EXPECT_EQ(corner.dirty[0].left, expected[rotation - 1].left);
        EXPECT_EQ(corner.dirty[0].top, expected[rotation - 1].top);
        EXPECT_EQ(corner.dirty[0].right, expected[rotation - 1].right);
        EXPECT_EQ(corner.dirty[0].bottom, expected[rotation - 1].bottom);
        image->Release();
        ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);

        // A paint on the other output only brings no image here.
        ASSERT_TRUE(winsim::PaintDesktopRect(RECT{1, 1, 9, 9}, paintSquare));
        // After the time-out image still holds the pointer released above, so it is not released
        // again.
        EXPECT_HR(dup.Acquire(0, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    }
    EXPECT_TRUE(winsim::D3DMisuse().empty());
}

TEST_F(WinsimD3D, SeveralChangesBetweenFramesAreReportedAsTheirUnion) {
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}});
    Duplicated dup(0);
    ASSERT_HR(dup.hr, S_OK);
    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    // Takes the first image, so that what is reported later comes from the three changes alone.
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    std::vector<DWORD> before = dup.Read(image, 64, 48);
    image->Release();
    ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);

    // Gives each pixel of the 64 x 48 output its own value, since 63 * 3 is less than 1000.
    auto pixel = [](LONG x, LONG y) { return static_cast<DWORD>(x * 3 + y * 1000); };
    ASSERT_TRUE(winsim::PaintDesktopRect(RECT{2, 2, 12, 12}, pixel));
    ASSERT_TRUE(winsim::PaintDesktopRect(RECT{8, 8, 20, 14}, pixel));       // overlaps the first
    ASSERT_TRUE(winsim::MoveDesktopRect(RECT{30, 30, 40, 40}, POINT{4, 4}));  // reads the first
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    // No frame is taken between the three changes, so they collect in this one.
    EXPECT_EQ(info.AccumulatedFrames, 3u);
    const FrameChanges changes = ReadChanges(dup.duplication, info);
    EXPECT_TRUE(changes.moves.empty()) << "a move among several updates is part of their union";
    // The paints cover 10 x 10 and 12 x 6 pixels and share the 4 x 4 from (8, 8) to (12, 12); the
    // target of the move, 10 x 10, lies apart from them. Together that is 256.
    EXPECT_EQ(Area(changes.dirty), 100 + 72 - 16 + 100);
    ExpectChangesRebuild(before, dup.Read(image, 64, 48), 64, 48, changes);

    // Buffers too small get the size required and nothing else.
    UINT required = 0;
    // The changed area cannot be covered exactly by one rectangle, so a buffer for one is too
    // small. The -1 values show whether anything was written into it.
    RECT one{-1, -1, -1, -1};
    EXPECT_HR(dup.duplication->GetFrameDirtyRects(sizeof one, &one, &required), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(required, changes.dirty.size() * sizeof(RECT));
    EXPECT_EQ(one.left, -1) << "nothing written into a buffer too small";
    EXPECT_HR(dup.duplication->GetFrameDirtyRects(sizeof one, &one, nullptr), E_INVALIDARG);
    image->Release();
    ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
    EXPECT_HR(dup.duplication->GetFrameDirtyRects(0, nullptr, &required), DXGI_ERROR_INVALID_CALL) << "no frame held";
    EXPECT_HR(dup.duplication->GetFrameMoveRects(0, nullptr, &required), DXGI_ERROR_INVALID_CALL) << "no frame held";

    // A frame without metadata lists nothing.
    winsim::QueueImage(0, false);
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    EXPECT_EQ(info.TotalMetadataBufferSize, 0u);
    // ReadChanges also checks here that both calls succeed with a size of zero.
    const FrameChanges none = ReadChanges(dup.duplication, info);
    EXPECT_TRUE(none.moves.empty());
    EXPECT_TRUE(none.dirty.empty());
    image->Release();
    ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);

    // The injected failure affects that call alone: Acquire before it and ReleaseFrame after it
    // still succeed. ReadChanges cannot be used here, as it expects success.
    winsim::FailCall("GetFrameDirtyRects", DXGI_ERROR_ACCESS_LOST);
    ASSERT_TRUE(winsim::PaintDesktopRect(RECT{0, 0, 1, 1}, pixel));
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    EXPECT_HR(dup.duplication->GetFrameDirtyRects(0, nullptr, &required), DXGI_ERROR_ACCESS_LOST) << "an injected fault";
    image->Release();
    ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
    EXPECT_TRUE(winsim::D3DMisuse().empty());
}

TEST_F(WinsimD3D, AcquireWaitsInRealTimeUntilItsFrameComesOrItsTimeOut) {
    Duplicated dup(0);
    ASSERT_HR(dup.hr, S_OK);
    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    // Takes the first image, which would otherwise end the timed wait below at once.
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    image->Release();
    ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_HR(dup.Acquire(40, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

    // A wait ends as its frame comes: a change made by another thread, or a queued image falling
    // due, long before the time-out.
    const std::function<void()> comes[] = {
        [] {
            // Gives the main thread time to enter its wait, so that the paint has to wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            winsim::PaintDesktopRect(RECT{0, 0, 8, 8}, [](LONG, LONG) { return 0x00123456u; });
        },
        [] { winsim::QueueImage(0, true, 20); },
    };
    for (const auto& come : comes) {
        const auto waitStart = std::chrono::steady_clock::now();
        std::thread other(come);
        // This is an EXPECT because a failed ASSERT would return before join, and destroying a
        // thread that is still joinable ends the program.
        EXPECT_HR(dup.Acquire(10000, &image, &info), S_OK);
        other.join();
        // The limit lies well above the 20 ms the frame needs and well below the time-out of 10 s,
        // so a wait that ran to its end cannot pass.
        EXPECT_LT(std::chrono::steady_clock::now() - waitStart, std::chrono::seconds(5)) << "ended by the frame";
        image->Release();
        ASSERT_HR(dup.duplication->ReleaseFrame(), S_OK);
    }
}

TEST_F(WinsimD3D, FirstImageAndDuplicateOutputAnswersArePerOutput) {
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {RECT{64, 0, 128, 48}, 1}, {RECT{128, 0, 192, 48}, 1}});
    // Each output gets a different answer: 0 will have no first image, 1 refuses duplication and 2
    // has a first image without metadata. A setting that leaked to another output would break one
    // of the checks.
    winsim::SetDuplicateOutputResult(1, E_ACCESSDENIED);
    winsim::SetFirstImage(2, winsim::FirstImage::WithoutMetadata);
    winsim::FreezeClock(0);
    {
        // The block also runs the destructor with a null duplication.
        Duplicated dup(1);
        EXPECT_HR(dup.hr, E_ACCESSDENIED);
        EXPECT_EQ(dup.duplication, nullptr);
    }
    Duplicated dup(2);
    ASSERT_HR(dup.hr, S_OK);
    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    EXPECT_EQ(info.TotalMetadataBufferSize, 0u);
    image->Release();
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    winsim::SetFirstImage(0, winsim::FirstImage::None);
    Duplicated none(0);
    // The frozen clock lets this wait of 1000 ms pass without real waiting.
    EXPECT_HR(none.Acquire(1000, &image, &info), DXGI_ERROR_WAIT_TIMEOUT);

    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_HR(dup.d3d.device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_HR(dxgiDevice->GetParent(IID_PPV_ARGS(&adapter)), S_OK);
    dxgiDevice->Release();
    // A non-null start value shows that the failing call itself sets the pointer to null. Index 3
    // is one past the last of the three outputs.
    IDXGIOutput* output = reinterpret_cast<IDXGIOutput*>(0x1);
    EXPECT_HR(adapter->EnumOutputs(3, &output), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(output, nullptr);
    ASSERT_HR(adapter->EnumOutputs(2, &output), S_OK);
    DXGI_OUTPUT_DESC desc;
    ASSERT_HR(output->GetDesc(&desc), S_OK);
    // The parentheses keep the commas inside the braces from being taken as separators of the
    // macro's arguments.
    EXPECT_EQ(desc.DesktopCoordinates, (RECT{128, 0, 192, 48}));
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_IDENTITY);
    EXPECT_TRUE(desc.AttachedToDesktop);
    output->Release();
    adapter->Release();
}

TEST_F(WinsimD3D, AccessIsLostUntilTheOutputIsDuplicatedAnew) {
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {RECT{64, 0, 128, 48}, 1}});
    // Each has a device of its own, so losing access to output 0 can be told apart from trouble
    // with the other duplication.
    Duplicated lost(0), other(1);
    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    ASSERT_HR(lost.Acquire(0, &image, &info), S_OK);
    image->Release();
    winsim::LoseAccess(0);
    // Access is lost while a frame is held, so releasing that frame reports the loss too.
    EXPECT_HR(lost.duplication->ReleaseFrame(), DXGI_ERROR_ACCESS_LOST);
    EXPECT_HR(lost.Acquire(0, &image, &info), DXGI_ERROR_ACCESS_LOST);
    ASSERT_HR(other.Acquire(0, &image, &info), S_OK) << "other outputs go on";
    image->Release();
    EXPECT_HR(other.duplication->ReleaseFrame(), S_OK);
    {
        // The lost duplication still exists at this point, and winsim lets the same output be
        // duplicated again regardless.
        Duplicated anew(0);
        ASSERT_HR(anew.Acquire(0, &image, &info), S_OK);
        image->Release();
        EXPECT_HR(anew.duplication->ReleaseFrame(), S_OK);
    }
    // A mode change: output 1 turns portrait.
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, 1}, {RECT{64, 0, 112, 64}, 2}});
    // Output 1 went from 64 x 48 to 48 x 64 with a quarter turn. The duplication made for the old
    // mode is lost although it holds no frame.
    EXPECT_HR(other.Acquire(0, &image, &info), DXGI_ERROR_ACCESS_LOST);
}

TEST_F(WinsimD3D, StagingTexturesMapWithPaddedRowsAndRefuseInvalidUse) {
    winsim::SetMapRowPadding(12);
    Duplicated dup(0);
    ID3D11Texture2D* staging = dup.NewStaging(5, 3);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Five pixels of 4 bytes and 12 bytes of padding make 32, so bytes 20 to 31 are the padding;
    // its first and last byte are checked below.
    EXPECT_EQ(mapped.RowPitch, 5u * 4 + 12);
    const BYTE* bytes = static_cast<const BYTE*>(mapped.pData);
    EXPECT_EQ(bytes[0], winsim::NewTexturePixel & 0xFF) << "a new texture";
    EXPECT_EQ(bytes[20], winsim::MapPaddingByte);
    EXPECT_EQ(bytes[31], winsim::MapPaddingByte);
    EXPECT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG) << "mapped twice";
    dup.d3d.context->Unmap(staging, 0);
    dup.d3d.context->Unmap(staging, 0);
    // The second Map and the second Unmap are counted as misuse. Unmap returns nothing, so this
    // list is where its misuse shows.
    EXPECT_EQ(winsim::D3DMisuse().size(), 2u);

    // The failure is used up by one Map, as the one further down succeeds, and it does not count
    // as misuse.
    winsim::FailCall("Map", E_OUTOFMEMORY);
    // Any non-null value will do: it shows that a failed Map clears pData.
    mapped.pData = &mapped;
    EXPECT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), E_OUTOFMEMORY);
    EXPECT_EQ(mapped.pData, nullptr);

    ID3D11Texture2D* image = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
    // The box runs from x = 1916 to 1921, one pixel past the image width of 1920. It is 5 x 3 like
    // the staging texture, so the source range is what makes it invalid.
    const D3D11_BOX outside{1916, 0, 0, 1921, 3, 1};
    dup.d3d.context->CopySubresourceRegion(staging, 0, 0, 0, 0, image, 0, &outside);
    EXPECT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<const BYTE*>(mapped.pData)[0], winsim::NewTexturePixel & 0xFF)
        << "a box outside the source copies nothing";
    dup.d3d.context->Unmap(staging, 0);
    // The frame is given back while image still holds its reference, so the pointer stays valid
    // but the texture may no longer be read.
    EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
    // This box lies inside the image, so the misuse it adds can only come from the frame having
    // been released.
    const D3D11_BOX inside{0, 0, 0, 5, 3, 1};
    dup.d3d.context->CopySubresourceRegion(staging, 0, 0, 0, 0, image, 0, &inside);
    EXPECT_EQ(winsim::D3DMisuse().size(), 4u) << "a box outside the source, a released image";
    image->Release();
    staging->Release();

    D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(4, 4, 0);
        ID3D11Texture2D* refused = nullptr;
    EXPECT_HR(dup.d3d.device->CreateTexture2D(&desc, nullptr, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
}

// A void call of the context made to fail does nothing and removes the device: the calls with a
// result answer so from then on, for that device only.
TEST_F(WinsimD3D, AFailedVoidCallRemovesItsDevice) {
    for (const char* call : {"CopySubresourceRegion", "Unmap"}) {
        SCOPED_TRACE(call);
        // Made anew in each round, because the failed call removes its device for good.
        Duplicated dup(0);
        // A second device, to show that the removal stays with the first.
        dxgitest::TestDevice other;
        ID3D11Texture2D* staging = dup.NewStaging(5, 3);
        ID3D11Texture2D* image = nullptr;
        DXGI_OUTDUPL_FRAME_INFO info;
        ASSERT_HR(dup.Acquire(0, &image, &info), S_OK);
        D3D11_MAPPED_SUBRESOURCE mapped;
        // For Unmap the texture has to be mapped before the failure is set up, since unmapping one
        // that is not mapped would count as misuse.
        const bool unmap = std::string(call) == "Unmap";
        if (unmap) {
            ASSERT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        }
        // A void call has no result to return, so the code given is 0 and the failure shows in the
        // device's state instead.
        winsim::FailCall(call, 0);
        const D3D11_BOX box{0, 0, 0, 5, 3, 1};
        if (unmap) {
            dup.d3d.context->Unmap(staging, 0);
        } else {
            dup.d3d.context->CopySubresourceRegion(staging, 0, 0, 0, 0, image, 0, &box);
        }
        EXPECT_HR(dup.d3d.device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
        // In the Unmap round the texture is still mapped, as the failed call did nothing, yet the
        // answer is the removed device and not E_INVALIDARG.
        EXPECT_HR(dup.d3d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), DXGI_ERROR_DEVICE_REMOVED);
        const D3D11_TEXTURE2D_DESC desc = StagingTextureDesc(4, 4);
        ID3D11Texture2D* made = nullptr;
        EXPECT_HR(dup.d3d.device->CreateTexture2D(&desc, nullptr, &made), DXGI_ERROR_DEVICE_REMOVED);
        EXPECT_HR(other.device->GetDeviceRemovedReason(), S_OK) << "another device is not removed";
        // The duplication still accepts the release of its frame after the device is removed.
        EXPECT_HR(dup.duplication->ReleaseFrame(), S_OK);
        image->Release();
        staging->Release();
    }
    // Compared with an empty list, not tested with empty(), so that a failure prints the entries.
    EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
}

TEST_F(WinsimD3D, ObjectsAreCountedWhateverInterfaceTheyAreReachedThrough) {
    dxgitest::TestDevice d3d;
    EXPECT_EQ(winsim::RefCount(d3d.device), 1u);
    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_HR(d3d.device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
    EXPECT_EQ(winsim::RefCount(d3d.device), 2u);
    // Both interfaces belong to one object and share its count, so either pointer reports 2.
    EXPECT_EQ(winsim::RefCount(dxgiDevice), 2u);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << "a device and its context";
    EXPECT_EQ(dxgiDevice->Release(), 1u);
    // The name after the colon limits the failure to queries for that interface.
    winsim::FailCall("QueryInterface:IDXGIDevice", E_NOINTERFACE);
    dxgiDevice = reinterpret_cast<IDXGIDevice*>(0x1);
    EXPECT_HR(d3d.device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), E_NOINTERFACE);
    EXPECT_EQ(dxgiDevice, nullptr);
    // A failed query must not add a reference, or the device would never be freed.
    EXPECT_EQ(winsim::RefCount(d3d.device), 1u);
    ID3D11Texture2D* texture = nullptr;
    // Nothing is injected for this one: a device is not a texture, so the query fails by itself.
    EXPECT_HR(d3d.device->QueryInterface(IID_PPV_ARGS(&texture)), E_NOINTERFACE);
    const std::vector<winsim::LoggedCall> releases = winsim::CallLog("Release");
    ASSERT_EQ(releases.size(), 1u);
    // The release was made through dxgiDevice but is logged under the device's address, with the
    // count left after it, 1.
    EXPECT_EQ(releases[0].args, (std::vector<long long>{reinterpret_cast<long long>(d3d.device), 1}));
}

TEST_F(WinsimD3D, DeviceCreationAnswersPerDriverType) {
    // Set for the hardware driver only, so the WARP attempt below succeeds.
    winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_HARDWARE, DXGI_ERROR_UNSUPPORTED);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_1};
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(0x1);
    ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(0x1);
    D3D_FEATURE_LEVEL level;
    EXPECT_HR(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device,
                                &level, &context),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(context, nullptr);
    ASSERT_HR(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device, &level,
                                &context),
              S_OK);
    // The first level in the list is the one granted.
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
    context->Release();
    device->Release();
    const auto calls = dxgitest::Args("D3D11CreateDevice");
    ASSERT_EQ(calls.size(), 2u);
    // The failed attempt is logged as well, so the WARP call is calls[1]. Its entry ends with the
    // number of levels, the two levels in the order passed, and zeros.
    EXPECT_EQ(calls[1], (std::vector<long long>{0, D3D_DRIVER_TYPE_WARP, 0, 0, D3D11_SDK_VERSION, 2, D3D_FEATURE_LEVEL_10_0,
                                                D3D_FEATURE_LEVEL_9_1, 0, 0, 0, 0, 0}));
}

// A fullscreen program taking an output and leaving it (winsim::ShowFullscreenProgram): the
// duplications made before lose access, DuplicateOutput refuses for the time given with the answer
// given, the output shows the program's picture through duplication and black through GDI; when
// the program leaves, the duplications lose access again and the output shows what it did before.
TEST_F(WinsimD3D, AFullscreenProgramLosesAccessRefusesForAWhileAndReadsBlackThroughGdi) {
    winsim::FreezeClock(0);
    winsim::SetOutputs({{RECT{0, 0, 64, 48}, DXGI_MODE_ROTATION_IDENTITY}, {RECT{64, 0, 128, 48}, DXGI_MODE_ROTATION_IDENTITY}});
    auto pattern = [](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>(x * 3 + y * 1000 + 0x10101); };
    winsim::PaintDesktop(pattern);
    // The screen through GDI, (0, 0)-(128, 48).
    auto grab = [] {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 128, 48);
        HGDIOBJ old = SelectObject(dc, bitmap);
        EXPECT_TRUE(BitBlt(dc, 0, 0, 128, 48, screen, 0, 0, SRCCOPY));
        winsim::BitmapState state;
        EXPECT_TRUE(winsim::InspectBitmap(bitmap, &state));
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return state.pixels;
    };
    for (HRESULT refusal : {E_ACCESSDENIED, DXGI_ERROR_UNSUPPORTED}) {
        SCOPED_TRACE(testing::Message() << "refused with " << Hr(refusal));
        Duplicated before(0);
        ASSERT_HR(before.hr, S_OK);
        winsim::ShowFullscreenProgram(0, 100, refusal);
        ID3D11Texture2D* texture = nullptr;
        DXGI_OUTDUPL_FRAME_INFO info;
        EXPECT_HR(before.Acquire(0, &texture, &info), DXGI_ERROR_ACCESS_LOST);
        {
            Duplicated during(0);
            EXPECT_HR(during.hr, refusal) << "refused while the switch goes on";
        }
        EXPECT_EQ(winsim::DesktopPixel(10, 10), winsim::FullscreenProgramPixel(10, 10));
        EXPECT_NE(winsim::FullscreenProgramPixel(10, 10) & 0xFFFFFF, 0u) << "never black";
        std::vector<DWORD> read = grab();
        EXPECT_EQ(read[10 * 128 + 10] & 0xFFFFFF, 0u) << "the program's output reads black through GDI";
        EXPECT_EQ(read[10 * 128 + 70] & 0xFFFFFF, pattern(70, 10) & 0xFFFFFF) << "the other output as it is";

        winsim::AdvanceClock(100);
        {
            Duplicated after(0);
            ASSERT_HR(after.hr, S_OK) << "made once the refusals are over";
            ASSERT_HR(after.Acquire(0, &texture, &info), S_OK);
            const std::vector<DWORD> image = after.Read(texture, 64, 48);
            texture->Release();
            EXPECT_EQ(image[10 * 64 + 10] & 0xFFFFFF, winsim::FullscreenProgramPixel(10, 10) & 0xFFFFFF)
                << "duplication shows the program";
            EXPECT_HR(after.duplication->ReleaseFrame(), S_OK);
            winsim::HideFullscreenProgram(0);
            EXPECT_HR(after.Acquire(0, &texture, &info), DXGI_ERROR_ACCESS_LOST) << "leaving is a switch too";
        }
        EXPECT_EQ(winsim::DesktopPixel(10, 10), pattern(10, 10)) << "the output shows what it did before";
        read = grab();
        EXPECT_EQ(read[10 * 128 + 10] & 0xFFFFFF, pattern(10, 10) & 0xFFFFFF);
        Duplicated again(0);
        EXPECT_HR(again.hr, S_OK) << "no refusal asked for";
    }
}

}  // namespace

// The memory books: what the process holds, by kind, until it lets go of it; the peaks each on its
// own, down to what is held now when reset. The duplication's frames are the desktop's.
TEST_F(WinsimD3D, MemoryBooksCountWhatTheProcessHoldsByKind) {
    dxgitest::TestDevice d3d;
    const winsim::MemoryFigures start = winsim::MemoryInUse();
    winsim::ResetMemoryPeaks();

    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 1000);
    ASSERT_NE(block, nullptr);
    D3D11_TEXTURE2D_DESC stagingDesc = StagingTextureDesc(30, 20);
    D3D11_TEXTURE2D_DESC gpuDesc = TextureDesc(50, 10);
    ID3D11Texture2D* staging = nullptr;
    ID3D11Texture2D* gpu = nullptr;
    ASSERT_HR(d3d.device->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    ASSERT_HR(d3d.device->CreateTexture2D(&gpuDesc, nullptr, &gpu), S_OK);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 7, 3);
    ASSERT_NE(bitmap, nullptr);

    winsim::MemoryFigures now = winsim::MemoryInUse();
    EXPECT_EQ(now.heap - start.heap, 1000u);
    EXPECT_EQ(now.stagingTextures - start.stagingTextures, 30u * 20 * 4);
    EXPECT_EQ(now.gpuTextures - start.gpuTextures, 50u * 10 * 4);
    EXPECT_EQ(now.bitmaps - start.bitmaps, 7u * 3 * 4) << "32 bits a pixel";

    HeapFree(GetProcessHeap(), 0, block);
    staging->Release();
    gpu->Release();
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    now = winsim::MemoryInUse();
    EXPECT_EQ(now.heap, start.heap);
    EXPECT_EQ(now.stagingTextures, start.stagingTextures);
    EXPECT_EQ(now.gpuTextures, start.gpuTextures);
    EXPECT_EQ(now.bitmaps, start.bitmaps);
    const winsim::MemoryFigures peaks = winsim::MemoryPeaks();
    EXPECT_EQ(peaks.heap - start.heap, 1000u);
    EXPECT_EQ(peaks.stagingTextures - start.stagingTextures, 30u * 20 * 4);
    winsim::ResetMemoryPeaks();
    EXPECT_EQ(winsim::MemoryPeaks().stagingTextures, start.stagingTextures);

    // A duplication's frame is not the process's.
    winsim::SetOutputs({{RECT{0, 0, 64, 64}, 1}});
    Duplicated dup(0);
    ASSERT_HR(dup.hr, S_OK);
    DXGI_OUTDUPL_FRAME_INFO info{};
    ID3D11Texture2D* frame = nullptr;
    ASSERT_HR(dup.Acquire(100, &frame, &info), S_OK);
    EXPECT_EQ(winsim::MemoryInUse().gpuTextures, start.gpuTextures);
    frame->Release();
    dup.duplication->ReleaseFrame();
}
