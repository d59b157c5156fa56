// SPDX-License-Identifier: MIT
#include "pointer/PointerShape.h"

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

void NewestPointer::Consider(const PointerShape& report) {
    if (!m_firstShaped && report.Image()) m_firstShaped = &report;
    if (!report.Reported()) return;
    if (!m_newest || report.Time() > m_newest->Time() ||
        (report.Time() == m_newest->Time() && report.Visible() && !m_newest->Visible()))
        m_newest = &report;
}

const PointerShape* NewestPointer::Shown(boost::shared_ptr<const PointerImage>* image) const {
    if (!m_newest || !m_newest->Visible()) return nullptr;
    // The shape comes from whichever output reported one last.
    boost::shared_ptr<const PointerImage> shape = m_newest->Image();
    if (!shape && m_firstShaped) shape = m_firstShaped->Image();
    if (!shape) return nullptr;
    if (image) *image = shape;
    return m_newest;
}

RECT NewestPointer::Bounds(const FrameGeometry& frame, long long frameLeft, long long frameTop) const {
    boost::shared_ptr<const PointerImage> image;
    const PointerShape* shown = Shown(&image);
    if (!shown) return RECT();
    const long long left = shown->Left() - frameLeft, top = shown->Top() - frameTop;
    const long long right = left + image->width, bottom = top + image->height;
    auto clamp = [](long long v, LONG most) { return static_cast<LONG>(v < 0 ? 0 : v > most ? most : v); };
    const RECT r{clamp(left, frame.Width()), clamp(top, frame.Height()), clamp(right, frame.Width()),
                 clamp(bottom, frame.Height())};
    if (r.left >= r.right || r.top >= r.bottom) return RECT();
    return r;
}

void NewestPointer::Draw(BYTE* buffer, const FrameGeometry& frame, long long frameLeft, long long frameTop) const {
    boost::shared_ptr<const PointerImage> image;
    const PointerShape* shown = Shown(&image);
    if (!shown) return;
    DrawPointer(buffer, frame, *image, shown->Left() - frameLeft, shown->Top() - frameTop);
}
