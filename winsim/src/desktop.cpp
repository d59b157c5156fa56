// The simulated desktop: outputs and the image of the virtual desktop that they show.
#include "machine.h"

#include <algorithm>

namespace winsim {
namespace detail {

std::mutex& DesktopLock() {
    static std::mutex lock;
    return lock;
}

Desktop& DesktopState() {
    static Desktop desktop;
    return desktop;
}

DWORD ScreenPixelLocked(const Desktop& desktop, LONG x, LONG y) {
    for (const OutputConfig& output : desktop.outputs) {
        const RECT& r = output.desktop;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            const LONG width = desktop.bounds.right - desktop.bounds.left;
            return desktop.pixels[static_cast<size_t>(y - desktop.bounds.top) * width + (x - desktop.bounds.left)];
        }
    }
    return 0;
}

}  // namespace detail

namespace {

void Repaint(detail::Desktop& desktop, const std::function<DWORD(LONG, LONG)>& pixel) {
    const LONG width = desktop.bounds.right - desktop.bounds.left;
    for (const OutputConfig& output : desktop.outputs) {
        const RECT& r = output.desktop;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                desktop.pixels[static_cast<size_t>(y - desktop.bounds.top) * width + (x - desktop.bounds.left)] = pixel(x, y);
    }
    ++desktop.version;
}

void Configure(detail::Desktop& desktop, const std::vector<OutputConfig>& outputs) {
    desktop.outputs = outputs;
    RECT bounds{0, 0, 0, 0};
    for (size_t i = 0; i < outputs.size(); ++i) {
        const RECT& r = outputs[i].desktop;
        if (i == 0) {
            bounds = r;
        } else {
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
    }
    desktop.bounds = bounds;
    desktop.pixels.assign(static_cast<size_t>(bounds.right - bounds.left) * (bounds.bottom - bounds.top), 0);
    Repaint(desktop, DefaultDesktopPixel);
}

}  // namespace

DWORD DefaultDesktopPixel(LONG x, LONG y) {
    const DWORD b = static_cast<DWORD>(x * 7 + y * 3) & 0xFF;
    const DWORD g = static_cast<DWORD>(x ^ (y * 5)) & 0xFF;
    const DWORD r = static_cast<DWORD>(x + y * 11 + 0x40) & 0xFF;
    return 0x5A000000u | (r << 16) | (g << 8) | b;  // alpha 0x5A: never part of a frame
}

void ResetDesktop() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().version = 0;
    Configure(detail::DesktopState(), {OutputConfig{RECT{0, 0, 1920, 1080}, 1}});
}

void SetOutputs(const std::vector<OutputConfig>& outputs) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    Configure(detail::DesktopState(), outputs);
}

std::vector<OutputConfig> Outputs() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    return detail::DesktopState().outputs;
}

void PaintDesktop(const std::function<DWORD(LONG x, LONG y)>& pixel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    Repaint(detail::DesktopState(), pixel);
}

DWORD DesktopPixel(LONG x, LONG y) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    return detail::ScreenPixelLocked(detail::DesktopState(), x, y);
}

ULONG detail::DesktopVersion() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    return detail::DesktopState().version;
}

std::vector<BYTE> ExpectedFrame(const RECT& region, BYTE pad) {
    const LONG width = region.right - region.left;
    const LONG height = region.bottom - region.top;
    const size_t stride = static_cast<size_t>((width * 24 + 31) / 32 * 4);
    std::vector<BYTE> frame(stride * height, pad);
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    const detail::Desktop& desktop = detail::DesktopState();
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const DWORD p = detail::ScreenPixelLocked(desktop, region.left + x, region.top + y);
            BYTE* out = &frame[y * stride + x * 3];
            out[0] = static_cast<BYTE>(p);
            out[1] = static_cast<BYTE>(p >> 8);
            out[2] = static_cast<BYTE>(p >> 16);
        }
    return frame;
}

}  // namespace winsim
