// SPDX-License-Identifier: MIT
#include "gdiobj.h"

#include <map>

namespace winsim::detail {
namespace {

struct GdiTable {
    std::mutex lock;
    std::map<HGDIOBJ, std::shared_ptr<GdiObject>> objects;
    std::uintptr_t next = 0x20000;
};

GdiTable& Table() {
    static GdiTable table;
    return table;
}

const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().objects.clear();
});

}  // namespace

HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object, std::string what) {
    GdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(table.next);
    table.next += 4;
    table.objects[handle] = std::move(object);
    Track(Kind::GdiObject, handle, std::move(what));
    return handle;
}

std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle) {
    GdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace winsim::detail

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    using namespace winsim::detail;
    const auto entered = Enter("DeleteObject", {reinterpret_cast<long long>(object)});
    if (entered) return FALSE;
    GdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(object);
    if (it == table.objects.end()) return FALSE;
    if (it->second->Stock()) return TRUE;  // deleting a stock object is allowed and does nothing
    if (!it->second->CanDelete()) return FALSE;
    table.objects.erase(it);
    Untrack(winsim::Kind::GdiObject, object);
    return TRUE;
}
