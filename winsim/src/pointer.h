// SPDX-License-Identifier: MIT
// winsim: the simulated mouse pointer, shared by the DXGI and the GDI simulations.
#ifndef WINSIM_POINTER_H
#define WINSIM_POINTER_H

#include "machine.h"

#include <memory>

namespace winsim::detail {

struct PointerNow {
    bool visible = false;
    POINT hotSpotAt{0, 0};
    std::shared_ptr<const PointerShape> shape;  // null until the first SetPointerShape
    ULONG shapeVersion = 0;                     // bumped by SetPointerShape
    ULONG version = 0;                          // bumped by every change
    LONGLONG changedAt = 0;                     // the clock at the last change, in 100 ns units
};
PointerNow CurrentPointer();
// The shape behind a cursor handle of GetCursorInfo; null if it is none.
std::shared_ptr<const PointerShape> PointerShapeOf(const void* cursor);
const void* CursorHandleOf(ULONG shapeVersion);

// The shape as GetFramePointerShape gives it.
std::vector<BYTE> DuplicationShapeBuffer(const PointerShape& shape, UINT* pitch, UINT* height);

}  // namespace winsim::detail

#endif
