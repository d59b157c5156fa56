// SPDX-License-Identifier: MIT
#include "StillArea.h"

#include <cstring>

namespace {

int StrideOf(long width) { return width > 0 ? static_cast<int>((width * 24 + 31) / 32 * 4) : 0; }

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left < inner.right && inner.top < inner.bottom && inner.left >= outer.left && inner.top >= outer.top &&
           inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

StillArea::StillArea(const RECT& frame, const RECT& area)
    : frame_(frame),
      area_(area),
      valid_(Inside(area, frame)),
      frameStride_(StrideOf(frame.right - frame.left)),
      areaStride_(StrideOf(area.right - area.left)),
      haveFrame_(false),
      frameIndex_(0) {
    if (valid_) pixels_.assign(static_cast<size_t>(areaStride_) * (area.bottom - area.top), 0);
}

bool StillArea::Write(const BYTE* frame, unsigned frameIndex, std::string&) {
    if (!valid_) return true;
    const size_t rowBytes = static_cast<size_t>(area_.right - area_.left) * 3;
    const size_t x = static_cast<size_t>(area_.left - frame_.left) * 3;
    for (LONG y = area_.top; y < area_.bottom; ++y)
        std::memcpy(&pixels_[static_cast<size_t>(y - area_.top) * areaStride_],
                    frame + static_cast<size_t>(y - frame_.top) * frameStride_ + x, rowBytes);
    haveFrame_ = true;
    frameIndex_ = frameIndex;
    return true;
}

StillArea::Difference StillArea::Compare(const std::vector<BYTE>& other) const {
    Difference difference = {0, 0, 0, 0};
    if (!valid_ || !haveFrame_ || other.size() != pixels_.size()) return difference;
    const LONG width = area_.right - area_.left;
    for (LONG y = 0; y < area_.bottom - area_.top; ++y)
        for (LONG x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * areaStride_ + static_cast<size_t>(x) * 3;
            bool differs = false;
            for (int c = 0; c < 3; ++c) {
                const int d = pixels_[at + c] > other[at + c] ? pixels_[at + c] - other[at + c] : other[at + c] - pixels_[at + c];
                if (d == 0) continue;
                differs = true;
                ++difference.bytes;
                if (d > difference.largest) difference.largest = d;
            }
            difference.pixels += differs;
            difference.total += 3;
        }
    return difference;
}
