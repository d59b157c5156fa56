// MultipleDuplicationManager: one capture of the capture rectangle over every display output of
// the device's adapter that it overlaps (DXGI outputs 0 to 9), each duplicated by the
// DuplicationManager in its slot, with black where no output is.
//
// Ownership: borrows the device and the context (no references); each slot is the only owner of
// its DuplicationManager; owns the uncovered-area region data. An occupied slot always holds a
// fully set-up duplicator, so the slot table may be read between calls.
//
// Threads: one at a time; in the engine, the thread that sets up or runs desktop duplication.
//
// Failures: InitDupl answers false when no output could be set up, and sets unsupported when an
// output answered DXGI_ERROR_UNSUPPORTED (then every slot is empty). GetFrame returns the first
// failure of an output unchanged and stops there; E_ABORT when the stop event was signalled
// while it polled; otherwise S_OK with every duplicated part written and the uncovered area
// black. The parts it could not write (GdiParts) are left to the caller: those of outputs that
// meet the rectangle without a duplication (set-up or re-aim refused; asked again by
// RetryMissing) and of duplications without a first image yet.
//
// Status: m_records says, per slot, what its last set-up, re-aim or frame answered;
// m_lastFailedSlot and m_lastFailure which output failed the last GetFrame, and how.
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

#include "dxgi/DuplicationManager.h"
#include "dxgi/OutputRecord.h"
#include "frame/FrameGeometry.h"

#include <windows.h>
#include <d3d11.h>

#include <boost/shared_ptr.hpp>

class MultipleDuplicationManager {
public:
    static const UINT kSlotCount = 10;

    explicit MultipleDuplicationManager(const FrameGeometry& frame);
    ~MultipleDuplicationManager();
    MultipleDuplicationManager(const MultipleDuplicationManager&) = delete;
    MultipleDuplicationManager& operator=(const MultipleDuplicationManager&) = delete;

    // The event whose signal ends GetFrame's polling (borrowed; null: none).
    void SetStopEvent(HANDLE stopEvent) { m_stopEvent = stopEvent; }
    // Sets up every output that overlaps rect; true if at least one was.
    bool InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported, RECT rect);
    // Follows a moved rectangle: re-aims occupied slots, drops outputs it left, sets up outputs it
    // reached. Always true.
    bool UpdateRect(RECT rect);
    // Has every occupied output write its part within `limit` ms (then a last pass writes the
    // newest image each holds) and paints the uncovered area black.
    HRESULT GetFrame(BYTE* buffer, UINT limit);
    void BuildUncoveredRegion(RECT rect);
    void FillUncovered(BYTE* buffer);
    // True while at least one output is duplicated.
    bool HasOutput() const;
    // Every duplicated output writes the newest image it holds into its part of buffer; the rest
    // of buffer keeps what it held.
    void CopyNewestImages(BYTE* buffer);
    // Whether an output meets the rectangle without a duplication.
    bool HasMissing() const;
    // Tries again to duplicate every such output.
    void RetryMissing();
    // The desktop rectangles of the parts the last GetFrame left unwritten (at most kSlotCount);
    // their number.
    UINT GdiParts(RECT* parts) const;
    // Whether output i meets the rectangle without a duplication (its part comes through GDI).
    bool Missing(UINT i) const { return i < kSlotCount && m_missing[i]; }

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
    // Sets up output i in its slot for rect; a refusal of an output that meets rect marks it
    // missing. Answers the platform's result.
    HRESULT SetUpSlot(UINT i, RECT rect);
    // The part of output i left to the caller, if any.
    bool GdiPart(UINT i, RECT* part) const;
    // Records a failure of slot's GetFrame and answers hr.
    HRESULT NoteFailure(UINT slot, HRESULT hr);

    FrameGeometry m_frame;
    HANDLE m_stopEvent;
    RECT m_rect;                     // where the frame is, as last aimed
    bool m_missing[kSlotCount];      // meets m_rect without a duplication
    RECT m_missingPart[kSlotCount];  // that output's part of m_rect, in desktop coordinates
};

#endif
