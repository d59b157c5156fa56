// SPDX-License-Identifier: MIT
// The simulated mouse pointer: its state, cursor handles and how a shape pixel is drawn.
#include "pointer.h"

#include <map>
#include <mutex>

namespace winsim {
namespace detail {
namespace {

// Holds the pointer's position, visibility and shape under one mutex, and converts shapes between
// their stored pixels, cursor handles, the duplication buffer layout and drawn pixels. The setters
// change the state, raise its version and then wake graphics waiters; readers take a snapshot
// through CurrentPointer. Shapes set since the last reset stay in a map by version, so an older
// cursor handle still finds its shape.
constexpr std::uintptr_t kCursorBase = 0x70000;

struct PointerState {
    std::mutex lock;
    PointerNow now;
    std::map<ULONG, std::shared_ptr<const PointerShape>> shapes;  // by shape version
};

PointerState& Pointer() {
    static PointerState state;
    return state;
}

// Versions restart at 0 here, so a handle kept across a reset finds nothing until its shape
// version is reached again.
const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(Pointer().lock);
    Pointer().now = PointerNow();
    Pointer().shapes.clear();
});

}  // namespace

PointerNow CurrentPointer() {
    std::lock_guard<std::mutex> guard(Pointer().lock);
    return Pointer().now;
}

// Version 3 gives 0x7000C. Version 0, no shape yet, gives the bare base, which PointerShapeOf
// rejects.
const void* CursorHandleOf(ULONG shapeVersion) {
    return reinterpret_cast<const void*>(kCursorBase + shapeVersion * 4);
}

std::shared_ptr<const PointerShape> PointerShapeOf(const void* cursor) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(cursor);
    // Only multiples of 4 above the base can be handles: 0x7000C gives 12 / 4 = version 3, while
    // 0x7000D is refused.
    if (value <= kCursorBase || (value - kCursorBase) % 4) return nullptr;
    std::lock_guard<std::mutex> guard(Pointer().lock);
    auto it = Pointer().shapes.find(static_cast<ULONG>((value - kCursorBase) / 4));
    return it == Pointer().shapes.end() ? nullptr : it->second;
}

std::vector<BYTE> DuplicationShapeBuffer(const PointerShape& shape, UINT* pitch, UINT* height) {
    std::vector<BYTE> bits;
    if (shape.type == PointerMonochrome) {
        *pitch = (shape.width + 31) / 32 * 4;
        *height = shape.height * 2;
        // Rows are padded to whole 4-byte units, so a width of 33 gives a pitch of 8. The height
        // is doubled because the AND mask is followed by the XOR mask.
        bits.assign(static_cast<size_t>(*pitch) * *height, 0);
        for (UINT y = 0; y < shape.height; ++y)
            for (UINT x = 0; x < shape.width; ++x) {
                const DWORD p = shape.pixels[static_cast<size_t>(y) * shape.width + x];
                // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with bit 0x20.
                const BYTE bit = static_cast<BYTE>(0x80u >> (x % 8));
                if (p & 1u) bits[static_cast<size_t>(y) * *pitch + x / 8] |= bit;
                if (p & 2u) bits[static_cast<size_t>(y + shape.height) * *pitch + x / 8] |= bit;
            }
    } else {
        *pitch = shape.width * 4 + 8;
        *height = shape.height;
        bits.assign(static_cast<size_t>(*pitch) * *height, 0x99);  // row padding: not part of the shape
        for (UINT y = 0; y < shape.height; ++y)
            for (UINT x = 0; x < shape.width; ++x) {
                const DWORD p = shape.pixels[static_cast<size_t>(y) * shape.width + x];
                BYTE* out = &bits[static_cast<size_t>(y) * *pitch + x * 4];
                out[0] = static_cast<BYTE>(p);
                out[1] = static_cast<BYTE>(p >> 8);
                out[2] = static_cast<BYTE>(p >> 16);
                out[3] = static_cast<BYTE>(p >> 24);
            }
    }
    return bits;
}

}  // namespace detail

void SetPointerShape(const PointerShape& shape) {
    auto copy = std::make_shared<const PointerShape>(shape);
    {
        detail::PointerState& state = detail::Pointer();
        std::lock_guard<std::mutex> guard(state.lock);
        state.now.shape = copy;
        // Raised before it serves as the map key below, so the first shape is version 1 and 0
        // keeps meaning none.
        ++state.now.shapeVersion;
        ++state.now.version;
        // Microseconds to 100 ns units. The extra 1 makes a change at clock 0 differ from the
        // initial 0.
        state.now.changedAt = detail::ClockMicroseconds() * 10 + 1;
        state.shapes[state.now.shapeVersion] = copy;
    }
    detail::NoteGraphicsChange();
}

void SetPointer(POINT hotSpot, bool visible) {
    detail::PointerState& state = detail::Pointer();
    std::lock_guard<std::mutex> guard(state.lock);
    state.now.hotSpotAt = hotSpot;
    state.now.visible = visible;
    ++state.now.version;
    state.now.changedAt = detail::ClockMicroseconds() * 10 + 1;
    detail::NoteGraphicsChange();
}

DWORD ApplyPointerPixel(UINT type, DWORD p, DWORD d) {
    d &= 0x00FFFFFFu;
    // Bit 0 keeps the screen and bit 1 inverts: 0 draws black, 2 white, 1 leaves the pixel and 3
    // inverts it.
    if (type == PointerMonochrome) return ((p & 1u) ? d : 0u) ^ ((p & 2u) ? 0x00FFFFFFu : 0u);
    const DWORD a = p >> 24;
    // Here alpha is a switch: zero replaces the screen pixel, anything else XORs with it.
    if (type == PointerMaskedColor) return a ? (d ^ p) & 0x00FFFFFFu : p & 0x00FFFFFFu;
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const DWORD s = (p >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s = 10, t = 11, a = 100 gives 2832 / 255 = 11, where plain
        // truncation would give 10.
        out |= ((s * a + t * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace winsim
