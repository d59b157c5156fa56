// GDICapture: the GDI objects through which a frame is grabbed when desktop duplication is not in
// use. It has no capture operation of its own; its users work with its fields directly:
// - a grab is BitBlt(m_blitDC, 0, 0, m_width, m_height, m_screenDC, left, top, rop) followed by
//   GetDIBits(m_readDC, m_bitmap, 0, m_height, frame, &m_bitmapInfo, DIB_RGB_COLORS);
// - a frame is written into the bitmap by SetDIBits with the same DC, bitmap and header.
//
// m_screenDC is the whole screen in virtual-desktop pixels. m_blitDC holds m_bitmap (a bitmap
// compatible with the screen, m_width x m_height) for the object's whole life; m_readDC never
// holds it and only names the DC for GetDIBits and SetDIBits. m_bitmapInfo describes a frame
// buffer of that size: 24-bit BGR, rows top-down, each padded to a multiple of four bytes.
//
// The object owns all four handles and releases them when destroyed; its size is fixed at
// construction. Failures are not reported: a handle that could not be made stays null, the GDI
// calls that use it fail, and destruction still hands it to its release call. Not synchronised:
// one thread at a time.
#ifndef DXGICAPTURE_GDICAPTURE_H
#define DXGICAPTURE_GDICAPTURE_H

#include <windows.h>

class GDICapture {
public:
    GDICapture(int width, int height);
    ~GDICapture();
    GDICapture(const GDICapture&) = delete;
    GDICapture& operator=(const GDICapture&) = delete;

    HDC m_screenDC;
    HDC m_readDC;
    HDC m_blitDC;
    HBITMAP m_bitmap;
    BITMAPINFO m_bitmapInfo;
    int m_width;
    int m_height;
};

#endif
