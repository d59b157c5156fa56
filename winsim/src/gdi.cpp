// SPDX-License-Identifier: MIT
// Simulated GDI and USER: the screen DC, memory DCs, compatible bitmaps, SelectObject, BitBlt from
// the screen (or a memory DC), and GetDIBits and SetDIBits for the 24-bit top-down layout.
#include "dpi.h"
#include "gdiobj.h"
#include "memory.h"
#include "pointer.h"
#include "session.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace winsim {
namespace detail {
namespace {

constexpr DWORD kWhite = 0x00FFFFFFu;
constexpr DWORD kRgbMask = 0x00FFFFFFu;
constexpr long long kMaxBitmapPixels = 1ll << 26;

struct Bitmap : GdiObject {
    LONG width = 0;
    LONG height = 0;
    WORD bitsPerPixel = 32;  // 32 (screen format) or 1 (monochrome)
    bool stock = false;
    std::vector<DWORD> pixels;  // row-major, top row first, 0x00RRGGBB; GdiLock() held
    // The memory DC holding the bitmap (never set for the stock bitmap, which any number of DCs
    // may hold). Atomic because DeleteObject asks CanDelete under the object table's lock only.
    std::atomic<HDC> selectedInto{nullptr};
    size_t bytes = 0;  // in the memory books (MemoryPool::Bitmaps)

    ~Bitmap() override { TakeMemory(MemoryPool::Bitmaps, bytes); }

    bool CanDelete() const override { return selectedInto.load() == nullptr; }
    bool Stock() const override { return stock; }

    // What a pixel becomes when stored in this bitmap: a monochrome bitmap keeps white or black.
    DWORD Store(DWORD rgb, bool nearest) const {
        rgb &= kRgbMask;
        if (bitsPerPixel != 1) return rgb;
        if (!nearest) return rgb == kWhite ? kWhite : 0;  // BitBlt: the background colour (white) stays white
        const unsigned sum = (rgb & 0xFF) + ((rgb >> 8) & 0xFF) + ((rgb >> 16) & 0xFF);
        return sum >= 383 ? kWhite : 0;  // a DIB's colour: the nearer of black and white
    }
};

struct Dc {
    bool screen = false;
    HBITMAP selected = nullptr;  // memory DCs only
    DesktopId desktop = DesktopId::Default;  // screen DCs: the desktop of the thread that got it
    unsigned displaySettings = 0;            // screen DCs: the desktop's count when it was got
};

struct GdiState {
    std::map<HDC, Dc> dcs;
    std::uintptr_t next = 0x40000;
    HBITMAP stock = nullptr;  // the 1x1 monochrome bitmap of a fresh memory DC, made on first use
};

// Guards the DC table and every bitmap's pixels and selection. Taken before the object table's
// and the desktop's locks, never after.
std::mutex& GdiLock() {
    static std::mutex lock;
    return lock;
}

GdiState& Gdi() {
    static GdiState state;
    return state;
}

const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(GdiLock());
    Gdi().dcs.clear();
    Gdi().stock = nullptr;  // the object table forgets it too
});

std::shared_ptr<Bitmap> NewBitmap(LONG width, LONG height, WORD bitsPerPixel, DWORD fill) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), bitmap->Store(fill, true));
    // As GetObjectW describes it: rows padded to 16 bits.
    bitmap->bytes = static_cast<size_t>((width * bitsPerPixel + 15) / 16 * 2) * static_cast<size_t>(height);
    AddMemory(MemoryPool::Bitmaps, bitmap->bytes);
    return bitmap;
}

std::string Describe(const Bitmap& bitmap) {
    return "bitmap " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) +
           (bitmap.bitsPerPixel == 1 ? " monochrome" : " 32-bit");
}

// GdiLock() held.
HBITMAP StockBitmapLocked() {
    GdiState& state = Gdi();
    if (!state.stock || !FindGdi<Bitmap>(state.stock)) {
        auto bitmap = NewBitmap(1, 1, 1, 0);
        bitmap->stock = true;
        // Stock objects belong to no one: not in the process's memory books either.
        TakeMemory(MemoryPool::Bitmaps, bitmap->bytes);
        bitmap->bytes = 0;
        state.stock = AddGdiObject(bitmap, "stock bitmap");
        Untrack(Kind::GdiObject, state.stock);  // stock objects belong to no one
    }
    return state.stock;
}

// GdiLock() held.
Dc* FindDcLocked(HDC handle) {
    auto it = Gdi().dcs.find(handle);
    return it == Gdi().dcs.end() ? nullptr : &it->second;
}

// GdiLock() held.
HDC AddDcLocked(Dc dc) {
    GdiState& state = Gdi();
    HDC handle = reinterpret_cast<HDC>(state.next);
    state.next += 4;
    const bool screen = dc.screen;
    state.dcs[handle] = dc;
    Track(Kind::DC, handle, screen ? "screen DC" : "memory DC");
    return handle;
}

// GdiLock() held: the memory DC `dc` lets go of its bitmap.
void DeselectLocked(Dc& dc) {
    if (auto bitmap = FindGdi<Bitmap>(dc.selected))
        if (!bitmap->stock) bitmap->selectedInto.store(nullptr);
    dc.selected = nullptr;
}

long long Stride24(long long width) { return (width * 24 + 31) / 32 * 4; }

// Whether `info` and `usage` describe the one layout that winsim exchanges with `bitmap`: a
// 24-bit, top-down DIB of the bitmap's own size with RGB colours, read or written whole.
bool IsWholeTopDown24(const Bitmap& bitmap, UINT start, UINT lines, const BITMAPINFO* info, UINT usage) {
    if (!info || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || h.biCompression != BI_RGB) return false;
    if (h.biWidth != bitmap.width || h.biHeight >= 0 || -static_cast<long long>(h.biHeight) != bitmap.height)
        return false;
    return start == 0 && lines >= static_cast<UINT>(bitmap.height);
}

}  // namespace
}  // namespace detail

bool InspectBitmap(HBITMAP handle, BitmapState* state) {
    using namespace detail;
    std::lock_guard<std::mutex> guard(GdiLock());
    auto bitmap = FindGdi<Bitmap>(handle);
    if (!bitmap || !state) return false;
    state->width = bitmap->width;
    state->height = bitmap->height;
    state->bitsPerPixel = bitmap->bitsPerPixel;
    state->stock = bitmap->stock;
    state->selectedInto = bitmap->selectedInto.load();
    state->pixels = bitmap->pixels;
    return true;
}

HBITMAP SelectedBitmap(HDC handle) {
    using namespace detail;
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* dc = FindDcLocked(handle);
    return dc ? dc->selected : nullptr;
}

}  // namespace winsim

using namespace winsim::detail;
using winsim::Kind;

namespace {
long long Arg(const void* pointer) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(pointer)); }
}  // namespace

HDC WINAPI GetDC(HWND window) {
    const auto entered = Enter("GetDC", {Arg(window)});
    if (entered) return nullptr;
    if (window) return nullptr;  // winsim has no windows
    std::lock_guard<std::mutex> guard(GdiLock());
    unsigned settings;
    {
        std::lock_guard<std::mutex> desktopGuard(DesktopLock());
        settings = DesktopState().displaySettings;
    }
    return AddDcLocked(Dc{true, nullptr, CallingThreadDesktop(), settings});
}

int WINAPI ReleaseDC(HWND window, HDC handle) {
    const auto entered = Enter("ReleaseDC", {Arg(window), Arg(handle)});
    if (entered) return 0;
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* dc = FindDcLocked(handle);
    if (window || !dc || !dc->screen) return 0;  // memory DCs go with DeleteDC
    Gdi().dcs.erase(handle);
    Untrack(Kind::DC, handle);
    return 1;
}

HDC WINAPI CreateCompatibleDC(HDC handle) {
    const auto entered = Enter("CreateCompatibleDC", {Arg(handle)});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(GdiLock());
    if (handle && !FindDcLocked(handle)) return nullptr;  // NULL means: compatible with the screen
    return AddDcLocked(Dc{false, StockBitmapLocked()});
}

BOOL WINAPI DeleteDC(HDC handle) {
    const auto entered = Enter("DeleteDC", {Arg(handle)});
    if (entered) return FALSE;
    std::lock_guard<std::mutex> guard(GdiLock());
    Dc* dc = FindDcLocked(handle);
    if (!dc || dc->screen) return FALSE;  // a DC from GetDC goes with ReleaseDC
    DeselectLocked(*dc);
    Gdi().dcs.erase(handle);
    Untrack(Kind::DC, handle);
    return TRUE;
}

HGDIOBJ WINAPI GetCurrentObject(HDC handle, UINT type) {
    const auto entered = Enter("GetCurrentObject", {Arg(handle), type});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* dc = FindDcLocked(handle);
    if (!dc || type != OBJ_BITMAP) return nullptr;  // winsim's DCs hold bitmaps only, and the screen none
    return dc->selected;
}

int WINAPI GetObjectW(HANDLE object, int size, LPVOID buffer) {
    const auto entered = Enter("GetObjectW", {Arg(object), size});
    if (entered) return 0;
    std::lock_guard<std::mutex> guard(GdiLock());
    auto bitmap = FindGdi<Bitmap>(static_cast<HGDIOBJ>(object));
    if (!bitmap) return 0;  // bitmaps are the only objects that describe themselves
    if (!buffer) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP description{};
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    description.bmWidthBytes = (bitmap->width * bitmap->bitsPerPixel + 15) / 16 * 2;  // rows padded to 16 bits
    description.bmPlanes = 1;
    description.bmBitsPixel = bitmap->bitsPerPixel;
    std::memcpy(buffer, &description, sizeof description);
    return static_cast<int>(sizeof description);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC handle, int width, int height) {
    const auto entered = Enter("CreateCompatibleBitmap", {Arg(handle), width, height});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* dc = FindDcLocked(handle);
    if (!dc || width < 0 || height < 0) return nullptr;
    std::shared_ptr<Bitmap> bitmap;
    if (width == 0 || height == 0) {
        bitmap = NewBitmap(1, 1, 1, winsim::NewBitmapPixel);
    } else {
        if (static_cast<long long>(width) * height > kMaxBitmapPixels) return nullptr;
        // A memory DC makes bitmaps of its selected bitmap's format: monochrome for a fresh one.
        WORD bits = 32;
        if (!dc->screen)
            if (auto selected = FindGdi<Bitmap>(dc->selected)) bits = selected->bitsPerPixel;
        bitmap = NewBitmap(width, height, bits, winsim::NewBitmapPixel);
    }
    std::string what = Describe(*bitmap);
    return AddGdiObject(std::move(bitmap), std::move(what));
}

HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object) {
    const auto entered = Enter("SelectObject", {Arg(handle), Arg(object)});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(GdiLock());
    Dc* dc = FindDcLocked(handle);
    auto bitmap = FindGdi<Bitmap>(object);
    if (!dc || dc->screen || !bitmap) return nullptr;  // bitmaps go into memory DCs only
    if (dc->selected == object) return object;
    if (!bitmap->stock) {
        HDC expected = nullptr;
        if (!bitmap->selectedInto.compare_exchange_strong(expected, handle)) return nullptr;  // held elsewhere
    }
    HBITMAP previous = dc->selected;
    DeselectLocked(*dc);
    dc->selected = object;
    return previous;
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int x1, int y1, DWORD rop) {
    const auto entered = Enter("BitBlt", {Arg(dest), x, y, width, height, Arg(source), x1, y1, rop});
    if (entered) return FALSE;
    if ((rop & ~CAPTUREBLT) != SRCCOPY) return FALSE;  // winsim copies only
    if (width < 0 || height < 0) return FALSE;         // no mirrored copies either
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* to = FindDcLocked(dest);
    const Dc* from = FindDcLocked(source);
    if (!to || to->screen || !from) return FALSE;  // winsim's screen is painted by tests only
    auto target = FindGdi<Bitmap>(to->selected);
    std::shared_ptr<Bitmap> origin = from->screen ? nullptr : FindGdi<Bitmap>(from->selected);
    if (!target || (!from->screen && !origin)) return FALSE;
    // The screen DC is never scaled: it reads physical pixels at the coordinates it is given,
    // whatever the calling thread's DPI awareness (see SetOutputScale).
    // A screen DC of a desktop that is not shown (or of a disconnected session) reads nothing.
    const ScreenRead read = from->screen ? ScreenReadFor(from->desktop) : ScreenRead::Pixels;
    if (read == ScreenRead::Fails) return FALSE;
    // A screen DC kept across a change of the display settings, where it fails (SetKeptScreenDc).
    if (from->screen) {
        std::lock_guard<std::mutex> desktopGuard(DesktopLock());
        const Desktop& desktop = DesktopState();
        if (desktop.keptScreenDcFails && desktop.displaySettings != from->displaySettings) return FALSE;
    }

    // The destination rectangle, clipped to the destination bitmap, in 64 bits so that no
    // argument can overflow.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, target->width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, target->height);
    if (left >= right || top >= bottom) return TRUE;
    const long long dx = static_cast<long long>(x1) - x;  // source = destination + (dx, dy)
    const long long dy = static_cast<long long>(y1) - y;

    // Read the source first: it may be the destination itself.
    const size_t spanWidth = static_cast<size_t>(right - left);
    std::vector<DWORD> span(spanWidth * static_cast<size_t>(bottom - top));
    std::vector<bool> present(origin ? span.size() : 0);
    if (!origin && read == ScreenRead::Black) {
        std::fill(span.begin(), span.end(), 0);
    } else if (!origin) {
        std::lock_guard<std::mutex> desktopGuard(DesktopLock());
        const Desktop& desktop = DesktopState();
        const long long desktopWidth = desktop.bounds.right - desktop.bounds.left;
        // Past the virtual screen's bounds: black. Inside them but on no output: whatever the
        // frame buffer holds there (see OffMonitorScreenPixel).
        std::fill(span.begin(), span.end(), 0);
        for (long long row = top; row < bottom; ++row) {
            const long long sy = row + dy;
            DWORD* out = &span[static_cast<size_t>(row - top) * spanWidth];
            if (sy >= desktop.bounds.top && sy < desktop.bounds.bottom) {
                const long long from_x = std::max<long long>(left + dx, desktop.bounds.left);
                const long long to_x = std::min<long long>(right + dx, desktop.bounds.right);
                for (long long sx = from_x; sx < to_x; ++sx)
                    out[sx - dx - left] = winsim::OffMonitorScreenPixel(static_cast<LONG>(sx), static_cast<LONG>(sy));
            }
            for (const winsim::OutputConfig& output : desktop.outputs) {
                const RECT& r = output.desktop;
                if (sy < r.top || sy >= r.bottom) continue;
                const long long from_x = std::max<long long>(left + dx, r.left);
                const long long to_x = std::min<long long>(right + dx, r.right);
                // An HDR output as the legacy 8-bit conversion gives it (control.h, "HDR displays").
                for (long long sx = from_x; sx < to_x; ++sx)
                    out[sx - dx - left] =
                        output.hdr ? LegacyOfScRgb(ScRgbPixelLocked(desktop, output, static_cast<LONG>(sx), static_cast<LONG>(sy)))
                                   : desktop.pixels[static_cast<size_t>((sy - desktop.bounds.top) * desktopWidth +
                                                                        (sx - desktop.bounds.left))];
            }
            // An output a fullscreen program holds reads black (see ShowFullscreenProgram).
            for (const Desktop::Fullscreen& held : desktop.fullscreen) {
                const RECT& r = held.desktop;
                if (sy < r.top || sy >= r.bottom) continue;
                const long long from_x = std::max<long long>(left + dx, r.left);
                const long long to_x = std::min<long long>(right + dx, r.right);
                for (long long sx = from_x; sx < to_x; ++sx) out[sx - dx - left] = 0;
            }
        }
    } else {
        for (long long row = top; row < bottom; ++row)
            for (long long col = left; col < right; ++col) {
                const long long sx = col + dx;
                const long long sy = row + dy;
                if (sx < 0 || sy < 0 || sx >= origin->width || sy >= origin->height) continue;
                const size_t i = static_cast<size_t>(row - top) * spanWidth + static_cast<size_t>(col - left);
                span[i] = origin->pixels[static_cast<size_t>(sy * origin->width + sx)];
                present[i] = true;
            }
    }
    for (long long row = top; row < bottom; ++row)
        for (long long col = left; col < right; ++col) {
            const size_t i = static_cast<size_t>(row - top) * spanWidth + static_cast<size_t>(col - left);
            if (origin && !present[i]) continue;  // outside the source bitmap: left as it was
            target->pixels[static_cast<size_t>(row * target->width + col)] = target->Store(span[i], false);
        }
    return TRUE;
}

BOOL WINAPI PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) {
    const auto entered = Enter("PatBlt", {Arg(dest), x, y, width, height, rop});
    if (entered) return FALSE;
    if (rop != BLACKNESS || width < 0 || height < 0) return FALSE;  // winsim paints black only
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* to = FindDcLocked(dest);
    if (!to || to->screen) return FALSE;
    auto target = FindGdi<Bitmap>(to->selected);
    if (!target) return FALSE;
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, target->width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, target->height);
    for (long long row = top; row < bottom; ++row)
        for (long long col = left; col < right; ++col) target->pixels[static_cast<size_t>(row * target->width + col)] = 0;
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    const auto entered = Enter("GetSystemMetrics", {index});
    if (entered) return 0;
    if (index == SM_REMOTESESSION) return RemoteSession() ? 1 : 0;
    // "The number of display monitors on a desktop", counting only the visible ones (the
    // GetSystemMetrics page on learn.microsoft.com): every output of winsim is one.
    if (index == SM_CMONITORS) {
        std::lock_guard<std::mutex> guard(DesktopLock());
        return static_cast<int>(DesktopState().outputs.size());
    }
    // The virtual screen: the outputs' bounding box, as the calling thread sees them (logical for
    // a thread that is not per-monitor aware, see SetOutputScale).
    const RECT bounds = ThreadViewOfBounds();
    switch (index) {
    case SM_XVIRTUALSCREEN: return bounds.left;
    case SM_YVIRTUALSCREEN: return bounds.top;
    case SM_CXVIRTUALSCREEN: return bounds.right - bounds.left;
    case SM_CYVIRTUALSCREEN: return bounds.bottom - bounds.top;
    default: return 0;
    }
}

int WINAPI GetDIBits(HDC handle, HBITMAP object, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    const auto entered = Enter("GetDIBits", {Arg(handle), Arg(object), start, lines, Arg(bits), Arg(info), usage});
    if (entered) return 0;
    std::lock_guard<std::mutex> guard(GdiLock());
    auto bitmap = FindGdi<Bitmap>(object);
    if (!FindDcLocked(handle) || !bitmap || !bits || !IsWholeTopDown24(*bitmap, start, lines, info, usage)) return 0;
    const size_t stride = static_cast<size_t>(Stride24(bitmap->width));
    BYTE* out = static_cast<BYTE*>(bits);
    for (LONG row = 0; row < bitmap->height; ++row) {
        BYTE* line = out + static_cast<size_t>(row) * stride;
        const DWORD* in = &bitmap->pixels[static_cast<size_t>(row) * bitmap->width];
        for (LONG col = 0; col < bitmap->width; ++col) {
            line[col * 3 + 0] = static_cast<BYTE>(in[col]);
            line[col * 3 + 1] = static_cast<BYTE>(in[col] >> 8);
            line[col * 3 + 2] = static_cast<BYTE>(in[col] >> 16);
        }
        std::memset(line + static_cast<size_t>(bitmap->width) * 3, 0, stride - static_cast<size_t>(bitmap->width) * 3);
    }
    return bitmap->height;
}

int WINAPI SetDIBits(HDC handle, HBITMAP object, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
    const auto entered = Enter("SetDIBits", {Arg(handle), Arg(object), start, lines, Arg(bits), Arg(info), usage});
    if (entered) return 0;
    // With DIB_RGB_COLORS the DC is not used, and may be NULL.
    std::lock_guard<std::mutex> guard(GdiLock());
    auto bitmap = FindGdi<Bitmap>(object);
    if (!bitmap || !bits || !IsWholeTopDown24(*bitmap, start, lines, info, usage)) return 0;
    const size_t stride = static_cast<size_t>(Stride24(bitmap->width));
    const BYTE* in = static_cast<const BYTE*>(bits);
    for (LONG row = 0; row < bitmap->height; ++row) {
        const BYTE* line = in + static_cast<size_t>(row) * stride;
        DWORD* out = &bitmap->pixels[static_cast<size_t>(row) * bitmap->width];
        for (LONG col = 0; col < bitmap->width; ++col) {
            const DWORD rgb = static_cast<DWORD>(line[col * 3]) | static_cast<DWORD>(line[col * 3 + 1]) << 8 |
                              static_cast<DWORD>(line[col * 3 + 2]) << 16;
            out[col] = bitmap->Store(rgb, true);
        }
    }
    return bitmap->height;
}

BOOL WINAPI GetCursorInfo(PCURSORINFO info) {
    const auto entered = Enter("GetCursorInfo", {Arg(info)});
    if (entered) return FALSE;
    if (!info || info->cbSize != sizeof(CURSORINFO)) return FALSE;
    const PointerNow pointer = CurrentPointer();
    info->flags = pointer.visible && pointer.shape ? CURSOR_SHOWING : 0;
    info->hCursor = pointer.shape ? reinterpret_cast<HCURSOR>(const_cast<void*>(CursorHandleOf(pointer.shapeVersion)))
                                  : nullptr;
    // Logical for a thread that is not per-monitor aware (see SetOutputScale).
    info->ptScreenPos = ThreadViewOfPoint(pointer.hotSpotAt);
    return TRUE;
}

BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
    const auto entered = Enter("GetIconInfo", {Arg(icon), Arg(info)});
    if (entered) return FALSE;
    const std::shared_ptr<const winsim::PointerShape> shape = PointerShapeOf(icon);
    if (!shape || !info || shape->width == 0 || shape->height == 0) return FALSE;
    const LONG w = static_cast<LONG>(shape->width), h = static_cast<LONG>(shape->height);
    const bool mono = shape->type == winsim::PointerMonochrome;
    auto mask = NewBitmap(w, mono ? 2 * h : h, 1, 0);
    std::shared_ptr<Bitmap> color = mono ? nullptr : NewBitmap(w, h, 32, 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const DWORD p = shape->pixels[static_cast<size_t>(y * w + x)];
            if (mono) {
                mask->pixels[static_cast<size_t>(y * w + x)] = (p & 1u) ? kWhite : 0;
                mask->pixels[static_cast<size_t>((y + h) * w + x)] = (p & 2u) ? kWhite : 0;
            } else {
                // The AND mask of a colour cursor: white where the screen shows through.
                const bool through = shape->type == winsim::PointerMaskedColor ? (p >> 24) != 0 : (p >> 24) == 0;
                mask->pixels[static_cast<size_t>(y * w + x)] = through ? kWhite : 0;
                color->pixels[static_cast<size_t>(y * w + x)] = p & kRgbMask;
            }
        }
    info->fIcon = FALSE;
    info->xHotspot = static_cast<DWORD>(shape->hotSpot.x);
    info->yHotspot = static_cast<DWORD>(shape->hotSpot.y);
    std::lock_guard<std::mutex> guard(GdiLock());
    std::string maskWhat = Describe(*mask) + " (cursor mask)";
    info->hbmMask = AddGdiObject(std::move(mask), std::move(maskWhat));
    if (color) {
        std::string colorWhat = Describe(*color) + " (cursor colour)";
        info->hbmColor = AddGdiObject(std::move(color), std::move(colorWhat));
    } else {
        info->hbmColor = nullptr;
    }
    return TRUE;
}

BOOL WINAPI DrawIconEx(HDC dest, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush, UINT flags) {
    const auto entered = Enter("DrawIconEx", {Arg(dest), x, y, Arg(icon), width, height, step, Arg(brush), flags});
    if (entered) return FALSE;
    const std::shared_ptr<const winsim::PointerShape> shape = PointerShapeOf(icon);
    if (!shape || width != 0 || height != 0 || step != 0 || brush || flags != DI_NORMAL) return FALSE;
    std::lock_guard<std::mutex> guard(GdiLock());
    const Dc* to = FindDcLocked(dest);
    if (!to || to->screen) return FALSE;
    auto target = FindGdi<Bitmap>(to->selected);
    if (!target) return FALSE;
    const long long w = shape->width, h = shape->height;
    const long long left = std::max<long long>(x, 0), top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + w, target->width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + h, target->height);
    for (long long row = top; row < bottom; ++row)
        for (long long col = left; col < right; ++col) {
            const DWORD p = shape->pixels[static_cast<size_t>((row - y) * w + (col - x))];
            DWORD& d = target->pixels[static_cast<size_t>(row * target->width + col)];
            d = target->Store(winsim::ApplyPointerPixel(shape->type, p, d), true);
        }
    return TRUE;
}
