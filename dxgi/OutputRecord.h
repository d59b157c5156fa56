// SPDX-License-Identifier: MIT
// OutputRecord: what the compositor last learnt about one output slot: its description (when it
// could be read) and the last result its set-up, re-aiming or frame gave, and which output of which
// adapter the slot stands for. A plain value, written by the compositor's thread and read by the
// capture object when it publishes its status.
#ifndef DXGICAPTURE_OUTPUTRECORD_H
#define DXGICAPTURE_OUTPUTRECORD_H

#include <windows.h>
#include <dxgi1_2.h>

struct OutputRecord {
    bool tried = false;       // the slot was set up or re-aimed at least once
    DXGI_OUTPUT_DESC desc{};  // all zero when the output could not be described
    HRESULT result = S_OK;
    UINT adapter = 0;          // the adapter's index in the factory's list (0: the default adapter)
    UINT output = 0;           // the output's index on that adapter
    bool unsupported = false;  // answered DXGI_ERROR_UNSUPPORTED: its part through GDI for good
    bool noDevice = false;     // no Direct3D device could be made on its adapter
};

#endif
