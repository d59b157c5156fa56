// SPDX-License-Identifier: MIT
/* The few Windows declarations that DXGICapture.h and the minimal C host use, for a build with
 * clang for the Microsoft ABI (i686-pc-windows-msvc, x86_64-pc-windows-msvc) where no Windows SDK
 * is installed. Written from the documented types, values and signatures; kernel32's, user32's
 * and gdi32's functions are linked through import libraries made from definition files. Not a
 * general-purpose windows.h. */
#ifndef DXGICAPTURE_TEST_MSVC_WINDOWS_H
#define DXGICAPTURE_TEST_MSVC_WINDOWS_H

#ifndef _MSC_VER
#error "this stand-in is for the Microsoft ABI only"
#endif

#define WINAPI __stdcall
#define STDMETHODCALLTYPE __stdcall
#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL ((void*)0)
#endif

#define CALLBACK __stdcall

typedef unsigned char BYTE;
typedef int BOOL;
typedef long LONG;
typedef unsigned long ULONG;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef long HRESULT;
typedef void* HANDLE;
typedef const unsigned short* LPCWSTR;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef unsigned short WORD;
typedef DWORD COLORREF;
#ifdef _WIN64
typedef unsigned __int64 WPARAM;
typedef __int64 LPARAM;
typedef __int64 LRESULT;
#else
typedef unsigned int WPARAM;
typedef long LPARAM;
typedef long LRESULT;
#endif
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef void* HGDIOBJ;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct _GUID {
    unsigned long Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} GUID;
typedef GUID IID;
#ifdef __cplusplus
#define REFIID const IID&
#else
#define REFIID const IID*
#endif

#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define WAIT_OBJECT_0 0x00000000UL
#define INFINITE 0xFFFFFFFFUL
#define WS_POPUP 0x80000000UL
#define WS_VISIBLE 0x10000000UL
#define WS_EX_TOPMOST 0x00000008UL
#define WS_EX_TOOLWINDOW 0x00000080UL
#define PM_REMOVE 0x0001U
#define QS_ALLINPUT 0x04FFU
#define RGB(r, g, b) ((COLORREF)((BYTE)(r) | ((WORD)(BYTE)(g) << 8) | ((DWORD)(BYTE)(b) << 16)))

/* A full barrier and the new value, as the Interlocked functions give. */
#define InterlockedIncrement(target) __atomic_add_fetch((target), 1, __ATOMIC_SEQ_CST)

#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                                 LPCWSTR name);
__declspec(dllimport) BOOL WINAPI SetEvent(HANDLE event);
__declspec(dllimport) DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) DWORD WINAPI GetTickCount(void);
__declspec(dllimport) HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);

__declspec(dllimport) WORD WINAPI RegisterClassW(const WNDCLASSW* windowClass);
__declspec(dllimport) HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                                  int x, int y, int width, int height, HWND parent, HMENU menu,
                                                  HINSTANCE instance, void* param);
__declspec(dllimport) LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) BOOL WINAPI DestroyWindow(HWND window);
__declspec(dllimport) BOOL WINAPI PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
__declspec(dllimport) LRESULT WINAPI DispatchMessageW(const MSG* message);
__declspec(dllimport) DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                             DWORD milliseconds, DWORD wakeMask);

__declspec(dllimport) HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
__declspec(dllimport) BOOL WINAPI DeleteObject(HGDIOBJ object);
#ifdef __cplusplus
}
#endif

#endif
