// SPDX-License-Identifier: MIT
#include "gdi/GDICapture.h"

#include <dwmapi.h>

#include <algorithm>
#include <cstring>

GDICapture::GDICapture(const FrameGeometry& frame)
    : m_screenDC(nullptr),
      m_readDC(nullptr),
      m_blitDC(nullptr),
      m_bitmap(nullptr),
      m_width(frame.Width()),
      m_height(frame.Height()),
      m_frame(frame),
      m_scratch(nullptr) {
    m_screenDC = GetDC(nullptr);
    m_blitDC = CreateCompatibleDC(m_screenDC);
    m_readDC = CreateCompatibleDC(m_screenDC);
    m_bitmap = CreateCompatibleBitmap(m_screenDC, m_width, m_height);
    // The stock bitmap it replaces is never selected back: deleting m_blitDC releases m_bitmap.
    // A bitmap that cannot be selected would never receive a BitBlt, and reading it back would
    // give no picture of the screen: without it every grab fails.
    if (m_blitDC && m_bitmap && !SelectObject(m_blitDC, m_bitmap)) {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }

    std::memset(&m_bitmapInfo, 0, sizeof(m_bitmapInfo));
    BITMAPINFOHEADER& header = m_bitmapInfo.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = m_width;
    // Negative: rows top-down. Negated in unsigned arithmetic so that no height overflows.
    header.biHeight = static_cast<LONG>(0u - static_cast<DWORD>(m_height));
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
}

GDICapture::~GDICapture() {
    if (m_scratch) HeapFree(GetProcessHeap(), 0, m_scratch);
    DeleteDC(m_blitDC);
    DeleteDC(m_readDC);
    DeleteObject(m_bitmap);
    ReleaseDC(nullptr, m_screenDC);
}

DWORD GDICapture::RasterOperation() const {
    BOOL composition = FALSE;
    return DwmIsCompositionEnabled(&composition) == S_OK && composition ? SRCCOPY : SRCCOPY | CAPTUREBLT;
}

bool GDICapture::GrabParts(const RECT& region, const RECT* parts, UINT count, BYTE* buffer, bool drawPointer) {
    if (!m_scratch) {
        m_scratch = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, m_frame.Bytes()));
        if (!m_scratch) return false;
    }
    const DWORD rop = RasterOperation();
    const RECT frame = m_frame.At(region);
    // With the pointer, the bitmap first takes the frame as it stands, the parts go in over it and
    // the pointer over everything, and the whole bitmap comes back: the pointer is drawn once over
    // the whole frame. A frame that cannot be put in leaves the pointer out.
    const bool whole = drawPointer && WriteFrame(buffer);
    bool drawn = true;
    RECT placed[16];
    UINT placedCount = 0;
    for (UINT k = 0; k < count && placedCount < sizeof placed / sizeof placed[0]; ++k) {
        RECT part;
        if (!IntersectRect(&part, &parts[k], &frame)) continue;
        // In frame coordinates; the part lies within the frame, so every value fits.
        RECT at;
        at.left = static_cast<LONG>(static_cast<long long>(part.left) - frame.left);
        at.top = static_cast<LONG>(static_cast<long long>(part.top) - frame.top);
        at.right = at.left + (part.right - part.left);
        at.bottom = at.top + (part.bottom - part.top);
        drawn &= BitBlt(m_blitDC, at.left, at.top, at.right - at.left, at.bottom - at.top, m_screenDC, part.left,
                        part.top, rop) != FALSE;
        placed[placedCount++] = at;
    }
    if (placedCount == 0) return drawn;
    if (whole) m_cursor.Draw(m_blitDC, frame, m_width, m_height);
    const int lines =
        GetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), m_scratch, &m_bitmapInfo, DIB_RGB_COLORS);
    if (!drawn || lines != m_height) return false;
    if (whole) {
        std::memcpy(buffer, m_scratch, m_frame.Bytes());
        return true;
    }
    for (UINT k = 0; k < placedCount; ++k) {
        const RECT& at = placed[k];
        const std::size_t bytes = FrameGeometry::RunBytes(at.right - at.left);
        for (LONG y = at.top; y < at.bottom; ++y)
            std::memcpy(buffer + m_frame.Offset(at.left, y), m_scratch + m_frame.Offset(at.left, y), bytes);
    }
    return true;
}

bool GDICapture::Grab(const RECT& region, BYTE* buffer, bool drawPointer) {
    const DWORD rop = RasterOperation();

    const long long left = region.left, top = region.top;
    const long long right = left + m_width, bottom = top + m_height;
    const long long screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const long long screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const long long screenRight = screenLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const long long screenBottom = screenTop + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const long long visibleLeft = std::max(left, screenLeft), visibleTop = std::max(top, screenTop);
    const long long visibleRight = std::min(right, screenRight), visibleBottom = std::min(bottom, screenBottom);

    bool drawn = true;
    if (visibleLeft == left && visibleTop == top && visibleRight == right && visibleBottom == bottom) {
        drawn = BitBlt(m_blitDC, 0, 0, m_width, m_height, m_screenDC, region.left, region.top, rop) != FALSE;
    } else if (visibleLeft >= visibleRight || visibleTop >= visibleBottom) {
        drawn = PatBlt(m_blitDC, 0, 0, m_width, m_height, BLACKNESS) != FALSE;
    } else {
        // In bitmap coordinates: the visible part, and the four strips around it.
        const int x0 = static_cast<int>(visibleLeft - left), y0 = static_cast<int>(visibleTop - top);
        const int x1 = static_cast<int>(visibleRight - left), y1 = static_cast<int>(visibleBottom - top);
        if (y0 > 0) drawn &= PatBlt(m_blitDC, 0, 0, m_width, y0, BLACKNESS) != FALSE;
        if (y1 < m_height) drawn &= PatBlt(m_blitDC, 0, y1, m_width, m_height - y1, BLACKNESS) != FALSE;
        if (x0 > 0) drawn &= PatBlt(m_blitDC, 0, y0, x0, y1 - y0, BLACKNESS) != FALSE;
        if (x1 < m_width) drawn &= PatBlt(m_blitDC, x1, y0, m_width - x1, y1 - y0, BLACKNESS) != FALSE;
        drawn &= BitBlt(m_blitDC, x0, y0, x1 - x0, y1 - y0, m_screenDC, static_cast<int>(visibleLeft),
                        static_cast<int>(visibleTop), rop) != FALSE;
    }
    if (drawPointer) m_cursor.Draw(m_blitDC, region, m_width, m_height);
    // GetDIBits answers the number of lines copied; all of them, or the grab failed.
    const int lines =
        GetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), buffer, &m_bitmapInfo, DIB_RGB_COLORS);
    return drawn && lines == m_height;
}

bool GDICapture::WriteFrame(const BYTE* frame) {
    return SetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), frame, &m_bitmapInfo, DIB_RGB_COLORS) ==
           m_height;
}
