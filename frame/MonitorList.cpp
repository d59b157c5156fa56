// SPDX-License-Identifier: MIT
#include "frame/MonitorList.h"

#include "frame/Rects.h"

#include <algorithm>

MonitorList MonitorList::Empty() {
    MonitorList list;
    list.m_known = true;
    return list;
}

void MonitorList::Add(const RECT& monitor) {
    if (!m_known || monitor.right <= monitor.left || monitor.bottom <= monitor.top) return;
    if (m_count == kMax) {
        *this = MonitorList();
        return;
    }
    m_monitors[m_count++] = monitor;
}

bool MonitorList::Meets(const RECT& area) const {
    for (UINT i = 0; i < m_count; ++i)
        if (Overlap(area, m_monitors[i])) return true;
    return false;
}

UINT MonitorList::Uncovered(const RECT& area, RECT* out) const {
    if (!m_known || area.right <= area.left || area.bottom <= area.top) return 0;
    // The monitors' parts within area, and the rows where one begins or ends: bands in which
    // every monitor either covers the whole band's height or none of it.
    RECT parts[kMax];
    UINT count = 0;
    LONG edges[2 * kMax + 2];
    UINT edgeCount = 0;
    edges[edgeCount++] = area.top;
    edges[edgeCount++] = area.bottom;
    for (UINT i = 0; i < m_count; ++i) {
        RECT part;
        if (!Overlap(area, m_monitors[i], &part)) continue;
        parts[count++] = part;
        edges[edgeCount++] = part.top;
        edges[edgeCount++] = part.bottom;
    }
    std::sort(edges, edges + edgeCount);
    edgeCount = static_cast<UINT>(std::unique(edges, edges + edgeCount) - edges);
    std::sort(parts, parts + count, [](const RECT& a, const RECT& b) { return a.left < b.left; });

    UINT written = 0;
    for (UINT e = 0; e + 1 < edgeCount; ++e) {
        const LONG top = edges[e], bottom = edges[e + 1];
        // Left to right over the parts that span this band, the gaps between them.
        LONG x = area.left;
        for (UINT k = 0; k < count; ++k) {
            const RECT& part = parts[k];
            if (part.top > top || part.bottom < bottom) continue;
            if (part.left > x) out[written++] = RECT{x, top, part.left, bottom};
            x = std::max(x, part.right);
        }
        if (x < area.right) out[written++] = RECT{x, top, area.right, bottom};
    }
    return written;
}
