// SPDX-License-Identifier: MIT
#include "pointer/DrawPointer.h"

#include <algorithm>

namespace {

const UINT kMonochrome = 1;
const UINT kColor = 2;
const UINT kMaskedColor = 4;

}  // namespace

bool PointerImage::Valid() const {
    if (width == 0 || height == 0) return false;
    const unsigned long long rowBytes =
        type == kMonochrome ? (static_cast<unsigned long long>(width) + 7) / 8 : static_cast<unsigned long long>(width) * 4;
    if (type != kMonochrome && type != kColor && type != kMaskedColor) return false;
    if (pitch < rowBytes) return false;
    const unsigned long long rows = type == kMonochrome ? 2ull * height : height;
    return static_cast<unsigned long long>(pitch) * (rows - 1) + rowBytes <= bits.size();
}

void DrawPointer(BYTE* frame, const FrameGeometry& geometry, const PointerImage& image, long long left, long long top) {
    if (!frame || !geometry.HasFrame() || !image.Valid()) return;
    // The part of the shape inside the frame, in frame pixels.
    const long long x0 = std::max<long long>(left, 0);
    const long long y0 = std::max<long long>(top, 0);
    const long long x1 = std::min<long long>(left + image.width, geometry.Width());
    const long long y1 = std::min<long long>(top + image.height, geometry.Height());
    if (x0 >= x1 || y0 >= y1) return;

    for (long long y = y0; y < y1; ++y) {
        const size_t row = static_cast<size_t>(y - top);
        BYTE* out = frame + geometry.Offset(static_cast<LONG>(x0), static_cast<LONG>(y));
        if (image.type == kMonochrome) {
            const BYTE* andRow = image.bits.data() + row * image.pitch;
            const BYTE* xorRow = image.bits.data() + (row + image.height) * image.pitch;
            for (long long x = x0; x < x1; ++x, out += FrameGeometry::kBytesPerPixel) {
                const size_t sx = static_cast<size_t>(x - left);
                const BYTE bit = static_cast<BYTE>(0x80u >> (sx % 8));
                const BYTE keep = (andRow[sx / 8] & bit) ? 0xFF : 0x00;
                const BYTE flip = (xorRow[sx / 8] & bit) ? 0xFF : 0x00;
                for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>((out[c] & keep) ^ flip);
            }
        } else {
            const BYTE* in = image.bits.data() + row * image.pitch + static_cast<size_t>(x0 - left) * 4;
            for (long long x = x0; x < x1; ++x, out += FrameGeometry::kBytesPerPixel, in += 4) {
                const unsigned a = in[3];
                if (image.type == kMaskedColor) {
                    for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>(a ? out[c] ^ in[c] : in[c]);
                } else {
                    for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>((in[c] * a + out[c] * (255 - a) + 127) / 255);
                }
            }
        }
    }
}
