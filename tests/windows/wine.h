// SPDX-License-Identifier: MIT
// Whether the suite runs under Wine, for the checks where Wine's answer differs from Windows'
// (accepted only under Wine).
#ifndef TESTS_WINDOWS_WINE_H
#define TESTS_WINDOWS_WINE_H

#include <windows.h>

inline bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#endif
