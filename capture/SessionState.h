// SPDX-License-Identifier: MIT
// SessionState: what Remote Desktop Services says of the session this process runs in.
//
// A session whose client is gone (a remote session disconnected, a console session switched away
// from) shows nothing: duplication is refused with DXGI_ERROR_SESSION_DISCONNECTED, and GDI reads
// fail or give black. Where duplication is never asked (a remote session that cannot duplicate),
// the session's connection state is what tells: WTSQuerySessionInformationW's WTSConnectState,
// WTSDisconnected ("the WinStation is active but the client is disconnected").
//
// Ownership: nothing kept; the query's buffer is freed before the call returns. Threads: any.
// Failures: a query that fails (or answers no state) is Unknown.
#ifndef DXGICAPTURE_SESSIONSTATE_H
#define DXGICAPTURE_SESSIONSTATE_H

enum class SessionConnection { Connected, Disconnected, Unknown };

// The connection state of the session this process runs in: Disconnected for WTSDisconnected,
// Connected for any other state.
SessionConnection QuerySessionConnection();

#endif
