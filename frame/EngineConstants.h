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

// The longest an output whose duplication was lost holds its last image, in milliseconds, while
// the duplication is made again (a mode switch, a program taking the output fullscreen, which
// AcquireNextFrame answers with DXGI_ERROR_ACCESS_LOST): the compositor asks DuplicateOutput again
// at every frame meanwhile, and past this bound the output goes to the fallbacks a lost output had
// before (a rebuild, GDI for its part). One second: twice kReprobeMs, so that a hold outlasts the
// first re-probe that the fallbacks would wait for, and a set-up refused for a while as the mode
// changes gets that many frames' attempts before GDI (black for an exclusive fullscreen program)
// shows the part; and short enough that a picture held still reads as a stutter, not as content:
// a hold never hides a change of the desktop for longer than that.
constexpr DWORD kHoldMs = 1000;

// "No output": the output index of a failure that no one output gave (the status's
// lastFailureOutput, 0xFFFFFFFF as the public header says), and the compositor's "no output lost".
constexpr UINT kNoOutput = 0xFFFFFFFFu;

// "No adapter": the status's deviceAdapter and outputDuplicatingAdapter where none is known or
// none duplicates (0xFFFFFFFF, as the public header says).
constexpr UINT kNoAdapter = 0xFFFFFFFFu;

// "No frame": no host frame index (the status's lastLayoutChangeFrame before any change; the capture
// loop's last frame before the first since Init).
constexpr UINT kNoFrameIndex = 0xFFFFFFFFu;

// The frame buffers the host is handed frames in, taken in turn (0, 1, 2, 0, ...): three, so that
// one can be delivered while the next is captured and a third waits.
constexpr int kFrameBuffers = 3;

#endif
