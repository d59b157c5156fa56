// SPDX-License-Identifier: MIT
// GDICaptureProbe: a read-only view of the GDI back end's handles and geometry, for tests.
// Reads without synchronisation, on the thread that uses the back end.
#ifndef DXGICAPTURE_GDICAPTUREPROBE_H
#define DXGICAPTURE_GDICAPTUREPROBE_H

#include "gdi/GDICapture.h"

class GDICaptureProbe {
public:
    explicit GDICaptureProbe(const GDICapture& gdi) : m_gdi(gdi) {}

    HDC ScreenDC() const { return m_gdi.m_screenDC; }
    HDC ReadDC() const { return m_gdi.m_readDC; }
    HDC BlitDC() const { return m_gdi.m_blitDC; }
    HBITMAP Bitmap() const { return m_gdi.m_bitmap; }
    const BITMAPINFO& BitmapInfo() const { return m_gdi.m_bitmapInfo; }
    int Width() const { return m_gdi.m_width; }
    int Height() const { return m_gdi.m_height; }

private:
    const GDICapture& m_gdi;
};

inline GDICaptureProbe Probe(const GDICapture& gdi) { return GDICaptureProbe(gdi); }

#endif
