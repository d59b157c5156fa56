// SPDX-License-Identifier: MIT
/* The few Windows declarations that DXGICapture.h and the minimal C host use, for a build with
 * clang for the Microsoft ABI (i686-pc-windows-msvc, x86_64-pc-windows-msvc) where no Windows SDK
 * is installed. Written from the documented types and signatures; kernel32's functions are linked
 * through an import library made from a definition file. Not a general-purpose windows.h. */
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
#ifdef __cplusplus
}
#endif

#endif
