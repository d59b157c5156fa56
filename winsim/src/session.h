// SPDX-License-Identifier: MIT
// winsim internals: the desktops and the session, as the graphics and GDI parts ask about them.
#ifndef WINSIM_SESSION_H
#define WINSIM_SESSION_H

#include <windows.h>

namespace winsim::detail {

// The desktops of the interactive window station.
enum class DesktopId { Default = 1, Winlogon = 2 };

// The desktop the calling thread is on.
DesktopId CallingThreadDesktop();

// What a BitBlt from a screen DC got on `desktop` reads now.
enum class ScreenRead { Pixels, Fails, Black };
ScreenRead ScreenReadFor(DesktopId desktop);

// What DuplicateOutput answers, for the calling thread, before the adapter's and the output's own
// results: S_OK, or E_ACCESSDENIED, DXGI_ERROR_SESSION_DISCONNECTED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE
// (each call of a reconnection's count of them uses one up).
HRESULT DuplicationRefusal();

// Whether the process runs in a remote session (GetSystemMetrics(SM_REMOTESESSION)).
bool RemoteSession();

}  // namespace winsim::detail

#endif
