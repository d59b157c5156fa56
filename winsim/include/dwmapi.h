// SPDX-License-Identifier: MIT
// winsim: the Desktop Window Manager query that the GDI grab asks.
#ifndef WINSIM_DWMAPI_H
#define WINSIM_DWMAPI_H
#include <windows.h>
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
#endif
