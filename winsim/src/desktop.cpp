// SPDX-License-Identifier: MIT
// The simulated desktop: display adapters, their outputs and the image of the virtual desktop
// that they show.
#include "machine.h"

#include <dxgi.h>

#include <algorithm>
#include <utility>
#include <vector>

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

const OutputConfig* OutputAtLocked(const Desktop& desktop, LONG x, LONG y) {
    for (const OutputConfig& output : desktop.outputs) {
        const RECT& r = output.desktop;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return &output;
    }
    return nullptr;
}

namespace {
size_t PixelIndex(const Desktop& desktop, LONG x, LONG y) {
    const LONG width = desktop.bounds.right - desktop.bounds.left;
    return static_cast<size_t>(y - desktop.bounds.top) * width + (x - desktop.bounds.left);
}
}  // namespace

DWORD ScreenPixelLocked(const Desktop& desktop, LONG x, LONG y) {
    const OutputConfig* output = OutputAtLocked(desktop, x, y);
    if (!output) return 0;
    if (output->hdr) return LegacyOfScRgb(ScRgbPixelLocked(desktop, *output, x, y));
    return desktop.pixels[PixelIndex(desktop, x, y)];
}

std::uint64_t ScRgbPixelLocked(const Desktop& desktop, const OutputConfig& output, LONG x, LONG y) {
    const size_t i = PixelIndex(desktop, x, y);
    if (output.hdr && !desktop.scrgbSet.empty() && desktop.scrgbSet[i]) return desktop.scrgb[i];
    return ScRgbOfSdr(desktop.pixels[i], output.hdr ? output.sdrWhiteLevel : 1000);
}

std::uint64_t ScRgbOfSdr(DWORD pixel, ULONG sdrWhiteLevel) {
    const float scale = static_cast<float>(sdrWhiteLevel) / 1000.0f;
    const float b = LinearFromSrgb(static_cast<BYTE>(pixel)) * scale;
    const float g = LinearFromSrgb(static_cast<BYTE>(pixel >> 8)) * scale;
    const float r = LinearFromSrgb(static_cast<BYTE>(pixel >> 16)) * scale;
    return ScRgbPixel(r, g, b, 1.0f);
}

DWORD LegacyOfScRgb(std::uint64_t pixel) {
    auto channel = [&](int shift) {
        return static_cast<DWORD>(SrgbFromLinear(FloatFromHalf(static_cast<std::uint16_t>(pixel >> shift))));
    };
    return 0xFF000000u | channel(0) << 16 | channel(16) << 8 | channel(32);
}

const AdapterState* FindAdapterLocked(const Desktop& desktop, unsigned serial) {
    for (const AdapterState& adapter : desktop.adapters)
        if (adapter.serial == serial) return &adapter;
    return nullptr;
}

UINT OutputNumberLocked(const Desktop& desktop, size_t position, UINT index) {
    UINT number = 0;
    for (size_t i = 0; i < position && i < desktop.adapters.size(); ++i)
        number += static_cast<UINT>(desktop.adapters[i].config.outputs.size());
    return number + index;
}

}  // namespace detail

namespace {

// Changes listed for the duplications; older ones are forgotten (see Desktop::forgotten).
constexpr size_t kListedChanges = 4096;

// A new desktop version made by `change`.
void NoteChange(detail::Desktop& desktop, RECT rect, bool move, POINT source) {
    ++desktop.version;
    if (desktop.changes.size() == kListedChanges) {
        desktop.forgotten = desktop.changes.front().version;
        desktop.changes.erase(desktop.changes.begin());
    }
    desktop.changes.push_back(detail::DesktopChange{desktop.version, rect, move, source});
    detail::NoteGraphicsChange();
}

// Paints `pixel` over every output's pixels inside `area` (desktop coordinates).
void PaintArea(detail::Desktop& desktop, const RECT& area, const std::function<DWORD(LONG, LONG)>& pixel) {
    const LONG width = desktop.bounds.right - desktop.bounds.left;
    for (const OutputConfig& output : desktop.outputs) {
        RECT r;
        if (!detail::Intersect(output.desktop, area, &r)) continue;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                const size_t i = static_cast<size_t>(y - desktop.bounds.top) * width + (x - desktop.bounds.left);
                desktop.pixels[i] = pixel(x, y);
                // Painted in 8 bits: SDR content from now on.
                if (!desktop.scrgbSet.empty()) desktop.scrgbSet[i] = false;
            }
    }
}

void Repaint(detail::Desktop& desktop, const std::function<DWORD(LONG, LONG)>& pixel) {
    PaintArea(desktop, desktop.bounds, pixel);
    NoteChange(desktop, desktop.bounds, false, POINT{0, 0});
}

// Serials of adapter arrivals; 1 is the default adapter of a fresh machine.
constexpr unsigned kResetSerial = 1;
unsigned NewSerial() {
    static unsigned next = kResetSerial + 1;  // DesktopLock() held; never reused, not even by Reset
    return next++;
}

LUID LuidAt(size_t position) { return LUID{DefaultAdapterLuid.LowPart + static_cast<DWORD>(position), 0}; }

bool IsZero(const LUID& luid) { return luid.LowPart == 0 && luid.HighPart == 0; }

// The outputs present, each as its adapter's arrival and its index there, in order.
std::vector<std::pair<unsigned, size_t>> OutputSet(const std::vector<detail::AdapterState>& adapters) {
    std::vector<std::pair<unsigned, size_t>> set;
    for (const detail::AdapterState& adapter : adapters)
        for (size_t i = 0; i < adapter.config.outputs.size(); ++i) set.emplace_back(adapter.serial, i);
    std::sort(set.begin(), set.end());
    return set;
}

// The machine's adapters become `adapters`: present LUIDs keep their serial, others arrive anew.
bool SameGeometry(const std::vector<OutputConfig>& a, const std::vector<OutputConfig>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const RECT &r = a[i].desktop, &q = b[i].desktop;
        if (r.left != q.left || r.top != q.top || r.right != q.right || r.bottom != q.bottom ||
            a[i].rotation != b[i].rotation)
            return false;
    }
    return true;
}

void Configure(detail::Desktop& desktop, const std::vector<AdapterConfig>& adapters) {
    const std::vector<std::pair<unsigned, size_t>> before = OutputSet(desktop.adapters);
    const std::vector<OutputConfig> outputsBefore = desktop.outputs;
    std::vector<detail::AdapterState> next;
    for (size_t i = 0; i < adapters.size(); ++i) {
        detail::AdapterState state{adapters[i], 0};
        if (IsZero(state.config.luid)) state.config.luid = LuidAt(i);
        for (const detail::AdapterState& present : desktop.adapters)
            if (SameLuid(present.config.luid, state.config.luid)) state.serial = present.serial;
        for (const detail::AdapterState& earlier : next)
            if (SameLuid(earlier.config.luid, state.config.luid)) state.serial = 0;  // a second one is another arrival
        if (state.serial == 0) state.serial = NewSerial();
        next.push_back(std::move(state));
    }
    desktop.adapters = std::move(next);
    // A monitor came or went (with its adapter or on one that stays): see SetMonitorArrival and
    // SetStaleFactoryOutputs.
    if (OutputSet(desktop.adapters) != before) {
        ++desktop.outputSet;
        if (desktop.arrivalLosesAccess) ++desktop.arrivalMark;
    }
    desktop.outputs.clear();
    for (const detail::AdapterState& adapter : desktop.adapters)
        desktop.outputs.insert(desktop.outputs.end(), adapter.config.outputs.begin(), adapter.config.outputs.end());
    // The display settings changed: see SetKeptScreenDc.
    if (OutputSet(desktop.adapters) != before || !SameGeometry(desktop.outputs, outputsBefore)) ++desktop.displaySettings;
    const std::vector<OutputConfig>& outputs = desktop.outputs;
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
    desktop.scrgb.clear();
    desktop.scrgbSet.clear();
    Repaint(desktop, DefaultDesktopPixel);
}

AdapterConfig DefaultAdapter(const std::vector<OutputConfig>& outputs) {
    return AdapterConfig{"winsim display adapter", DefaultAdapterLuid, 0, outputs, S_OK, S_OK};
}

}  // namespace

DWORD DefaultDesktopPixel(LONG x, LONG y) {
    // In unsigned arithmetic, so that coordinates at the ends of the range wrap instead of
    // overflowing; the low bytes are those of the signed sums.
    const DWORD ux = static_cast<DWORD>(x), uy = static_cast<DWORD>(y);
    const DWORD b = (ux * 7u + uy * 3u) & 0xFF;
    const DWORD g = (ux ^ (uy * 5u)) & 0xFF;
    const DWORD r = (ux + uy * 11u + 0x40u) & 0xFF;
    return 0x5A000000u | (r << 16) | (g << 8) | b;  // alpha 0x5A: never part of a frame
}

void ResetDesktop() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    desktop.version = 0;
    desktop.changes.clear();
    desktop.forgotten = 0;
    desktop.arrivalLosesAccess = false;
    desktop.staleFactoryOutputs = false;
    desktop.keptScreenDcFails = false;
    desktop.shimDrivingDeviceAccepted = true;
    desktop.factory6 = true;
    desktop.fullscreen.clear();
    // The default adapter is the same one across resets, so that a device made before a reset
    // (a test fixture's) is still a device of it.
    desktop.adapters = {detail::AdapterState{DefaultAdapter({}), kResetSerial}};
    Configure(desktop, {DefaultAdapter({OutputConfig{RECT{0, 0, 1920, 1080}, 1}})});
}

void SetOutputs(const std::vector<OutputConfig>& outputs) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    Configure(detail::DesktopState(), {DefaultAdapter(outputs)});
}

void SetAdapters(const std::vector<AdapterConfig>& adapters) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    Configure(detail::DesktopState(), adapters);
}

void SetStaleFactoryOutputs(bool stale) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().staleFactoryOutputs = stale;
}

void SetKeptScreenDc(KeptScreenDc answer) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().keptScreenDcFails = answer == KeptScreenDc::FailsAfterAChange;
}

void SetShimDuplication(ShimDuplication answer) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().shimDrivingDeviceAccepted = answer == ShimDuplication::DrivingDeviceAccepted;
}

void SetFactory6(bool present) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().factory6 = present;
}

void SetMonitorArrival(MonitorArrival answer) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::DesktopState().arrivalLosesAccess = answer == MonitorArrival::LosesAccess;
}

std::vector<AdapterConfig> Adapters() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    std::vector<AdapterConfig> adapters;
    for (const detail::AdapterState& adapter : detail::DesktopState().adapters) adapters.push_back(adapter.config);
    return adapters;
}

void PlugAdapter(const AdapterConfig& adapter) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    std::vector<AdapterConfig> adapters;
    for (const detail::AdapterState& present : desktop.adapters) adapters.push_back(present.config);
    adapters.push_back(adapter);
    Configure(desktop, adapters);
}

bool UnplugAdapter(const LUID& luid) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    std::vector<AdapterConfig> adapters;
    for (const detail::AdapterState& present : desktop.adapters)
        if (!SameLuid(present.config.luid, luid)) adapters.push_back(present.config);
    if (adapters.size() == desktop.adapters.size()) return false;
    Configure(desktop, adapters);
    return true;
}

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

long long LuidValue(const LUID& luid) {
    return static_cast<long long>(static_cast<unsigned long long>(static_cast<std::uint32_t>(luid.HighPart)) << 32 |
                                  luid.LowPart);
}

UINT OutputNumber(UINT adapter, UINT output) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    return detail::OutputNumberLocked(detail::DesktopState(), adapter, output);
}

std::vector<AdapterConfig> TwoAdapters() {
    return {AdapterConfig{"winsim adapter A", DefaultAdapterLuid, 0, {{RECT{0, 0, 1920, 1080}, 1}}, S_OK, S_OK},
            AdapterConfig{"winsim adapter B", LUID{0x1001, 0}, 0, {{RECT{1920, 0, 3200, 1024}, 1}}, S_OK, S_OK}};
}

std::vector<AdapterConfig> HybridLaptop() {
    return {AdapterConfig{"winsim discrete GPU", DefaultAdapterLuid, 0, {}, S_OK, S_OK, GpuKind::Discrete},
            AdapterConfig{"winsim integrated GPU", LUID{0x1001, 0}, 0, {{RECT{0, 0, 1920, 1080}, 1}}, S_OK, S_OK,
                          GpuKind::Integrated},
            AdapterConfig{"Microsoft Basic Render Driver", LUID{0x1002, 0}, DXGI_ADAPTER_FLAG_SOFTWARE, {}, S_OK, S_OK}};
}

std::vector<AdapterConfig> HybridLaptopOnDiscrete() {
    std::vector<AdapterConfig> adapters = HybridLaptop();
    adapters[0].shimFor = adapters[1].luid;
    return adapters;
}

std::vector<AdapterConfig> RemoteSession() {
    return {AdapterConfig{"winsim remote display adapter", DefaultAdapterLuid, 0, {{RECT{0, 0, 1600, 900}, 1}},
                          DXGI_ERROR_UNSUPPORTED, S_OK}};
}

std::vector<AdapterConfig> Undocked() {
    return {AdapterConfig{"winsim laptop GPU", DefaultAdapterLuid, 0, {{RECT{0, 0, 1920, 1080}, 1}}, S_OK, S_OK}};
}

AdapterConfig DockAdapter() {
    return AdapterConfig{"winsim dock adapter", LUID{0x2000, 0}, 0,
                         {{RECT{1920, 0, 3840, 1080}, 1}, {RECT{-1080, -420, 0, 1500}, DXGI_MODE_ROTATION_ROTATE90}},
                         S_OK, S_OK};
}

std::vector<AdapterConfig> Docked() {
    std::vector<AdapterConfig> adapters = Undocked();
    adapters.push_back(DockAdapter());
    return adapters;
}

std::vector<OutputConfig> Outputs() {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    return detail::DesktopState().outputs;
}

void PaintDesktop(const std::function<DWORD(LONG x, LONG y)>& pixel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    Repaint(detail::DesktopState(), pixel);
}

bool PaintDesktopRect(const RECT& rect, const std::function<DWORD(LONG x, LONG y)>& pixel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    RECT r;
    if (!detail::Intersect(rect, desktop.bounds, &r)) return false;
    PaintArea(desktop, r, pixel);
    NoteChange(desktop, r, false, POINT{0, 0});
    detail::ComposeScanoutsLocked(desktop);
    return true;
}

bool MoveDesktopRect(const RECT& destination, POINT source) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    const RECT& b = desktop.bounds;
    const LONG w = destination.right - destination.left;
    const LONG h = destination.bottom - destination.top;
    const RECT from{source.x, source.y, source.x + w, source.y + h};
    auto inside = [&](const RECT& r) {
        return r.left >= b.left && r.top >= b.top && r.right <= b.right && r.bottom <= b.bottom;
    };
    if (w <= 0 || h <= 0 || !inside(destination) || !inside(from)) return false;
    // The source is read whole before the destination is written, as a window that is dragged.
    const LONG stride = b.right - b.left;
    std::vector<DWORD> moved(static_cast<size_t>(w) * h);
    const bool wide = !desktop.scrgbSet.empty();
    std::vector<std::uint64_t> movedWide(wide ? moved.size() : 0);
    std::vector<bool> movedSet(wide ? moved.size() : 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const size_t from_i = static_cast<size_t>(from.top + y - b.top) * stride + (from.left + x - b.left);
            moved[static_cast<size_t>(y) * w + x] = desktop.pixels[from_i];
            if (wide) {
                movedWide[static_cast<size_t>(y) * w + x] = desktop.scrgb[from_i];
                movedSet[static_cast<size_t>(y) * w + x] = desktop.scrgbSet[from_i];
            }
        }
    PaintArea(desktop, destination, [&](LONG x, LONG y) {
        return moved[static_cast<size_t>(y - destination.top) * w + (x - destination.left)];
    });
    // scRGB pixels move with their window.
    if (wide)
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const size_t to_i =
                    static_cast<size_t>(destination.top + y - b.top) * stride + (destination.left + x - b.left);
                desktop.scrgb[to_i] = movedWide[static_cast<size_t>(y) * w + x];
                desktop.scrgbSet[to_i] = movedSet[static_cast<size_t>(y) * w + x];
            }
    NoteChange(desktop, destination, true, source);
    detail::ComposeScanoutsLocked(desktop);
    return true;
}

DWORD OffMonitorScreenPixel(LONG x, LONG y) {
    // Magenta-ish, varying with the position, never 0 in any channel.
    return 0x00C01090u | (static_cast<DWORD>(x * 5 + y * 3) & 0x3F) << 8;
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

namespace {
// The configuration of output number `output` in both lists that hold it; false if none.
template <class F> bool ChangeOutputLocked(detail::Desktop& desktop, UINT output, F change) {
    UINT number = 0;
    for (detail::AdapterState& adapter : desktop.adapters)
        for (OutputConfig& config : adapter.config.outputs) {
            if (number == output) {
                change(config);
                change(desktop.outputs[number]);
                return true;
            }
            ++number;
        }
    return false;
}
}  // namespace

void SetOutputHdr(UINT output, bool hdr, ULONG sdrWhiteLevel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    RECT area{0, 0, 0, 0};
    if (!ChangeOutputLocked(desktop, output, [&](OutputConfig& config) {
            config.hdr = hdr;
            config.sdrWhiteLevel = sdrWhiteLevel;
            area = config.desktop;
        }))
        return;
    NoteChange(desktop, area, false, POINT{0, 0});
}

void SetSdrWhiteLevel(UINT output, ULONG sdrWhiteLevel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    RECT area{0, 0, 0, 0};
    if (!ChangeOutputLocked(desktop, output, [&](OutputConfig& config) {
            config.sdrWhiteLevel = sdrWhiteLevel;
            area = config.desktop;
        }))
        return;
    NoteChange(desktop, area, false, POINT{0, 0});
}

bool PaintDesktopScRgb(const RECT& rect, const std::function<std::uint64_t(LONG x, LONG y)>& pixel) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    detail::Desktop& desktop = detail::DesktopState();
    RECT met;
    if (!detail::Intersect(rect, desktop.bounds, &met)) return false;
    if (desktop.scrgbSet.empty()) {
        desktop.scrgb.assign(desktop.pixels.size(), 0);
        desktop.scrgbSet.assign(desktop.pixels.size(), false);
    }
    const LONG width = desktop.bounds.right - desktop.bounds.left;
    bool painted = false;
    for (const OutputConfig& output : desktop.outputs) {
        RECT r;
        if (!output.hdr || !detail::Intersect(output.desktop, met, &r)) continue;
        painted = true;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                const size_t i = static_cast<size_t>(y - desktop.bounds.top) * width + (x - desktop.bounds.left);
                desktop.scrgb[i] = pixel(x, y);
                desktop.scrgbSet[i] = true;
            }
    }
    if (painted) {
        NoteChange(desktop, met, false, POINT{0, 0});
        detail::ComposeScanoutsLocked(desktop);
    }
    return painted;
}

std::uint64_t DesktopScRgbPixel(LONG x, LONG y) {
    std::lock_guard<std::mutex> guard(detail::DesktopLock());
    const detail::Desktop& desktop = detail::DesktopState();
    const OutputConfig* output = detail::OutputAtLocked(desktop, x, y);
    return output ? detail::ScRgbPixelLocked(desktop, *output, x, y) : 0;
}

}  // namespace winsim
