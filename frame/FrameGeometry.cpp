// SPDX-License-Identifier: MIT
#include "frame/FrameGeometry.h"

#include "frame/Check.h"
#include "frame/Rects.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// LONG is 32 bits on every build (LONG_MAX is not: it follows the compiler's long).
constexpr long long kLongMax = std::numeric_limits<LONG>::max();
constexpr long long kLongMin = std::numeric_limits<LONG>::min();
static_assert(kLongMax == 0x7FFFFFFF, "LONG is 32 bits");

LONG ClampToLong(long long value) {
    return static_cast<LONG>(value > kLongMax ? kLongMax : value < kLongMin ? kLongMin : value);
}

}  // namespace

FrameGeometry::FrameGeometry() : m_problem(Problem::Empty), m_width(0), m_height(0), m_stride(0), m_bytes(0) {}

FrameGeometry::FrameGeometry(const RECT& rect)
    : FrameGeometry(OfSize(static_cast<long long>(rect.right) - rect.left,
                           static_cast<long long>(rect.bottom) - rect.top)) {}

FrameGeometry FrameGeometry::OfSize(long long width, long long height) {
    FrameGeometry frame;
    if (width < 0 || height < 0) {
        frame.m_problem = Problem::InsideOut;
        return frame;
    }
    if (width == 0 || height == 0) return frame;
    frame.m_problem = Problem::TooLarge;
    const long long stride = StrideFor(width);
    if (stride > INT_MAX) return frame;
    const unsigned long long bytes = static_cast<unsigned long long>(stride) * static_cast<unsigned long long>(height);
    if (bytes > 0xFFFFFFFFull || bytes > static_cast<unsigned long long>(static_cast<SIZE_T>(-1))) return frame;
    // Width fits since stride does; height fits in 32 bits since bytes does (stride is at least 4).
    if (height > kLongMax) return frame;
    frame.m_problem = Problem::None;
    frame.m_width = static_cast<LONG>(width);
    frame.m_height = static_cast<LONG>(height);
    frame.m_stride = static_cast<int>(stride);
    frame.m_bytes = static_cast<SIZE_T>(bytes);
    return frame;
}

RECT FrameGeometry::At(const RECT& region) const {
    RECT placed = region;
    placed.right = ClampToLong(static_cast<long long>(region.left) + m_width);
    placed.bottom = ClampToLong(static_cast<long long>(region.top) + m_height);
    return placed;
}

RECT FrameGeometry::Resized(const RECT& region) const {
    RECT placed = region;
    placed.right = static_cast<LONG>(static_cast<std::uint32_t>(region.left) + static_cast<std::uint32_t>(m_width));
    placed.bottom = static_cast<LONG>(static_cast<std::uint32_t>(region.top) + static_cast<std::uint32_t>(m_height));
    return placed;
}

UINT FrameGeometry::PastTheRange(const RECT& region, RECT* out) const {
    // What At() shows, in 64 bits: at most the frame's size.
    const RECT shown = At(region);
    const LONG width = static_cast<LONG>(static_cast<long long>(shown.right) - shown.left);
    const LONG height = static_cast<LONG>(static_cast<long long>(shown.bottom) - shown.top);
    UINT count = 0;
    if (width < m_width) out[count++] = RECT{width, 0, m_width, m_height};
    if (height < m_height && width > 0) out[count++] = RECT{0, height, width, m_height};
    return count;
}

void CopyFramePart(BYTE* dst, const BYTE* src, const FrameGeometry& frame, const RECT& part) {
    if (NoPixels(part)) return;
    DXGICAPTURE_DCHECK(dst != nullptr && src != nullptr);
    DXGICAPTURE_DCHECK(part.left >= 0 && part.top >= 0 && part.right <= frame.Width() && part.bottom <= frame.Height());
    const std::size_t run = FrameGeometry::RunBytes(part.right - part.left);
    for (LONG y = part.top; y < part.bottom; ++y) {
        const std::ptrdiff_t at = frame.Offset(part.left, y);
        std::memcpy(dst + at, src + at, run);
    }
}
