// winsim: the multimedia timer.
#ifndef WINSIM_MMSYSTEM_H
#define WINSIM_MMSYSTEM_H
#include <windows.h>
DWORD WINAPI timeGetTime(void);
#endif
