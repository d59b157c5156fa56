// SPDX-License-Identifier: MIT
// Values that several layers of the engine share, each with its one home here.
#ifndef DXGICAPTURE_ENGINECONSTANTS_H
#define DXGICAPTURE_ENGINECONSTANTS_H

#include <windows.h>

// The re-probe period, in milliseconds: how long the capture thread lets pass before it asks again
// for what it did without (duplication while GDI stands in, outputs without a duplication of their
// own, a change of the adapters) and before it sets the back ends up afresh after an exception;
// and how long the compositor keeps an output the capture region has left.
constexpr DWORD kReprobeMs = 500;

// "No output": the output index of a failure that no one output gave (the status's
// lastFailureOutput, 0xFFFFFFFF as the public header says), and the compositor's "no output lost".
constexpr UINT kNoOutput = 0xFFFFFFFFu;

// The frame buffers the host is handed frames in, taken in turn (0, 1, 2, 0, ...): three, so that
// one can be delivered while the next is captured and a third waits.
constexpr int kFrameBuffers = 3;

#endif
