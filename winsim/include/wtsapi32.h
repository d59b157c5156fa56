// SPDX-License-Identifier: MIT
// winsim: the Remote Desktop Services query of the session's connection state.
#ifndef WINSIM_WTSAPI32_H
#define WINSIM_WTSAPI32_H
#include <windows.h>

#define WTS_CURRENT_SERVER_HANDLE ((HANDLE) nullptr)
#define WTS_CURRENT_SESSION ((DWORD) -1)

typedef enum _WTS_INFO_CLASS { WTSConnectState = 8 } WTS_INFO_CLASS;

typedef enum _WTS_CONNECTSTATE_CLASS {
    WTSActive,
    WTSConnected,
    WTSConnectQuery,
    WTSShadow,
    WTSDisconnected,
    WTSIdle,
    WTSListen,
    WTSReset,
    WTSDown,
    WTSInit
} WTS_CONNECTSTATE_CLASS;

BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                        DWORD* bytes);
void WINAPI WTSFreeMemory(PVOID memory);
#endif
