// SPDX-License-Identifier: MIT
// FrameChangeLog: the capture object's damage bookkeeping for its three frame buffers:
// - per buffer, the record IDXGICaptureFrameChanges reads for the frame posted in it: what that
//   frame changed since the frame posted before it (duplication's changes, the GDI parts, the
//   pointer's old and new places, or the whole frame), and whether protected content was masked
//   out of it;
// - per buffer, what it lacks against the engine's copy of the desktop while the host's frames
//   are read-only (DXGICAPTURE_OPTION_FRAMES_READ_ONLY): what changed since the buffer was last
//   written and what was drawn over it then (GDI parts, the pointer), so that only that is narrowed
//   into it; whether the option held at the last frame;
// - whether the next frame changes the whole frame, and where the pointer was drawn in the frame
//   posted last.
// Rectangles are in frame coordinates, except the GDI parts handed in (desktop coordinates, with
// the frame's desktop rectangle beside them).
//
// Plain arithmetic, no platform call; it owns nothing but its values.
// Threads: the capture thread writes a buffer's record before it posts that buffer's frame and does
// not write it again until that frame's delivery has ended; the delivery thread reads the record
// (Describe) while it delivers the frame. Everything else is the capture thread's alone. Failures: none; a buffer
// index is 0, 1 or 2.
#ifndef DXGICAPTURE_FRAMECHANGELOG_H
#define DXGICAPTURE_FRAMECHANGELOG_H

#include "frame/EngineConstants.h"
#include "frame/FrameDamage.h"

#include <windows.h>

#include <DXGICapture.h>

#include <vector>

class FrameChangeLog {
public:
    static const int kBuffers = kFrameBuffers;

    FrameChangeLog();

    // Capture thread. The next frame's changes are the whole frame (Start, a failure), and nothing
    // is known of what the frame buffers hold.
    void ChangeWholeFrame();
    // A frame grabbed whole went into buffer bufferIndex: its record is the whole frame, and so is
    // the next frame's; nothing is known of what the other buffers hold.
    void RecordWholeFrame(int bufferIndex);
    // Capture thread, before a duplicated frame goes into buffer bufferIndex: with the host's
    // frames read-only (readOnly), what that buffer lacks, for the compositor to narrow into it;
    // null without. The option switched since the last frame: every buffer lacks the whole frame.
    const FrameDamage* BufferLacks(int bufferIndex, bool readOnly);
    // Capture thread. A duplicated frame went into buffer bufferIndex: duplicated is what
    // duplication changed (a part held from an output's kept image while its duplication is made
    // anew changed nothing, and is not in it), gdiParts the parts grabbed through GDI (desktop coordinates) and frame
    // the frame's desktop rectangle, pointer where the pointer was drawn (empty if it was not).
    // Records the frame's changes, and notes what each buffer lacks now.
    void RecordDuplicatedFrame(int bufferIndex, const FrameDamage& duplicated, const RECT& frame,
                               const std::vector<RECT>& gdiParts, const RECT& pointer);
    // Capture thread, before posting: whether protected content was masked out of the frame in
    // buffer bufferIndex.
    void NoteProtectedContent(int bufferIndex, bool masked) { m_records[bufferIndex].protectedContent = masked; }

    // Delivery thread, while it delivers the frame of buffer bufferIndex (a frame of width x height):
    // its changes as IDXGICaptureFrameChanges gives them (size: the structure's own).
    DXGICaptureFrameChanges Describe(int bufferIndex, LONG width, LONG height) const;

private:
    // Adds the GDI parts (desktop coordinates) inside frame (the frame's desktop rectangle) to
    // damage, in frame coordinates.
    static void AddGdiParts(FrameDamage& damage, const RECT& frame, const std::vector<RECT>& gdiParts);

    struct Record {
        FrameDamage changes;
        bool protectedContent = false;
    };
    Record m_records[kBuffers];
    FrameDamage m_bufferLacks[kBuffers];
    bool m_framesReadOnly;
    bool m_nextChangesWhole;
    RECT m_lastPointer;
};

#endif
