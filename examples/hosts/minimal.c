/* SPDX-License-Identifier: MIT */
/* A minimal C host: shows a 64x64 window of one colour at the top-left of the desktop, captures
 * that rectangle at 30 frames a second until a frame shows the window's colour in every pixel
 * (a buffer the engine never wrote would be black), and prints that frame's index. */
#include <DXGICapture.h>

#include <stdio.h>

#define SIDE 64                                     /* rows of 64 * 3 bytes need no padding */
static const BYTE kColour[3] = {0x30, 0xA0, 0xE0}; /* B, G, R of our window */

static HANDLE g_captured;       /* set by the delivery thread on the first frame that shows it */
static DWORD g_start;           /* the clock's origin, GetTickCount() at Start */
static unsigned g_frameIndex;
static volatile LONG g_frames;  /* frames delivered */
static BYTE g_last[3];          /* B, G, R of the last frame's top-left pixel */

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
    region->right = SIDE;
    region->bottom = SIDE;
}
static void STDMETHODCALLTYPE OnFrameFailed(IDXGICaptureCallback* This, int bufferIndex, int tag) {
    (void)This;
    (void)bufferIndex;
    (void)tag;
}
/* Delivery thread: the frame is valid only during this call. */
static void STDMETHODCALLTYPE OnFrameCaptured(IDXGICaptureCallback* This, BYTE* frame, int tag, unsigned int frameIndex) {
    int i;
    (void)This;
    (void)tag;
    InterlockedIncrement(&g_frames);
    for (i = 0; i < 3; ++i) g_last[i] = frame[i];
    for (i = 0; i < SIDE * SIDE * 3; ++i)
        if (frame[i] != kColour[i % 3]) return;
    g_frameIndex = frameIndex;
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
    const RECT rect = {0, 0, SIDE, SIDE};
    const DWORD giveUp = GetTickCount() + 10000;
    WNDCLASSW windowClass = {0};
    HWND window;
    DWORD woke;

    /* Our window: its class paints it in kColour; topmost, so that nothing covers it. */
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.hbrBackground = CreateSolidBrush(RGB(kColour[2], kColour[1], kColour[0]));
    windowClass.lpszClassName = L"MinimalHost";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"MinimalHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, SIDE,
                             SIDE, NULL, NULL, windowClass.hInstance, NULL);

    g_captured = CreateEventW(NULL, TRUE, FALSE, NULL);
    CreateDXGICaptureInstance(&capture);
    capture->lpVtbl->Init(capture, &rect, &callback);
    g_start = GetTickCount();
    capture->lpVtbl->Start(capture);
    /* The window's messages are pumped while we wait, so that it is drawn. */
    do {
        MSG message;
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        woke = MsgWaitForMultipleObjects(1, &g_captured, FALSE, 100, QS_ALLINPUT);
    } while (woke != WAIT_OBJECT_0 && (LONG)(giveUp - GetTickCount()) > 0);
    capture->lpVtbl->Stop(capture);
    capture->lpVtbl->Uninit(capture);
    CloseHandle(g_captured);
    DestroyWindow(window);
    DeleteObject(windowClass.hbrBackground);

    if (woke != WAIT_OBJECT_0) {
        printf("no frame showed our window within 10 s: %ld frames, the last one's top-left pixel B,G,R = %u,%u,%u\n",
               g_frames, g_last[0], g_last[1], g_last[2]);
        return 1;
    }
    printf("captured frame %u: all %dx%d pixels B,G,R = %u,%u,%u, the colour of our window\n", g_frameIndex, SIDE,
           SIDE, kColour[0], kColour[1], kColour[2]);
    return 0;
}
