/* SPDX-License-Identifier: MIT */
/* A minimal C host: captures the top-left 64x64 pixels of the desktop at 30 frames a second until
 * the first frame arrives, then prints its index and first pixel. */
#include <DXGICapture.h>

#include <stdio.h>

static HANDLE g_captured;      /* set by the delivery thread on the first frame */
static DWORD g_start;          /* the clock's origin, GetTickCount() at Start */
static unsigned g_frameIndex;
static BYTE g_pixel[3];        /* B, G, R of the frame's top-left pixel */
static volatile LONG g_frames;

static HRESULT STDMETHODCALLTYPE QueryInterface(IDXGICaptureCallback* This, REFIID riid, void** object) {
    (void)This;
    (void)riid;
    *object = NULL;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE AddRef(IDXGICaptureCallback* This) { (void)This; return 1; }
static ULONG STDMETHODCALLTYPE Release(IDXGICaptureCallback* This) { (void)This; return 1; }

/* Capture thread: the region of each due frame, and a tag that comes back with it. */
static void STDMETHODCALLTYPE GetFrameRect(IDXGICaptureCallback* This, int bufferIndex, int* tag, RECT* region) {
    (void)This;
    *tag = bufferIndex;
    region->left = 0;
    region->top = 0;
    region->right = 64;
    region->bottom = 64;
}
static void STDMETHODCALLTYPE OnFrameFailed(IDXGICaptureCallback* This, int bufferIndex, int tag) {
    (void)This;
    (void)bufferIndex;
    (void)tag;
}
/* Delivery thread: the frame is valid only during this call. */
static void STDMETHODCALLTYPE OnFrameCaptured(IDXGICaptureCallback* This, BYTE* frame, int tag, unsigned int frameIndex) {
    (void)This;
    (void)tag;
    if (InterlockedIncrement(&g_frames) != 1) return;
    g_frameIndex = frameIndex;
    g_pixel[0] = frame[0];
    g_pixel[1] = frame[1];
    g_pixel[2] = frame[2];
    SetEvent(g_captured);
}
/* Capture thread: the clock, in frames of 1000/30 ms since Start. */
static float STDMETHODCALLTYPE GetFramePosition(IDXGICaptureCallback* This, float* frameDuration) {
    (void)This;
    *frameDuration = 1000.0f / 30.0f;
    return (float)(GetTickCount() - g_start) / (1000.0f / 30.0f);
}

static const IDXGICaptureCallbackVtbl kCallbackVtbl = {QueryInterface, AddRef,          Release,         GetFrameRect,
                                                       OnFrameFailed,  OnFrameCaptured, GetFramePosition};

int main(void) {
    IDXGICaptureCallback callback = {&kCallbackVtbl};
    IDXGICapture* capture = NULL;
    const RECT rect = {0, 0, 64, 64};
    DWORD waited;

    g_captured = CreateEventW(NULL, TRUE, FALSE, NULL);
    CreateDXGICaptureInstance(&capture);
    capture->lpVtbl->Init(capture, &rect, &callback);
    g_start = GetTickCount();
    capture->lpVtbl->Start(capture);
    waited = WaitForSingleObject(g_captured, 10000);
    capture->lpVtbl->Stop(capture);
    capture->lpVtbl->Uninit(capture);
    CloseHandle(g_captured);

    if (waited != WAIT_OBJECT_0) {
        printf("no frame within 10 s\n");
        return 1;
    }
    printf("captured frame %u, top-left pixel B,G,R = %u,%u,%u\n", g_frameIndex, g_pixel[0], g_pixel[1], g_pixel[2]);
    return 0;
}
