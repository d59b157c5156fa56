// SPDX-License-Identifier: MIT
// winsim control: how tests and demos set up, drive and inspect the simulated Windows machine.
//
// There is one machine per process. Reset() brings it back to its defaults; every test calls it
// first (tests/winsim_fixture.h does). The engine never includes this header: it talks to the
// machine only through the Windows API that winsim/include declares.
#ifndef WINSIM_CONTROL_H
#define WINSIM_CONTROL_H

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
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
// by what they would have waited (in whole milliseconds, rounded up), and a wait that a waitable
// timer ends advances it to the timer's due time (to the microsecond), so loops that sleep until a
// time limit end deterministically.
void FreezeClock(DWORD now);
void AdvanceClock(DWORD milliseconds);  // frozen clocks only
void ThawClock();                        // runs on in real time from the current reading
DWORD ClockNow();
// The timer period Sleep and timed waits round up to (15.625 ms unless timeBeginPeriod holds a
// smaller one), and how many timeBeginPeriod calls are not yet ended. Reset ends them all.
double TimerPeriodMs();
size_t HeldTimerPeriods();

// ---- Waitable timers (CreateWaitableTimerExW, SetWaitableTimer) ------------------------------
//
// As documented for CreateWaitableTimerExW and SetWaitableTimer (Microsoft's API reference):
// - CreateWaitableTimerExW with CREATE_WAITABLE_TIMER_MANUAL_RESET makes a manual-reset timer (it
//   stays signalled until SetWaitableTimer sets a new due time), without it an auto-reset one (a
//   completed wait resets it). CREATE_WAITABLE_TIMER_HIGH_RESOLUTION makes a high-resolution timer
//   ("for time-critical situations when short expiration delays on the order of a few milliseconds
//   are unacceptable", Windows 10 version 1803 and later): its due time is kept exactly, whatever
//   the timer period. A timer without it ends on the timer period like Sleep: its delay from
//   SetWaitableTimer is rounded up to whole periods. Logged {flags}; each timer is one handle in
//   the accounting until CloseHandle.
// - SetWaitableTimer: a negative due time is relative, in 100 ns units; a positive one absolute, in
//   FILETIME units on the machine's system time (SystemTime below); one in the past signals at once.
//   The timer becomes non-signalled; a period of 0 signals once, a positive one re-arms every
//   period ms, a negative one fails (FALSE). Logged {timer, due time, period}. A completion routine is
//   queued to the thread as an APC, which runs only in an alertable wait; winsim has none, so it
//   never runs (as on Windows for a thread that never waits alertably). fResume is ignored.
// - Waits on a timer (WaitForSingleObject, WaitForMultipleObjects) end when its due time comes.
//   WaitForMultipleObjects answers WAIT_OBJECT_0 + the lowest index of the objects signalled (with
//   waitAll, WAIT_OBJECT_0 once all are); logged {count, first handle, second handle (or 0),
//   waitAll, time-out}.
// Whether CreateWaitableTimerExW accepts CREATE_WAITABLE_TIMER_HIGH_RESOLUTION: true after Reset;
// false as on Windows before 10 version 1803, where the call fails (NULL; reported as
// ERROR_INVALID_PARAMETER, error 87, which winsim does not model: it has no GetLastError).
void SetHighResolutionTimers(bool available);
// The machine's system time in FILETIME units (100 ns since 1 January 1601, UTC): a fixed date at
// clock reading 0, advancing with the clock. Absolute due times of SetWaitableTimer count on it.
LONGLONG SystemTime();
constexpr LONGLONG kSystemTimeAtClockZero = 133000000000000000LL;  // in March 2022

// ---- Fault injection ------------------------------------------------------------------------

// Makes `call` fail with `result`: once, on its `nth` call from now (1 = the next call), or, with
// fromThenOn, on that call and every later one. HRESULT functions return `result`; functions
// with other results return their documented failure value (NULL, FALSE, 0) and ignore it.
// Call names are the API names ("Sleep", "CreateEventW", "BitBlt"); COM methods use the method
// name ("Map", "AcquireNextFrame"), and QueryInterface adds the interface asked for
// ("QueryInterface:IDXGIDevice"). The device context's void calls (CopySubresourceRegion,
// Unmap) fail as Direct3D's do with valid arguments: only by the device's removal. The call does
// nothing, and the device is removed from then on (GetDeviceRemovedReason, CreateTexture2D,
// DuplicateOutput and Map with it answer DXGI_ERROR_DEVICE_REMOVED, and its void calls do
// nothing, as for a device whose adapter went); devices made later are not.
void FailCall(const std::string& call, long result, unsigned nth = 1, bool fromThenOn = false);
void ClearFaults();
// Whether this thread is inside a simulated API call. Windows' own calls are C and never throw,
// so a test that makes the engine's allocations fail spares those made here.
bool InSimulatedCall();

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

// ---- Call observer --------------------------------------------------------------------------
//
// For benchmarks that count or time what the engine asks of the platform. The observer's Entered
// runs on the calling thread as a simulated call begins, before it logs, fails or does anything;
// its Left as the call returns, after all of that. Only the outermost simulated call is reported,
// not those a simulated call makes in turn. The clock reads (GetTickCount, timeGetTime,
// QueryPerformanceCounter, QueryPerformanceFrequency), which the log leaves out and no fault
// reaches, are reported too. `call` is the call's name as the log and FailCall have
// it ("BitBlt", "Map", "QueryInterface:IDXGIDevice"), valid only while the observer runs.
// The observer runs inside the call, so it must not call the simulated API itself, nor block.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void Entered(const char* call) = 0;
    virtual void Left(const char* call) = 0;
};
// Sets the one observer (nullptr: none; Reset removes it). Set it while no other thread makes
// simulated calls; a call in progress reports its Left to the observer that saw it enter, which
// must outlive it.
void ObserveCalls(CallObserver* observer);

// ---- Accounting -----------------------------------------------------------------------------

enum class Kind { Handle, ComObject, GdiObject, DC };
struct LiveObject {
    Kind kind;
    std::string what;  // e.g. "event", "ID3D11Texture2D refs=1", "bitmap 300x200", "screen DC"
};
std::vector<LiveObject> LiveObjects();
size_t LiveCount(Kind kind);
std::string LiveReport();  // one line per live object, for failure messages

// The bytes the process holds in what it allocates from the simulated platform, by kind:
// - Heap: HeapAlloc's blocks, as asked for (HeapFree gives them back);
// - StagingTextures: textures of D3D11_USAGE_STAGING, Width x Height x the format's bytes a pixel:
//   memory the CPU reads through Map, which a process maps into its own address space;
// - GpuTextures: the other textures the process made (D3D11_USAGE_DEFAULT), the same way: GPU
//   memory, outside the process's address space on a discrete adapter. The duplication's frames
//   are the desktop's, not the process's, and are not counted;
// - Bitmaps: GDI bitmaps, their rows at 32 bits a pixel (1 for monochrome) padded to 16 bits, as
//   GetObjectW describes them. Wine's GDI holds them in the process's memory.
// Peaks: the most each kind held at once since ResetMemoryPeaks (or the program's start), each on
// its own. Reset leaves the books alone: what is live stays counted until it goes.
enum class MemoryPool { Heap, StagingTextures, GpuTextures, Bitmaps };
struct MemoryFigures {
    size_t heap = 0;
    size_t stagingTextures = 0;
    size_t gpuTextures = 0;
    size_t bitmaps = 0;
};
MemoryFigures MemoryInUse();
MemoryFigures MemoryPeaks();
void ResetMemoryPeaks();  // every peak down to what is in use now

// ---- Desktop --------------------------------------------------------------------------------

// A display output: its rectangle in the virtual desktop and its DXGI_MODE_ROTATION value
// (1 identity, 2 = 90, 3 = 180, 4 = 270 degrees; 0 unspecified).
struct OutputConfig {
    RECT desktop;
    UINT rotation;
    // An HDR display (Windows' "Use HDR" on): see "HDR displays" below. Turning it on or off is a
    // change of the output's mode.
    bool hdr = false;
    // Its SDR white level as DisplayConfigGetDeviceInfo gives it: a multiplier of 80 nits, times
    // 1000 (1000 = 80 nits). Changing it alone is no change of mode (see SetSdrWhiteLevel).
    ULONG sdrWhiteLevel = 1000;
    // What IDXGIOutput6::GetDesc1 reports of the monitor, in nits (0: not reported).
    float minLuminance = 0, maxLuminance = 0, maxFullFrameLuminance = 0;
};
// The machine has one adapter, the default one (DefaultAdapterLuid), driving `outputs`, in order;
// any other adapter goes (see SetAdapters). With the default adapter already present it stays the
// same adapter: its devices live on, and only duplications of outputs that changed lose access.
void SetOutputs(const std::vector<OutputConfig>& outputs);
// Every adapter's outputs, adapter by adapter in enumeration order: the desktop's outputs. The
// position of an output in this list is its output number (see "Output numbers" below).
std::vector<OutputConfig> Outputs();

// ---- HDR displays -----------------------------------------------------------------------------
//
// As Microsoft Learn describes HDR ("advanced colour") on Windows:
// - "Use DirectX with Advanced Color on high/standard dynamic range displays": with HDR on, the
//   desktop window manager composes the output in FP16 scRGB: linear, BT.709 primaries, (1.0, 1.0,
//   1.0) = 80 nits, values above 1.0 and below 0.0 allowed. SDR content is shown at the display's
//   SDR white level: its sRGB-decoded value times the white level in units of 80 nits. An HDR
//   output's desktop is held so: PaintDesktopScRgb sets scRGB pixels; pixels painted in 8 bits
//   (PaintDesktop, PaintDesktopRect, MoveDesktopRect of such pixels) are SDR content, composed at
//   the output's white level as they are read (DesktopScRgbPixel).
// - DISPLAYCONFIG_SDR_WHITE_LEVEL: SDRWhiteLevel is "a multiplier of 80 nits, multiplied by 1000"
//   (1000 = 80 nits, 2000 = 160 nits); DisplayConfigGetDeviceInfo with
//   DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL gives it for a path's target.
// - IDXGIOutput5::DuplicateOutput1: the duplication gives its frames in one of the formats the
//   caller lists; where the output's own format is not listed, DXGI "will pick one of the supplied
//   formats and convert". winsim knows two formats: DXGI_FORMAT_R16G16B16A16_FLOAT (scRGB as
//   composed) and DXGI_FORMAT_B8G8R8A8_UNORM. An HDR output's own format is the first, an SDR
//   output's the second. A list holding neither is refused with E_INVALIDARG (winsim's own
//   answer; the documentation covers no such list). The frame textures have the chosen format.
// - IDXGIOutput1::DuplicateOutput: "always converts ... to a 32-bit BGRA format" (DuplicateOutput1's
//   remarks; DXGI_OUTDUPL_DESC: "The format of the desktop image is always
//   DXGI_FORMAT_B8G8R8A8_UNORM"). The values of that conversion are not documented; reports of
//   screen recorders on HDR desktops describe washed-out or clipped pictures (ScreenRecorderLib
//   #349, DXcam #77). winsim clamps each scRGB channel to [0, 1] and encodes it with the sRGB
//   curve, one conversion of that kind; a GDI read of an HDR output gives the same. On an SDR output
//   at the default white level this is the 8-bit picture itself.
// - IDXGIOutput6::GetDesc1: ColorSpace DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 with HDR on,
//   DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 otherwise ("Use DirectX with Advanced Color": the
//   former "indicates the display is in HDR mode"); BitsPerColor 10 with HDR on, 8 otherwise (the
//   display's own depth, which winsim fixes so); the luminances of OutputConfig. winsim reports no
//   primaries or white point (zeros): it has no monitor data for them.
// - DuplicateOutput1 requires a calling thread that is per-monitor DPI aware (the debug layer's
//   message DXGI_MSG_IDXGIOutput_DuplicateOutput1_PerMonitorDpiRequired: "The calling thread must
//   be per-monitor DPI aware"); the result it then answers is not documented. winsim answers
//   DXGI_ERROR_UNSUPPORTED, documented for a scenario the duplication does not support.
// Output numbers are as in "Output numbers" below.
//
// Turns HDR on or off for `output`, at white level `sdrWhiteLevel`: a change of mode (its
// duplications answer DXGI_ERROR_ACCESS_LOST, as AcquireNextFrame's documentation gives for "a
// different type of image" on the desktop) when `hdr` changes; a new desktop image in any case.
void SetOutputHdr(UINT output, bool hdr, ULONG sdrWhiteLevel = 1000);
// A new SDR white level for `output` ("SDR content brightness"): no change of mode; a new desktop
// image in which all of the output changed (its SDR content is composed anew).
void SetSdrWhiteLevel(UINT output, ULONG sdrWhiteLevel);
// Paints scRGB pixels (R, G, B, A halves of IEEE 754 binary16, R in the low 16 bits) over the HDR
// outputs' pixels inside `rect`: a new desktop image whose change is that rectangle. Pixels of
// SDR outputs are left as they are. False if `rect` meets no output.
bool PaintDesktopScRgb(const RECT& rect, const std::function<std::uint64_t(LONG x, LONG y)>& pixel);
// What an HDR output composes at (x, y) (scRGB as above); for a pixel on an SDR output, its
// 8-bit pixel at white level 1000. 0 outside every output.
std::uint64_t DesktopScRgbPixel(LONG x, LONG y);
// Helpers: binary16 from a float (round to nearest, ties to even) and back; an scRGB pixel of
// (r, g, b, a); an 8-bit sRGB channel as linear light and back (IEC 61966-2-1's curve).
std::uint16_t HalfFromFloat(float value);
float FloatFromHalf(std::uint16_t half);
std::uint64_t ScRgbPixel(float r, float g, float b, float a = 1.0f);
float LinearFromSrgb(BYTE value);
BYTE SrgbFromLinear(float value);  // clamped to [0, 1] first

// ---- Display adapters -----------------------------------------------------------------------

// What kind of GPU an adapter is, for IDXGIFactory6::EnumAdapterByGpuPreference, whose page
// orders DXGI_GPU_PREFERENCE_MINIMUM_POWER as "iGPU (integrated GPU), dGPU (discrete GPU), xGPU
// (external GPU)" and DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE the other way round. The page names no
// other kind: adapters of none (a software adapter, say) come after those, in factory order.
enum class GpuKind { None, Integrated, Discrete, External };

// A display adapter and the outputs it drives on the one virtual desktop. Outputs of different
// adapters must not overlap, as on Windows.
struct AdapterConfig {
    std::string description;  // DXGI_ADAPTER_DESC1::Description (ASCII; up to 127 characters)
    LUID luid;                // its identity; {0, 0} is given {0x1000 + position, 0} by SetAdapters
    UINT flags;               // DXGI_ADAPTER_DESC1::Flags, e.g. DXGI_ADAPTER_FLAG_SOFTWARE
    std::vector<OutputConfig> outputs;
    // What IDXGIOutput1::DuplicateOutput answers for every output of this adapter when asked with
    // one of its own devices (before the per-output SetDuplicateOutputResult), e.g.
    // DXGI_ERROR_UNSUPPORTED for a session that cannot duplicate. S_OK: duplication works.
    HRESULT duplicateResult;
    // What D3D11CreateDevice answers for a device on this adapter (D3D_DRIVER_TYPE_UNKNOWN with it,
    // or the hardware driver type with no adapter when it is adapter 0). S_OK: devices can be made.
    HRESULT createDeviceResult;
    GpuKind gpu = GpuKind::None;
    // A hybrid-GPU laptop whose process runs on this (discrete) adapter: the LUID of the adapter
    // that really drives the outputs this one lists as its own ({0, 0}: none). See "Hybrid-GPU
    // laptops" below.
    LUID shimFor = {0, 0};
};
// The LUID of the default adapter: the one after Reset, the one of SetOutputs, and adapter 0 of
// every preset below.
constexpr LUID DefaultAdapterLuid = {0x1000, 0};

// The machine's adapters, in the order CreateDXGIFactory1's EnumAdapters1 lists them (index 0 is
// the default adapter: devices made without an adapter are made on it). An adapter whose LUID is
// already present stays the same adapter (its devices live on; a change of its outputs is a mode
// change, as in SetOutputs); a new LUID is a new adapter arriving; an adapter left out goes away.
// When an adapter goes, every duplication of its outputs answers DXGI_ERROR_ACCESS_LOST, and every
// device made on it is removed: GetDeviceRemovedReason, DuplicateOutput, CreateTexture2D and Map
// with it answer DXGI_ERROR_DEVICE_REMOVED, and so does D3D11CreateDevice on an IDXGIAdapter1 of it. An adapter
// that arrives again with the same LUID is a new adapter all the same: its old devices stay removed.
// Each call is a new desktop image of DefaultDesktopPixel, as SetOutputs is.
void SetAdapters(const std::vector<AdapterConfig>& adapters);
std::vector<AdapterConfig> Adapters();  // as set, LUIDs filled in
// An adapter arriving, listed last; and one going (false if no adapter has `luid`).
void PlugAdapter(const AdapterConfig& adapter);
bool UnplugAdapter(const LUID& luid);

// A monitor plugged into an adapter that stays, or pulled from one (SetOutputs or SetAdapters
// with the adapter's LUID and more or fewer outputs), as Microsoft documents it:
// - IDXGIFactory1::IsCurrent answers FALSE "if a new adapter is becoming available or the current
//   adapter is going away" and TRUE for "no adapter changes" (learn.microsoft.com,
//   "IDXGIFactory1::IsCurrent method"): a monitor on an adapter already present leaves every
//   factory current.
// - GetSystemMetrics(SM_CMONITORS), "the number of monitors attached to the desktop", and the
//   virtual screen (SM_XVIRTUALSCREEN ... SM_CYVIRTUALSCREEN, "the bounding rectangle of all
//   display monitors") follow at once ("Multiple Monitor System Metrics" on learn.microsoft.com).
// - What it does to the duplications of the outputs that stay as they were is not documented:
//   AcquireNextFrame's page names "a mode change" among what makes DXGI_ERROR_ACCESS_LOST, and
//   says nothing of another monitor's arrival. winsim gives both answers: KeepsDuplications (the
//   default after Reset): they go on, only those of outputs whose rectangle or rotation changed
//   (or that went) answer DXGI_ERROR_ACCESS_LOST; LosesAccess: every duplication made before a
//   monitor came or went (on any adapter, with its adapter too) answers DXGI_ERROR_ACCESS_LOST.
enum class MonitorArrival { KeepsDuplications, LosesAccess };
void SetMonitorArrival(MonitorArrival answer);
// Whether a factory made before a monitor came lists it. EnumAdapters1's documentation says only
// that a factory lists the adapters present when it was made; reports of capture tools say a
// factory kept across a change of the display settings went on giving the outputs as they were
// until it was made anew (Artemis-RGB/Artemis.Plugins #61, DarthAffe/ScreenCapture.NET #1), while
// winsim's adapters otherwise list the outputs present now. With `stale`, the adapters of a
// factory made before a monitor came or went answer EnumOutputs DXGI_ERROR_NOT_FOUND past the
// outputs they had when the factory was made (the adapter of a device, from GetParent or
// GetAdapter, lists every output present, as before). Default after Reset: false.
void SetStaleFactoryOutputs(bool stale);
// What a screen DC (GetDC(NULL)) kept across a change of the display settings reads: a monitor
// that came, went, moved, was resized or turned (SetOutputs, SetAdapters, PlugAdapter,
// UnplugAdapter). GetDC's page says only that the DC of NULL is the entire screen's, and
// WM_DISPLAYCHANGE's says nothing of the DCs already got; WebRTC's GDI capturer
// (modules/desktop_capture/win/screen_capturer_win_gdi.cc) releases its screen and memory DCs and
// gets them again once its DisplayConfigurationMonitor says the configuration changed, without
// saying what the kept ones did. winsim gives both answers: FollowsTheDisplay (the default after
// Reset): a kept screen DC reads the screen as it is now, as a new one does; FailsAfterAChange:
// BitBlt from a screen DC got before the latest change fails (a new one, from GetDC after it,
// reads as usual).
enum class KeptScreenDc { FollowsTheDisplay, FailsAfterAChange };
void SetKeptScreenDc(KeptScreenDc answer);

// The LUID of the adapter a device (any interface of it) was made on; {0, 0} for anything else.
LUID AdapterOf(IUnknown* device);
bool SameLuid(const LUID& a, const LUID& b);
// A LUID as one integer, HighPart above LowPart, as the call log gives it.
long long LuidValue(const LUID& luid);

// Output numbers: the functions below that take an output number count the outputs of all
// adapters together, in the order of Outputs(); with one adapter it is the DXGI output index. The
// number is resolved when the function is called, and what it sets belongs to that output of that
// adapter (by LUID and output index), so it follows the output when other adapters come and go.
// A number past the last output counts on in the last adapter.
UINT OutputNumber(UINT adapter, UINT output);  // output `output` of adapter `adapter` (position)

// ---- Hybrid-GPU laptops -----------------------------------------------------------------------
//
// A laptop whose panel is driven by the integrated GPU while a discrete GPU renders, as the
// sources describe it:
// - Windows places each process on one of the GPUs (the graphics preference), and DXGI reports the
//   outputs from the adapter the process was placed on, while QueryDisplayConfig always reports
//   the real connection, the integrated adapter (dxvk pull request #2659, from testing on
//   Windows; freemancw.com, "Desktop Duplication on Hybrid Graphics Systems": the discrete GPU is
//   "merely acting as a shim" for the integrated one). An adapter with shimFor set lists, after
//   its own outputs, every output of the adapter whose LUID is shimFor, in order, and that adapter
//   lists none of them (EnumOutputs answers DXGI_ERROR_NOT_FOUND). Such an output describes
//   itself as the output it is (GetDesc: its rectangle, rotation, monitor and GDI device name);
//   QueryDisplayConfig gives its path with the driving adapter's LUID as the source's adapterId.
// - DuplicateOutput of such an output with a device of the adapter that lists it answers
//   DXGI_ERROR_UNSUPPORTED (Microsoft support article 3019314, "Error generated when Desktop
//   Duplication API-capable application is run against discrete GPU"; freemancw.com).
// - With a device of the adapter that drives it, DuplicateOutput's documentation says what is
//   required ("this device must be created from the adapter to which the output is connected"),
//   and no report says what happens: SetShimDuplication gives both answers.
// - IDXGIFactory6::EnumAdapterByGpuPreference with DXGI_GPU_PREFERENCE_MINIMUM_POWER lists the
//   integrated adapter first (see GpuKind). IDXGIFactory6 exists from Windows 10 version 1803
//   on ("IDXGIFactory6 interface", minimum supported client): SetFactory6 gives machines without.
enum class ShimDuplication { DrivingDeviceAccepted, Refused };
// Default after Reset: DrivingDeviceAccepted.
void SetShimDuplication(ShimDuplication answer);
// Whether factories answer QueryInterface for IDXGIFactory6. Default after Reset: true.
// EnumAdapterByGpuPreference is logged {index, preference}; it answers DXGI_ERROR_NOT_FOUND past
// the last adapter and E_NOINTERFACE for an interface other than IDXGIAdapter1, IDXGIAdapter,
// IDXGIObject or IUnknown.
void SetFactory6(bool present);

// Presets, to hand to SetAdapters as they are or changed. Adapter 0 of each is the default adapter.
// - TwoAdapters: a monitor on each: adapter 0 drives (0, 0)-(1920, 1080), adapter 1 (LUID 0x1001)
//   drives (1920, 0)-(3200, 1024), so the part below the second monitor is no output's.
// - HybridLaptop: adapter 0 (a discrete GPU) drives no output; adapter 1 (LUID 0x1001, the
//   integrated GPU) drives the panel (0, 0)-(1920, 1080); adapter 2 is the software adapter
//   (Microsoft Basic Render Driver, DXGI_ADAPTER_FLAG_SOFTWARE, LUID 0x1002) with no output.
//   Its adapters are of GpuKind Discrete and Integrated (the software adapter of none). This is
//   the machine as a process placed on the integrated GPU sees it, or one where the discrete
//   adapter lists no output at all.
// - HybridLaptopOnDiscrete: the same machine as a process placed on the discrete GPU sees it:
//   adapter 0 lists the panel, which adapter 1 drives (shimFor); see "Hybrid-GPU laptops".
// - RemoteSession: one adapter whose every duplication answers DXGI_ERROR_UNSUPPORTED, driving
//   (0, 0)-(1600, 900): a remote-desktop login that cannot duplicate.
// - Undocked: a laptop whose adapter drives its panel (0, 0)-(1920, 1080). DockAdapter: the
//   dock's adapter (LUID 0x2000), driving (1920, 0)-(3840, 1080) upright and a portrait monitor
//   (-1080, -420)-(0, 1500) turned 90 degrees. Docked: Undocked with DockAdapter after it.
std::vector<AdapterConfig> TwoAdapters();
std::vector<AdapterConfig> HybridLaptop();
std::vector<AdapterConfig> HybridLaptopOnDiscrete();
std::vector<AdapterConfig> RemoteSession();
std::vector<AdapterConfig> Undocked();
AdapterConfig DockAdapter();
std::vector<AdapterConfig> Docked();

// Desktop pixels are DWORDs 0xAARRGGBB, stored little-endian as the bytes B, G, R, A.
// PaintDesktop sets every pixel of every output from `pixel`; each paint is a new desktop image.
void PaintDesktop(const std::function<DWORD(LONG x, LONG y)>& pixel);
// Paints `pixel` over the outputs' pixels inside `rect` only: a new desktop image whose change is
// `rect` (clipped to the outputs' bounds). False, and nothing painted, if it misses them.
bool PaintDesktopRect(const RECT& rect, const std::function<DWORD(LONG x, LONG y)>& pixel);
// Moves the pixels of the rectangle of destination's size whose top-left is `source` to
// `destination`, as a window that is dragged (the source keeps its pixels where the destination
// does not cover it): a new desktop image whose change is a move. Both rectangles must lie in the
// outputs' bounds (else false, and nothing moves).
bool MoveDesktopRect(const RECT& destination, POINT source);
DWORD DefaultDesktopPixel(LONG x, LONG y);
// The pixel at (x, y) as the screen shows it: 0 (black) where no output is.
DWORD DesktopPixel(LONG x, LONG y);

// The frame the engine must deliver for `region` of a width whose 24-bit rows are padded to
// four bytes: the desktop's B, G, R bytes, black outside every output, padding bytes as `pad`.
std::vector<BYTE> ExpectedFrame(const RECT& region, BYTE pad = 0);

// ---- Direct3D 11 and DXGI -------------------------------------------------------------------

// The simulated graphics stack, as the engine meets it:
// - D3D11CreateDevice answers per driver type (SetCreateDeviceResult); on success it gives a new
//   device and its immediate context at the first known level of the feature-level array. It
//   makes devices of the default adapter only: an adapter or a software module is E_INVALIDARG. On
//   failure both out pointers are NULL. It logs {adapter != NULL, driver type, software != NULL,
//   flags, SDK version, level count, level 0, ..., level 6} (0 past the count). Without an
//   adapter, every driver type but D3D_DRIVER_TYPE_UNKNOWN makes the device on adapter 0 (WARP
//   and reference devices included, so that one adapter behaves as one machine); with an adapter
//   (an IDXGIAdapter1 from EnumAdapters1 or any IDXGIAdapter of winsim) the driver type must be
//   D3D_DRIVER_TYPE_UNKNOWN, and the device is made on that adapter; the other pairings answer
//   E_INVALIDARG, as documented for Windows. With no adapter at all, devices without an adapter
//   answer DXGI_ERROR_UNSUPPORTED.
// - CreateDXGIFactory1 (IDXGIFactory1, IDXGIFactory, IDXGIObject or IUnknown) gives a new
//   factory that lists the adapters present when it was made, as a DXGI 1.1 factory does: after
//   adapters come or go, only a new factory lists the new set. EnumAdapters1(i) gives a new
//   IDXGIAdapter1 for its adapter i; past the last, DXGI_ERROR_NOT_FOUND with NULL written.
//   GetDesc1 gives the description, LUID and flags (the other fields are 0). IsCurrent answers
//   FALSE once the adapters present are no longer the ones the factory lists (one came, one went,
//   or one went and came back), TRUE before; it is logged {} and cannot be made to fail.
// - The device answers QueryInterface for IDXGIDevice; IDXGIDevice::GetParent (IDXGIAdapter,
//   IDXGIAdapter1, IDXGIObject or IUnknown) and IDXGIDevice::GetAdapter give a new adapter object
//   of the device's own adapter, whose outputs 0 to N-1 are that adapter's outputs, in order;
//   EnumOutputs(N) and later answer DXGI_ERROR_NOT_FOUND (always, once the adapter has gone). An
//   output is an IDXGIOutput1; GetDesc gives its DesktopCoordinates and Rotation as they are now,
//   AttachedToDesktop TRUE, DeviceName \\.\DISPLAY<output number + 1>.
// - DuplicateOutput with a device made on another adapter than the output's answers
//   DXGI_ERROR_UNSUPPORTED, as Windows does; then the adapter's duplicateResult and the output's
//   SetDuplicateOutputResult apply, in that order.
// - A new duplication has one image pending (see SetFirstImage); after that, an image is pending
//   when the desktop changed (PaintDesktop, SetOutputs) since the last image with metadata, or
//   when a queued image is due (QueueImage). AcquireNextFrame waits up to its time-out for one,
//   in real time; while the clock is frozen it advances the clock instead (to the image's due
//   time, or by the whole time-out), as Sleep does. A desktop image is the output's part of the desktop
//   in the output's scan-out orientation: for desktop rectangle D, the texture pixel (tx, ty)
//   shows the desktop pixel (D.left + tx, D.top + ty) upright, (D.right-1-ty, D.top+tx) at 90,
//   (D.right-1-tx, D.bottom-1-ty) at 180 and (D.left+ty, D.bottom-1-tx) at 270 degrees. The
//   image is usable until ReleaseFrame. An image is pending only for changes that touch the
//   output: a paint or move elsewhere brings none.
// - A frame with metadata has a LastPresentTime, AccumulatedFrames the number of desktop changes
//   (PaintDesktop, PaintDesktopRect, MoveDesktopRect) it gathers, and TotalMetadataBufferSize the
//   bytes of its move and dirty rectangles together; one without has 0, 0 and 0 there, and
//   empty lists. While the frame is held, GetFrameMoveRects and GetFrameDirtyRects give them as
//   documented (the size required always; DXGI_ERROR_MORE_DATA for a buffer too small; E_INVALIDARG
//   without the size pointer, or without a buffer for a non-empty list; DXGI_ERROR_INVALID_CALL
//   with no frame held; DXGI_ERROR_ACCESS_LOST once lost; logged {output index, buffer size}).
//   The rectangles are in the coordinates of the desktop image (its scan-out orientation, as
//   Microsoft documents it for rotated outputs), clipped to the output; dirty rectangles never
//   overlap. A frame gathering one change reports a move that starts and ends on the output as
//   one move rectangle (SourcePoint: the source's top-left in the image), any other change as the
//   dirty rectangle of what it changed there; a frame gathering several reports the union of what
//   they changed (moves' destinations included) as dirty rectangles. A first image, a queued
//   image with nothing changed, and a frame after more than 4096 later changes report the whole
//   output dirty.
// - AcquireNextFrame while a frame is held, and ReleaseFrame with none held, answer
//   DXGI_ERROR_INVALID_CALL. When the output's rectangle or rotation changes (SetOutputs,
//   SetAdapters), when its adapter goes, after LoseAccess, or when a monitor comes or goes with
//   SetMonitorArrival(LosesAccess), both answer DXGI_ERROR_ACCESS_LOST until the duplication is
//   made anew.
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
// - Logged key arguments: QueryInterface:<interface> {}, GetParent {riid.Data1}, GetAdapter {},
//   CreateDXGIFactory1 {riid.Data1}, EnumAdapters1 {index}, GetDesc1 {adapter LUID},
//   EnumOutputs {index, adapter LUID}; GetDesc, ReleaseFrame {output index};
//   DuplicateOutput {output index, the output's adapter LUID, the device's adapter LUID (0 if the
//   argument is no device)}, LUIDs as LuidValue gives them;
//   AcquireNextFrame {output index, time-out}; CreateTexture2D {Width, Height, MipLevels,
//   ArraySize, Format, SampleDesc.Count, SampleDesc.Quality, Usage, BindFlags, CPUAccessFlags,
//   MiscFlags, initial data != NULL}; CopySubresourceRegion {destination, subresource, x, y, z,
//   source, subresource, box left, top, front, right, bottom, back (all -1 without a box)};
//   Map {resource, subresource, map type, flags}; Unmap {resource, subresource}. AddRef and
//   Release are logged too, {interface pointer, count after}, and cannot be made to fail.
//   Interface pointers are logged as the address of the object's main interface: ID3D11Device,
//   ID3D11DeviceContext, ID3D11Texture2D (textures and desktop images alike), IDXGIFactory1,
//   IDXGIAdapter1, IDXGIOutput1, IDXGIOutputDuplication.
// - Accounting: every live COM object is a Kind::ComObject entry such as
//   "IDXGIOutputDuplication output 0 refs=1". Objects hold no counted references on each other.
constexpr DWORD NewTexturePixel = 0xCDCDCDCD;
constexpr BYTE MapPaddingByte = 0xEE;

// What D3D11CreateDevice answers for `driverType` (a D3D_DRIVER_TYPE value). Default S_OK.
void SetCreateDeviceResult(UINT driverType, HRESULT result);

// What IDXGIOutput1::DuplicateOutput and IDXGIOutput5::DuplicateOutput1 of output `output` answer
// from now on, e.g. E_ACCESSDENIED (secure desktop), DXGI_ERROR_UNSUPPORTED,
// DXGI_ERROR_NOT_CURRENTLY_AVAILABLE. Default S_OK. (DuplicateOutput1 is logged
// {output index, the output's adapter LUID, the device's adapter LUID, flags, format count, first
// format, second format (-1 for none)}; see "HDR displays" for what else it answers.)
// Output numbers are as in "Output numbers" above, for this and the three functions after it.
void SetDuplicateOutputResult(UINT output, HRESULT result);

// What a new duplication of `output` has pending. Default WithMetadata.
enum class FirstImage { WithMetadata, WithoutMetadata, None };
void SetFirstImage(UINT output, FirstImage image);

// Queues an image for `output`, pending `delay` milliseconds of the clock from now. Queued
// images are delivered one by one, in order, before a desktop change; a later AcquireNextFrame
// of any duplication of the output takes them. One without metadata that is taken while the
// output's desktop has changed carries that change with metadata (a frame without metadata shows
// no new desktop image).
void QueueImage(UINT output, bool metadata = true, DWORD delay = 0);

// Protected content (DRM video) shown on `output` from now on, or no longer: the desktop images
// of its duplications report ProtectedContentMaskedOut TRUE ("the operating system masked out
// protected content in the desktop image", DXGI_OUTDUPL_FRAME_INFO's documentation); frames
// without a new image (pointer updates) report FALSE, the field being part of an image's report.
// The pixels are the desktop's as painted (a test paints the masked area black itself).
void SetProtectedContent(UINT output, bool shown);

// Every duplication of `output` made so far answers DXGI_ERROR_ACCESS_LOST from now on.
void LoseAccess(UINT output);

// ---- Fullscreen programs ----------------------------------------------------------------------
//
// A program (a game) taking output `output` in exclusive fullscreen, and leaving it again, as
// Microsoft documents it and peers report it:
// - Each is "a different type of image ... displayed on the desktop": every duplication of the
//   output made before answers DXGI_ERROR_ACCESS_LOST (AcquireNextFrame's page on
//   learn.microsoft.com lists a "Mode change" and "other full-screen application" among the
//   examples), and the output shows a new image: the program's picture (FullscreenProgramPixel)
//   while it runs, the pixels it showed before once it has left. The output keeps its rectangle
//   and rotation (a program that also changes the resolution is a mode change: SetOutputs).
// - While the switch goes on, DuplicateOutput (and DuplicateOutput1) for the output refuses, for
//   the next `refusedMs` milliseconds of the clock, with `refusal`. No page says whether or how
//   long it refuses, nor with what: Microsoft's desktop duplication sample
//   (Windows-classic-samples, DXGIDesktopDuplication) lists E_ACCESSDENIED and
//   DXGI_ERROR_UNSUPPORTED among the errors it expects from DuplicateOutput "due to a transition",
//   so tests give either, and a refusal of 0 ms (none).
// - A GDI read (BitBlt of the screen DC) of the output gives black while the program holds it,
//   as screen grabbers that use BitBlt report of exclusive fullscreen games (ShareX #293, "blank
//   black box" in a fullscreen game; ShareX #3071: "not possible to capture with ShareX unless it
//   is borderless windowed"; bsnes-mt #26, black recordings of exclusive fullscreen). Desktop
//   duplication shows the program's picture, and DesktopPixel and ExpectedFrame give it.
// A second Show for the same output, or a Hide without one, does nothing. Output numbers are as
// in "Output numbers" above. Reset: no program holds an output.
void ShowFullscreenProgram(UINT output, DWORD refusedMs = 0, HRESULT refusal = E_ACCESSDENIED);
void HideFullscreenProgram(UINT output, DWORD refusedMs = 0, HRESULT refusal = E_ACCESSDENIED);
// The program's picture: never black.
DWORD FullscreenProgramPixel(LONG x, LONG y);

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
//   refuses it, see below; ReleaseDC refuses a memory DC). Its coordinates are virtual-desktop
//   pixels; it shows the desktop as it is at each BitBlt: the outputs' pixels on the outputs,
//   OffMonitorScreenPixel where the virtual screen's bounding box holds no output, and black past
//   that box. winsim has no windows: GetDC of a window fails.
// - A memory DC (CreateCompatibleDC of NULL, the screen or a memory DC) starts with the 1x1
//   monochrome stock bitmap selected, which is never counted as live (see DeleteObject below).
//   SelectObject takes bitmaps into memory DCs only, one DC per bitmap, and returns the bitmap
//   selected before; GetCurrentObject(dc, OBJ_BITMAP) gives the one selected now (NULL for the
//   screen DC). DeleteObject refuses a bitmap while it is selected, as documented (Wine deletes
//   it once its DC lets go); DeleteDC lets go of it. DeleteObject of the stock bitmap succeeds and
//   leaves it. Windows also deletes a DC from GetDC when asked; winsim refuses, so that the leak
//   check shows the misuse.
// - GetObjectW describes bitmaps (BITMAP: width, height, bmWidthBytes, 1 plane, bits per pixel,
//   no bits pointer); it gives 0 for any other object and for a buffer smaller than BITMAP.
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
// - Regions are rectangle lists in Windows' y-x banded order; CombineRgn combines with RGN_DIFF
//   only (any other mode is ERROR).
constexpr DWORD NewBitmapPixel = 0x00A5C3E1;

// What a BitBlt of the screen DC reads inside the virtual screen's bounding box where no output
// is (two monitors of different heights side by side leave such a corner). No documentation
// says what that is, and it is not black: under Wine 8 it is the X root window's picture there
// (checked with GetPixel and BitBlt of GetDC(NULL) on a 2080x720 Xvfb screen declared as a
// 1280x720 and an 800x600 monitor: the corner below the smaller one gave the root's colour).
// winsim shows this pattern, never black, so that a frame that takes it is seen.
DWORD OffMonitorScreenPixel(LONG x, LONG y);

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

// ---- Desktops and sessions -------------------------------------------------------------------
//
// The interactive window station has the user's desktop, "Default", and the secure desktop,
// "Winlogon", which Windows shows for a UAC prompt (with secure desktop prompting, its default),
// the lock screen and Ctrl+Alt+Del. One of them receives input: the input desktop. Every thread
// starts on Default. As Microsoft's documentation and the cited reports describe them:
// - OpenInputDesktop gives a new handle (one Kind::Handle entry, "desktop <name>", until
//   CloseDesktop) of the input desktop, or NULL where the process may not open it: Winlogon's
//   security allows only LocalSystem ("Desktop Security and Access Rights"; WebRTC's desktop
//   capturer, modules/desktop_capture/win/desktop.cc, treats the failure as "no input desktop to
//   follow"); see SetOpensSecureDesktop. Logged {flags, access}.
// - GetThreadDesktop(id) gives the handle the thread is on: a handle of the process's initial
//   desktop (Default) that needs no CloseDesktop, until SetThreadDesktop assigns another. Logged {}.
// - SetThreadDesktop(handle) puts the calling thread on that desktop (FALSE for a handle that is
//   none). Windows refuses it while the thread has windows or hooks on its desktop; winsim's
//   threads have none. Logged {handle}.
// - CloseDesktop fails for a handle some thread is on, and for the initial desktop's handle, as
//   documented. Logged {handle}.
// - GetUserObjectInformationW(handle, UOI_NAME, ...) writes the desktop's name, a terminated
//   UTF-16 string, and its size in bytes into *needed; FALSE (nothing written) when `length` is
//   smaller. Logged {handle, index, length}.
// - A desktop switch (ShowSecureDesktop, HideSecureDesktop) makes every duplication answer
//   DXGI_ERROR_ACCESS_LOST, as AcquireNextFrame's documentation gives for "a desktop switch", and
//   is a new desktop image: Winlogon's is SecureDesktopPixel; Default's is what it was.
// - While Winlogon is the input desktop, DuplicateOutput answers E_ACCESSDENIED, as documented
//   ("only an application that runs at LOCAL_SYSTEM can access the secure desktop"), unless the
//   process may open it and the calling thread is on it (what WebRTC's capturers do with
//   SetThreadDesktop).
// - A screen DC reads through the desktop of the thread that got it (GetDC): while that is not
//   the input desktop, or while the session is disconnected, a BitBlt of the screen fails or reads
//   black, as SetOffDesktopScreen says. No Microsoft page says which, and reports differ: for
//   another desktop, WebRTC's GDI capturer releases its DCs and follows the input desktop because
//   reads of another desktop fail, while screen recorders record black frames during UAC prompts
//   and locks (ShareX #2738 and #5952, ScreenToGif #1223); for a disconnected Remote Desktop
//   session, recorders get black images once the client disconnects
//   (rdp/screen-capture-recorder-to-video-windows-free #7, BoboTiG/python-mss #67), while a
//   remote-support agent's BitBlt fails there (LanternOps/breeze #2160, "BitBlt failed").
// - Sessions (DisconnectSession, ReconnectSession): a disconnected session ends every
//   duplication (DXGI_ERROR_ACCESS_LOST), and DuplicateOutput answers
//   DXGI_ERROR_SESSION_DISCONNECTED, as documented for it ("the session is currently
//   disconnected"); after the reconnection, DuplicateOutput may answer
//   DXGI_ERROR_NOT_CURRENTLY_AVAILABLE for a while (observed by remote-support tools after a
//   reconnection: MeshCentral #2677, breeze #2160): the first `notAvailable` calls do.
// - WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState,
//   &buffer, &bytes) gives a buffer of one WTS_CONNECTSTATE_CLASS (one Kind::Handle entry,
//   "WTSQuerySessionInformationW buffer", until WTSFreeMemory): WTSDisconnected while the session
//   is disconnected ("the WinStation is active but the client is disconnected", the
//   WTS_CONNECTSTATE_CLASS page on learn.microsoft.com), else WTSActive. winsim answers nothing
//   else: another server, session or class is FALSE. Logged {server, session, class};
//   WTSFreeMemory logged {buffer}.
// - A remote session (SetRemoteSession): GetSystemMetrics(SM_REMOTESESSION) answers nonzero, as
//   documented for a Remote Desktop Services client session; RemoteSession() gives its adapters.
// Reset: Default is the input desktop, the process may not open Winlogon, the session is
// connected and local, and off-desktop reads fail.
void ShowSecureDesktop();
void HideSecureDesktop();
bool SecureDesktopShown();
// Whether the process may open the secure desktop (it runs as LocalSystem in the user's session,
// as remote-support services do).
void SetOpensSecureDesktop(bool allowed);
enum class OffDesktopScreen { Fails, Black };
void SetOffDesktopScreen(OffDesktopScreen read);
void DisconnectSession();
void ReconnectSession(unsigned notAvailable = 0);
void SetRemoteSession(bool remote);
// The secure desktop's picture: never black, unlike anything the default desktop shows.
DWORD SecureDesktopPixel(LONG x, LONG y);
// The name of the desktop thread `threadId` is on ("Default" or "Winlogon").
std::string ThreadDesktopName(DWORD threadId);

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

// ---- The system's version --------------------------------------------------------------------
//
// As Microsoft documents RtlGetVersion (learn.microsoft.com, "RtlGetVersion function (wdm.h)"): it
// fills an RTL_OSVERSIONINFOW whose dwOSVersionInfoSize the caller set with the major and minor
// version, the build number and the platform (VER_PLATFORM_WIN32_NT), and answers STATUS_SUCCESS
// (0). Unlike GetVersionEx ("Operating system version changes in Windows 8.1 and Windows Server
// 2012 R2": a program not manifested for Windows 8.1 or 10 is told 6.2), it is not shimmed by the
// program's manifest. winsim reaches it only through GetModuleHandleA("ntdll.dll") and
// GetProcAddress(ntdll, "RtlGetVersion"), as a program does. The page names no failure; winsim
// answers a size other than sizeof(RTL_OSVERSIONINFOW) with STATUS_INVALID_PARAMETER (0xC000000D)
// and writes nothing, its own answer, so that a caller that leaves the size unset is seen (winsim
// has no RTL_OSVERSIONINFOEXW). ntdll exports nothing else here (no
// wine_get_version: winsim is not Wine). Logged {size}. After Reset: Windows 10 build 19045 (10.0).
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build);

// ---- DPI awareness ----------------------------------------------------------------------------
//
// Each thread's DPI awareness, as Microsoft's documentation of the per-thread contexts describes it
// ("DPI_AWARENESS_CONTEXT handle", SetThreadDpiAwarenessContext, GetThreadDpiAwarenessContext,
// AreDpiAwarenessContextsEqual, GetAwarenessFromDpiAwarenessContext):
// - A thread has the process's awareness until SetThreadDpiAwarenessContext gives it its own. The
//   process's is unaware unless its manifest or an API call says otherwise ("Setting the default
//   DPI awareness for a process"); SetProcessDpiAwareness stands for either.
// - SetThreadDpiAwarenessContext(context) gives the calling thread that awareness and returns its
//   previous context; an invalid context leaves the thread as it was and returns NULL. Logged
//   {context}. Per-monitor version 2 is valid from Windows 10 version 1703 on; see SetThreadDpiApi.
// - GetThreadDpiAwarenessContext gives the thread's context. Contexts the system gives are not the
//   DPI_AWARENESS_CONTEXT_* constants: they carry informational flags, so that only
//   AreDpiAwarenessContextsEqual compares them (its documentation: "You can't use a direct bitwise
//   comparison because of these informational flags"). winsim's differ from the constants too.
//   Both take either form, and so does SetThreadDpiAwarenessContext, to restore one.
// - GetAwarenessFromDpiAwarenessContext gives the DPI_AWARENESS of a context (per-monitor for
//   version 1 and 2 alike), DPI_AWARENESS_INVALID for anything else.
// - GetModuleHandleA("user32.dll") gives the loaded user32, whose GetProcAddress finds those four
//   functions where the system has them; LoadLibraryExA("shcore.dll") gives shcore, whose
//   GetProcAddress finds GetDpiForMonitor; GetModuleHandleA("ntdll.dll") gives ntdll (see "The
//   system's version"); any other module or name, NULL.
enum class DpiAwareness { Unaware, System, PerMonitor, PerMonitorV2 };
// The process's awareness, which every thread has until it sets its own. Unaware after Reset.
void SetProcessDpiAwareness(DpiAwareness awareness);
// Which per-thread awareness the system offers:
// - Absent: Windows before 10 version 1607, which has no per-thread awareness: user32 has none of
//   the four functions (GetProcAddress answers NULL).
// - Version1: Windows 10 version 1607, before per-monitor version 2 came (1703); and Wine 8, whose
//   SetThreadDpiAwarenessContext refuses version 2 with ERROR_INVALID_PARAMETER and accepts
//   version 1 (checked on this machine's Wine 8.0). Setting version 2 returns NULL.
// - Version2: Windows 10 version 1703 and later. The default after Reset.
enum class ThreadDpiApi { Absent, Version1, Version2 };
void SetThreadDpiApi(ThreadDpiApi api);
// The awareness of the thread with GetCurrentThreadId `threadId` now.
DpiAwareness ThreadDpiAwareness(DWORD threadId);

// Scaled monitors (display scaling, "Make everything bigger"), as threads of each awareness see
// them. A monitor of scale s has the effective DPI 96 * s / 100. A thread sees with a DPI of its
// own: 96 when unaware; the system DPI, the primary monitor's (the one at (0, 0), else output 0),
// when system aware ("High DPI Desktop Application Development on Windows": the system DPI is the
// primary display's); the monitor's own when per-monitor aware. Where the two differ, Windows
// virtualises coordinates for the thread ("DPI virtualization" in the same article):
// - IDXGIOutput::GetDesc gives DesktopCoordinates DPI-normalised (Sunshine #1307: without
//   per-monitor awareness "GetDesc() will report DPI-normalized values in DesktopCoordinates";
//   MonoGame #5040: a 1920x1080 desktop at 125% reported as 1536x864). The duplicated image keeps
//   the physical size (DXGI_OUTDUPL_DESC, the desktop image), whatever the caller's awareness.
// - Each monitor keeps its top-left corner and shrinks by thread DPI / monitor DPI from there, so
//   that monitors beside a scaled one leave a gap ("a monitor with a scaling factor applied ...
//   returns the post-scaling size with a gap in the coordinate system that reflects the 'missing'
//   pixels": ninecrows.com, "Win32 Multiple Monitors", 2018). GetSystemMetrics' virtual screen
//   (SM_XVIRTUALSCREEN ... SM_CYVIRTUALSCREEN) is the bounding box of those rectangles.
// - GetCursorInfo's position is logical the same way (a point on a monitor moves with it).
// - A BitBlt of the screen DC is not scaled: it reads the physical pixels at the coordinates it
//   is given, so logical coordinates give the top-left part only (ShareX #165, ScreenToGif #42,
//   HyperionScreenCap #10; Wine never scales it either).
// - GetDpiForMonitor(MDT_EFFECTIVE_DPI) gives 96 to an unaware thread, the system DPI to a system
//   aware one and the monitor's own to a per-monitor aware one (its documentation's table).
// Pixel sizes are rounded to the nearest pixel. Scales after Reset: 100% on every output.
void SetOutputScale(UINT output, UINT percent);
UINT OutputScale(UINT output);

}  // namespace winsim

#endif
