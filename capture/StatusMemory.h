// SPDX-License-Identifier: MIT
// StatusMemory: what the capture object's status has learnt across compositors, between one Init
// and the next:
// - the outputs of the compositor's list as it last learnt them (an output's record once it was
//   tried; an earlier compositor's where the current one has not tried it yet), in its list's
//   order, kept while no compositor exists;
// - per such output, the posted frames in which its image had protected content masked out;
// - why the last Init made no frame buffers (DXGICAPTURE_REASON_OK, S_OK: it made them);
// - the facts the last publication gathered, kept so that their output list keeps its room.
// PublishStatus (capture/CaptureExtension.cpp) gathers the status from it and from the rest of the
// capture object.
//
// Owns its values only; it reads the compositor it is handed (borrowed, for the call).
// Threads: the capture object's; the capture thread's alone while it runs, and the host's thread
// (Init, Start, Stop) while none runs. No lock: GetStatus reads the published status, never this.
// Failures: std::bad_alloc from its lists' growth, as from the publication that asked for it.
#ifndef DXGICAPTURE_STATUSMEMORY_H
#define DXGICAPTURE_STATUSMEMORY_H

#include "capture/StatusRules.h"
#include "dxgi/OutputRecord.h"

#include <windows.h>

#include <vector>

class MultipleDuplicationManager;

class StatusMemory {
public:
    StatusMemory();

    // Init: why it made no frame buffers (DXGICAPTURE_REASON_OK, S_OK: it made them).
    void NoteBuffers(UINT noFrameReason, HRESULT noFrameResult);
    // Init: nothing is known of any output.
    void ForgetOutputs();

    // The outputs of dupl's list (null: none), as it last learnt them: records it has not tried
    // keep what an earlier compositor learnt, and those past its list's end are gone. Nothing
    // changes while it has no list.
    void LearnOutputs(const MultipleDuplicationManager* dupl);
    // A duplicated frame of dupl was posted: counts it for each output whose image had protected
    // content masked out; true if one had.
    bool CountProtectedContent(const MultipleDuplicationManager& dupl);

    size_t KnownOutputCount() const { return m_knownOutputs.size(); }
    const OutputRecord& KnownOutput(size_t i) const { return m_knownOutputs[i]; }
    // The posted frames with protected content masked out of output i's image (0 if none yet).
    UINT ProtectedFrames(size_t i) const { return i < m_protectedFrames.size() ? m_protectedFrames[i] : 0; }
    UINT NoFrameReason() const { return m_noFrameReason; }
    HRESULT NoFrameResult() const { return m_noFrameResult; }

    // The facts of the last publication, for the next one to gather into.
    StatusFacts& Facts() { return m_facts; }

private:
    std::vector<OutputRecord> m_knownOutputs;
    // Per entry of m_knownOutputs (or past its end, until the list reaches it).
    std::vector<UINT> m_protectedFrames;
    StatusFacts m_facts;
    UINT m_noFrameReason;
    HRESULT m_noFrameResult;
};

#endif
