// SPDX-License-Identifier: MIT
#include "capture/CaptureSchedule.h"

#include "capture/Pacing.h"
#include "frame/EngineConstants.h"

CaptureSchedule::CaptureSchedule()
    : m_lastProbe(0), m_lastDisplayCheck(0), m_failedSinceCaptured(0), m_duplicatedFailedInARow(0), m_storm(S_OK) {}

bool CaptureSchedule::ReprobeDue(DWORD now) const { return now - m_lastProbe > kReprobeMs; }

void CaptureSchedule::NoteProbe(DWORD now) { m_lastProbe = now; }

bool CaptureSchedule::DisplayCheckDue(DWORD now) const { return now - m_lastDisplayCheck > kReprobeMs; }

void CaptureSchedule::NoteDisplayCheck(DWORD now) { m_lastDisplayCheck = now; }

void CaptureSchedule::NoteCaptureStart() { m_failedSinceCaptured = 0; }

void CaptureSchedule::NoteCaptured() {
    m_duplicatedFailedInARow = 0;
    m_failedSinceCaptured = 0;
}

DWORD CaptureSchedule::RetryWait(float duration) { return FailureWait(++m_failedSinceCaptured, duration); }

bool CaptureSchedule::NoteDuplicatedFailure(HRESULT hr) {
    if (++m_duplicatedFailedInARow < kFailureStorm) return false;
    m_duplicatedFailedInARow = 0;
    m_storm = hr;
    return true;
}
