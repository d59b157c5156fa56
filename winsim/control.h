// winsim control: how tests and demos set up, drive and inspect the simulated Windows machine.
//
// There is one machine per process. Reset() brings it back to its defaults; every test calls it
// first (tests/winsim_fixture.h does). The engine never includes this header: it talks to the
// machine only through the Windows API that winsim/include declares.
#ifndef WINSIM_CONTROL_H
#define WINSIM_CONTROL_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace winsim {

// ---- The machine ----------------------------------------------------------------------------

// Defaults: the clock runs in real time; no faults; an empty call log; no live objects; one
// output (0, 0)-(1920, 1080), upright, showing DefaultDesktopPixel; every subsystem's own
// settings at their defaults.
void Reset();

// ---- Clock (GetTickCount and timeGetTime) ----------------------------------------------------

// Stops the clock at `now`. While frozen, Sleep(n) and every timed wait that times out advance it
// by what they would have waited, so loops that sleep until a time limit end deterministically.
void FreezeClock(DWORD now);
void AdvanceClock(DWORD milliseconds);  // frozen clocks only
void ThawClock();                        // runs on in real time from the current reading
DWORD ClockNow();
bool ClockFrozen();

// ---- Fault injection ------------------------------------------------------------------------

// Makes `call` fail with `result`: once, on its `nth` call from now (1 = the next call), or, with
// fromThenOn, on that call and every later one. HRESULT functions return `result`; functions
// with other results return their documented failure value (NULL, FALSE, 0) and ignore it.
// Call names are the API names ("Sleep", "CreateEventW", "BitBlt"); COM methods use the method
// name ("Map", "AcquireNextFrame"), and QueryInterface adds the interface asked for
// ("QueryInterface:IDXGIDevice").
void FailCall(const std::string& call, long result, unsigned nth = 1, bool fromThenOn = false);
void ClearFaults();

// ---- Call log -------------------------------------------------------------------------------

struct LoggedCall {
    std::string name;
    std::vector<long long> args;  // the key arguments, in the API's order, as integers
    DWORD thread;                 // GetCurrentThreadId of the caller
};
std::vector<LoggedCall> CallLog();
std::vector<LoggedCall> CallLog(const std::string& name);
size_t CallCount(const std::string& name);
void ClearCallLog();
void EnableCallLog(bool enabled);  // on after Reset; off for soak runs

// ---- Accounting -----------------------------------------------------------------------------

enum class Kind { Handle, ComObject, GdiObject, DC };
struct LiveObject {
    Kind kind;
    std::string what;  // e.g. "event", "ID3D11Texture2D refs=1", "bitmap 300x200", "screen DC"
};
std::vector<LiveObject> LiveObjects();
size_t LiveCount(Kind kind);
std::string LiveReport();  // one line per live object, for failure messages

// ---- Desktop --------------------------------------------------------------------------------

// A display output: its rectangle in the virtual desktop and its DXGI_MODE_ROTATION value
// (1 identity, 2 = 90, 3 = 180, 4 = 270 degrees; 0 unspecified).
struct OutputConfig {
    RECT desktop;
    UINT rotation;
};
void SetOutputs(const std::vector<OutputConfig>& outputs);
std::vector<OutputConfig> Outputs();

// Desktop pixels are DWORDs 0xAARRGGBB, stored little-endian as the bytes B, G, R, A.
// PaintDesktop sets every pixel of every output from `pixel`; each paint is a new desktop image.
void PaintDesktop(const std::function<DWORD(LONG x, LONG y)>& pixel);
DWORD DefaultDesktopPixel(LONG x, LONG y);
// The pixel at (x, y) as the screen shows it: 0 (black) where no output is.
DWORD DesktopPixel(LONG x, LONG y);
// Bumped by every PaintDesktop and SetOutputs.
ULONG DesktopVersion();

// The frame the engine must deliver for `region` of a width whose 24-bit rows are padded to
// four bytes: the desktop's B, G, R bytes, black outside every output, padding bytes as `pad`.
std::vector<BYTE> ExpectedFrame(const RECT& region, BYTE pad = 0);

// ---- Direct3D 11 and DXGI -------------------------------------------------------------------

// ---- GDI, USER and DWM ----------------------------------------------------------------------

// The simulated GDI, as the engine meets it:
// - GetDC(NULL) gives a new screen DC on every call, each given back with ReleaseDC (DeleteDC
//   refuses it; ReleaseDC refuses a memory DC). Its coordinates are virtual-desktop pixels; it
//   shows the desktop as it is at each BitBlt, black where no output is. winsim has no windows:
//   GetDC of a window fails.
// - A memory DC (CreateCompatibleDC of NULL, the screen or a memory DC) starts with the 1x1
//   monochrome stock bitmap selected, which is never counted as live and cannot be deleted.
//   SelectObject takes bitmaps into memory DCs only, one DC per bitmap, and returns the bitmap
//   selected before. DeleteObject refuses a bitmap while it is selected; DeleteDC lets go of it.
// - CreateCompatibleBitmap of the screen DC makes a 32-bit bitmap; of a memory DC, one of the
//   format of its selected bitmap (monochrome for a fresh DC), as on Windows. A zero width or
//   height gives a new 1x1 monochrome bitmap; a negative one, or more than 2^26 pixels, fails.
//   A new bitmap holds NewBitmapPixel everywhere (Windows leaves it undefined).
// - BitBlt: SRCCOPY and SRCCOPY | CAPTUREBLT only (any other raster operation, a negative extent
//   and a screen destination fail), into a memory DC from the screen or a memory DC; clipped to
//   the destination bitmap, and to a source bitmap (the screen has no edge). Copying into a
//   monochrome bitmap keeps white pixels white and makes every other pixel black.
// - GetDIBits and SetDIBits exchange only the frame-buffer layout: BITMAPINFOHEADER (biSize 40),
//   biWidth the bitmap's width, biHeight minus its height (top-down), 24 bits, BI_RGB,
//   DIB_RGB_COLORS, start 0 and at least the bitmap's height in lines; rows padded to four
//   bytes. They return the bitmap's height; anything else (other layouts, the header query with
//   NULL bits, part of an image, an unknown bitmap, GetDIBits with an unknown DC) returns 0.
//   GetDIBits writes each row's padding bytes as 0. SetDIBits ignores its DC, which may be NULL,
//   as Windows does for DIB_RGB_COLORS. Both work while the bitmap is selected into a DC, as
//   they do on Windows and Wine in practice.
constexpr DWORD NewBitmapPixel = 0x00A5C3E1;

// What DwmIsCompositionEnabled answers: `result`, after writing `enabled` through its pointer
// whatever the result (so a test can show that the caller looks at the result). Defaults: S_OK,
// TRUE. A fault injected into "DwmIsCompositionEnabled" returns its result and writes nothing.
void SetDwmComposition(HRESULT result, BOOL enabled);

struct BitmapState {
    LONG width;
    LONG height;
    WORD bitsPerPixel;          // 32, or 1 for a monochrome bitmap
    bool stock;                 // the stock bitmap of fresh memory DCs
    HDC selectedInto;           // the memory DC holding it; NULL if none, and for the stock bitmap
    std::vector<DWORD> pixels;  // width x height, top row first, 0x00RRGGBB (white or black if monochrome)
};
// The state of a live bitmap; false if `bitmap` is none.
bool InspectBitmap(HBITMAP bitmap, BitmapState* state);
// The bitmap selected into memory DC `dc`; NULL for a screen DC or an unknown handle.
HBITMAP SelectedBitmap(HDC dc);

}  // namespace winsim

#endif
