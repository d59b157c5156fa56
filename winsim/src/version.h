// SPDX-License-Identifier: MIT
// winsim internals: ntdll, as GetModuleHandleA and GetProcAddress find it (version.cpp models the
// one function it exports here, RtlGetVersion).
#ifndef WINSIM_VERSION_H
#define WINSIM_VERSION_H

#include <windows.h>

namespace winsim::detail {

// ntdll's module handle.
HMODULE Ntdll();
// The ntdll function of that name (case-sensitive, as GetProcAddress is); NULL for any other.
FARPROC NtdllProcAddress(LPCSTR name);

}  // namespace winsim::detail

#endif
