// SPDX-License-Identifier: MIT
// winsim: the multimedia timer.
#ifndef WINSIM_MMSYSTEM_H
#define WINSIM_MMSYSTEM_H
#include <windows.h>
typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
DWORD WINAPI timeGetTime(void);
// The system timer's period, which Sleep and timed waits are whole multiples of: 15.625 ms unless
// a process holds a smaller one. Each timeBeginPeriod needs its timeEndPeriod with the same value.
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
#endif
