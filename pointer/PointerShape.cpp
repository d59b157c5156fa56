// SPDX-License-Identifier: MIT
#include "pointer/PointerShape.h"

#include "dxgi/DuplicationManager.h"

#include <boost/make_shared.hpp>

void PointerShape::Note(const DXGI_OUTDUPL_FRAME_INFO& info, IDXGIOutputDuplication* duplication,
                        const RECT& outputDesktop) {
    if (info.LastMouseUpdateTime.QuadPart == 0) return;
    m_time = info.LastMouseUpdateTime.QuadPart;
    m_visible = info.PointerPosition.Visible != FALSE;
    m_left = static_cast<long long>(outputDesktop.left) + info.PointerPosition.Position.x;
    m_top = static_cast<long long>(outputDesktop.top) + info.PointerPosition.Position.y;
    if (info.PointerShapeBufferSize == 0 || !duplication) return;

    boost::shared_ptr<PointerImage> image = boost::make_shared<PointerImage>();
    image->bits.resize(info.PointerShapeBufferSize);
    UINT required = 0;
    DXGI_OUTDUPL_POINTER_SHAPE_INFO shape = {};
    HRESULT hr = duplication->GetFramePointerShape(static_cast<UINT>(image->bits.size()), image->bits.data(), &required,
                                                   &shape);
    if (hr == DXGI_ERROR_MORE_DATA && required > image->bits.size()) {
        image->bits.resize(required);
        hr = duplication->GetFramePointerShape(static_cast<UINT>(image->bits.size()), image->bits.data(), &required,
                                               &shape);
    }
    if (FAILED(hr)) return;
    image->type = shape.Type;
    image->width = shape.Width;
    image->height = shape.Type == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME ? shape.Height / 2 : shape.Height;
    image->pitch = shape.Pitch;
    if (image->Valid()) m_image = image;
}

namespace {

// Every duplicator of a compositor writes the same frame: its place there gives the frame's
// desktop position.
void FramePosition(const DuplicationManager& slot, long long* left, long long* top) {
    *left = static_cast<long long>(slot.m_intersection.left) - slot.m_offsetX;
    *top = static_cast<long long>(slot.m_intersection.top) - slot.m_offsetY;
}

}  // namespace

const PointerShape* NewestPointer(const boost::shared_ptr<DuplicationManager>* slots, UINT count,
                                  boost::shared_ptr<const PointerImage>* image) {
    const PointerShape* newest = nullptr;
    for (UINT i = 0; i < count; ++i) {
        const DuplicationManager* slot = slots[i].get();
        if (!slot) continue;
        const PointerShape& pointer = slot->m_pointer;
        if (!pointer.Reported()) continue;
        if (!newest || pointer.Time() > newest->Time() ||
            (pointer.Time() == newest->Time() && pointer.Visible() && !newest->Visible()))
            newest = &pointer;
    }
    if (!newest || !newest->Visible()) return nullptr;
    // The shape comes from whichever output reported one last.
    boost::shared_ptr<const PointerImage> shape = newest->Image();
    for (UINT i = 0; i < count && !shape; ++i)
        if (slots[i] && slots[i]->m_pointer.Image()) shape = slots[i]->m_pointer.Image();
    if (!shape) return nullptr;
    if (image) *image = shape;
    return newest;
}

void DrawNewestPointer(const boost::shared_ptr<DuplicationManager>* slots, UINT count, const FrameGeometry& frame,
                       BYTE* buffer) {
    boost::shared_ptr<const PointerImage> image;
    const PointerShape* newest = NewestPointer(slots, count, &image);
    if (!newest) return;
    long long frameLeft = 0, frameTop = 0;
    for (UINT i = 0; i < count; ++i)
        if (slots[i]) FramePosition(*slots[i], &frameLeft, &frameTop);
    DrawPointer(buffer, frame, *image, newest->Left() - frameLeft, newest->Top() - frameTop);
}
