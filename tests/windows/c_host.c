/* SPDX-License-Identifier: MIT */
/* A host written in C against the C view of DXGICapture.h. It implements IDXGICaptureCallback as
 * a vtable struct of its own, calls every slot of IDXGICapture and IDXGICaptureEx through lpVtbl
 * (QueryInterface's edge cases as a table, the status while capturing and after), and runs one
 * capture of a pattern that it shows on the screen: the proof that the header serves C hosts and
 * that both interfaces have the layout and calling convention that a COM client expects. It links
 * the DLL's import library and never unloads it, as a plain C program would.
 *
 * Prints every failed check with what it got and what it expected; exits 0 when all pass. */
#include <DXGICapture.h>

#include <stdio.h>
#include <string.h>

#define FRAMES 12
#define MAX_RECORDS 256

static int g_checks;
static int g_failures;

static void Check(int ok, int line, const char* what, long long got, long long expected) {
    ++g_checks;
    if (ok) return;
    ++g_failures;
    printf("c_host.c:%d: %s: got %lld (%#llx), expected %lld (%#llx)\n", line, what, got, (unsigned long long)got,
           expected, (unsigned long long)expected);
}
#define CHECK_EQ(got, expected) \
    Check((long long)(got) == (long long)(expected), __LINE__, #got " == " #expected, (long long)(got), (long long)(expected))
#define CHECK_NE(got, unexpected) \
    Check((long long)(got) != (long long)(unexpected), __LINE__, #got " != " #unexpected, (long long)(got), (long long)(unexpected))

/* Pointers and handles, compared as addresses. */
#define CHECK_PTR_EQ(got, expected) \
    Check((const void*)(got) == (const void*)(expected), __LINE__, #got " == " #expected, \
          (long long)(ULONG_PTR)(got), (long long)(ULONG_PTR)(expected))
#define CHECK_PTR_NE(got, unexpected) \
    Check((const void*)(got) != (const void*)(unexpected), __LINE__, #got " != " #unexpected, \
          (long long)(ULONG_PTR)(got), (long long)(ULONG_PTR)(unexpected))

/* The screen: a window of four coloured quadrants, exactly the region captured. */
static const RECT kRegion = {300, 200, 364, 248};
static const COLORREF kQuadrants[4] = {RGB(0xE0, 0x20, 0x10), RGB(0x10, 0xC0, 0x30), RGB(0x20, 0x30, 0xF0),
                                       RGB(0xF0, 0xF0, 0x40)};

static COLORREF QuadrantAt(int x, int y) {
    const int width = kRegion.right - kRegion.left, height = kRegion.bottom - kRegion.top;
    return kQuadrants[(x >= width / 2) + 2 * (y >= height / 2)];
}

typedef struct Host {
    IDXGICaptureCallback iface; /* first: the interface pointer is the host's address */
    LARGE_INTEGER frequency, start;
    volatile LONG requests, delivered, failed, foreignThis, wrongPixels;
    /* Each delivered frame's changes, asked for inside OnFrameCaptured: answers other than S_OK,
       and a first frame not whole. */
    IDXGICaptureFrameChanges* changes;
    volatile LONG changesRefused, firstNotWhole;
    int requestTags[MAX_RECORDS];
    int requestBuffers[MAX_RECORDS];
    int deliveredTags[MAX_RECORDS];
    unsigned deliveredIndices[MAX_RECORDS];
    DWORD captureThread, deliveryThread, otherCaptureThreads, otherDeliveryThreads;
} Host;

static Host g_host;

/* QueryInterface's edge cases: gives 1 = the capture interface, 2 = the extension, 3 = the frame
   changes' view, 0 = null. */
typedef struct Query {
    const char* name;
    const IID* iid;
    int nullOut;
    HRESULT result;
    int gives;
} Query;
static const IID kUnknownIid = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
static const Query kQueries[] = {
    {"IUnknown", &IID_IUnknown, 0, S_OK, 1},
    {"IDXGICapture", &IID_IDXGICapture, 0, S_OK, 1},
    {"IDXGICaptureEx", &IID_IDXGICaptureEx, 0, S_OK, 2},
    {"IDXGICaptureFrameChanges", &IID_IDXGICaptureFrameChanges, 0, S_OK, 3},
    {"unknown IID", &kUnknownIid, 0, E_NOINTERFACE, 0},
    {"IDXGICaptureEx, null out", &IID_IDXGICaptureEx, 1, E_POINTER, 0},
    {"unknown IID, null out", &kUnknownIid, 1, E_POINTER, 0},
};

static int OnWine(void) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static void NoteThis(IDXGICaptureCallback* This) {
    if (This != &g_host.iface) InterlockedIncrement(&g_host.foreignThis);
}

static void NoteThread(DWORD* first, DWORD* others) {
    const DWORD self = GetCurrentThreadId();
    if (!*first) *first = self;
    else if (*first != self) ++*others;
}

static HRESULT STDMETHODCALLTYPE HostQueryInterface(IDXGICaptureCallback* This, REFIID riid, void** object) {
    (void)riid;
    NoteThis(This);
    *object = NULL;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE HostAddRef(IDXGICaptureCallback* This) {
    NoteThis(This);
    return 1;
}
static ULONG STDMETHODCALLTYPE HostRelease(IDXGICaptureCallback* This) {
    NoteThis(This);
    return 1;
}

static float STDMETHODCALLTYPE HostGetFramePosition(IDXGICaptureCallback* This, float* frameDuration) {
    LARGE_INTEGER now;
    NoteThis(This);
    NoteThread(&g_host.captureThread, &g_host.otherCaptureThreads);
    QueryPerformanceCounter(&now);
    *frameDuration = 10.0f;
    return (float)((double)(now.QuadPart - g_host.start.QuadPart) * 100.0 / (double)g_host.frequency.QuadPart);
}

static void STDMETHODCALLTYPE HostGetFrameRect(IDXGICaptureCallback* This, int bufferIndex, int* tag, RECT* region) {
    const LONG n = g_host.requests;
    NoteThis(This);
    NoteThread(&g_host.captureThread, &g_host.otherCaptureThreads);
    *tag = (int)(0x7A000000u + (unsigned)n * 7919u);
    *region = kRegion;
    if (n < MAX_RECORDS) {
        g_host.requestTags[n] = *tag;
        g_host.requestBuffers[n] = bufferIndex;
    }
    InterlockedIncrement(&g_host.requests);
}

static void STDMETHODCALLTYPE HostOnFrameFailed(IDXGICaptureCallback* This, int bufferIndex, int tag) {
    (void)bufferIndex;
    (void)tag;
    NoteThis(This);
    InterlockedIncrement(&g_host.failed);
}

static void STDMETHODCALLTYPE HostOnFrameCaptured(IDXGICaptureCallback* This, BYTE* frame, int tag, unsigned int frameIndex) {
    const int width = kRegion.right - kRegion.left, height = kRegion.bottom - kRegion.top;
    const int stride = ((width * 24 + 31) / 32) * 4;
    const LONG n = g_host.delivered;
    int x, y;
    NoteThis(This);
    NoteThread(&g_host.deliveryThread, &g_host.otherDeliveryThreads);
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x) {
            const BYTE* p = frame + y * stride + x * 3;
            const COLORREF want = QuadrantAt(x, y);
            if (p[0] != GetBValue(want) || p[1] != GetGValue(want) || p[2] != GetRValue(want))
                InterlockedIncrement(&g_host.wrongPixels);
        }
    if (g_host.changes) {
        DXGICaptureFrameChanges changes;
        memset(&changes, 0, sizeof changes);
        changes.size = sizeof changes;
        if (g_host.changes->lpVtbl->GetFrameChanges(g_host.changes, frame, &changes) != S_OK) {
            InterlockedIncrement(&g_host.changesRefused);
        } else if (n == 0 && (!changes.whole || changes.changedPixels != (UINT)(width * height))) {
            InterlockedIncrement(&g_host.firstNotWhole);
        }
    }
    if (n < MAX_RECORDS) {
        g_host.deliveredTags[n] = tag;
        g_host.deliveredIndices[n] = frameIndex;
    }
    InterlockedIncrement(&g_host.delivered);
}

static const IDXGICaptureCallbackVtbl kHostVtbl = {HostQueryInterface, HostAddRef,          HostRelease,
                                                   HostGetFrameRect,   HostOnFrameFailed,   HostOnFrameCaptured,
                                                   HostGetFramePosition};

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        const int width = kRegion.right - kRegion.left, height = kRegion.bottom - kRegion.top;
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        int q;
        for (q = 0; q < 4; ++q) {
            RECT r;
            HBRUSH brush = CreateSolidBrush(kQuadrants[q]);
            r.left = (q & 1) ? width / 2 : 0;
            r.right = (q & 1) ? width : width / 2;
            r.top = (q & 2) ? height / 2 : 0;
            r.bottom = (q & 2) ? height : height / 2;
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

static void Pump(void) {
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

/* Pumps messages until *counter reaches target or timeoutMs pass. */
static int PumpUntil(volatile LONG* counter, LONG target, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (*counter < target) {
        if (GetTickCount() - start > timeoutMs) return 0;
        Pump();
        Sleep(2);
    }
    return 1;
}

int main(void) {
    HMODULE engine;
    PFN_CreateDXGICaptureInstance create;
    IDXGICapture* capture = NULL;
    IDXGICapture** returned;
    IDXGICaptureEx* ex = NULL;
    DXGICaptureStatus status;
    UINT options = 0xFFFFFFFFu;
    void* const poison = (void*)(ULONG_PTR)0x5A5A5A5A;
    void* out = poison;
    WNDCLASSW windowClass;
    HWND window;
    HANDLE stopEvent;
    LONG i, delivered;
    const DWORD hostThread = GetCurrentThreadId();

    /* The export through the import library, as the header declares it, and through the loader's
       table with the header's function type: one object either way. */
    returned = CreateDXGICaptureInstance(&capture);
    CHECK_PTR_EQ(returned, &capture);
    if (!capture) {
        printf("c_host: no interface\n");
        return 1;
    }
    engine = GetModuleHandleW(L"DXGICapture.dll");
    create = (PFN_CreateDXGICaptureInstance)(void*)GetProcAddress(engine, "CreateDXGICaptureInstance");
    CHECK_PTR_NE(create, NULL);
    if (create) {
        IDXGICapture* again = NULL;
        CHECK_PTR_EQ(create(&again), &again);
        CHECK_PTR_EQ(again, capture);
    }

    /* Slots 0 to 2 and 6 before anything runs; QueryInterface's answers, through both views. */
    CHECK_EQ(capture->lpVtbl->QueryInterface(capture, &IID_IDXGICaptureEx, &out), S_OK);
    ex = (IDXGICaptureEx*)out;
    CHECK_PTR_NE(ex, poison);
    CHECK_PTR_NE(ex, NULL);
    if (!ex || ex == poison) {
        printf("c_host: no extension interface\n");
        return 1;
    }
    out = poison;
    CHECK_EQ(capture->lpVtbl->QueryInterface(capture, &IID_IDXGICaptureFrameChanges, &out), S_OK);
    g_host.changes = (IDXGICaptureFrameChanges*)out;
    CHECK_PTR_NE(g_host.changes, poison);
    CHECK_PTR_NE(g_host.changes, NULL);
    if (g_host.changes == poison) g_host.changes = NULL;
    for (i = 0; i < (LONG)(sizeof kQueries / sizeof kQueries[0]); ++i) {
        const Query* q = &kQueries[i];
        int face;
        for (face = 0; face < 2; ++face) {
            void* const expected = q->gives == 1   ? (void*)capture
                                   : q->gives == 2 ? (void*)ex
                                   : q->gives == 3 ? (void*)g_host.changes
                                                   : NULL;
            HRESULT hr;
            out = poison;
            hr = face == 0 ? capture->lpVtbl->QueryInterface(capture, q->iid, q->nullOut ? NULL : &out)
                           : ex->lpVtbl->QueryInterface(ex, q->iid, q->nullOut ? NULL : &out);
            Check(hr == q->result, __LINE__, q->name, hr, q->result);
            if (!q->nullOut)
                Check(out == expected, __LINE__, q->name, (long long)(ULONG_PTR)out, (long long)(ULONG_PTR)expected);
        }
    }
    CHECK_EQ(capture->lpVtbl->AddRef(capture), 0);
    CHECK_EQ(capture->lpVtbl->Release(capture), 0);
    CHECK_EQ(ex->lpVtbl->AddRef(ex), 0);
    CHECK_EQ(ex->lpVtbl->Release(ex), 0);
    CHECK_PTR_EQ(capture->lpVtbl->GetStopEvent(capture), NULL);
    CHECK_EQ(ex->lpVtbl->GetStatus(ex, NULL), E_POINTER);
    memset(&status, 0, sizeof status);
    status.size = sizeof status + 4;
    CHECK_EQ(ex->lpVtbl->GetStatus(ex, &status), E_INVALIDARG);
    CHECK_EQ(ex->lpVtbl->SetOptions(ex, 0x80000000u), E_INVALIDARG);
    CHECK_EQ(ex->lpVtbl->GetOptions(ex, &options), S_OK);
    CHECK_EQ(options, 0);

    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"DXGICaptureCHost";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"DXGICaptureCHost", L"c_host", WS_POPUP | WS_VISIBLE,
                             kRegion.left, kRegion.top, kRegion.right - kRegion.left, kRegion.bottom - kRegion.top, NULL,
                             NULL, windowClass.hInstance, NULL);
    CHECK_PTR_NE(window, NULL);
    UpdateWindow(window);
    for (i = 0; i < 20; ++i) {
        Pump();
        Sleep(10);
    }

    g_host.iface.lpVtbl = &kHostVtbl;
    QueryPerformanceFrequency(&g_host.frequency);
    QueryPerformanceCounter(&g_host.start);
    capture->lpVtbl->Init(capture, &kRegion, &g_host.iface);
    capture->lpVtbl->Start(capture);
    stopEvent = capture->lpVtbl->GetStopEvent(capture);
    CHECK_PTR_NE(stopEvent, NULL);
    CHECK_EQ(WaitForSingleObject(stopEvent, 0), WAIT_TIMEOUT);
    CHECK_EQ(PumpUntil(&g_host.delivered, FRAMES, 10000), 1);
    memset(&status, 0, sizeof status);
    status.size = sizeof status;
    CHECK_EQ(ex->lpVtbl->GetStatus(ex, &status), S_OK);
    CHECK_EQ(status.running, 1);
    CHECK_EQ(status.version != 0, 1);
    CHECK_EQ(status.outputCount, 1);
    CHECK_EQ(status.outputs[0].desktop.left, 0);
    CHECK_EQ(status.outputs[0].desktop.top, 0);
    CHECK_EQ(status.outputs[0].desktop.right > kRegion.right, 1);
    if (status.backend == DXGICAPTURE_BACKEND_GDI) {
        /* Wine: DuplicateOutput is not implemented (E_NOTIMPL), so GDI, with that result. */
        CHECK_EQ(OnWine(), 1);
        CHECK_EQ(status.reason, DXGICAPTURE_REASON_SETUP_REFUSED);
        CHECK_EQ(status.lastResult, E_NOTIMPL);
        CHECK_EQ(status.outputs[0].backend, DXGICAPTURE_BACKEND_GDI);
        CHECK_EQ(status.outputs[0].lastResult, E_NOTIMPL);
    } else {
        CHECK_EQ(status.backend, DXGICAPTURE_BACKEND_DUPLICATION);
        CHECK_EQ(status.outputs[0].backend, DXGICAPTURE_BACKEND_DUPLICATION);
    }
    capture->lpVtbl->Stop(capture);
    CHECK_EQ(WaitForSingleObject(stopEvent, 0), WAIT_OBJECT_0);
    if (g_host.changes) {
        /* Outside OnFrameCaptured no frame is being delivered. */
        DXGICaptureFrameChanges changes;
        BYTE pixel = 0;
        changes.size = sizeof changes;
        CHECK_EQ(g_host.changes->lpVtbl->GetFrameChanges(g_host.changes, &pixel, &changes), E_INVALIDARG);
    }
    /* The counters against the host's own, and the smaller known size. */
    memset(&status, 0xA5, sizeof status);
    status.size = DXGICAPTURE_STATUS_COUNTERS_SIZE;
    CHECK_EQ(ex->lpVtbl->GetStatus(ex, &status), S_OK);
    CHECK_EQ(status.running, 0);
    CHECK_EQ(status.framesDelivered, g_host.delivered);
    CHECK_EQ(status.framesFailed, g_host.failed);
    CHECK_EQ(status.framesPosted >= status.framesDelivered, 1);
    CHECK_EQ(status.outputs[0].desktop.left, (LONG)0xA5A5A5A5);
    capture->lpVtbl->Uninit(capture);
    /* Init without a rectangle makes no frame, and the status says why. */
    capture->lpVtbl->Init(capture, NULL, &g_host.iface);
    memset(&status, 0, sizeof status);
    status.size = sizeof status;
    CHECK_EQ(ex->lpVtbl->GetStatus(ex, &status), S_OK);
    CHECK_EQ(status.backend, DXGICAPTURE_BACKEND_NONE);
    CHECK_EQ(status.reason, DXGICAPTURE_REASON_RECT_NULL);
    CHECK_EQ(status.lastResult, E_POINTER);
    capture->lpVtbl->Uninit(capture);
    CloseHandle(stopEvent);
    DestroyWindow(window);

    delivered = g_host.delivered < MAX_RECORDS ? g_host.delivered : MAX_RECORDS;
    CHECK_EQ(g_host.foreignThis, 0);
    CHECK_EQ(g_host.failed, 0);
    CHECK_EQ(g_host.wrongPixels, 0);
    CHECK_EQ(g_host.changesRefused, 0);
    CHECK_EQ(g_host.firstNotWhole, 0);
    CHECK_EQ(g_host.otherCaptureThreads, 0);
    CHECK_EQ(g_host.otherDeliveryThreads, 0);
    CHECK_NE(g_host.captureThread, hostThread);
    CHECK_NE(g_host.deliveryThread, hostThread);
    CHECK_NE(g_host.deliveryThread, g_host.captureThread);
    CHECK_EQ(delivered >= FRAMES, 1);
    CHECK_EQ(g_host.deliveredIndices[0], 0);
    for (i = 0; i < delivered; ++i) {
        CHECK_EQ(g_host.deliveredTags[i], g_host.requestTags[i]);
        CHECK_EQ(g_host.requestBuffers[i], i % 3);
        if (i > 0) CHECK_EQ(g_host.deliveredIndices[i] > g_host.deliveredIndices[i - 1], 1);
    }

    if (g_failures) {
        printf("c_host: %d of %d checks failed\n", g_failures, g_checks);
        return 1;
    }
    printf("c_host: %d frames through the C view, all %d checks passed\n", (int)delivered, g_checks);
    return 0;
}
