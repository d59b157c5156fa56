// SPDX-License-Identifier: MIT
#include "frame/MonitorList.h"

#include "frame/Rects.h"

#include <algorithm>
#include <new>

MonitorList MonitorList::Empty() {
    MonitorList list;
    list.m_known = true;
    return list;
}

void MonitorList::Add(const RECT& monitor) {
    if (!m_known || monitor.right <= monitor.left || monitor.bottom <= monitor.top) return;
    try {
        m_monitors.push_back(monitor);
    } catch (const std::bad_alloc&) {
        *this = MonitorList();
    }
}

bool MonitorList::Meets(const RECT& area) const {
    for (const RECT& monitor : m_monitors)
        if (Overlap(area, monitor)) return true;
    return false;
}

bool MonitorList::Uncovered(const RECT& area, Workspace& work) const {
    work.uncovered.clear();
    if (!m_known || area.right <= area.left || area.bottom <= area.top) return true;
    // The most rectangles it can give: (2 * n + 1) bands of at most n + 1 gaps each.
    const size_t n = m_monitors.size();
    try {
        work.parts.reserve(n);
        work.edges.reserve(2 * n + 2);
        work.uncovered.reserve((2 * n + 1) * (n + 1));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The monitors' parts within area, and the rows where one begins or ends: bands in which
    // every monitor either covers the whole band's height or none of it. Within the room reserved,
    // no push_back below allocates.
    work.parts.clear();
    work.edges.clear();
    work.edges.push_back(area.top);
    work.edges.push_back(area.bottom);
    for (const RECT& monitor : m_monitors) {
        RECT part;
        if (!Overlap(area, monitor, &part)) continue;
        work.parts.push_back(part);
        work.edges.push_back(part.top);
        work.edges.push_back(part.bottom);
    }
    std::sort(work.edges.begin(), work.edges.end());
    work.edges.erase(std::unique(work.edges.begin(), work.edges.end()), work.edges.end());
    std::sort(work.parts.begin(), work.parts.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });

    for (size_t e = 0; e + 1 < work.edges.size(); ++e) {
        const LONG top = work.edges[e], bottom = work.edges[e + 1];
        // Left to right over the parts that span this band, the gaps between them.
        LONG x = area.left;
        for (const RECT& part : work.parts) {
            if (part.top > top || part.bottom < bottom) continue;
            if (part.left > x) work.uncovered.push_back(RECT{x, top, part.left, bottom});
            x = std::max(x, part.right);
        }
        if (x < area.right) work.uncovered.push_back(RECT{x, top, area.right, bottom});
    }
    return true;
}
