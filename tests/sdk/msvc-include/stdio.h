// SPDX-License-Identifier: MIT
/* printf from the system's C runtime DLL (msvcrt.dll), for a test build for the Microsoft ABI
 * that has neither a Windows SDK nor Microsoft's C runtime: Microsoft's toolchain links its own. */
#ifndef DXGICAPTURE_TEST_MSVC_STDIO_H
#define DXGICAPTURE_TEST_MSVC_STDIO_H
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) int __cdecl printf(const char* format, ...);
#ifdef __cplusplus
}
#endif
#endif
