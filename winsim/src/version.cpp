// SPDX-License-Identifier: MIT
// The system's version as ntdll's RtlGetVersion gives it (the source is named in winsim/control.h,
// "The system's version"), and ntdll's module handle for GetProcAddress.
#include "version.h"

#include "machine.h"

#include <mutex>

namespace winsim {
namespace {

struct VersionState {
    std::mutex lock;
    DWORD major = 10, minor = 0, build = 19045;
};

VersionState& Version() {
    static VersionState state;
    return state;
}

const bool registered = detail::OnReset([] { SetWindowsVersion(10, 0, 19045); });

constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000Du);

LONG WINAPI RtlGetVersion(RTL_OSVERSIONINFOW* info) {
    const auto entered = detail::Enter("RtlGetVersion", {info ? static_cast<long long>(info->dwOSVersionInfoSize) : -1});
    if (entered) return *entered;
    if (!info || info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW)) return kStatusInvalidParameter;
    VersionState& state = Version();
    std::lock_guard<std::mutex> guard(state.lock);
    info->dwMajorVersion = state.major;
    info->dwMinorVersion = state.minor;
    info->dwBuildNumber = state.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    for (WCHAR& c : info->szCSDVersion) c = 0;
    return 0;
}

}  // namespace

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build) {
    VersionState& state = Version();
    std::lock_guard<std::mutex> guard(state.lock);
    state.major = major;
    state.minor = minor;
    state.build = build;
}

namespace detail {

HMODULE Ntdll() {
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

FARPROC NtdllProcAddress(LPCSTR name) {
    const char wanted[] = "RtlGetVersion";
    for (size_t i = 0; i < sizeof wanted; ++i)
        if (name[i] != wanted[i]) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RtlGetVersion));
}

}  // namespace detail
}  // namespace winsim
