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
 * A frame is 24-bit B,G,R, rows top-down, each row padded to a multiple of four bytes:
 * stride = ((width * 24 + 31) / 32) * 4, size = stride * height, for the Init rectangle's size.
 * It is valid only during OnFrameCaptured. The tag is the host's own 32-bit value from GetFrameRect;
 * the frame index is the host clock's position rounded to the nearest integer (halves away from
 * zero), 0 for the first frame after Init. The buffer index (0, 1, 2, 0, ...) names the frame
 * buffer that receives the frame.
 *
 * The interfaces have COM layout. C hosts use the vtable structs below (they are what a C
 * compiler sees, or a C++ compiler with CINTERFACE defined).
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

#if defined(__cplusplus) && !defined(CINTERFACE)

/* Implemented by the host. Slots 0 to 2 (IUnknown) are never called by the engine. */
struct IDXGICaptureCallback : public IUnknown {
    /* Capture thread, once per due frame: write the frame's tag and its region (same size as the
       Init rectangle, any position). bufferIndex is 0, 1 or 2. */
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
   nothing, QueryInterface answers 0 and writes nothing. */
struct IDXGICapture : public IUnknown {
    virtual void STDMETHODCALLTYPE Init(const RECT* rect, IDXGICaptureCallback* callback) = 0;
    virtual void STDMETHODCALLTYPE Start() = 0;
    virtual void STDMETHODCALLTYPE Stop() = 0;
    /* The delivery queue's stop event: null before the first Start, signalled from Stop on. */
    virtual HANDLE STDMETHODCALLTYPE GetStopEvent() = 0;
    virtual void STDMETHODCALLTYPE Uninit() = 0;
};

#else /* C view */

typedef struct IDXGICaptureCallback IDXGICaptureCallback;
typedef struct IDXGICapture IDXGICapture;

typedef struct IDXGICaptureCallbackVtbl {
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(IDXGICaptureCallback* This, REFIID riid, void** object);
    ULONG (STDMETHODCALLTYPE *AddRef)(IDXGICaptureCallback* This);
    ULONG (STDMETHODCALLTYPE *Release)(IDXGICaptureCallback* This);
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
    void (STDMETHODCALLTYPE *Init)(IDXGICapture* This, const RECT* rect, IDXGICaptureCallback* callback);
    void (STDMETHODCALLTYPE *Start)(IDXGICapture* This);
    void (STDMETHODCALLTYPE *Stop)(IDXGICapture* This);
    HANDLE (STDMETHODCALLTYPE *GetStopEvent)(IDXGICapture* This);
    void (STDMETHODCALLTYPE *Uninit)(IDXGICapture* This);
} IDXGICaptureVtbl;

struct IDXGICapture {
    const IDXGICaptureVtbl* lpVtbl;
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
