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

// The simulated graphics stack, as the engine meets it:
// - D3D11CreateDevice answers per driver type (SetCreateDeviceResult); on success it gives a new
//   device and its immediate context at the first known level of the feature-level array. On
//   failure both out pointers are NULL. It logs {adapter != NULL, driver type, software != NULL,
//   flags, SDK version, level count, level 0, ..., level 6} (0 past the count).
// - The device answers QueryInterface for IDXGIDevice; IDXGIDevice::GetParent gives a new
//   IDXGIAdapter whose outputs 0 to N-1 are the desktop outputs (SetOutputs), in order;
//   EnumOutputs(N) and later answer DXGI_ERROR_NOT_FOUND. An output is an IDXGIOutput1; GetDesc
//   gives its DesktopCoordinates and Rotation as they are now, AttachedToDesktop TRUE.
// - A new duplication has one image pending (see SetFirstImage); after that, an image is pending
//   when the desktop changed since the last image with metadata (DesktopVersion) or when a
//   queued image is due (QueueImage). AcquireNextFrame waits up to its time-out for one, in real
//   time; while the clock is frozen it advances the clock instead (to the image's due time, or
//   by the whole time-out), as Sleep does. A desktop image is the output's part of the desktop
//   in the output's scan-out orientation: for desktop rectangle D, the texture pixel (tx, ty)
//   shows the desktop pixel (D.left + tx, D.top + ty) upright, (D.right-1-ty, D.top+tx) at 90,
//   (D.right-1-tx, D.bottom-1-ty) at 180 and (D.left+ty, D.bottom-1-tx) at 270 degrees. The
//   image is usable until ReleaseFrame. A frame with metadata has TotalMetadataBufferSize 16,
//   AccumulatedFrames 1 and a LastPresentTime; one without has 0, 0 and 0 there.
// - AcquireNextFrame while a frame is held, and ReleaseFrame with none held, answer
//   DXGI_ERROR_INVALID_CALL. When the output's rectangle or rotation changes (SetOutputs) or
//   after LoseAccess, both answer DXGI_ERROR_ACCESS_LOST until the duplication is made anew.
// - CreateTexture2D accepts 1 mip level, array size 1, one sample, DXGI_FORMAT_B8G8R8A8_UNORM,
//   a size from 1 to 16384, and for D3D11_USAGE_STAGING no bind flags and some CPU access;
//   anything else is E_INVALIDARG. A new texture holds NewTexturePixel everywhere.
// - CopySubresourceRegion copies a box of a desktop image or texture into a texture of the same
//   device; Map (staging textures with CPU read access, D3D11_MAP_READ) gives a copy of the
//   texture that lives until Unmap, whose rows are RowPitch = width * 4 + SetMapRowPadding
//   bytes apart, the bytes past width * 4 holding MapPaddingByte. A failed Map writes NULL and 0
//   into its result. Calls the platform would drop or refuse as invalid (a box outside the
//   source, a destination too small, a released image, a resource of another device, Map
//   twice, Unmap without Map, ...) do nothing and are recorded in D3DMisuse.
// - Logged key arguments: QueryInterface:<interface> {}, GetParent {riid.Data1},
//   EnumOutputs {index}; GetDesc, DuplicateOutput, ReleaseFrame {output index};
//   AcquireNextFrame {output index, time-out}; CreateTexture2D {Width, Height, MipLevels,
//   ArraySize, Format, SampleDesc.Count, SampleDesc.Quality, Usage, BindFlags, CPUAccessFlags,
//   MiscFlags, initial data != NULL}; CopySubresourceRegion {destination, subresource, x, y, z,
//   source, subresource, box left, top, front, right, bottom, back (all -1 without a box)};
//   Map {resource, subresource, map type, flags}; Unmap {resource, subresource}. AddRef and
//   Release are logged too, {interface pointer, count after}, and cannot be made to fail.
//   Interface pointers are logged as the address of the object's main interface: ID3D11Device,
//   ID3D11DeviceContext, ID3D11Texture2D (textures and desktop images alike), IDXGIAdapter,
//   IDXGIOutput1, IDXGIOutputDuplication.
// - Accounting: every live COM object is a Kind::ComObject entry such as
//   "IDXGIOutputDuplication output 0 refs=1". Objects hold no counted references on each other.
constexpr DWORD NewTexturePixel = 0xCDCDCDCD;
constexpr BYTE MapPaddingByte = 0xEE;

// What D3D11CreateDevice answers for `driverType` (a D3D_DRIVER_TYPE value). Default S_OK.
void SetCreateDeviceResult(UINT driverType, HRESULT result);

// What IDXGIOutput1::DuplicateOutput of output `output` answers from now on, e.g. E_ACCESSDENIED
// (secure desktop), DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE. Default S_OK.
void SetDuplicateOutputResult(UINT output, HRESULT result);

// What a new duplication of `output` has pending. Default WithMetadata.
enum class FirstImage { WithMetadata, WithoutMetadata, None };
void SetFirstImage(UINT output, FirstImage image);

// Queues an image for `output`, pending `delay` milliseconds of the clock from now. Queued
// images are delivered one by one, in order, before a desktop change; a later AcquireNextFrame
// of any duplication of the output takes them.
void QueueImage(UINT output, bool metadata = true, DWORD delay = 0);

// Every duplication of `output` made so far answers DXGI_ERROR_ACCESS_LOST from now on.
void LoseAccess(UINT output);

// Bytes past width * 4 in every mapped row of textures created from now on. Default 32.
void SetMapRowPadding(UINT bytes);

// The reference count of the live COM object that `iface` (any of its interfaces) belongs to;
// 0 if there is none.
ULONG RefCount(const void* iface);

// The invalid Direct3D and DXGI calls seen since Reset, one line each.
std::vector<std::string> D3DMisuse();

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

// ---- Mouse pointer ----------------------------------------------------------------------------

// The simulated pointer, as the engine meets it:
// - One pointer: a shape, a visibility and the desktop position of its hot spot. After Reset it is
//   hidden, without a shape, and never reported.
// - Desktop duplication: every change (SetPointer, SetPointerShape) makes a frame pending on every
//   duplication (without desktop metadata, unless the desktop changed too). A frame that reports
//   the pointer has LastMouseUpdateTime non-zero (frames without metadata always do): the clock at
//   the pointer's last change in 100 ns units, the same on every output (the frame's time until
//   the pointer is first set); and
//   PointerPosition.Position = the shape's top-left relative to the output's desktop top-left, in
//   desktop orientation whatever the output's rotation; Visible is TRUE only on the output whose
//   desktop rectangle holds the hot spot. A frame whose shape this duplication has not reported
//   yet (a new duplication's first report, or after SetPointerShape) has PointerShapeBufferSize
//   non-zero; GetFramePointerShape gives the shape while that frame (or a later one) is held:
//   monochrome: Height twice the shape's, the AND mask's rows then the XOR mask's, each row
//   Pitch = ((Width + 31) / 32) * 4 bytes, most significant bit first; colour and masked colour:
//   B, G, R, A per pixel, Pitch = Width * 4 + 8. A buffer too small gets DXGI_ERROR_MORE_DATA and
//   the size required; no frame held, DXGI_ERROR_INVALID_CALL. Logged {output index, size}.
// - GDI and USER: GetCursorInfo (cbSize must be sizeof(CURSORINFO)) gives CURSOR_SHOWING while
//   visible with a shape, a cursor handle per shape (each SetPointerShape a new one, the old ones
//   staying valid), and the hot spot's position. GetIconInfo of such a handle gives the hot spot
//   and new bitmaps that the caller deletes (accounted): monochrome, hbmMask Width x 2*Height and
//   no hbmColor; otherwise a 32-bit hbmColor and a monochrome hbmMask of the shape's size.
//   DrawIconEx(dc, x, y, cursor, 0, 0, 0, NULL, DI_NORMAL) draws the shape with its top-left at
//   (x, y) into the memory DC's bitmap, clipped to it; anything else fails.
// - Both draw a shape pixel p over a screen pixel d (0x00RRGGBB) as ApplyPointerPixel says.
enum PointerShapeType : UINT { PointerMonochrome = 1, PointerColor = 2, PointerMaskedColor = 4 };
struct PointerShape {
    UINT type = PointerColor;
    UINT width = 0;
    UINT height = 0;
    POINT hotSpot{0, 0};
    // width x height, top row first. Monochrome: bit 0 the AND mask's bit, bit 1 the XOR mask's.
    // Colour: 0xAARRGGBB, straight alpha. Masked colour: 0xAARRGGBB with A 0x00 (replace the
    // screen pixel by RGB) or 0xFF (XOR it with RGB).
    std::vector<DWORD> pixels;
};
void SetPointerShape(const PointerShape& shape);
void SetPointer(POINT hotSpot, bool visible);
// Monochrome: (d AND (AND ? white : black)) XOR (XOR ? white : black). Colour: per channel
// (s * a + d * (255 - a) + 127) / 255. Masked colour: as its alpha says.
DWORD ApplyPointerPixel(UINT type, DWORD shapePixel, DWORD screenPixel);

}  // namespace winsim

#endif
