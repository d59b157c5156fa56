// SPDX-License-Identifier: MIT
// Simulated GDI regions and IntersectRect. A region is kept as Windows keeps it: y-x banded
// rectangles (bands top to bottom, each a row of disjoint, non-touching spans left to right, all
// spans of a band sharing its top and bottom), vertically adjacent bands with the same spans
// merged into one.
#include "gdiobj.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace winsim::detail {
namespace {

// Implements region creation, subtraction, moving and export over banded rectangle lists, plus
// plain rectangle intersection. Each API function first passes through Enter, which logs it and
// may supply an armed failure; the region functions then resolve their handles and work on the
// lists under one shared lock. CombineRgn rebuilds the banding through Difference, and the other
// operations rely on that order being kept. Rectangles are half-open throughout: left and top
// belong to them, right and bottom do not.
struct Region : GdiObject {
    std::vector<RECT> rects;  // banded order
};

// One lock for all regions, so CombineRgn can use three of them without any order of locking
// between them. It is not recursive: take it once per API call.
std::mutex& RegionLock() {
    static std::mutex lock;
    return lock;
}

struct Span {
    LONG left;
    LONG right;
};

// The spans of a banded rectangle list that cover row y.
std::vector<Span> SpansAt(const std::vector<RECT>& rects, LONG y) {
    std::vector<Span> spans;
    for (const RECT& r : rects)
        if (r.top <= y && y < r.bottom) spans.push_back(Span{r.left, r.right});
    return spans;
}

bool Inside(const std::vector<Span>& spans, LONG x) {
    for (const Span& s : spans)
        if (s.left <= x && x < s.right) return true;
    return false;
}

// The part of banded rectangle list `a` outside list `b`, as a new banded list (RGN_DIFF).
std::vector<RECT> Difference(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    // Every top and bottom of both lists becomes a cut. Between two neighbouring cuts no rectangle
    // starts or ends, so the row at the upper cut stands for the whole strip. Taking {2,3,5,6}
    // from {0,0,10,10} cuts at 0, 3, 6 and 10.
    std::vector<LONG> ys;
    for (const auto* list : {&a, &b})
        for (const RECT& r : *list) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<RECT> out;
    size_t lastBandBegin = 0;  // where the previous band's rectangles begin in `out`
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG top = ys[i];
        const LONG bottom = ys[i + 1];
        const std::vector<Span> spansA = SpansAt(a, top);
        const std::vector<Span> spansB = SpansAt(b, top);
        // The same cutting across the strip. For rows 3 to 6 of that example the cuts are 0, 2, 5
        // and 10, and the cells 0-2 and 5-10 remain.
        std::vector<LONG> xs;
        for (const auto* spans : {&spansA, &spansB})
            for (const Span& s : *spans) {
                xs.push_back(s.left);
                xs.push_back(s.right);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::vector<Span> band;
        for (size_t j = 0; j + 1 < xs.size(); ++j) {
            if (!Inside(spansA, xs[j]) || Inside(spansB, xs[j])) continue;
            // Joins a cell to the span it touches, since the spans of a band must not touch.
            if (!band.empty() && band.back().right == xs[j])
                band.back().right = xs[j + 1];
            else
                band.push_back(Span{xs[j], xs[j + 1]});
        }
        // A strip with nothing left adds no band. The gap it leaves makes the bottom test below
        // fail, so bands on either side of it stay separate.
        if (band.empty()) continue;
        // Merge with the band above when it touches this one and has the same spans.
        const size_t previousCount = out.size() - lastBandBegin;
        bool merged = false;
        // A strip may be cut without its spans changing: taking {20,4,30,6} from {0,0,10,10}
        // yields three strips of 0-10, which must end up as one rectangle.
        if (previousCount == band.size() && previousCount > 0 && out.back().bottom == top) {
            merged = true;
            for (size_t k = 0; k < band.size(); ++k) {
                const RECT& r = out[lastBandBegin + k];
                if (r.left != band[k].left || r.right != band[k].right) merged = false;
            }
        }
        if (merged) {
            // lastBandBegin stays where it is, so the next strip can extend the same band again.
            for (size_t k = lastBandBegin; k < out.size(); ++k) out[k].bottom = bottom;
            continue;
        }
        lastBandBegin = out.size();
        for (const Span& s : band) out.push_back(RECT{s.left, top, s.right, bottom});
    }
    return out;
}

// Counting rectangles is enough only because the lists are fully merged; a split rectangle would
// be reported as complex.
int Complexity(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace
}  // namespace winsim::detail

using winsim::detail::Enter;
using winsim::detail::FindGdi;
using winsim::detail::Region;

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
    const auto entered = Enter("CreateRectRgnIndirect", {rect ? rect->left : 0, rect ? rect->top : 0, rect ? rect->right : 0,
                                        rect ? rect->bottom : 0});
    // True when a fault is armed. The answer is null whatever failure value was given.
    if (entered)
        return nullptr;
    if (!rect) return nullptr;
    auto region = std::make_shared<Region>();
    RECT r = *rect;
    // Reversed edges are put in order, so {10,20,0,5} becomes {0,5,10,20}.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    // A rectangle without area still gives a valid handle, to a region with an empty list; an
    // empty rectangle in the list would break the banding.
    if (r.left < r.right && r.top < r.bottom) region->rects.push_back(r);
    return winsim::detail::AddGdiObject(region, "region");
}

int WINAPI CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode) {
    const auto entered = Enter("CombineRgn", {reinterpret_cast<long long>(dest), reinterpret_cast<long long>(source1),
                             reinterpret_cast<long long>(source2), mode});
    if (entered)
        return ERROR;
    if (mode != RGN_DIFF) return ERROR;  // the only mode the engine combines with
    auto out = FindGdi<Region>(dest);
    auto a = FindGdi<Region>(source1);
    auto b = FindGdi<Region>(source2);
    if (!out || !a || !b) return ERROR;
    std::lock_guard<std::mutex> guard(winsim::detail::RegionLock());
    // Difference builds a separate list before the assignment, so dest may be the same region as
    // either source.
    out->rects = winsim::detail::Difference(a->rects, b->rects);
    return winsim::detail::Complexity(out->rects);
}

int WINAPI OffsetRgn(HRGN region, int x, int y) {
    const auto entered = Enter("OffsetRgn", {reinterpret_cast<long long>(region), x, y});
    if (entered) return ERROR;
    auto target = FindGdi<Region>(region);
    if (!target) return ERROR;
    std::lock_guard<std::mutex> guard(winsim::detail::RegionLock());
    // All edges are checked before any is moved, so a failing call leaves the region unchanged.
    // The sums are made in long long because they may not fit: 2147483640 + 10 exceeds INT_MAX.
    auto fits = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
    for (const RECT& r : target->rects)
        if (!fits(static_cast<long long>(r.left) + x) || !fits(static_cast<long long>(r.right) + x) ||
            !fits(static_cast<long long>(r.top) + y) || !fits(static_cast<long long>(r.bottom) + y))
            return ERROR;
    // Moving every rectangle by the same amount keeps the bands and their order, so nothing needs
    // merging again.
    for (RECT& r : target->rects) {
        r.left += x;
        r.right += x;
        r.top += y;
        r.bottom += y;
    }
    return winsim::detail::Complexity(target->rects);
}

DWORD WINAPI GetRegionData(HRGN region, DWORD count, LPRGNDATA data) {
    const auto entered = Enter("GetRegionData", {reinterpret_cast<long long>(region), count, data != nullptr});
    if (entered) return 0;
    auto source = FindGdi<Region>(region);
    if (!source) return 0;
    std::lock_guard<std::mutex> guard(winsim::detail::RegionLock());
    const std::vector<RECT>& rects = source->rects;
    // The header takes 32 bytes and each rectangle 16, so two rectangles need 64. A caller passes
    // null data to learn this size, then calls again with a buffer.
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!data) return needed;
    if (count < needed) return 0;
    RGNDATAHEADER header = {};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(rects.size());
    header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    // With no rectangles the bounds stay all zero from the initialisation.
    if (!rects.empty()) {
        header.rcBound = rects.front();
        // Every rectangle is examined because any band may reach furthest left or right; the
        // banded order settles only top and bottom.
        for (const RECT& r : rects) {
            header.rcBound.left = std::min(header.rcBound.left, r.left);
            header.rcBound.top = std::min(header.rcBound.top, r.top);
            header.rcBound.right = std::max(header.rcBound.right, r.right);
            header.rcBound.bottom = std::max(header.rcBound.bottom, r.bottom);
        }
    }
    BYTE* out = reinterpret_cast<BYTE*>(data);
    std::memcpy(out, &header, sizeof header);
    // The rectangles follow the header directly, in banded order. An empty vector's data() may be
    // null, which memcpy does not allow even for zero bytes.
    if (!rects.empty()) std::memcpy(out + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    // Success returns the size the caller passed, not the size used: with 100 passed and 64
    // needed, the answer is 100.
    return count;
}

BOOL WINAPI IntersectRect(LPRECT dest, const RECT* source1, const RECT* source2) {
    const auto entered = Enter("IntersectRect", {source1 ? source1->left : 0, source1 ? source1->top : 0, source1 ? source1->right : 0,
                                source1 ? source1->bottom : 0, source2 ? source2->left : 0, source2 ? source2->top : 0,
                                source2 ? source2->right : 0, source2 ? source2->bottom : 0});
    if (entered) {
        if (dest) *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // A null argument leaves *dest untouched, unlike an empty intersection or an injected failure,
    // which clear it.
    if (!dest || !source1 || !source2) return FALSE;
    const RECT a = *source1;
    const RECT b = *source2;
    // Computed in full before *dest is written, so dest may point to one of the sources.
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that merely touch do not intersect: {0,0,10,10} and {10,0,20,10} give left 10 and
    // right 10, which is empty.
    if (a.left >= a.right || a.top >= a.bottom || b.left >= b.right || b.top >= b.bottom || r.left >= r.right ||
        r.top >= r.bottom) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dest = r;
    return TRUE;
}
