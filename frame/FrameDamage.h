// SPDX-License-Identifier: MIT
// FrameDamage: what a frame buffer lacks, in frame coordinates: the union of what changed since the
// buffer was last written, as a short list of rectangles (they may overlap) or "the whole frame".
// More rectangles than kMostRects become their bounding box: a damage only ever grows to cover
// more than it must, never less.
//
// BufferDamages: one FrameDamage for each of the three frame buffers. A change is added to all
// three; a buffer's damage is cleared once a frame written into it has every part in. Each starts
// whole: nothing is known of a buffer never written.
//
// Plain arithmetic, no platform call and no allocation after construction. Threads: its owner's.
#ifndef DXGICAPTURE_FRAMEDAMAGE_H
#define DXGICAPTURE_FRAMEDAMAGE_H

#include <windows.h>

#include <cstddef>

class FrameDamage {
public:
    static const size_t kMostRects = 32;

    bool Whole() const { return m_whole; }
    bool Empty() const { return !m_whole && m_count == 0; }
    size_t Count() const { return m_count; }
    const RECT& Rect(size_t i) const { return m_rects[i]; }

    void AddWhole() {
        m_whole = true;
        m_count = 0;
    }
    // Adds r (an empty or inverted one adds nothing).
    void Add(const RECT& r) {
        if (m_whole || r.left >= r.right || r.top >= r.bottom) return;
        for (size_t i = 0; i < m_count; ++i)
            if (Contains(m_rects[i], r)) return;
        if (m_count == kMostRects) {
            RECT bound = r;
            for (size_t i = 0; i < m_count; ++i) Grow(bound, m_rects[i]);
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

private:
    static bool Contains(const RECT& outer, const RECT& inner) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }
    static void Grow(RECT& bound, const RECT& r) {
        if (r.left < bound.left) bound.left = r.left;
        if (r.top < bound.top) bound.top = r.top;
        if (r.right > bound.right) bound.right = r.right;
        if (r.bottom > bound.bottom) bound.bottom = r.bottom;
    }

    bool m_whole = true;
    size_t m_count = 0;
    RECT m_rects[kMostRects] = {};
};

class BufferDamages {
public:
    static const int kBuffers = 3;

    // Buffer i's damage; i from 0 to kBuffers - 1.
    FrameDamage& Of(int i) { return m_buffers[i]; }
    const FrameDamage& Of(int i) const { return m_buffers[i]; }
    void AddToAll(const RECT& r) {
        for (FrameDamage& d : m_buffers) d.Add(r);
    }
    void AddToAll(const FrameDamage& changes) {
        for (FrameDamage& d : m_buffers) d.Add(changes);
    }
    void AddWholeToAll() {
        for (FrameDamage& d : m_buffers) d.AddWhole();
    }

private:
    FrameDamage m_buffers[kBuffers];
};

#endif
