// SPDX-License-Identifier: MIT
// MultipleDuplicationManager: one capture of the capture rectangle over every display output it
// overlaps, each duplicated by the DuplicationManager in its slot, with black where no output is.
//
// Slots map to outputs in one of two ways, chosen by the InitDupl called:
// - One device: slot i is output i of the device's adapter (DXGI outputs 0 to 9). An output that
//   answers DXGI_ERROR_UNSUPPORTED gives up duplication for every output (unsupported is set).
// - Several adapters: the outputs of every adapter the factory lists, adapter by adapter in its
//   order and each adapter's in index order, fill the slots (the first ten). Each is duplicated
//   with the device that AdapterDevices gives for its adapter, asked only once an output of that
//   adapter meets the rectangle. An output that answers DXGI_ERROR_UNSUPPORTED stays without a
//   duplication for good (AdapterDevices remembers it for the next compositors), alone: its part
//   is left to the caller in every frame.
//   InitDupl sets unsupported only when every output that meets the rectangle answered so. A
//   duplication that loses access (a mode change, its adapter going) makes GetFrame list the
//   adapters again and set up anew only the outputs that changed (Resync); so does an adapter
//   coming or going (FollowAdapters).
//
// Ownership: borrows the device and the context (one device) or the AdapterDevices (several);
// each slot is the only owner of its DuplicationManager; owns the uncovered-area region data, the
// adapter list of its last enumeration and one reference on the factory it watches. An occupied
// slot always holds a fully set-up duplicator, so the slot table may be read between calls.
//
// Threads: one at a time; in the engine, the thread that sets up or runs desktop duplication.
//
// Failures: InitDupl answers false when no output could be set up (then every slot is empty).
// GetFrame returns the first failure of an output unchanged and stops there (with several
// adapters, a lost access is first met by a Resync, at most twice per call, and fails the frame
// only if the Resync leaves no output duplicated or unsupported); E_ABORT when the
// stop event was signalled while it polled; otherwise S_OK with every duplicated part written and
// the uncovered area black. The parts it could not write (GdiParts) are left to the caller: those
// of outputs that meet the rectangle without a duplication (set-up or re-aim refused, or no device
// for their adapter; asked again by RetryMissing), of unsupported outputs, and of duplications
// without a first image yet. An output whose set-up failed before it could be described (one
// device: nothing else says where it is) may lie anywhere no other output covers: while one is
// asked again, the bounds of the uncovered area are left to the caller too.
//
// Status: m_records says, per slot, which output of which adapter it stands for (with one device,
// output i of adapter 0; with several, the adapter's index in the factory's list and the output's
// on it) and what its last set-up, re-aim or frame answered, including whether the output is
// unsupported or its adapter has no device; m_lastFailedSlot and m_lastFailure which slot failed
// the last GetFrame, and how.
//
// The pointer: every duplication keeps what its frames report about it (DuplicationManager's
// m_pointer, noted as frames are acquired, also before a first image); GetFrame draws nothing, and
// the caller draws it over the whole frame with DrawPointer once every part is in.
//
// Waits: between passes over the outputs GetFrame waits on the stop event (SetStopEvent; none:
// it sleeps), so a stop ends it within one pass.
//
// The frame buffer has the geometry given at construction. InitDupl and UpdateRect take only the
// position of the rectangle they are given, so neither the outputs nor the black fill can address
// memory outside the frame buffer whatever rectangle it is given.
#ifndef DXGICAPTURE_MULTIPLEDUPLICATIONMANAGER_H
#define DXGICAPTURE_MULTIPLEDUPLICATIONMANAGER_H

#include "dxgi/Adapters.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/OutputRecord.h"
#include "frame/FrameGeometry.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <boost/shared_ptr.hpp>

class AdapterDevices;

class MultipleDuplicationManager {
public:
    static const UINT kSlotCount = 10;

    explicit MultipleDuplicationManager(const FrameGeometry& frame);
    ~MultipleDuplicationManager();
    MultipleDuplicationManager(const MultipleDuplicationManager&) = delete;
    MultipleDuplicationManager& operator=(const MultipleDuplicationManager&) = delete;

    // The event whose signal ends GetFrame's polling (borrowed; null: none).
    void SetStopEvent(HANDLE stopEvent) { m_stopEvent = stopEvent; }
    // One device: sets up every output of its adapter that overlaps rect; true if at least one was.
    bool InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported, RECT rect);
    // Several adapters: lists the adapters through factory (borrowed; the compositor keeps its own
    // reference and watches it) and sets up every output of theirs that overlaps rect, on the
    // device devices (borrowed, for the compositor's life) gives for its adapter; true if at least
    // one was.
    bool InitDupl(AdapterDevices* devices, IDXGIFactory1* factory, bool& unsupported, RECT rect);
    // Several adapters that could not be listed (why: the failure): no output is set up, and
    // every slot's record says why.
    void NoteUnlisted(HRESULT why);
    // One device: watches factory (borrowed; a reference is kept) for adapters coming and going.
    void WatchAdapters(IDXGIFactory1* factory);
    // Whether the watched factory no longer lists the adapters present (false with none).
    bool AdaptersChanged();
    // Follows adapters that came or went: with several adapters lists them again (Resync) and
    // answers true; with one device answers false (the owner sets up a new compositor).
    bool FollowAdapters();
    // Several adapters: lists the adapters again and maps the slots to the outputs now present.
    // Duplications of outputs that are the same output of the same adapter with the same
    // rectangle and rotation, on a device not removed, stay as they are (except those in lost);
    // the others are let go of, devices found removed are dropped, and the outputs now present
    // that meet the rectangle are set up anew.
    void Resync(const bool* lost = nullptr);
    bool SeveralAdapters() const { return m_devices != nullptr; }
    // Follows a moved rectangle: re-aims occupied slots, drops outputs it left, sets up outputs it
    // reached. Always true.
    bool UpdateRect(RECT rect);
    // Has every occupied output write its part within `limit` ms (then a last pass writes the
    // newest image each holds) and paints the uncovered area black.
    HRESULT GetFrame(BYTE* buffer, UINT limit);
    // The uncovered area's rectangles, from GDI regions; none when a region call fails (then
    // GetFrame paints the whole frame black before the parts are written over it, and the bounds
    // of the uncovered area are the whole rectangle).
    void BuildUncoveredRegion(RECT rect);
    void FillUncovered(BYTE* buffer);
    // True while at least one output is duplicated.
    bool HasOutput() const;
    // Every duplicated output writes the newest image it holds into its part of buffer; the rest
    // of buffer keeps what it held, and so does the part of an output whose Map fails (buffer is
    // a failed frame's, kept only to seed the GDI bitmap, which no delivered frame shows).
    void CopyNewestImages(BYTE* buffer);
    // Whether an output meets the rectangle, or may meet it (undescribed), without a duplication
    // (unsupported ones aside).
    bool HasMissing() const;
    // Whether an output was found unsupported (several adapters only).
    bool HasUnsupported() const;
    // Tries again to duplicate every such output.
    void RetryMissing();
    // The desktop rectangles of the parts the last GetFrame left unwritten (at most kSlotCount:
    // an undescribed slot has no part of its own, and the uncovered bounds come once); their
    // number. offMonitor (if given) receives whether the uncovered bounds are among them: a part
    // that may lie off every monitor, unlike the others.
    UINT GdiParts(RECT* parts, bool* offMonitor = nullptr) const;
    // Whether slot i's output meets the rectangle without a duplication (its part comes through
    // GDI, and it is asked again).
    bool Missing(UINT i) const { return i < kSlotCount && m_missing[i]; }
    // Whether slot i's set-up failed before its output was described (one device; it is asked
    // again, and the uncovered area comes through GDI meanwhile).
    bool Undescribed(UINT i) const { return i < kSlotCount && m_undescribed[i]; }
    // Whether slot i's output answered DXGI_ERROR_UNSUPPORTED (several adapters: its part comes
    // through GDI for good).
    bool Unsupported(UINT i) const { return i < kSlotCount && m_unsupported[i]; }

    // Whether the newest pointer report of the duplicated outputs shows the pointer; DrawPointer
    // draws it so over the whole of buffer (a frame of this compositor's geometry).
    bool PointerShown() const;
    void DrawPointer(BYTE* buffer) const;

    const FrameGeometry& Frame() const { return m_frame; }

    RGNDATA* m_uncoveredRects;
    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    boost::shared_ptr<DuplicationManager> m_slots[kSlotCount];
    // Status: per slot, what its last set-up, re-aiming or frame answered; and the slot
    // (kSlotCount for none) and result of the failure of the last GetFrame.
    OutputRecord m_records[kSlotCount];
    UINT m_lastFailedSlot = kSlotCount;
    HRESULT m_lastFailure = S_OK;

private:
    void FreeRegionData();
    // Without region data: paints the whole of buffer black.
    void BlackenWithoutRegion(BYTE* buffer);
    // Sets up output i in its slot for rect; a refusal of an output that meets rect marks it
    // missing (unsupported, with several adapters, for DXGI_ERROR_UNSUPPORTED). Answers the
    // platform's result.
    HRESULT SetUpSlot(UINT i, RECT rect);
    // Several adapters: the device for slot i's adapter; the failure to make one if there is none.
    HRESULT SlotDevice(UINT i, ID3D11Device** device, ID3D11DeviceContext** context);
    // Notes in m_records[i] what slot i's set-up or re-aim answered, for the output it maps to.
    void Record(UINT i, const DXGI_OUTPUT_DESC& desc, HRESULT hr);
    // Several adapters: the output each slot maps to, from adapters.
    struct SlotOutput {
        bool used;       // the slot maps to an output
        UINT adapter;    // position in m_adapters
        LUID luid;
        UINT output;     // index on its adapter
        RECT desktop;    // as listed
        DXGI_MODE_ROTATION rotation;
    };
    void MapSlots(SlotOutput* map) const;
    void EmptyAll();
    // The part of output i left to the caller, if any.
    bool GdiPart(UINT i, RECT* part) const;
    // Records a failure of slot's GetFrame and answers hr.
    HRESULT NoteFailure(UINT slot, HRESULT hr);
    // After slot i's set-up or re-aim for rect was refused with hr (its duplicator still in the
    // slot): marks the output missing with its part, or undescribed, if it may meet rect.
    void NoteRefused(UINT i, RECT rect, HRESULT hr);
    // Notes where the uncovered region just kept lies on the desktop (offset: the region was
    // moved into frame coordinates).
    void NoteUncoveredBound(RECT rect, bool offset);

    FrameGeometry m_frame;
    HANDLE m_stopEvent;
    RECT m_rect;                     // where the frame is, as last aimed
    bool m_missing[kSlotCount];      // meets m_rect without a duplication
    RECT m_missingPart[kSlotCount];  // that output's part of m_rect, in desktop coordinates
    // One device: set-up failed before the output was described (it may meet m_rect anywhere no
    // other output covers), and the bounds of that uncovered area, in desktop coordinates (empty
    // with none).
    bool m_undescribed[kSlotCount];
    RECT m_uncoveredBound;
    // Several adapters.
    AdapterDevices* m_devices;        // null with one device
    IDXGIFactory1* m_factory;         // watched for adapters coming and going; one reference
    Adapters m_adapters;              // as last listed
    SlotOutput m_map[kSlotCount];     // what each slot maps to
    bool m_unsupported[kSlotCount];   // answered DXGI_ERROR_UNSUPPORTED: GDI for good
};

#endif
