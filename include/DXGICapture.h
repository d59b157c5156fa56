/* SPDX-License-Identifier: MIT */
/*
 * DXGICapture.h: the interface between a screen recorder (the host) and DXGICapture.dll.
 *
 * A host calls CreateDXGICaptureInstance once to get the process-wide IDXGICapture, then
 *   Init(rect, callback)   once, with a rectangle of the virtual desktop and its callback object;
 *   Start()                starts capture; Stop() ends it; Start/Stop may alternate freely;
 *   Uninit()               stops and frees the frame buffers; Init may follow again.
 * All IDXGICapture calls come from one host thread at a time and never from inside a callback.
 *
 * The engine calls the host back on two threads of its own:
 *   capture thread:  GetFramePosition, GetFrameRect, OnFrameFailed (one at a time, in that order);
 *   delivery thread: OnFrameCaptured, which may overlap the other three.
 *
 * Coordinates (the Init rectangle, every GetFrameRect region, the status's output rectangles) are
 * physical pixels of the virtual desktop, whatever the host's DPI awareness: the engine's threads
 * run per-monitor DPI aware, and so does the host's thread for the span of Init, Start and Stop,
 * which then gets its own context back (SetThreadDpiAwarenessContext, Windows 10 version 1607 and
 * later; before it, the process's awareness stands). A host that is not per-monitor aware turns its
 * logical coordinates into physical ones with LogicalToPhysicalPointForPerMonitorDPI, or by asking
 * for them on a per-monitor aware thread context (see docs/host-guide.md, "Scaled monitors").
 *
 * A frame is 24-bit B,G,R, rows top-down, each row padded to a multiple of four bytes:
 * stride = ((width * 24 + 31) / 32) * 4, size = stride * height, for the Init rectangle's size.
 * It is valid only during OnFrameCaptured. The tag is the host's own 32-bit value from GetFrameRect;
 * the frame index is the host clock's position rounded to the nearest integer (halves away from
 * zero), 0 for the first frame after Init. The buffer index (0, 1, 2, 0, ...) names the frame
 * buffer that receives the frame.
 *
 * The interfaces have COM layout. C hosts use the vtable structs below (they are what a C
 * compiler sees, or a C++ compiler with CINTERFACE defined).
 *
 * Extensions: QueryInterface on the capture object with IID_IDXGICaptureEx gives IDXGICaptureEx,
 * the same object seen through a second interface (status and options). Its abilities are opt-in:
 * a host that never asks for it sees the engine behave exactly as without it.
 * IID_IDXGICaptureFrameChanges gives IDXGICaptureFrameChanges, a third view of the same object:
 * what each delivered frame changed since the frame delivered before it, asked for from inside
 * OnFrameCaptured. A host that never asks sees no difference either.
 */
#ifndef DXGICAPTURE_H
#define DXGICAPTURE_H

#include <windows.h>
#include <unknwn.h>

#if defined(_WIN32)
#  if defined(DXGICAPTURE_BUILDING)
#    define DXGICAPTURE_API __declspec(dllexport)
#  else
#    define DXGICAPTURE_API __declspec(dllimport)
#  endif
#  define DXGICAPTURE_CALL __cdecl
#else
#  define DXGICAPTURE_API __attribute__((visibility("default")))
#  define DXGICAPTURE_CALL
#endif

#include <stddef.h>

#if defined(__GNUC__)
#  define DXGICAPTURE_MAYBE_UNUSED __attribute__((unused))
#else
#  define DXGICAPTURE_MAYBE_UNUSED
#endif

/* Interface identifiers. Each translation unit has its own copy; compare them by value
   (IsEqualIID). */
static const IID IID_IDXGICapture DXGICAPTURE_MAYBE_UNUSED = {
    0x5c1a7e52, 0x3b0d, 0x4f7e, {0x9a, 0x61, 0x2d, 0x8e, 0x4c, 0x9b, 0x7f, 0x10}};
static const IID IID_IDXGICaptureEx DXGICAPTURE_MAYBE_UNUSED = {
    0xa83f1c6e, 0x74d2, 0x4b59, {0x8e, 0x0a, 0x6f, 0x3b, 0x2c, 0x1d, 0x9e, 0x47}};

static const IID IID_IDXGICaptureFrameChanges DXGICAPTURE_MAYBE_UNUSED = {
    0x3e9d5b27, 0xc14a, 0x4a86, {0xb2, 0x3f, 0x71, 0x0c, 0x5e, 0x98, 0xd4, 0x6a}};

/* ---- Status (IDXGICaptureEx::GetStatus) ----------------------------------------------------
   Every member is 32 bits wide, so the layout is the same for 32- and 64-bit hosts. */

/* What captures an output, or the whole frame. */
#define DXGICAPTURE_BACKEND_NONE 0u        /* nothing: the area is black, or capture is stopped */
#define DXGICAPTURE_BACKEND_DUPLICATION 1u /* desktop duplication */
#define DXGICAPTURE_BACKEND_GDI 2u         /* GDI screen grab */

/* Why the back end is what it is. */
#define DXGICAPTURE_REASON_OK 0u             /* duplicated and delivering images */
#define DXGICAPTURE_REASON_UNSUPPORTED 1u    /* duplication cannot work on this system or output */
#define DXGICAPTURE_REASON_NO_DEVICE 2u      /* no Direct3D device could be made */
#define DXGICAPTURE_REASON_SETUP_REFUSED 3u  /* setting up the duplication failed (lastResult) */
#define DXGICAPTURE_REASON_ACCESS_LOST 4u    /* access lost, or refused: a secure desktop is shown */
#define DXGICAPTURE_REASON_FAILURE_STORM 5u  /* duplication failed frame after frame and gave way */
#define DXGICAPTURE_REASON_NOT_YET_IMAGED 6u /* duplicated, still waiting for its first image (its part
                                                through GDI meanwhile) */
/* Init could not make a frame: it made no frame buffers, and nothing is captured until the next Init
   (the back end stays NONE, running or not; the host's callback is never called). The reason says
   what was wrong with Init's rectangle, lastResult the matching result. */
#define DXGICAPTURE_REASON_RECT_NULL 7u       /* the rectangle pointer was null (E_POINTER) */
#define DXGICAPTURE_REASON_RECT_EMPTY 8u      /* width or height 0: no pixel (E_INVALIDARG) */
#define DXGICAPTURE_REASON_RECT_INSIDE_OUT 9u /* right less than left, or bottom less than top (E_INVALIDARG) */
#define DXGICAPTURE_REASON_RECT_TOO_LARGE 10u /* a frame of that size needs more than 4 GB, or a row more than
                                                 2 GB (E_INVALIDARG) */
#define DXGICAPTURE_REASON_NO_MEMORY 11u      /* the frame buffers could not be allocated (E_OUTOFMEMORY) */
/* Nothing can be captured for now, and every due frame fails (OnFrameFailed) until it is over; the
   back end is NONE. Capture resumes by itself, within a frame of the host's clock of the end. */
#define DXGICAPTURE_REASON_SECURE_DESKTOP 12u /* another desktop receives input (the secure desktop of a
                                                 UAC prompt, the lock screen), which this process may
                                                 not open (E_ACCESSDENIED); see DXGICaptureStatus::desktop */
#define DXGICAPTURE_REASON_SESSION_DISCONNECTED 13u /* the session is disconnected
                                                       (DXGI_ERROR_SESSION_DISCONNECTED) */
/* Through GDI: */
#define DXGICAPTURE_REASON_REMOTE_SESSION 14u /* a remote session, where duplication is unsupported
                                                 (DXGI_ERROR_UNSUPPORTED) */
/* Through duplication (an output's entry, from DXGICAPTURE_STATUS_SIZE_5 on; a host reading a smaller
   size sees NOT_YET_IMAGED in its place): */
#define DXGICAPTURE_REASON_HELD 15u /* its duplication was lost (a mode switch, a fullscreen program) and is
                                       being made again: its part is its last image, held unchanged
                                       (DXGICaptureStatus::framesHeld) */
/* Later versions may add reasons: a host treats one it does not know as "not capturing, for a reason
   this host cannot name". */

/* Where the desktop that receives input is, for the capture thread (DXGICaptureStatus::desktop). */
#define DXGICAPTURE_DESKTOP_OWN 0u        /* the capture thread's own desktop: the user's */
#define DXGICAPTURE_DESKTOP_FOLLOWED 1u   /* another one (the secure desktop), which this process may
                                             open: the capture thread is on it and captures it */
#define DXGICAPTURE_DESKTOP_UNREADABLE 2u /* another one, which this process may not open: frames fail
                                             (reason SECURE_DESKTOP) */

/* The DPI awareness the engine's own threads run with (DXGICaptureStatus::dpiAwareness). */
#define DXGICAPTURE_DPI_AWARENESS_NONE 0u           /* the system has no per-thread DPI awareness (before
                                                       Windows 10 version 1607): the engine's threads have
                                                       the process's, and coordinates are in the space it
                                                       gives (logical on a scaled monitor for a process that
                                                       is not per-monitor aware) */
#define DXGICAPTURE_DPI_AWARENESS_PER_MONITOR 1u    /* per-monitor (version 1): the system refused version
                                                       2 (Windows 10 version 1607; Wine 8) */
#define DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2 2u /* per-monitor version 2 */

#define DXGICAPTURE_STATUS_MAX_OUTPUTS 16

/* The format an output's duplication hands its desktop in (DXGICaptureStatus::outputFormat). */
#define DXGICAPTURE_FORMAT_NONE 0u    /* no image of its own: GDI, or not yet imaged */
#define DXGICAPTURE_FORMAT_BGRA8 1u   /* 8 bits per channel, B, G, R, A: an SDR output, or an HDR
                                         one through Windows' own 8-bit conversion */
#define DXGICAPTURE_FORMAT_RGBA16F 2u /* 16-bit float scRGB: an HDR output */

typedef struct DXGICaptureOutputStatus {
    RECT desktop;      /* the output's rectangle in the virtual desktop, in physical pixels */
    UINT adapter;      /* the index of the adapter that drives it, in DXGI's list of adapters
                          (IDXGIFactory1::EnumAdapters1; 0 is the default adapter) */
    UINT output;       /* its DXGI output index on that adapter */
    UINT rotation;     /* its DXGI_MODE_ROTATION value */
    UINT backend;      /* DXGICAPTURE_BACKEND_*: GDI for the whole frame or for this output's part alone */
    UINT reason;       /* DXGICAPTURE_REASON_* */
    HRESULT lastResult; /* the last result the platform gave for it (S_OK if none failed) */
} DXGICaptureOutputStatus;

typedef struct DXGICaptureStatus {
    UINT size;          /* set by the caller: sizeof(DXGICaptureStatus), or one of the smaller sizes below */
    UINT version;       /* the engine's version, DXGICAPTURE_VERSION(major, minor, patch) */
    UINT running;       /* 1 between Start and Stop */
    UINT backend;       /* DUPLICATION while an output is duplicated; GDI while the whole frame is
                           grabbed through GDI; NONE while stopped or with nothing to capture */
    UINT reason;        /* why: for GDI the reason duplication is not used; for NONE after an Init
                           that could not make a frame, what was wrong (DXGICAPTURE_REASON_RECT_*,
                           NO_MEMORY) */
    HRESULT lastResult; /* the result behind reason (S_OK if none) */
    /* Counters since Init, each read whole. */
    UINT framesPosted;      /* frames captured and handed to the delivery thread */
    UINT framesDelivered;   /* OnFrameCaptured calls begun */
    UINT framesFailed;      /* OnFrameFailed calls */
    UINT indicesSkipped;    /* frame indices that got no frame between two posted frames */
    UINT rebuilds;          /* back-end selections after a failed frame, and devices made again
                               outside one */
    UINT reprobes;          /* attempts to leave GDI for duplication */
    UINT lastCaptureMicroseconds; /* the back end's time for the last posted frame */
    UINT meanCaptureMicroseconds; /* its mean over the posted frames */
    HRESULT lastFailureResult;    /* the result of the last failed frame (S_OK if none; E_FAIL for
                                     a GDI grab) */
    UINT lastFailureOutput;       /* the output that gave it, as its DXGI output index on its
                                     adapter (0xFFFFFFFF if none) */
    UINT outputCount;             /* entries of outputs[] in use */
    DXGICaptureOutputStatus outputs[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* every output the region meets */
    /* From DXGICAPTURE_STATUS_SIZE_2 on. */
    UINT desktop;         /* DXGICAPTURE_DESKTOP_*: where the desktop that receives input is */
    UINT framesProtected; /* counter since Init: frames posted in which an output had blanked
                             protected content (DRM video: DXGI's ProtectedContentMaskedOut) */
    UINT outputProtectedFrames[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* per outputs[] entry: such frames
                             of that output since Init (while it has been in the region) */
    /* From DXGICAPTURE_STATUS_SIZE_3 on. Desktop duplication is copied (GPU copy, Map, narrowing
       to 24 bits) only where the desktop changed since the last frame: into the engine's own copy
       of the frame, from which each output's part is copied into the frame buffer; an output whose
       part changed whole goes straight into the frame buffer. Whatever a host writes into a frame
       never shows in a later one. */
    UINT pixelsNarrowed;          /* pixels the last posted frame copied from duplication (mapped and
                                     narrowed to 24 bits); 0 for a frame grabbed through GDI */
    UINT framesWithoutCopy;       /* posted frames, since Init, that copied nothing from the desktop:
                                     no texture copy, no Map, no GDI grab (nothing had changed) */
    /* From DXGICAPTURE_STATUS_SIZE_4 on: display scaling. */
    UINT dpiAwareness;            /* DXGICAPTURE_DPI_AWARENESS_*: what the engine's threads got (from
                                     Init on; PER_MONITOR or PER_MONITOR_V2: every rectangle is in
                                     physical pixels of the virtual desktop) */
    UINT outputDpi[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* per outputs[] entry: its effective DPI, which
                                     is 96 times its display scale (96 at 100%, 144 at 150%, 192 at
                                     200%); 0 where unknown (before Windows 8.1, or not described) */
    /* From DXGICAPTURE_STATUS_SIZE_4 on: the colour of each outputs[] entry. An HDR output is
       duplicated in 16-bit float (scRGB) where the system allows it and converted to the frame's
       8-bit sRGB with its SDR white level at white, so SDR content looks as on an SDR monitor. */
    UINT outputFormat[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* DXGICAPTURE_FORMAT_*: the format its
                             duplication hands out; NONE while it has no image of its own (GDI) */
    UINT outputSdrWhiteLevel[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* for RGBA16F: the monitor's SDR
                             white level the conversion uses, in Windows' units (a multiplier of
                             80 nits times 1000: 1000 = 80 nits, 2500 = 200 nits); 1000 where the
                             system gives none; 0 for every other format */
    /* From DXGICAPTURE_STATUS_SIZE_5 on: displays that change under a recording, and the adapters. */
    UINT framesHeld;            /* counter since Init: posted frames in which an output's part was its
                                   last image, held while its duplication was made again */
    UINT layoutChanges;         /* counter since Init: changes of the display layout the engine
                                   followed (monitors or adapters that came or went, an output whose
                                   size, position or rotation changed) */
    UINT lastLayoutChangeFrame; /* the host's frame index that was due when the last one was
                                   followed (0xFFFFFFFF: none since Init) */
    UINT deviceAdapter;         /* the adapter the engine's default Direct3D device is on, as an index
                                   of outputs[].adapter's list (0xFFFFFFFF: no device, or not known) */
    UINT outputDuplicatingAdapter[DXGICAPTURE_STATUS_MAX_OUTPUTS]; /* per outputs[] entry: the adapter
                                   whose device duplicates it, as an index of the same list: its own
                                   adapter, or on a hybrid-GPU machine the one found to drive it
                                   (0xFFFFFFFF while it is not duplicated) */
} DXGICaptureStatus;

/* The sizes GetStatus knows, each a whole structure of an earlier version, so a host built for one
   keeps working. The smallest one gets everything but the outputs; SIZE_1 everything up to the
   outputs; SIZE_2 up to the protected-content counters; SIZE_3 up to the copy counters; SIZE_4 up to
   display scaling, and the outputs' formats and white levels; SIZE_5 the lot: held images, layout
   changes and the adapters that duplicate. */
#define DXGICAPTURE_STATUS_COUNTERS_SIZE ((UINT)offsetof(DXGICaptureStatus, outputs))
#define DXGICAPTURE_STATUS_SIZE_1 ((UINT)offsetof(DXGICaptureStatus, desktop))
#define DXGICAPTURE_STATUS_SIZE_2 ((UINT)offsetof(DXGICaptureStatus, pixelsNarrowed))
#define DXGICAPTURE_STATUS_SIZE_3 ((UINT)offsetof(DXGICaptureStatus, dpiAwareness))
#define DXGICAPTURE_STATUS_SIZE_4 ((UINT)offsetof(DXGICaptureStatus, framesHeld))
#define DXGICAPTURE_STATUS_SIZE_5 ((UINT)sizeof(DXGICaptureStatus))

/* A version as one number, 0xMMmmpppp: major, minor, patch. */
#define DXGICAPTURE_VERSION(major, minor, patch) (((UINT)(major) << 24) | ((UINT)(minor) << 16) | (UINT)(patch))

/* ---- Options (IDXGICaptureEx::SetOptions) --------------------------------------------------- */
#define DXGICAPTURE_OPTION_DRAW_POINTER 0x1u /* draw the mouse pointer into delivered frames */
/* The host never writes into a frame it is given (since engine 1.2). The engine may then copy into
   each frame buffer only what changed since that buffer's last frame, instead of each duplicated
   output's whole part: a frame of an unchanged desktop then costs next to nothing. A host that sets
   it and writes into a frame gets that write back in a later frame. */
#define DXGICAPTURE_OPTION_FRAMES_READ_ONLY 0x2u
#define DXGICAPTURE_OPTIONS_ALL 0x3u

/* ---- Frame changes (IDXGICaptureFrameChanges::GetFrameChanges) ----------------------------
   What a delivered frame changed since the frame delivered before it (since Start, for the
   first): every pixel whose bytes differ from that frame's lies in one of the rectangles (or
   whole is 1). The list may cover more than changed, never less. Every member is 32 bits wide. */
#define DXGICAPTURE_FRAME_CHANGES_MAX_RECTS 32

typedef struct DXGICaptureFrameChanges {
    UINT size;             /* set by the caller: sizeof(DXGICaptureFrameChanges) */
    UINT whole;            /* 1: the whole frame may have changed (rectCount is then 0): the first
                              frame after Start, a moved region, a frame grabbed whole through GDI,
                              the first after a failed one */
    UINT rectCount;        /* entries of rects in use; 0 with whole 0: the frame is the one before */
    UINT changedPixels;    /* pixels in the union of the rectangles (width x height for whole) */
    UINT protectedContent; /* 1: an output in this frame had protected content (DRM video) blanked
                              by the system (DXGI's ProtectedContentMaskedOut) */
    RECT rects[DXGICAPTURE_FRAME_CHANGES_MAX_RECTS]; /* frame coordinates: (0, 0) is the frame's
                              top-left pixel, right and bottom exclusive, each inside the frame;
                              they may overlap */
} DXGICaptureFrameChanges;

#if defined(__cplusplus) && !defined(CINTERFACE)

/* Implemented by the host. Slots 0 to 2 (IUnknown) are never called by the engine. */
struct IDXGICaptureCallback : public IUnknown {
    /* Capture thread, once per due frame: write the frame's tag and its region (same size as the
       Init rectangle, any position, in physical desktop pixels). bufferIndex is 0, 1 or 2. */
    virtual void STDMETHODCALLTYPE GetFrameRect(int bufferIndex, int* tag, RECT* region) = 0;
    /* Capture thread: the frame with this buffer index and tag could not be captured. It stays due. */
    virtual void STDMETHODCALLTYPE OnFrameFailed(int bufferIndex, int tag) = 0;
    /* Delivery thread: a captured frame; frame is valid until the call returns. */
    virtual void STDMETHODCALLTYPE OnFrameCaptured(BYTE* frame, int tag, unsigned int frameIndex) = 0;
    /* Capture thread: the clock's position in frames; writes the frame duration in milliseconds.
       The engine sets the duration to 0 once when capture starts and never resets it. */
    virtual float STDMETHODCALLTYPE GetFramePosition(float* frameDuration) = 0;
};

/* The engine's capture interface. The object is not reference counted: AddRef and Release do
   nothing and answer 0. QueryInterface answers S_OK with the object for IID_IUnknown,
   IID_IDXGICapture (both the IDXGICapture pointer), IID_IDXGICaptureEx (the IDXGICaptureEx
   pointer) and IID_IDXGICaptureFrameChanges (the IDXGICaptureFrameChanges pointer); E_NOINTERFACE with *object set to null for any other IID; E_POINTER for a null
   object. */
struct IDXGICapture : public IUnknown {
    /* rect: read during the call, in physical desktop pixels. A rectangle that has no frame (null, empty, inside out, too
       large) or buffers that cannot be allocated leave the object without frame buffers: Start and
       Stop then run without calling the host, and IDXGICaptureEx::GetStatus says why (the
       DXGICAPTURE_REASON_RECT_* and NO_MEMORY reasons). */
    virtual void STDMETHODCALLTYPE Init(const RECT* rect, IDXGICaptureCallback* callback) = 0;
    virtual void STDMETHODCALLTYPE Start() = 0;
    virtual void STDMETHODCALLTYPE Stop() = 0;
    /* The delivery queue's stop event: null before the first Start, signalled from Stop on. */
    virtual HANDLE STDMETHODCALLTYPE GetStopEvent() = 0;
    virtual void STDMETHODCALLTYPE Uninit() = 0;
};

/* The capture object's extension interface. IUnknown's slots are the capture object's. */
struct IDXGICaptureEx : public IUnknown {
    /* Any thread, any time, inside callbacks too; takes no lock. Fills *status up to status->size
       bytes: S_OK; E_POINTER for null; E_INVALIDARG (nothing written) for a size it does not know
       (DXGICAPTURE_STATUS_COUNTERS_SIZE, SIZE_1 to SIZE_5 are known). */
    virtual HRESULT STDMETHODCALLTYPE GetStatus(DXGICaptureStatus* status) = 0;
    /* DXGICAPTURE_OPTION_* bits; every one is off until set, and stays set across Init and Uninit.
       Any thread, inside callbacks too; a change takes effect from the next frame captured.
       E_INVALIDARG (nothing changed) for an unknown bit. */
    virtual HRESULT STDMETHODCALLTYPE SetOptions(UINT options) = 0;
    /* The options set. Any thread. E_POINTER for null. */
    virtual HRESULT STDMETHODCALLTYPE GetOptions(UINT* options) = 0;
};

/* The capture object's view for the changes of each frame. IUnknown's slots are the capture
   object's. */
struct IDXGICaptureFrameChanges : public IUnknown {
    /* Delivery thread, inside OnFrameCaptured: fills *changes (up to changes->size bytes) for the
       frame being delivered; frame is the pointer that OnFrameCaptured was given. Takes no lock.
       S_OK; E_POINTER for a null changes; E_INVALIDARG (nothing written) for a size it does not
       know or a frame that is not the one being delivered (outside OnFrameCaptured, every frame). */
    virtual HRESULT STDMETHODCALLTYPE GetFrameChanges(const BYTE* frame, DXGICaptureFrameChanges* changes) = 0;
};

#else /* C view */

typedef struct IDXGICaptureCallback IDXGICaptureCallback;
typedef struct IDXGICapture IDXGICapture;

typedef struct IDXGICaptureCallbackVtbl {
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(IDXGICaptureCallback* This, REFIID riid, void** object);
    ULONG (STDMETHODCALLTYPE *AddRef)(IDXGICaptureCallback* This);
    ULONG (STDMETHODCALLTYPE *Release)(IDXGICaptureCallback* This);
    /* The region in physical desktop pixels, as in the C++ view. */
    void (STDMETHODCALLTYPE *GetFrameRect)(IDXGICaptureCallback* This, int bufferIndex, int* tag, RECT* region);
    void (STDMETHODCALLTYPE *OnFrameFailed)(IDXGICaptureCallback* This, int bufferIndex, int tag);
    void (STDMETHODCALLTYPE *OnFrameCaptured)(IDXGICaptureCallback* This, BYTE* frame, int tag, unsigned int frameIndex);
    float (STDMETHODCALLTYPE *GetFramePosition)(IDXGICaptureCallback* This, float* frameDuration);
} IDXGICaptureCallbackVtbl;

struct IDXGICaptureCallback {
    const IDXGICaptureCallbackVtbl* lpVtbl;
};

typedef struct IDXGICaptureVtbl {
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(IDXGICapture* This, REFIID riid, void** object);
    ULONG (STDMETHODCALLTYPE *AddRef)(IDXGICapture* This);
    ULONG (STDMETHODCALLTYPE *Release)(IDXGICapture* This);
    /* As in the C++ view: the rectangle in physical desktop pixels; one without a frame (null,
       empty, inside out, too large), or buffers that cannot be allocated, leave no frame buffers,
       and GetStatus's reason says why. */
    void (STDMETHODCALLTYPE *Init)(IDXGICapture* This, const RECT* rect, IDXGICaptureCallback* callback);
    void (STDMETHODCALLTYPE *Start)(IDXGICapture* This);
    void (STDMETHODCALLTYPE *Stop)(IDXGICapture* This);
    HANDLE (STDMETHODCALLTYPE *GetStopEvent)(IDXGICapture* This);
    void (STDMETHODCALLTYPE *Uninit)(IDXGICapture* This);
} IDXGICaptureVtbl;

struct IDXGICapture {
    const IDXGICaptureVtbl* lpVtbl;
};

typedef struct IDXGICaptureEx IDXGICaptureEx;

typedef struct IDXGICaptureExVtbl {
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(IDXGICaptureEx* This, REFIID riid, void** object);
    ULONG (STDMETHODCALLTYPE *AddRef)(IDXGICaptureEx* This);
    ULONG (STDMETHODCALLTYPE *Release)(IDXGICaptureEx* This);
    /* As in the C++ view: sizes DXGICAPTURE_STATUS_COUNTERS_SIZE, SIZE_1 to SIZE_5. */
    HRESULT (STDMETHODCALLTYPE *GetStatus)(IDXGICaptureEx* This, DXGICaptureStatus* status);
    HRESULT (STDMETHODCALLTYPE *SetOptions)(IDXGICaptureEx* This, UINT options);
    HRESULT (STDMETHODCALLTYPE *GetOptions)(IDXGICaptureEx* This, UINT* options);
} IDXGICaptureExVtbl;

struct IDXGICaptureEx {
    const IDXGICaptureExVtbl* lpVtbl;
};

typedef struct IDXGICaptureFrameChanges IDXGICaptureFrameChanges;

typedef struct IDXGICaptureFrameChangesVtbl {
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(IDXGICaptureFrameChanges* This, REFIID riid, void** object);
    ULONG (STDMETHODCALLTYPE *AddRef)(IDXGICaptureFrameChanges* This);
    ULONG (STDMETHODCALLTYPE *Release)(IDXGICaptureFrameChanges* This);
    /* As in the C++ view: delivery thread, inside OnFrameCaptured, for the frame being delivered. */
    HRESULT (STDMETHODCALLTYPE *GetFrameChanges)(IDXGICaptureFrameChanges* This, const BYTE* frame,
                                                 DXGICaptureFrameChanges* changes);
} IDXGICaptureFrameChangesVtbl;

struct IDXGICaptureFrameChanges {
    const IDXGICaptureFrameChangesVtbl* lpVtbl;
};

#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the process-wide capture interface into *out (building the object on the first call)
   and returns out. The first call must not overlap another. */
DXGICAPTURE_API IDXGICapture** DXGICAPTURE_CALL CreateDXGICaptureInstance(IDXGICapture** out);

typedef IDXGICapture** (DXGICAPTURE_CALL *PFN_CreateDXGICaptureInstance)(IDXGICapture** out);

#ifdef __cplusplus
}
#endif

#endif /* DXGICAPTURE_H */
