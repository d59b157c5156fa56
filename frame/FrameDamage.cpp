// SPDX-License-Identifier: MIT
#include "frame/FrameDamage.h"

#include "frame/Rects.h"

#include <algorithm>

std::uint64_t FrameDamage::Area(LONG width, LONG height) const {
    if (width <= 0 || height <= 0) return 0;
    if (m_whole) return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Across the strips between consecutive left and right edges, the rows each strip's
    // rectangles cover, merged.
    LONG xs[2 * kMostRects];
    size_t n = 0;
    RECT clipped[kMostRects];
    size_t count = 0;
    for (size_t i = 0; i < m_count; ++i) {
        const RECT& r = m_rects[i];
        const RECT c = ClipTo(r, RECT{0, 0, width, height});
        if (NoPixels(c)) continue;
        clipped[count++] = c;
        xs[n++] = c.left;
        xs[n++] = c.right;
    }
    std::sort(xs, xs + n);
    std::uint64_t area = 0;
    for (size_t k = 0; k + 1 < n; ++k) {
        const LONG x0 = xs[k], x1 = xs[k + 1];
        if (x0 == x1) continue;
        std::pair<LONG, LONG> spans[kMostRects];
        size_t m = 0;
        for (size_t i = 0; i < count; ++i)
            if (clipped[i].left <= x0 && clipped[i].right >= x1) spans[m++] = {clipped[i].top, clipped[i].bottom};
        std::sort(spans, spans + m);
        LONG rows = 0, end = 0;
        bool open = false;
        for (size_t i = 0; i < m; ++i) {
            if (!open || spans[i].first > end) {
                rows += spans[i].second - spans[i].first;
                end = spans[i].second;
                open = true;
            } else if (spans[i].second > end) {
                rows += spans[i].second - end;
                end = spans[i].second;
            }
        }
        area += static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(rows);
    }
    return area;
}
