// SPDX-License-Identifier: MIT
// CompositorOutput: one display output as the compositor knows it: which output of which adapter
// it is (with its desktop rectangle and rotation, when the adapters' list gave them), its part of
// the capture rectangle, its duplication (or none), its state, and the record of what the
// platform last answered for it.
//
// Its state (State()), the one answer every predicate reads:
// - Unmet: it does not meet the rectangle, or there is no output at its index: nothing to capture.
// - Left: it has a duplication, but the rectangle moved off it: the duplication is kept, writing
//   nothing, so that a rectangle coming back needs no new one; let go of once it has been left
//   kReprobeMs (frame/EngineConstants.h) by LetGoIfLeftSince.
// - NotYetImaged: duplicated, the first image still to come: its part comes through GDI.
// - Duplicated: its duplication has had its first image and writes its part.
// - Held: its duplication was lost (DXGI_ERROR_ACCESS_LOST) and is being made anew: its part is
//   its kept image, unchanged, until the new duplication's first image (then Duplicated), for at
//   most kHoldMs (frame/EngineConstants.h) from the loss; DuplicateOutput is asked again at every
//   frame while refused. Past the bound, or where there is nothing to hold (no image yet, or a
//   mode change to another rectangle or rotation), the loss goes to the owner's fallbacks.
// - Missing: it meets the rectangle without a duplication (set-up or re-aim refused, or no device
//   for its adapter): its part comes through GDI, and it is asked again (AskedAgain).
// - Unsupported: it answered DXGI_ERROR_UNSUPPORTED, also with a device of the adapter that drives
//   it where that is another, and that answer concerns it alone (several adapters): its part
//   comes through GDI. It stays so until the compositor is told to ask again (a lost access or a
//   display change; listing the adapters otherwise keeps it), and AdapterDevices remembers it for
//   the next compositors.
// - Undescribed: its set-up failed before it was described, and nothing else says where it is (an
//   output asked for by its index alone): it may meet the rectangle anywhere no other output
//   covers; it is asked again.
// Left, NotYetImaged, Duplicated and Held hold a duplicator (Held's may be without a duplication
// while DuplicateOutput refuses); the others none. A duplication becomes
// Duplicated in the frame that brings its first image (GetFrame).
//
// Ownership: the only owner of its DuplicationManager; borrows the device and context handed to
// Duplicate. Threads: the compositor's. Not copyable; moved while the compositor builds its list.
#ifndef DXGICAPTURE_COMPOSITOROUTPUT_H
#define DXGICAPTURE_COMPOSITOROUTPUT_H

#include "dxgi/Adapters.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/OutputRecord.h"
#include "frame/EngineConstants.h"
#include "frame/FrameGeometry.h"
#include "pointer/PointerShape.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <memory>

enum class OutputState { Unmet, Left, NotYetImaged, Duplicated, Missing, Unsupported, Undescribed, Held };

// What the status tells of an output (see CompositorOutput::Facts).
struct OutputFacts {
    OutputState state = OutputState::Unmet;
    // Where it is and how it is turned: as its duplication describes it, else as last recorded.
    RECT desktop = RECT();
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION();
    // The format its frames come in and the SDR white level a 16-bit float one is converted with
    // (see DuplicationManager); DXGI_FORMAT_UNKNOWN and 0 unless it is Duplicated.
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    ULONG sdrWhiteLevel = 0;
    // The adapter (position in the compositor's list) whose device duplicates it; kNoAdapter
    // while it has no duplication.
    UINT duplicatingAdapter = kNoAdapter;
};

class CompositorOutput {
public:
    // Output `output` of the adapter at position `adapter` of the compositor's adapter list, whose
    // LUID is `luid`; listed: the list gave the output's desktop rectangle and rotation (else only
    // its index is known).
    CompositorOutput(UINT adapter, const LUID& luid, const AdapterOutput& output, bool listed);
    // Stands for the outputs that could not be named: listing the adapters answered `failure`.
    explicit CompositorOutput(HRESULT failure);
    ~CompositorOutput();
    CompositorOutput(CompositorOutput&&) noexcept = default;
    CompositorOutput& operator=(CompositorOutput&&) noexcept = default;
    CompositorOutput(const CompositorOutput&) = delete;
    CompositorOutput& operator=(const CompositorOutput&) = delete;

    // Which output it is.
    UINT Adapter() const { return m_adapter; }
    const LUID& Luid() const { return m_luid; }
    UINT Index() const { return m_output.index; }
    bool Listed() const { return m_listed; }
    // The same output of the same adapter as `other`.
    bool SameOutput(const CompositorOutput& other) const;

    OutputState State() const { return m_state; }
    // Left, NotYetImaged, Duplicated or Held.
    bool HasDuplication() const { return Holds(m_state); }
    bool Left() const { return m_state == OutputState::Left; }
    // Has a duplication that writes its part: NotYetImaged, Duplicated or Held.
    bool Serves() const {
        return m_state == OutputState::NotYetImaged || m_state == OutputState::Duplicated || m_state == OutputState::Held;
    }
    // Has an image of its own to write: Duplicated, or Held.
    bool Imaged() const { return m_state == OutputState::Duplicated || m_state == OutputState::Held; }
    bool Held() const { return m_state == OutputState::Held; }
    bool Unsupported() const { return m_state == OutputState::Unsupported; }
    // Missing or undescribed: asked again on the re-probe schedule.
    bool AskedAgain() const { return m_state == OutputState::Missing || m_state == OutputState::Undescribed; }
    bool Undescribed() const { return m_state == OutputState::Undescribed; }
    // Known by index alone, and its set-up found no output of that index on its adapter (the end
    // of the adapter's list, DXGI_ERROR_NOT_FOUND): no move of the rectangle changes that, so only
    // a new compositor asks again.
    bool Absent() const { return !m_listed && m_record.Tried() && m_record.Result() == DXGI_ERROR_NOT_FOUND; }
    // What the platform last answered for it.
    const OutputRecord& Record() const { return m_record; }
    // Its state, place, rotation and colour, as the status tells them.
    OutputFacts Facts() const;
    // Whether the image its duplication writes had protected content masked out.
    bool ProtectedMaskedOut() const { return Imaged() && m_duplication->ProtectedMaskedOut(); }
    // The pointer as its duplication's frames report it; null unless it serves.
    const PointerShape* Pointer() const { return Serves() ? &m_duplication->Pointer() : nullptr; }

    // Set-up, for the frame at rect's position. Each answers the result it records.
    // A listed output: whether it meets rect, with its part there (desktop coordinates).
    bool ListedPart(const RECT& rect, RECT* part) const;
    // The attempt ends before a duplication is made, with `result`.
    HRESULT Refuse(HRESULT result);
    // No device could be had for its adapter (the attempt answered `result`): missing, with part.
    HRESULT NoDevice(const RECT& part, HRESULT result);
    // From now on unsupported, for good.
    void MarkUnsupported();
    // Duplicates it on device. A refusal makes it missing (or undescribed) if it may meet rect, or,
    // for DXGI_ERROR_UNSUPPORTED when unsupportedAlone, unsupported.
    HRESULT Duplicate(ID3D11Device* device, ID3D11DeviceContext* context, const FrameGeometry& frame, const RECT& rect,
                      bool unsupportedAlone);
    // Its listing adapter refused it with DXGI_ERROR_UNSUPPORTED (it is unsupported now): asks
    // again with a device of the adapter that drives it, at position `adapter` of the compositor's
    // list, through `listed` (borrowed), the output object as its own adapter lists it. A success
    // makes it not yet imaged, duplicated by that adapter (Facts); DXGI_ERROR_UNSUPPORTED again
    // leaves it unsupported; another refusal makes it missing (or unmet), asked again.
    HRESULT DuplicateOnDriver(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIOutput* listed, UINT adapter,
                              const LUID& driver, const FrameGeometry& frame, const RECT& rect);
    // Duplicated with a device of another adapter than its own: that adapter's LUID into *driver.
    bool DrivenBy(LUID* driver) const;
    // That adapter is at `adapter` of a new list (kNoAdapter: not in it).
    void MoveDriver(UINT adapter) { m_duplicatingAdapter = adapter; }
    // Re-aims its duplication at rect (no new duplication); a refusal lets go of it, missing if
    // still met; an output rect no longer meets keeps it, left since `now` (timeGetTime) unless it
    // was left before. True when it serves rect.
    bool Reaim(const RECT& rect, DWORD now);
    // Lets go of a duplication left `keep` ms or more before `now`; true if it did.
    bool LetGoIfLeftSince(DWORD now, DWORD keep);
    // Lets go of its duplication and of a missing or undescribed state (an unsupported one stays).
    // Every attempt to set it up begins so.
    void Empty();

    // Frames. A frame begins with no part written; GetFrame has the duplication write its part
    // (Written tells whether it did) and returns its result unchanged.
    void BeginFrame() { m_written = false; }
    bool Written() const { return m_written; }
    // Pixels its last write narrowed.
    size_t Narrowed() const { return m_duplication ? m_duplication->Narrowed() : 0; }
    // Whether its last GetFrame copied anything from the desktop (a texture copy or a Map).
    bool Copied() const { return m_duplication && m_duplication->Copied(); }
    // Waits up to `wait` ms for a new image (0: looks once). A first image makes it Duplicated.
    HRESULT GetFrame(BYTE* buffer, bool finalPass, UINT wait = 0);
    // The same, following what changed by way of the owner's image (see DuplicationManager).
    HRESULT GetFrame(BYTE* buffer, bool finalPass, BYTE* image, FrameDamage& lacks, const FrameDamage* bufferLacks,
                     UINT wait = 0);
    // Records a failure of its frame.
    void NoteFailure(HRESULT result) { m_record.m_result = result; }
    // Its duplication lost access at `now` (timeGetTime), or, held, it is asked again: holds its
    // image while the duplication is made anew (Held), within `bound` ms of the loss that began
    // the hold. False when there is nothing to hold, or the bound has passed: the loss is the
    // owner's to follow, as with no hold.
    bool Hold(DWORD now, DWORD bound);
    // Held: whether it still holds at `now`, within `bound` ms of the loss; a hold without a
    // duplication asks DuplicateOutput again first. False: as for Hold.
    bool KeepHolding(DWORD now, DWORD bound);
    // Writes the newest image its duplication holds, if it has had one.
    void CopyNewestImage(BYTE* buffer);

    // Its part of rect that comes through GDI, if any (not yet imaged, missing or unsupported).
    bool GdiPart(const RECT& rect, RECT* part) const;
    // The desktop rectangle it takes out of the area painted black: its duplication's output, or
    // its part that comes through GDI. False when it takes none.
    bool Covers(const RECT& rect, RECT* covered) const;

    // Re-listing the adapters: whether its duplication goes on serving `listed`, the same output
    // listed again: it has one, at the same place with the same rotation, on a device not removed.
    bool StillServes(const CompositorOutput& listed) const;
    // Takes over `kept`'s duplication, its state (left since the same time) and record (the same
    // output, listed again).
    void TakeOver(CompositorOutput& kept);

private:
    friend class MultipleDuplicationManagerProbe;

    // Where it is and how it is turned: as its duplication describes it, else as last recorded.
    const RECT& Desktop() const;
    DXGI_MODE_ROTATION Rotation() const;
    // After its duplication's set-up answered hr: the result noted, and the state it is in (see
    // Duplicate); hr.
    HRESULT Settle(HRESULT hr, const RECT& rect, bool unsupportedAlone);
    // Notes what an attempt answered, with the description it read.
    void NoteResult(const DXGI_OUTPUT_DESC& desc, HRESULT result);
    // After its duplication's set-up or re-aim for rect was refused with `result` (the duplicator
    // still held): the state it is in without it: Missing (with its part noted) or Undescribed if
    // it may meet rect, else Unmet.
    OutputState Refused(const RECT& rect, HRESULT result);
    // After its duplication's frame: Duplicated once it has had its first image.
    void NoteImaged();

    // Whether an output in `state` holds a duplication.
    static bool Holds(OutputState state) {
        return state == OutputState::Left || state == OutputState::NotYetImaged || state == OutputState::Duplicated ||
               state == OutputState::Held;
    }
    // Lets go of its duplication, in state `state` from now on (one that holds none).
    void LetGo(OutputState state);

    UINT m_adapter;
    LUID m_luid;
    AdapterOutput m_output;  // index; desktop and rotation as listed
    bool m_listed;
    OutputState m_state;
    RECT m_part;  // Missing: its part, in desktop coordinates
    std::unique_ptr<DuplicationManager> m_duplication;  // held exactly while Holds(m_state)
    bool m_written;
    DWORD m_leftAt;  // Left: since when
    UINT m_duplicatingAdapter;  // while it has a duplication: the adapter (list position) of its device
    bool m_driven;              // ... and that is another adapter than its own, whose LUID is:
    LUID m_driver;
    DWORD m_heldAt;  // Held: the loss that began the hold, since when
    OutputRecord m_record;
};

#endif
