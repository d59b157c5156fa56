// SPDX-License-Identifier: MIT
#include "capture/SessionState.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstring>

SessionConnection QuerySessionConnection() {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &bytes))
        return SessionConnection::Unknown;
    SessionConnection connection = SessionConnection::Unknown;
    if (buffer && bytes >= sizeof(WTS_CONNECTSTATE_CLASS)) {
        WTS_CONNECTSTATE_CLASS state;
        std::memcpy(&state, buffer, sizeof state);
        connection = state == WTSDisconnected ? SessionConnection::Disconnected : SessionConnection::Connected;
    }
    if (buffer) WTSFreeMemory(buffer);
    return connection;
}
