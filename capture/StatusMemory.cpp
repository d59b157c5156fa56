// SPDX-License-Identifier: MIT
#include "capture/StatusMemory.h"

#include "dxgi/MultipleDuplicationManager.h"

StatusMemory::StatusMemory() : m_noFrameReason(DXGICAPTURE_REASON_OK), m_noFrameResult(S_OK) {}

void StatusMemory::NoteBuffers(UINT noFrameReason, HRESULT noFrameResult) {
    m_noFrameReason = noFrameReason;
    m_noFrameResult = noFrameResult;
}

void StatusMemory::ForgetOutputs() {
    m_knownOutputs.clear();
    m_protectedFrames.clear();
}

void StatusMemory::LearnOutputs(const MultipleDuplicationManager* dupl) {
    if (!dupl || !dupl->HasList()) return;
    m_knownOutputs.resize(dupl->OutputCount());
    for (size_t i = 0; i < dupl->OutputCount(); ++i)
        if (dupl->Output(i).Record().Tried()) m_knownOutputs[i] = dupl->Output(i).Record();
}

bool StatusMemory::CountProtectedContent(const MultipleDuplicationManager& dupl) {
    bool any = false;
    for (size_t i = 0; i < dupl.OutputCount(); ++i) {
        if (!dupl.Output(i).ProtectedMaskedOut()) continue;
        if (m_protectedFrames.size() <= i) m_protectedFrames.resize(i + 1, 0);
        ++m_protectedFrames[i];
        any = true;
    }
    return any;
}
