// SPDX-License-Identifier: MIT
// DrivingAdapter: which display adapter really drives a monitor, for an output that the adapter
// listing it refused to duplicate with DXGI_ERROR_UNSUPPORTED. On a hybrid-GPU laptop whose
// process runs on the discrete GPU, DXGI lists the panel under the discrete adapter while the
// integrated one drives it, and only a device of the adapter "to which the output is connected"
// can duplicate it (IDXGIOutput1::DuplicateOutput; Microsoft support article 3019314).
//
// Asked in order: the display configuration's path of the output's GDI display, whose source is
// the adapter that drives it (FindDisplayPath: DISPLAYCONFIG_PATH_SOURCE_INFO::adapterId, which
// reports the real connection); where that says nothing, the adapter that
// IDXGIFactory6::EnumAdapterByGpuPreference lists first for DXGI_GPU_PREFERENCE_MINIMUM_POWER (the
// integrated GPU, which drives a laptop's panel). IDXGIFactory6 is asked for through
// QueryInterface: systems before Windows 10 version 1803 (and Wine) have none, and then only the
// display configuration answers.
//
// Threads: any; the factory is borrowed for the call. No failure is reported beyond false.
#ifndef DXGICAPTURE_DRIVINGADAPTER_H
#define DXGICAPTURE_DRIVINGADAPTER_H

#include <windows.h>
#include <dxgi.h>

// The LUID of the adapter that drives the GDI display `gdiDeviceName` (DXGI_OUTPUT_DESC's
// DeviceName), into *luid; `factory` (may be null) for the minimum-power adapter. False, *luid
// untouched, when neither answers.
bool FindDrivingAdapter(const WCHAR* gdiDeviceName, IDXGIFactory1* factory, LUID* luid);

#endif
