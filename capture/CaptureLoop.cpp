// The capture thread: paces capture by the host's clock, captures every due frame into the next
// frame buffer through the current back end, and posts it for delivery.
#include "capture/DXGICapture.h"

#include "capture/Pacing.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/MultipleDuplicationManager.h"
#include "gdi/GDICapture.h"

#include <dwmapi.h>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstdint>

namespace {

const LONG kInFlightLimit = 3;
const DWORD kReprobeAfterMs = 500;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The host's region keeps only its position: the frame buffers, the GDI bitmap and the
// duplicators are all made for the size of `size`.
RECT AtPositionOf(const RECT& region, const RECT& size) {
    const std::uint32_t width = static_cast<std::uint32_t>(size.right) - static_cast<std::uint32_t>(size.left);
    const std::uint32_t height = static_cast<std::uint32_t>(size.bottom) - static_cast<std::uint32_t>(size.top);
    RECT moved = region;
    moved.right = static_cast<LONG>(static_cast<std::uint32_t>(region.left) + width);
    moved.bottom = static_cast<LONG>(static_cast<std::uint32_t>(region.top) + height);
    return moved;
}

// True while the compositor duplicates at least one output.
bool HasOutput(const MultipleDuplicationManager& dupl) {
    for (const boost::shared_ptr<DuplicationManager>& slot : dupl.m_slots)
        if (slot) return true;
    return false;
}

// Grabs the region's position of the screen through GDI into buffer. Only the part of the region
// on the virtual screen is read from it, and the rest of the bitmap is painted black: the screen
// shows black past its edges, but some platforms (Wine) answer a copy that reaches past them with
// an all-black image.
void GrabThroughGdi(GDICapture& gdi, const RECT& region, BYTE* buffer) {
    BOOL composition = FALSE;
    const DWORD rop = DwmIsCompositionEnabled(&composition) == S_OK && composition ? SRCCOPY : SRCCOPY | CAPTUREBLT;

    const long long left = region.left, top = region.top;
    const long long right = left + gdi.m_width, bottom = top + gdi.m_height;
    const long long screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const long long screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const long long screenRight = screenLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const long long screenBottom = screenTop + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const long long visibleLeft = std::max(left, screenLeft), visibleTop = std::max(top, screenTop);
    const long long visibleRight = std::min(right, screenRight), visibleBottom = std::min(bottom, screenBottom);

    if (visibleLeft == left && visibleTop == top && visibleRight == right && visibleBottom == bottom) {
        BitBlt(gdi.m_blitDC, 0, 0, gdi.m_width, gdi.m_height, gdi.m_screenDC, region.left, region.top, rop);
    } else if (visibleLeft >= visibleRight || visibleTop >= visibleBottom) {
        PatBlt(gdi.m_blitDC, 0, 0, gdi.m_width, gdi.m_height, BLACKNESS);
    } else {
        // In bitmap coordinates: the visible part, and the four strips around it.
        const int x0 = static_cast<int>(visibleLeft - left), y0 = static_cast<int>(visibleTop - top);
        const int x1 = static_cast<int>(visibleRight - left), y1 = static_cast<int>(visibleBottom - top);
        if (y0 > 0) PatBlt(gdi.m_blitDC, 0, 0, gdi.m_width, y0, BLACKNESS);
        if (y1 < gdi.m_height) PatBlt(gdi.m_blitDC, 0, y1, gdi.m_width, gdi.m_height - y1, BLACKNESS);
        if (x0 > 0) PatBlt(gdi.m_blitDC, 0, y0, x0, y1 - y0, BLACKNESS);
        if (x1 < gdi.m_width) PatBlt(gdi.m_blitDC, x1, y0, gdi.m_width - x1, y1 - y0, BLACKNESS);
        BitBlt(gdi.m_blitDC, x0, y0, x1 - x0, y1 - y0, gdi.m_screenDC, static_cast<int>(visibleLeft),
               static_cast<int>(visibleTop), rop);
    }
    GetDIBits(gdi.m_readDC, gdi.m_bitmap, 0, static_cast<UINT>(gdi.m_height), buffer, &gdi.m_bitmapInfo, DIB_RGB_COLORS);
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
        region = AtPositionOf(region, m_rect);

        if (m_gdiMode) {
            m_rect = region;
            GrabThroughGdi(*m_gdi, m_rect, buffer);
        } else {
            bool ok = true;
            if (!SameRect(region, m_rect)) {
                // A move that leaves no output duplicated (every re-aim refused, or the region off
                // every output) fails the frame, so duplication is rebuilt or given up for GDI as
                // at Start, instead of black frames being delivered as captured.
                ok = m_dupl->UpdateRect(region) && HasOutput(*m_dupl);
                m_rect = region;
            }
            if (!ok || FAILED(m_dupl->GetFrame(buffer, limit))) {
                // Each output rewrites its newest image; the GDI bitmap is seeded with the result
                // and duplication is rebuilt or given up for GDI. The frame stays due.
                for (const boost::shared_ptr<DuplicationManager>& slot : m_dupl->m_slots)
                    if (slot) slot->CopyToBuffer(buffer);
                SelectBackend(buffer);
                Sleep(2);
                m_callback->OnFrameFailed(bufferIndex, tag);
                continue;
            }
        }

        post(boost::bind(&DXGICapture::DeliverFrame, this, buffer, tag, m_currentFrame));
        ++counter;
        m_lastFrame = m_currentFrame;
        if (m_gdiMode && GetTickCount() - m_lastProbeTick > kReprobeAfterMs) SelectBackend(nullptr);
    }
}
