// SPDX-License-Identifier: MIT
// FrameDamage: what a frame buffer lacks, in frame coordinates: the union of what changed since the
// buffer was last written, as a short list of rectangles (they may overlap) or "the whole frame".
// More rectangles than kMostRects become their bounding box: a damage only ever grows to cover
// more than it must, never less.
//
// It starts whole: nothing is known of an image never written. It is also the changed area a
// host is given for a delivered frame (DXGICaptureFrameChanges), so its rectangles are at most as
// many as that list holds.
//
// Plain arithmetic, no platform call and no allocation. Threads: its owner's.
#ifndef DXGICAPTURE_FRAMEDAMAGE_H
#define DXGICAPTURE_FRAMEDAMAGE_H

#include <windows.h>

#include <DXGICapture.h>

#include "frame/Check.h"
#include "frame/Rects.h"

#include <cstddef>
#include <cstdint>

class FrameDamage {
public:
    static const size_t kMostRects = DXGICAPTURE_FRAME_CHANGES_MAX_RECTS;

    bool Whole() const { return m_whole; }
    bool Empty() const { return !m_whole && m_count == 0; }
    size_t Count() const { return m_count; }
    // Rectangle i, i < Count().
    const RECT& Rect(size_t i) const {
        DXGICAPTURE_DCHECK(i < m_count);
        return m_rects[i];
    }

    void AddWhole() {
        m_whole = true;
        m_count = 0;
    }
    // Adds r (an empty or inverted one adds nothing).
    void Add(const RECT& r) {
        if (m_whole || NoPixels(r)) return;
        for (size_t i = 0; i < m_count; ++i)
            if (Contains(m_rects[i], r)) return;
        if (m_count == kMostRects) {
            RECT bound = r;
            for (size_t i = 0; i < m_count; ++i) bound = Bound(bound, m_rects[i]);
            m_rects[0] = bound;
            m_count = 1;
            return;
        }
        m_rects[m_count++] = r;
    }
    void Add(const FrameDamage& other) {
        if (other.m_whole) {
            AddWhole();
            return;
        }
        for (size_t i = 0; i < other.m_count; ++i) Add(other.m_rects[i]);
    }
    void Clear() {
        m_whole = false;
        m_count = 0;
    }
    // The pixels of a width x height frame that the union covers (the rectangles clipped to it).
    std::uint64_t Area(LONG width, LONG height) const;

private:
    static bool Contains(const RECT& outer, const RECT& inner) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }

    bool m_whole = true;
    size_t m_count = 0;
    RECT m_rects[kMostRects] = {};
};

#endif
