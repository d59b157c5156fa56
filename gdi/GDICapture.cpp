// SPDX-License-Identifier: MIT
#include "gdi/GDICapture.h"

#include <dwmapi.h>

#include "frame/Rects.h"

#include <algorithm>
#include <cstring>
#include <new>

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

bool GDICapture::CopyScreen(const RECT& frame, const RECT& part, DWORD rop) {
    // In bitmap coordinates; everything lies within the frame, so every value fits.
    auto at = [&](const RECT& r) {
        const LONG left = static_cast<LONG>(static_cast<long long>(r.left) - frame.left);
        const LONG top = static_cast<LONG>(static_cast<long long>(r.top) - frame.top);
        return RECT{left, top, left + (r.right - r.left), top + (r.bottom - r.top)};
    };
    auto copy = [&](const RECT& from) {
        const RECT to = at(from);
        return BitBlt(m_blitDC, to.left, to.top, to.right - to.left, to.bottom - to.top, m_screenDC, from.left,
                      from.top, rop) != FALSE;
    };
    // Without the monitors, the part as the screen shows it.
    if (!m_monitors.Known()) return part.right <= part.left || part.bottom <= part.top || copy(part);
    // One copy of the monitors' bounding box within the part, then black over what no monitor covers.
    RECT bound{0, 0, 0, 0};
    for (UINT i = 0; i < m_monitors.Count(); ++i) {
        RECT common;
        if (Overlap(part, m_monitors[i], &common)) bound = Bound(bound, common);
    }
    bool drawn = bound.right <= bound.left || copy(bound);
    if (!m_monitors.Uncovered(part, m_uncovered)) return false;
    for (const RECT& black : m_uncovered.uncovered) {
        const RECT to = at(black);
        drawn &= PatBlt(m_blitDC, to.left, to.top, to.right - to.left, to.bottom - to.top, BLACKNESS) != FALSE;
    }
    return drawn;
}

bool GDICapture::GrabParts(const RECT& region, const RECT* parts, UINT count, BYTE* buffer, bool drawPointer) {
    const DWORD rop = RasterOperation();
    const RECT frame = m_frame.At(region);
    if (m_placed.size() < count) {
        try {
            m_placed.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    RECT* const placed = m_placed.data();
    UINT placedCount = 0;
    for (UINT k = 0; k < count; ++k) {
        RECT part;
        if (IntersectRect(&part, &parts[k], &frame)) placed[placedCount++] = part;
    }
    // With the pointer over the frame, the bitmap first takes the frame as it stands, the parts go
    // in over it and the pointer over everything, and the whole bitmap comes back: the pointer is
    // drawn once over the whole frame. A frame that cannot be put in leaves the pointer out.
    const bool pointer = drawPointer && m_cursor.Locate(frame, m_width, m_height);
    if (placedCount == 0 && !pointer) return true;
    if (!m_scratch) {
        m_scratch = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, m_frame.Bytes()));
        if (!m_scratch) return placedCount == 0;
    }
    const bool whole = pointer && WriteFrame(buffer);
    if (placedCount == 0 && !whole) return true;
    bool drawn = true;
    for (UINT k = 0; k < placedCount; ++k) drawn &= CopyScreen(frame, placed[k], rop);
    if (whole) m_cursor.Draw(m_blitDC);
    const int lines =
        GetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), m_scratch, &m_bitmapInfo, DIB_RGB_COLORS);
    // With no part, only the pointer was at stake: the frame stands without it.
    if (placedCount == 0) {
        if (lines == m_height) std::memcpy(buffer, m_scratch, m_frame.Bytes());
        return true;
    }
    if (!drawn || lines != m_height) return false;
    if (whole) {
        std::memcpy(buffer, m_scratch, m_frame.Bytes());
        return true;
    }
    for (UINT k = 0; k < placedCount; ++k) {
        // In frame coordinates; the part lies within the frame, so every value fits.
        const LONG left = static_cast<LONG>(static_cast<long long>(placed[k].left) - frame.left);
        const LONG top = static_cast<LONG>(static_cast<long long>(placed[k].top) - frame.top);
        const LONG height = placed[k].bottom - placed[k].top;
        const std::size_t bytes = FrameGeometry::RunBytes(placed[k].right - placed[k].left);
        for (LONG y = top; y < top + height; ++y)
            std::memcpy(buffer + m_frame.Offset(left, y), m_scratch + m_frame.Offset(left, y), bytes);
    }
    return true;
}

bool GDICapture::Grab(const RECT& region, BYTE* buffer, bool drawPointer) {
    if (!m_monitors.Known()) return false;
    const RECT frame = m_frame.At(region);
    bool drawn = CopyScreen(frame, frame, RasterOperation());
    // Past the end of the coordinate range no monitor is: black, not what the bitmap held.
    RECT past[2];
    const UINT pastCount = m_frame.PastTheRange(region, past);
    for (UINT k = 0; k < pastCount; ++k)
        drawn &= PatBlt(m_blitDC, past[k].left, past[k].top, past[k].right - past[k].left, past[k].bottom - past[k].top,
                        BLACKNESS) != FALSE;
    if (drawPointer && m_cursor.Locate(frame, m_width, m_height)) m_cursor.Draw(m_blitDC);
    // GetDIBits answers the number of lines copied; all of them, or the grab failed.
    const int lines =
        GetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), buffer, &m_bitmapInfo, DIB_RGB_COLORS);
    return drawn && lines == m_height;
}

bool GDICapture::WriteFrame(const BYTE* frame) {
    return SetDIBits(m_readDC, m_bitmap, 0, static_cast<UINT>(m_height), frame, &m_bitmapInfo, DIB_RGB_COLORS) ==
           m_height;
}
