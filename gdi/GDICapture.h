// SPDX-License-Identifier: MIT
// GDICapture: the GDI back end. Grabs the frame at a region's position of the screen into a frame
// buffer, through a bitmap of the frame's size: BitBlt from the screen into the bitmap, then
// GetDIBits into the buffer. Only the part of the region that lies on a monitor is read from the
// screen; the rest of the bitmap is painted black, as duplication paints it. Where no monitor is,
// the screen DC shows no monitor's picture: past the virtual screen's bounds some platforms answer
// a copy with an all-black image, and within them, in a corner that monitors of different sizes
// leave, Windows leaves the content undefined and Wine shows the X root window's picture. The
// monitors are the engine's list of them (SetMonitors). While it is unknown nothing says which of
// the screen is a monitor's picture (the virtual screen's bounding box would not: it holds those
// corners, and GetSystemMetrics answers a failure with 0, which cannot be told from an origin at
// 0): a whole-frame grab fails, and GrabParts copies its parts as they are (the caller gives only
// parts on a monitor then).
//
// m_screenDC is the whole screen in virtual-desktop pixels. m_blitDC holds m_bitmap (a bitmap
// compatible with the screen, m_width x m_height, the frame's size) for the object's whole life;
// m_readDC never holds it and only names the DC for GetDIBits and SetDIBits. m_bitmapInfo
// describes a frame buffer of that size: 24-bit BGR, rows top-down, each padded to a multiple of
// four bytes.
//
// Ownership: owns all four handles (and the read-back frame of GrabParts) and releases them when
// destroyed; its size is fixed at construction. The buffers it writes and reads are borrowed for
// the call. The room for its parts and for the black where no monitor is grows with the most it
// has needed and is kept: a grab of as many parts and monitors as before allocates nothing.
//
// Failures: a handle that could not be made stays null (so does m_bitmap when it cannot be
// selected into m_blitDC), the GDI calls that use it fail, and destruction still hands it to its
// release call. Grab answers whether every GDI call it made succeeded (false, with no call made,
// while the monitors are unknown; false too when there is no memory for its room); when BitBlt
// fails, the buffer receives what the bitmap held before (the previous grab, or the frame written
// in by WriteFrame).
//
// Its state is private; tests read it through GDICaptureProbe.
//
// Threads: one at a time; in the engine, the thread that captures.
#ifndef DXGICAPTURE_GDICAPTURE_H
#define DXGICAPTURE_GDICAPTURE_H

#include <windows.h>

#include "frame/FrameGeometry.h"
#include "frame/MonitorList.h"
#include "pointer/GDICursor.h"

#include <vector>

class GDICapture {
public:
    explicit GDICapture(const FrameGeometry& frame);
    ~GDICapture();
    GDICapture(const GDICapture&) = delete;
    GDICapture& operator=(const GDICapture&) = delete;

    // The frame at region's position (its size is the frame's), into buffer; what of it lies past
    // the end of the coordinate range is black (no monitor is there). The raster operation
    // is SRCCOPY while desktop composition is on, SRCCOPY | CAPTUREBLT otherwise. With
    // drawPointer, the mouse pointer is drawn into the bitmap before it is read (a failure to draw
    // it does not fail the grab).
    bool Grab(const RECT& region, BYTE* buffer, bool drawPointer = false);
    // Only the given parts (desktop rectangles within the frame at region's position, any number
    // of them) into buffer, each at its place, black where no monitor is (while the monitors are unknown, as
    // the screen shows them); the rest of buffer keeps what it held. Answers whether every GDI
    // call it made succeeded.
    // With drawPointer, the pointer is drawn once the parts are in, over the whole frame, when
    // its shape meets the frame (buffer goes into the bitmap first, and all of it comes back):
    // also with no part at all, and a pointer that cannot be drawn fails nothing then.
    bool GrabParts(const RECT& region, const RECT* parts, UINT count, BYTE* buffer, bool drawPointer = false);
    // Puts frame (a buffer of the frame's layout) into the bitmap; false if not all of it went in.
    bool WriteFrame(const BYTE* frame);
    // Where the monitors are, from now on (unknown: whole-frame grabs fail).
    void SetMonitors(const MonitorList& monitors) { m_monitors = monitors; }

private:
    friend class GDICaptureProbe;

    DWORD RasterOperation() const;

    HDC m_screenDC;
    HDC m_readDC;
    HDC m_blitDC;
    HBITMAP m_bitmap;
    BITMAPINFO m_bitmapInfo;
    int m_width;
    int m_height;
    GDICursor m_cursor;

    // Copies part (a desktop rectangle within frame, the frame's desktop area) from the screen into
    // the bitmap at its place, black where no monitor is (all of it as the screen shows it while
    // the monitors are unknown); false if a GDI call failed or there was no room for the black
    // parts.
    bool CopyScreen(const RECT& frame, const RECT& part, DWORD rop);

    MonitorList m_monitors;
    MonitorList::Workspace m_uncovered;  // CopyScreen's black parts, grown once and kept

    FrameGeometry m_frame;
    BYTE* m_scratch;             // a frame for GrabParts' read-back, made on its first use
    std::vector<RECT> m_placed;  // GrabParts' parts within the frame, grown once and kept
};

#endif
