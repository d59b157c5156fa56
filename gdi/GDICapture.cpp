#include "gdi/GDICapture.h"

#include <cstring>

GDICapture::GDICapture(int width, int height)
    : m_screenDC(nullptr), m_readDC(nullptr), m_blitDC(nullptr), m_bitmap(nullptr), m_width(width), m_height(height) {
    m_screenDC = GetDC(nullptr);
    m_blitDC = CreateCompatibleDC(m_screenDC);
    m_readDC = CreateCompatibleDC(m_screenDC);
    m_bitmap = CreateCompatibleBitmap(m_screenDC, width, height);
    // The stock bitmap it replaces is never selected back: deleting m_blitDC releases m_bitmap.
    SelectObject(m_blitDC, m_bitmap);

    std::memset(&m_bitmapInfo, 0, sizeof(m_bitmapInfo));
    BITMAPINFOHEADER& header = m_bitmapInfo.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    // Negative: rows top-down. Negated in unsigned arithmetic so that no height overflows.
    header.biHeight = static_cast<LONG>(0u - static_cast<DWORD>(height));
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
}

GDICapture::~GDICapture() {
    DeleteDC(m_blitDC);
    DeleteDC(m_readDC);
    DeleteObject(m_bitmap);
    ReleaseDC(nullptr, m_screenDC);
}
