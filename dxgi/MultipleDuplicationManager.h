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
// failure of an output unchanged and stops there; otherwise S_OK with the whole frame written.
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
    explicit MultipleDuplicationManager(const FrameGeometry& frame);
    ~MultipleDuplicationManager();
    MultipleDuplicationManager(const MultipleDuplicationManager&) = delete;
    MultipleDuplicationManager& operator=(const MultipleDuplicationManager&) = delete;

    // Sets up every output that overlaps rect; true if at least one was.
    bool InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, bool& unsupported, RECT rect);
    // Follows a moved rectangle: re-aims occupied slots, drops outputs it left, sets up outputs it
    // reached. Always true.
    bool UpdateRect(RECT rect);
    // Has every occupied output write its part within `limit` ms (then a last pass writes the
    // newest image each holds) and paints the uncovered area black; with drawPointer, then draws
    // the mouse pointer as the outputs last reported it.
    HRESULT GetFrame(BYTE* buffer, UINT limit, bool drawPointer = false);
    void BuildUncoveredRegion(RECT rect);
    void FillUncovered(BYTE* buffer);
    // True while at least one output is duplicated.
    bool HasOutput() const;
    // Every duplicated output writes the newest image it holds into its part of buffer; the rest
    // of buffer keeps what it held.
    void CopyNewestImages(BYTE* buffer);

    const FrameGeometry& Frame() const { return m_frame; }

    RGNDATA* m_uncoveredRects;
    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    boost::shared_ptr<DuplicationManager> m_slots[10];
    // Status: per slot, what its last set-up, re-aiming or frame answered; and the slot (10 for
    // none) and result of the last failed GetFrame.
    OutputRecord m_records[10];
    UINT m_lastFailedSlot = 10;
    HRESULT m_lastFailure = S_OK;

private:
    void FreeRegionData();
    // Records a failure of slot's GetFrame and answers hr.
    HRESULT NoteFailure(UINT slot, HRESULT hr);

    FrameGeometry m_frame;
};

#endif
