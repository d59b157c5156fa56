// SPDX-License-Identifier: MIT
// MultipleDuplicationManager: one capture of the capture rectangle over every display output it
// overlaps, each duplicated by its own CompositorOutput, with black where no output is.
//
// Its outputs are the outputs of an adapter list, adapter by adapter in the list's order and each
// adapter's in index order: one CompositorOutput for each, as many as the list holds. Both
// set-ups build that list and then share every step after it (set-up, re-aiming, frames, GDI
// parts, the black area, re-listing); what differs is a property of the list:
// - One device (InitDupl with a device): one adapter, the device's own, whose outputs are asked
//   for by index (Adapters::ByIndex, indices 0 to kOutputsByIndex - 1) and described only by their
//   own set-up, with no call of the compositor's own: an output whose set-up failed before it
//   could be described may lie anywhere no other output covers (Undescribed). Every output is
//   duplicated with that device. An output that answers DXGI_ERROR_UNSUPPORTED is the system's
//   answer for every output: InitDupl gives up duplication and sets unsupported (the capture
//   object's latch). The list is never listed again: an index without an output stays absent,
//   and once the display changed (DisplayChanged: a monitor plugged in beside the one in use, say)
//   the owner sets up a new compositor.
// - Several adapters (InitDupl with AdapterDevices and a factory): every adapter the factory
//   lists, with every output it lists for each (desktop rectangle and rotation known before any
//   set-up). Each is duplicated with the device that AdapterDevices gives for its adapter, asked
//   only once an output of that adapter meets the rectangle. An output that answers
//   DXGI_ERROR_UNSUPPORTED is asked again with a device of the adapter that drives it, where
//   another listed adapter does (a hybrid-GPU laptop's panel, listed under the discrete GPU the
//   process runs on: DuplicateOnDriver); refused there too (or with no such adapter), it stays
//   without a duplication (AdapterDevices remembers it for the next compositors), alone: its part
//   is left to the caller in every frame, until a notice that DuplicateOutput's documentation
//   names: a lost access (which a desktop switch or a mode change gives) or a followed display
//   change has it asked again. InitDupl sets unsupported only when every output that meets the
//   rectangle answered so. A duplication that loses access (a mode change, its adapter going)
//   makes GetFrame list the adapters again and set up anew only the outputs that changed
//   (Resync); so does a changed display, an adapter or a monitor coming or going
//   (DisplayChanged, FollowDisplay).
//
// A lost duplication (DXGI_ERROR_ACCESS_LOST, with one device or several) is first held: where
// its kept image still shows the output (same rectangle and rotation), the duplication is made
// anew at once and asked for again at every frame while refused, and meanwhile the output's part
// is that image, unchanged (CompositorOutput: Held; CompositorFrame::held), for at most kHoldMs
// (frame/EngineConstants.h) from the loss. Nothing to hold (no image yet, a mode change to another
// rectangle or rotation) or the bound passed: the loss is followed as below.
//
// Ownership: borrows the device and the context (one device) or the AdapterDevices (several);
// owns its outputs (each the only owner of its duplication), the uncovered-area region data, the
// adapter list of its last enumeration, the display layout taken before it and one reference on
// the factory it watches. Its state is
// private; tests read it through MultipleDuplicationManagerProbe.
//
// Threads: one at a time; in the engine, the thread that sets up or runs desktop duplication.
//
// Failures: InitDupl answers false when no output could be set up (then no output is
// duplicated). GetFrame returns the first failure of an output unchanged and stops there (with
// several adapters, a lost access is first met by a Resync, at most twice per call, and fails the
// frame only if the Resync leaves no output duplicated or unsupported); E_ABORT when the stop
// event was signalled while it polled; otherwise S_OK with every duplicated part written and the
// uncovered area black. Its answer is a CompositorFrame, which says all that about the frame. The
// parts it could not write (CompositorFrame::gdiParts) are left to the caller: those of
// outputs that meet the rectangle without a duplication (missing: set-up or re-aim refused, or no
// device for their adapter; asked again by RetryMissing), of unsupported outputs, and of
// duplications without a first image yet. While an undescribed output is asked again, the bounds
// of the uncovered area are left to the caller too.
//
// Status: each output's Record says which output of which adapter it is and what its last
// set-up, re-aim or frame answered, and its Facts what the status tells of it now; the
// CompositorFrame which output failed the last GetFrame.
//
// The pointer: every duplication keeps what its frames report about it, also before a first
// image; GetFrame draws nothing, and the caller draws it over the whole frame with DrawPointer
// once every part is in.
//
// Waits: between passes over the outputs GetFrame waits on the stop event (SetStopEvent; none:
// it sleeps), so a stop ends it within one pass. While one output alone is still without a new
// image, the next pass waits in that output's acquisition instead (as long as a pass interval),
// so its image is taken as it comes; a stop is seen between such waits.
//
// The frame buffer has the geometry given at construction. InitDupl and UpdateRect take only the
// position of the rectangle they are given, so neither the outputs nor the black fill can address
// memory outside the frame buffer whatever rectangle it is given.
#ifndef DXGICAPTURE_MULTIPLEDUPLICATIONMANAGER_H
#define DXGICAPTURE_MULTIPLEDUPLICATIONMANAGER_H

#include "dxgi/Adapters.h"
#include "dxgi/CompositorOutput.h"
#include "dxgi/DisplayLayout.h"
#include "frame/EngineConstants.h"
#include "frame/FrameDamage.h"
#include "frame/FrameGeometry.h"
#include "pointer/PointerShape.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <vector>

class AdapterDevices;

// What one GetFrame of the compositor did: the compositor's own, valid until its next GetFrame
// (and while it lives).
struct CompositorFrame {
    // S_OK with every duplicated part written and the uncovered area black; E_ABORT on a stop;
    // else the failure of the output that ended the frame.
    HRESULT hr = S_OK;
    // Whether an output's failure ended it, and that output's index on its adapter.
    bool outputFailed = false;
    UINT failedOutput = 0;
    // After a success, the rest (empty, false or zero after a failure):
    // The desktop rectangles of the parts left unwritten, for the caller to write: one per output
    // that has one, and once the uncovered bounds while an output is undescribed (that output has
    // no part of its own). gdiOffMonitor: the uncovered bounds are among them, a part that may lie
    // off every monitor, unlike the others.
    std::vector<RECT> gdiParts;
    bool gdiOffMonitor = false;
    // Whether an output's part is its held image (CompositorOutput: Held): written unchanged from
    // its kept image while its duplication is made anew, and not in `changed`.
    bool held = false;
    // Whether a duplication lost access in this frame and was held (made anew, or refused): a
    // loss is also what a desktop switch gives, which the caller may want to look for.
    bool lost = false;
    // Whether the newest pointer report of the duplicated outputs shows the pointer (DrawPointer
    // draws it), and the frame pixels DrawPointer writes, in frame coordinates (empty: none).
    bool pointerShown = false;
    RECT pointerBounds = RECT();
    // What changed in the frame of the last successful GetFrame with an image (this one's, when it
    // was one), in frame coordinates.
    FrameDamage changed;
    // Whether the adapters were listed again while it was composed (a lost access met by a
    // Resync): the display may have changed (also set after a failure).
    bool relisted = false;
    // Pixels narrowed; whether anything was copied from the desktop: a texture copy or a Map of any
    // output, also of what changed beside the rectangle (also counted before a failure).
    size_t narrowed = 0;
    bool copied = false;
};

class MultipleDuplicationManager {
public:
    // One device: the output indices asked of its adapter. Nothing lists that adapter's outputs,
    // and an index the adapter has no output at does not end the walk.
    static const UINT kOutputsByIndex = 10;

    explicit MultipleDuplicationManager(const FrameGeometry& frame);
    ~MultipleDuplicationManager();
    MultipleDuplicationManager(const MultipleDuplicationManager&) = delete;
    MultipleDuplicationManager& operator=(const MultipleDuplicationManager&) = delete;

    // The event whose signal ends GetFrame's polling (borrowed; null: none).
    void SetStopEvent(HANDLE stopEvent) { m_stopEvent = stopEvent; }
    // How long a lost output holds its last image, in ms (kHoldMs unless told; 0: none is held).
    void SetHoldBound(DWORD ms) { m_holdMs = ms; }
    // One device: sets up every output of its adapter that overlaps rect; true if at least one was.
    bool InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported, RECT rect);
    // Several adapters: lists the adapters through factory (borrowed; the compositor keeps its own
    // reference and watches it) and sets up every output of theirs that overlaps rect, on the
    // device devices (borrowed, for the compositor's life) gives for its adapter; true if at least
    // one was.
    bool InitDupl(AdapterDevices* devices, IDXGIFactory1* factory, bool& unsupported, RECT rect);
    // Several adapters that could not be listed (why: the failure): no output is set up, and one
    // output stands for them all in the records, saying why.
    void NoteUnlisted(HRESULT why);
    // One device: watches factory (borrowed; a reference is kept) for adapters coming and going.
    void WatchAdapters(IDXGIFactory1* factory);
    // Whether the display changed since the outputs were last listed or asked for: the watched
    // factory no longer lists the adapters present (IsCurrent), or the monitors' count or the
    // virtual screen differ from the DisplayLayout taken before (a monitor plugged into or pulled
    // from an adapter that stays, which leaves the factory current): DisplayLayout::Changed.
    // Before a set-up only the watched factory can tell. A cheap check (IsCurrent and five system
    // metrics), for the owner's schedule, not each frame.
    bool DisplayChanged();
    // Follows a changed display: a list that a factory listed is listed again (Resync), and the
    // answer is true; one device's answers false (the owner sets up a new compositor, which asks
    // the output indices again).
    bool FollowDisplay();
    // Follows a moved rectangle: re-aims the duplicated outputs (no new duplication: each part
    // comes from its output's kept image in the next frame), keeps those it left, sets up those
    // it newly reached. Always true. A kept output the rectangle has not met again for
    // kReprobeMs (frame/EngineConstants.h) is let go of at the next GetFrame.
    bool UpdateRect(RECT rect);
    // Has every duplicated output write its part within `limit` ms (then a last pass writes the
    // newest image each holds) and paints the uncovered area black.
    const CompositorFrame& GetFrame(BYTE* buffer, UINT limit);
    // The same, at a cost that follows what changed since the last such call that succeeded (the
    // outputs' changes; every move, set-up and re-listing counts the whole frame, and so does the
    // first call). `image` is the owner's own copy of the frame, the same one at every call, which
    // nothing else writes while this compositor lives: each output copies, maps and narrows only
    // what changed on it into the image and copies its part from there, or, where all of its part
    // changed, narrows it straight into buffer. Whatever buffer held before (a host's writes
    // too) never shows. After a success `changed` is what changed. Null image and no bufferLacks:
    // GetFrame(buffer, limit).
    // bufferLacks, where given, is where buffer differs from the desktop besides what changed now
    // (a host that never writes into its frames): each output narrows only that and what changed
    // now, straight into buffer, and the image (which may be null then: none is needed) is brought
    // up to date at the next call without bufferLacks.
    // While there is no region data for the uncovered area (the whole buffer is painted black
    // first), each output writes its whole part instead.
    const CompositorFrame& GetFrame(BYTE* buffer, UINT limit, BYTE* image, const FrameDamage* bufferLacks = nullptr);
    // The last GetFrame's `changed` (for the frame records, which read it apart from the frame).
    const FrameDamage& Changed() const { return m_result.changed; }
    // True while at least one output that the rectangle meets is duplicated.
    bool HasOutput() const;
    // Every duplicated output writes the newest image it holds into its part of buffer; the rest
    // of buffer keeps what it held, and so does the part of an output whose Map fails (buffer is
    // a failed frame's, kept only to seed the GDI bitmap, which no delivered frame shows).
    void CopyNewestImages(BYTE* buffer);
    // Whether an output meets the rectangle, or may meet it (undescribed), without a duplication
    // (unsupported ones aside).
    bool HasMissing() const;
    // Whether an output's set-up failed before it was described (asked for by index: it may lie
    // anywhere no other output covers).
    bool HasUndescribed() const;
    // Whether an output was found unsupported (several adapters only).
    bool HasUnsupported() const;
    // Tries again to duplicate every such output.
    void RetryMissing();
    // Whether a set-up or NoteUnlisted built the list of outputs (false before, and after a set-up
    // without a device).
    bool HasList() const { return m_hasList; }
    // The position in the adapter list (the status' adapter index) of the adapter whose LUID is
    // luid; with one device (asked by index), the list's one adapter, the device's own, whatever
    // luid is. kNoAdapter without a list, or where the list has no such adapter.
    UINT AdapterPosition(const LUID* luid) const;
    // Whether the list is one device's, asked by index.
    bool ListedByIndex() const { return m_adapters.ByIndex(); }
    // The outputs, in the list's order.
    size_t OutputCount() const { return m_outputs.size(); }
    const CompositorOutput& Output(size_t i) const { return m_outputs[i]; }

    // Draws the pointer as the newest report of the duplicated outputs shows it over the whole of
    // buffer (a frame of this compositor's geometry); CompositorFrame::pointerShown says whether
    // it shows it.
    void DrawPointer(BYTE* buffer) const;

    const FrameGeometry& Frame() const { return m_frame; }

private:
    friend class MultipleDuplicationManagerProbe;

    // Builds the outputs from m_adapters (listed: S_OK; else the failure that left it empty) and
    // sets up every one that overlaps rect; InitDupl's answer.
    bool SetUpList(HRESULT listed, bool& unsupported, RECT rect);
    // One output for every output of the adapters in list, in order.
    static std::vector<CompositorOutput> MapOutputs(const Adapters& list);
    // Several adapters: lists the adapters again and maps the outputs to those now present.
    // Duplications of outputs that are the same output of the same adapter with the same
    // rectangle and rotation, on a device not removed, stay as they are (except that of output
    // `lost`, when given); the others are let go of, devices found removed are dropped, and the
    // outputs now present that meet the rectangle are set up anew.
    // askUnsupported: outputs found unsupported before are asked again (after a display change or
    // a lost access); else they stay so.
    void Resync(size_t lost = kNoOutput, bool askUnsupported = false);
    // Output i was refused with DXGI_ERROR_UNSUPPORTED by the adapter that lists it: duplicates it
    // with a device of the adapter that drives it (FindDrivingAdapter), where that is another
    // listed adapter and has a device; DXGI_ERROR_UNSUPPORTED where there is none, else the result.
    HRESULT DuplicateOnDriver(size_t i, RECT rect);
    // Sets up output i for rect; answers the platform's result.
    HRESULT SetUpOutput(size_t i, RECT rect);
    // The device for output i's adapter; the failure to make one if there is none.
    HRESULT DeviceFor(const CompositorOutput& output, ID3D11Device** device, ID3D11DeviceContext** context);
    // Lets go of every output's duplication, from the last output to the first.
    void EmptyAll();
    // The uncovered area's rectangles, from GDI regions, in a block from the process heap; none
    // when a region call or the block's allocation fails (then GetFrame paints the whole frame
    // black before the parts are written whole over it, and the bounds of the uncovered area are
    // the whole rectangle).
    void BuildUncoveredRegion(RECT rect);
    // Paints the uncovered area black, and what of the frame lies past the end of the coordinate
    // range (no output is there).
    void FillUncovered(BYTE* buffer);
    void FreeRegionData();
    // Without region data: paints the whole of buffer black.
    void BlackenWithoutRegion(BYTE* buffer);
    // Records a failure hr of the frame of output `index` of the adapter whose LUID is `adapter`
    // (on that output, while the list holds it) and answers hr.
    HRESULT NoteFailure(const LUID& adapter, UINT index, HRESULT hr);
    // Notes where the uncovered region just kept (in frame coordinates) lies on the desktop.
    void NoteUncoveredBound(RECT rect);
    // The pointer as the duplicated outputs report it.
    NewestPointer Pointer() const;

    // One GetFrame's writing of the parts: into buffer, by way of image when lacks (what the
    // image lacks) is given, within limit ms of start; the lost accesses met by a Resync so far.
    struct Composition {
        BYTE* buffer;
        BYTE* image;
        FrameDamage* lacks;
        const FrameDamage* bufferLacks;
        DWORD start;
        UINT limit;
        int resyncs;
    };
    // Every part written and the uncovered area painted, as GetFrame answers.
    HRESULT Compose(Composition& c);
    // Passes over the outputs until each has written its part (S_OK) or the limit is reached
    // (S_FALSE: the final pass is due); a failure that ends the frame, or E_ABORT on a stop.
    HRESULT Poll(Composition& c);
    // One pass over the outputs still to write, each waiting up to `wait` ms in its acquisition:
    // S_OK with `pending` the outputs still without a new image; S_FALSE when a lost access was met
    // by a Resync (every part to be written anew); a failure that ends the frame (Recover).
    HRESULT Pass(Composition& c, UINT wait, size_t& pending);
    // Whoever has not written its part writes the newest image it holds: S_OK or the failure.
    HRESULT FinalPass(Composition& c);
    // Output i writes its part: a lost duplication is held (CompositorOutput::Hold) and its part
    // written from the kept image; a held one past kHoldMs answers DXGI_ERROR_ACCESS_LOST, the
    // loss its fallbacks follow (Recover).
    HRESULT WritePart(Composition& c, size_t i, bool finalPass, UINT wait);
    // The output writes its part (see CompositorOutput::GetFrame); what it narrowed and copied is
    // added to the frame's.
    HRESULT WriteOutput(Composition& c, CompositorOutput& output, bool finalPass, UINT wait);
    // Output i's failure hr: S_FALSE when a Resync met it and the frame goes on, else hr, recorded.
    HRESULT Recover(Composition& c, size_t i, HRESULT hr);
    // After a successful frame: the parts left to the caller and the pointer, into m_result.
    void NoteGdiParts();
    void NotePointer();

    FrameGeometry m_frame;
    FrameDamage m_lacks;       // what changed since the last GetFrame with an image (whole before the first)
    CompositorFrame m_result;  // the last GetFrame's; its `changed` what m_lacks had at the last success
    HANDLE m_stopEvent;
    DWORD m_holdMs;  // see SetHoldBound
    RECT m_rect;  // where the frame is, as last aimed
    // The part of the rectangle that no output covers, in frame coordinates (null: none known),
    // and its bounds in desktop coordinates (empty with none).
    RGNDATA* m_uncoveredRects;
    RECT m_uncoveredBound;
    // Where the outputs come from: the adapters as last listed (or the one device's adapter by
    // index), and what serves them.
    Adapters m_adapters;
    DisplayLayout m_layout;          // taken before that listing (or the asking by index)
    ID3D11Device* m_device;          // one device; borrowed
    ID3D11DeviceContext* m_context;  // one device; borrowed
    AdapterDevices* m_devices;       // several adapters; borrowed
    IDXGIFactory1* m_factory;        // watched for adapters coming and going; one reference
    std::vector<CompositorOutput> m_outputs;
    bool m_hasList;
};

#endif
