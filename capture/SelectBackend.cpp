// The one place where the capture object chooses between desktop duplication and GDI.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"
#include "gdi/GDICapture.h"

#include <cstdint>

void DXGICapture::SelectBackend(BYTE* frame) {
    if (!m_gdi) {
        // The size in 32-bit wrap-around arithmetic, as the capture loop keeps a region's size: a
        // region placed near the end of the coordinate range has its right or bottom wrapped.
        const auto extent = [](LONG low, LONG high) {
            return static_cast<int>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
        };
        m_gdi.reset(new GDICapture(extent(m_rect.left, m_rect.right), extent(m_rect.top, m_rect.bottom)));
    }
    if (frame) {
        // A later GDI grab whose BitBlt fails reads this frame back.
        SetDIBits(m_gdi->m_readDC, m_gdi->m_bitmap, 0, static_cast<UINT>(m_gdi->m_height), frame,
                  &m_gdi->m_bitmapInfo, DIB_RGB_COLORS);
    }
    if (m_dxgiUnsupported) {
        m_gdiMode = true;
    } else {
        // The old compositor, with every duplication it holds, goes before the new one is set up.
        m_dupl.reset(new MultipleDuplicationManager());
        m_gdiMode = !m_dupl->InitDupl(m_device, m_context, m_dxgiUnsupported, m_rect);
    }
    m_lastProbeTick = GetTickCount();
}
