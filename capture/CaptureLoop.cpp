// The capture thread: paces capture by the host's clock, captures every due frame into the next
// frame buffer through the current back end, and posts it for delivery.
#include "capture/DXGICapture.h"

#include "capture/Pacing.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "gdi/GDICapture.h"

#include <boost/bind/bind.hpp>

namespace {

const LONG kInFlightLimit = 3;
const DWORD kReprobeAfterMs = 500;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void DXGICapture::CaptureLoop() {
    float duration = 0.0f;
    int counter = 0;
    int tag = 0;
    RECT region = m_rect;
    SetEvent(m_startedEvent);

    // Without frame buffers or a host there is nothing to capture into or deliver to.
    const bool canCapture = HasBuffers() && m_callback != nullptr;

    for (;;) {
        if (WaitForSingleObject(m_captureStopEvent, 0) == WAIT_OBJECT_0) return;
        if (!canCapture || InterlockedCompareExchange(&pending_count, 0, 0) >= kInFlightLimit) {
            Sleep(1);
            continue;
        }

        const float position = SaneTime(m_callback->GetFramePosition(&duration));
        const float frameDuration = SaneTime(duration);
        m_currentFrame = FrameIndexAt(position);
        float base = position;
        const bool first = m_lastFrame == kNoFrame;
        if (first) {
            m_currentFrame = 0;
            base = 0.0f;
        }
        if (!first && m_currentFrame <= m_lastFrame) {
            Sleep(NotDueSleep(m_currentFrame, m_lastFrame, position, frameDuration));
            continue;
        }
        const DWORD limit = DuplicationLimit(m_currentFrame, base, frameDuration);

        const int bufferIndex = counter % 3;
        BYTE* buffer = m_buffers[bufferIndex];
        m_callback->GetFrameRect(bufferIndex, &tag, &region);
        // The host's region keeps only its position: the frame's size is fixed at Init.
        region = m_frame.Resized(region);
        const std::int64_t began = CaptureStatus::NowMicroseconds();
        const bool drawPointer = (m_options.load(std::memory_order_relaxed) & DXGICAPTURE_OPTION_DRAW_POINTER) != 0;

        if (m_gdiMode) {
            m_rect = region;
            m_gdi->Grab(m_rect, buffer, drawPointer);
        } else {
            bool ok = true;
            if (!SameRect(region, m_rect)) {
                // A move that leaves no output duplicated (every re-aim refused, or the region off
                // every output) fails the frame, so duplication is rebuilt or given up for GDI as
                // at Start, instead of black frames being delivered as captured.
                ok = m_dupl->UpdateRect(region) && m_dupl->HasOutput();
                m_rect = region;
            }
            if (!ok || FAILED(m_dupl->GetFrame(buffer, limit, drawPointer))) {
                // Each output rewrites its newest image; the GDI bitmap is seeded with the result
                // and duplication is rebuilt or given up for GDI. The frame stays due.
                m_dupl->CopyNewestImages(buffer);
                m_status.NoteFailed(m_dupl->m_lastFailure, m_dupl->m_lastFailedSlot);
                SelectBackend(buffer);
                m_status.NoteRebuild();
                Sleep(2);
                m_callback->OnFrameFailed(bufferIndex, tag);
                continue;
            }
        }

        m_status.NotePosted(first ? 0 : m_currentFrame - m_lastFrame - 1,
                            static_cast<UINT>(CaptureStatus::NowMicroseconds() - began));
        PublishStatus(true);
        post(boost::bind(&DXGICapture::DeliverFrame, this, buffer, tag, m_currentFrame));
        ++counter;
        m_lastFrame = m_currentFrame;
        if (m_gdiMode && GetTickCount() - m_lastProbeTick > kReprobeAfterMs) {
            SelectBackend(nullptr);
            m_status.NoteReprobe();
        }
    }
}
