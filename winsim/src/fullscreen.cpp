// SPDX-License-Identifier: MIT
// The simulated fullscreen programs: a program taking an output in exclusive fullscreen, and
// leaving it (see control.h, "Fullscreen programs").
#include "graphics.h"
#include "machine.h"

#include <algorithm>

namespace winsim {

namespace {
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

DWORD FullscreenProgramPixel(LONG x, LONG y) {
    // A pattern of its own, never black, unlike the desktop's.
    return 0xFF000000u | (static_cast<DWORD>(x * 5 + y) & 0x7F) << 16 | 0x8000u | (static_cast<DWORD>(y * 3) & 0x7F);
}

void ShowFullscreenProgram(UINT output, DWORD refusedMs, HRESULT refusal) {
    const std::vector<OutputConfig> outputs = Outputs();
    if (output >= outputs.size()) return;
    const RECT r = outputs[output].desktop;
    detail::Desktop::Fullscreen held{r, {}};
    held.saved.reserve(static_cast<size_t>(r.right - r.left) * static_cast<size_t>(r.bottom - r.top));
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) held.saved.push_back(DesktopPixel(x, y));
    {
        std::lock_guard<std::mutex> guard(detail::DesktopLock());
        std::vector<detail::Desktop::Fullscreen>& shown = detail::DesktopState().fullscreen;
        for (const detail::Desktop::Fullscreen& each : shown)
            if (SameRect(each.desktop, r)) return;  // already held by one
        shown.push_back(std::move(held));
    }
    detail::SwitchOutputImage(output, refusedMs, refusal);
    PaintDesktopRect(r, FullscreenProgramPixel);
}

void HideFullscreenProgram(UINT output, DWORD refusedMs, HRESULT refusal) {
    const std::vector<OutputConfig> outputs = Outputs();
    if (output >= outputs.size()) return;
    const RECT r = outputs[output].desktop;
    detail::Desktop::Fullscreen held;
    {
        std::lock_guard<std::mutex> guard(detail::DesktopLock());
        std::vector<detail::Desktop::Fullscreen>& shown = detail::DesktopState().fullscreen;
        auto at = std::find_if(shown.begin(), shown.end(),
                               [&](const detail::Desktop::Fullscreen& each) { return SameRect(each.desktop, r); });
        if (at == shown.end()) return;
        held = std::move(*at);
        shown.erase(at);
    }
    detail::SwitchOutputImage(output, refusedMs, refusal);
    const LONG width = r.right - r.left;
    PaintDesktopRect(r, [&](LONG x, LONG y) {
        return held.saved[static_cast<size_t>(y - r.top) * static_cast<size_t>(width) + static_cast<size_t>(x - r.left)];
    });
}

}  // namespace winsim
