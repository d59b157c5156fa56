// SPDX-License-Identifier: MIT
// PointerShape: what one desktop duplication has told about the mouse pointer: where its shape's
// top-left is on the desktop, whether it is visible there, when that was reported, and the shape
// itself, kept until the duplication reports a new one.
//
// Note runs for every frame acquired, while it is held (the shape can only be read then). A frame
// with LastMouseUpdateTime 0 says nothing about the pointer. A shape that cannot be read keeps the
// previous one.
//
// NewestPointer draws, over a whole composed frame, the pointer as the outputs last reported it:
// the newest report of any output wins, a visible one winning a tie (an output the pointer leaves
// reports it hidden when the output it enters reports it visible). Nothing is drawn when that
// report says hidden or no shape is known.
//
// Threads: one at a time, the thread that runs the duplication.
#ifndef DXGICAPTURE_POINTERSHAPE_H
#define DXGICAPTURE_POINTERSHAPE_H

#include "pointer/DrawPointer.h"
#include "frame/FrameGeometry.h"

#include <windows.h>
#include <dxgi1_2.h>

#include <boost/shared_ptr.hpp>

class PointerShape {
public:
    void Note(const DXGI_OUTDUPL_FRAME_INFO& info, IDXGIOutputDuplication* duplication, const RECT& outputDesktop);

    bool Reported() const { return m_time != 0; }
    LONGLONG Time() const { return m_time; }
    bool Visible() const { return m_visible; }
    // The shape's top-left in desktop coordinates.
    long long Left() const { return m_left; }
    long long Top() const { return m_top; }
    const boost::shared_ptr<const PointerImage>& Image() const { return m_image; }

private:
    LONGLONG m_time = 0;
    bool m_visible = false;
    long long m_left = 0;
    long long m_top = 0;
    boost::shared_ptr<const PointerImage> m_image;
};

// The reports of every output that writes one frame, taken in the outputs' order (Consider),
// and the pointer they show together. Borrows the reports until it is dropped.
class NewestPointer {
public:
    void Consider(const PointerShape& report);

    // The report that Draw draws (with the shape it draws, when image is given), or null when it
    // draws nothing.
    const PointerShape* Shown(boost::shared_ptr<const PointerImage>* image = nullptr) const;
    // Draws it into buffer, a frame of geometry frame whose top-left is at (frameLeft, frameTop)
    // of the desktop.
    void Draw(BYTE* buffer, const FrameGeometry& frame, long long frameLeft, long long frameTop) const;
    // The frame pixels Draw writes (its shape's box clipped to the frame), in frame coordinates;
    // empty when it draws nothing.
    RECT Bounds(const FrameGeometry& frame, long long frameLeft, long long frameTop) const;

private:
    const PointerShape* m_newest = nullptr;
    // The first report with a shape: the shape drawn when the newest report has none.
    const PointerShape* m_firstShaped = nullptr;
};

#endif
