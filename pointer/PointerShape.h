// SPDX-License-Identifier: MIT
// PointerShape: what one desktop duplication has told about the mouse pointer: where its shape's
// top-left is on the desktop, whether it is visible there, when that was reported, and the shape
// itself, kept until the duplication reports a new one.
//
// Note runs for every frame acquired, while it is held (the shape can only be read then). A frame
// with LastMouseUpdateTime 0 says nothing about the pointer. A shape that cannot be read keeps the
// previous one.
//
// DrawNewestPointer draws, over a whole composed frame, the pointer as the outputs last reported
// it: the newest report of any output wins, a visible one winning a tie (an output the pointer
// leaves reports it hidden when the output it enters reports it visible). Nothing is drawn when
// that report says hidden or no shape is known.
//
// Threads: one at a time, the thread that runs the duplication.
#ifndef DXGICAPTURE_POINTERSHAPE_H
#define DXGICAPTURE_POINTERSHAPE_H

#include "pointer/DrawPointer.h"
#include "frame/FrameGeometry.h"

#include <windows.h>
#include <dxgi1_2.h>

#include <boost/shared_ptr.hpp>

class DuplicationManager;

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

// slots: a compositor's duplicators (empty ones skipped), all writing one frame of geometry frame.
// NewestPointer: the report DrawNewestPointer would draw (with the shape it would draw, when image
// is given), or null when it would draw nothing.
const PointerShape* NewestPointer(const boost::shared_ptr<DuplicationManager>* slots, UINT count,
                                  boost::shared_ptr<const PointerImage>* image = nullptr);
void DrawNewestPointer(const boost::shared_ptr<DuplicationManager>* slots, UINT count, const FrameGeometry& frame,
                       BYTE* buffer);

#endif
