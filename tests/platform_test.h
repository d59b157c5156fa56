// SPDX-License-Identifier: MIT
// Support of the suites that speak only the Windows API and so run on both builds: on the host
// build winsim answers them, on the Windows build the real system (here: Wine) does.
//
// PlatformTest is their fixture: on winsim, WinsimTest (a fresh machine for every test and a
// check that the test left nothing alive); on Windows, a plain test.
//
// Where Wine is known to answer differently from Windows, a check accepts Windows' answer, and
// Wine's only under Wine, as Wine's own conformance tests mark their known differences:
//     EXPECT_TRUE(hr == S_OK || WineGap(hr == E_NOTIMPL)) << "Got hr " << Hr(hr);
#ifndef TESTS_PLATFORM_TEST_H
#define TESTS_PLATFORM_TEST_H

#include <gtest/gtest.h>

#include <windows.h>

#include "hresult_text.h"

#ifdef _WIN32
using PlatformTest = ::testing::Test;

// Whether this process runs under Wine: Wine's ntdll exports wine_get_version, Windows' does not.
inline bool RunningOnWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
#include "winsim_fixture.h"
using PlatformTest = WinsimTest;

inline bool RunningOnWine() { return false; }
#endif

// True only under Wine, and there when `condition` holds: Wine's known difference from Windows.
inline bool WineGap(bool condition) { return RunningOnWine() && condition; }

#endif
