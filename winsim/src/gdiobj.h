// SPDX-License-Identifier: MIT
// winsim: the table of GDI objects (bitmaps, regions) shared by the GDI and region simulations,
// and DeleteObject, which serves them all.
#ifndef WINSIM_GDIOBJ_H
#define WINSIM_GDIOBJ_H

#include "machine.h"

#include <memory>
#include <string>

namespace winsim::detail {

struct GdiObject {
    virtual ~GdiObject() = default;
    // Windows refuses to delete some objects in some states (a bitmap still selected into a DC).
    virtual bool CanDelete() const { return true; }
    // A stock object: DeleteObject accepts it and leaves it as it is.
    virtual bool Stock() const { return false; }
};

// Adds object to the table and to the accounting (Kind::GdiObject); returns its handle.
HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object, std::string what);
std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle);
template <class T> std::shared_ptr<T> FindGdi(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<T>(FindGdiObject(handle));
}

}  // namespace winsim::detail

#endif
