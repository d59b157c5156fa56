// SPDX-License-Identifier: MIT
// DuplicationStandIn: desktop duplication for a test program on Wine, whose
// IDXGIOutput1::DuplicateOutput answers E_NOTIMPL. It replaces that one slot of Wine's output
// vtable (shared by every output of the process, the engine's included) and, while serving, hands
// out duplications of a synthetic desktop whose frames are real textures made on the caller's
// Direct3D 11 device. Everything the engine then does with a frame (the staging texture,
// CopySubresourceRegion with its box, Map with the pitch Wine chooses) runs on Wine's own
// Direct3D; observing hooks on the immediate context's CopySubresourceRegion, Map and Unmap note
// what the engine asked and call Wine's.
//
// The synthetic desktop: image 1 shows Colour(x, y, 1) at every desktop position of the output.
// Each later image `generation` is one present: without scripted presents it shows
// Colour(x, y, generation) everywhere; with them, present `generation` first moves a region (its
// pixels as the image before showed them at the source go to the destination) and then paints its
// dirty rectangle with Colour(x, y, generation); every other pixel stays as it was. So every pixel
// shows Colour(x0, y0, g) for the place (x0, y0) and the present g that last painted it, which
// Pixel works out for any image. Each pixel tells its place and generation, is never black and
// never has the high bit of red set (which every pixel of the on-screen test pattern has), so a
// frame shows whether it came from this desktop, from which image, and from the right place.
// Frames are presented in the output's scan-out orientation for the scripted rotation, which the
// hooked IDXGIOutput::GetDesc reports (Wine's description with only Rotation changed).
//
// Frames follow the platform's rules: a new duplication presents the current image at once with
// desktop metadata; later acquires get a new image only when one has been presented since (else
// they wait up to their time-out and answer DXGI_ERROR_WAIT_TIMEOUT); a pointer-only frame has no
// metadata, no present time and no accumulated frames; AcquireNextFrame while a frame is held and
// ReleaseFrame with none held answer DXGI_ERROR_INVALID_CALL; a lost duplication answers
// DXGI_ERROR_ACCESS_LOST to both from then on. Calls the platform would refuse are noted as
// violations.
//
// An image's metadata, in the coordinates of the desktop image (its scan-out orientation, as
// Microsoft documents the rectangles for rotated outputs; winsim/control.h models the same):
// a duplication's first image, an image whose presents repaint everything, and one gathering more
// than kMostGathered presents: no move and one dirty rectangle, the whole desktop image; one
// gathering one scripted present: its move rectangle (if it moves) and its dirty rectangle; one
// gathering several: the union of what they changed (moves' destinations included) as dirty
// rectangles that do not overlap. GetFrameMoveRects and GetFrameDirtyRects give the size required
// always and DXGI_ERROR_MORE_DATA for a buffer too small.
//
// Threads: the hooks and duplications are called on any thread (the engine's capture thread);
// the test's calls on its own thread. One stand-in at a time; construct it before the engine is
// started and finish it after the engine has stopped.
#ifndef TESTS_WINDOWS_DUPLICATION_STANDIN_H
#define TESTS_WINDOWS_DUPLICATION_STANDIN_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace standin {

// The synthetic desktop's pixel at desktop (x, y) in image `generation` (1 to 65535), as B, G, R.
void Colour(LONG x, LONG y, unsigned generation, BYTE* bgr);
// The generation that a pixel at desktop (x, y) shows, or 0 if it is no pixel of the synthetic
// desktop at that place.
unsigned GenerationAt(LONG x, LONG y, const BYTE* bgr);

// One present after the first image, in desktop coordinates; every rectangle lies on the output.
struct Present {
    RECT dirty = {};     // painted anew (may be empty)
    bool move = false;   // before the paint, the region at `from` goes to `moved`
    POINT from = {};     // the moved region's top-left before the move
    RECT moved = {};
};

// Images gathering more presents than this report the whole desktop image dirty.
const unsigned kMostGathered = 64;

struct Script {
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
    // Image g (from 2) is presents[(g - 2) % presents.size()]; none: every image is new everywhere.
    std::vector<Present> presents;
    // A new image every periodMs from the moment Serve is called; 0: only the first (a static
    // desktop).
    DWORD periodMs = 4;
    // Pointer-only frames every new duplication gives before its first image.
    int pointerFramesFirst = 0;
    // While no new image is due, every other acquire gets a pointer-only frame.
    bool pointerFramesBetween = false;
    // So many duplications made from now on answer DXGI_ERROR_ACCESS_LOST at their first acquire.
    int loseAtFirstAcquire = 0;
};

struct DuplicateCall {
    DWORD tick;
    bool served;      // a stand-in duplication; otherwise Wine answered
    HRESULT hr;
    size_t liveBefore;  // stand-in duplications alive when the call came
    size_t lostLiveBefore;
};

struct CopyCall {
    D3D11_BOX box;
    UINT dstX, dstY;
    D3D11_TEXTURE2D_DESC dst;
    D3D11_TEXTURE2D_DESC src;
    DXGI_MODE_ROTATION rotation;  // of the frame copied from
};

struct MapCall {
    HRESULT hr;
    D3D11_MAP type;
    D3D11_TEXTURE2D_DESC desc;
    UINT rowPitch;
    bool aligned16;
};

struct Counts {
    size_t acquires = 0;
    size_t images = 0;        // frames with desktop metadata
    size_t pointerOnly = 0;   // pointer-only frames
    size_t releases = 0;
    size_t timeouts = 0;      // DXGI_ERROR_WAIT_TIMEOUT, scripted or not
    size_t lostAnswers = 0;   // DXGI_ERROR_ACCESS_LOST answers
    size_t duplicationsMade = 0;
    size_t duplicationsLive = 0;
    UINT mostAccumulated = 0;  // the largest AccumulatedFrames reported
    size_t dirtyLists = 0;     // dirty-rectangle lists handed out
    size_t moveLists = 0;      // move-rectangle lists handed out with at least one move
    size_t partialImages = 0;  // images whose metadata is less than the whole desktop image
    size_t wholeCopies = 0;    // CopySubresourceRegion of a whole texture (no box)
    size_t boxCopies = 0;      // CopySubresourceRegion of a box smaller than its source
    // Of those: into a texture of default usage (the kept desktop image) from a held frame...
    size_t boxCopiesIntoKept = 0;
    // ...and into a staging texture, with a box smaller than that texture (a part of the part).
    size_t boxCopiesIntoStaging = 0;
};

class DuplicationStandIn {
public:
    // Replaces the slots, forwarding DuplicateOutput to Wine's until Serve.
    DuplicationStandIn();
    // Puts Wine's slots back.
    ~DuplicationStandIn();
    DuplicationStandIn(const DuplicationStandIn&) = delete;
    DuplicationStandIn& operator=(const DuplicationStandIn&) = delete;

    // Whether the slots were found to be Wine's and replaced, and Wine answered E_NOTIMPL.
    ::testing::AssertionResult Installed() const;
    // From now on DuplicateOutput makes stand-in duplications under this script.
    void Serve(const Script& script);
    // Every duplication alive answers DXGI_ERROR_ACCESS_LOST from now on.
    void LoseAccess();
    // The next n acquires answer DXGI_ERROR_WAIT_TIMEOUT after waiting their time-out.
    void TimeOutNext(int n);

    // The newest generation handed out with metadata so far (0: none).
    const std::atomic<int>& newestImage() const;
    // How many duplications have been made so far.
    const std::atomic<int>& duplicationsMade() const;
    std::set<unsigned> imagesHandedOut() const;
    std::vector<DuplicateCall> duplicateCalls() const;
    std::vector<CopyCall> copies() const;
    std::vector<MapCall> maps() const;
    std::vector<std::string> violations() const;
    Counts counts() const;
    // The output's desktop rectangle as Wine describes it.
    RECT output() const;
    // The pixel at desktop (x, y) on the output in image `generation` (1 to 65535) of the served
    // script, as B, G, R.
    void Pixel(LONG x, LONG y, unsigned generation, BYTE* bgr) const;

    // After the engine stopped: nothing the platform would have refused, no duplication alive, no
    // frame held, no mapping open, every staging texture the engine copied into or mapped
    // destroyed, every texture handed out back to no reference but the stand-in's (then freed).
    ::testing::AssertionResult Finish();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// With no stand-in in place: the DuplicateOutput slot of Wine's output vtable lies in dxgi.dll and
// answers E_NOTIMPL for a Direct3D 11 device.
::testing::AssertionResult WineAnswersNotImplemented();

}  // namespace standin

#endif
