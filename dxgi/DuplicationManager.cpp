// SPDX-License-Identifier: MIT
#include "dxgi/DuplicationManager.h"

#include "dxgi/ComPtr.h"
#include "dxgi/ModeRotation.h"
#include "dxgi/SdrWhiteLevel.h"
#include "frame/Check.h"
#include "frame/Rects.h"
#include "pixels/PixelCopy.h"
#include "pixels/ScRgbConvert.h"

#include <new>

namespace {

template <class T> void SafeRelease(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// A 2D texture of one mip level, one slice and one sample, bound to nothing.
D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT cpuAccess) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = usage;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = cpuAccess;
    desc.MiscFlags = 0;
    return desc;
}

}  // namespace

DuplicationManager::DuplicationManager(const FrameGeometry& frame)
    : m_waitFirstFrame(true),
      m_maskedOut(false),
      m_offsetX(0),
      m_offsetY(0),
      m_intersection(),
      m_stagingTexture(nullptr),
      m_stagingResource(nullptr),
      m_context(nullptr),
      m_output(nullptr),
      m_duplication(nullptr),
      m_frameTexture(nullptr),
      m_desktopImage(nullptr),
      m_desktopResource(nullptr),
      m_imageWidth(0),
      m_imageHeight(0),
      m_imageFormat(DXGI_FORMAT_B8G8R8A8_UNORM),
      m_format(DXGI_FORMAT_B8G8R8A8_UNORM),
      m_whiteLevel(0),
      m_whiteReadAt(0),
      m_withFormats(false),
      m_duplicate1Result(S_OK),
      m_imageWhole(false),
      m_stagingFresh(false),
      m_partWritten(false),
      m_imageBehind(true),
      m_partChangedWhole(false),
      m_stagingPartWidth(0),
      m_stagingPartHeight(0),
      m_moveCount(0),
      m_dirtyCount(0),
      m_changedWhole(false),
      m_narrowed(0),
      m_copied(false),
      m_outputDesc(),
      m_device(nullptr),
      m_frame(frame),
      m_described(false),
      m_meetsCapture(false) {}

DuplicationManager::~DuplicationManager() {
    SafeRelease(m_stagingResource);
    SafeRelease(m_stagingTexture);
    SafeRelease(m_desktopResource);
    SafeRelease(m_desktopImage);
    // A frame still acquired goes with the duplication; no frame needs to be taken first.
    SafeRelease(m_duplication);
    SafeRelease(m_frameTexture);
    SafeRelease(m_output);
    SafeRelease(m_device);
}

HRESULT DuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, UINT output, RECT capture) {
    if (!device || !context) return E_FAIL;
    m_device = device;
    m_device->AddRef();
    m_context = context;
    capture = m_frame.At(capture);

    ComPtr<IDXGIDevice> dxgiDevice;
    HRESULT hr = m_device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put()));
    if (FAILED(hr)) return hr;
    ComPtr<IDXGIAdapter> adapter;
    hr = dxgiDevice->GetParent(IID_PPV_ARGS(adapter.Put()));
    if (FAILED(hr)) return hr;
    ComPtr<IDXGIOutput> dxgiOutput;
    hr = adapter->EnumOutputs(output, dxgiOutput.Put());
    if (FAILED(hr)) return hr;
    hr = dxgiOutput->GetDesc(&m_outputDesc);
    if (FAILED(hr)) return hr;
    m_described = true;
    if (!m_frame.HasFrame() || !IntersectRect(&m_intersection, &capture, &m_outputDesc.DesktopCoordinates))
        return E_FAIL;
    m_meetsCapture = true;
    ComputeOffsets(capture);

    hr = dxgiOutput->QueryInterface(IID_PPV_ARGS(&m_output));
    if (FAILED(hr)) return hr;
    hr = CreateStagingTexture();
    if (FAILED(hr)) return hr;
    // The kept desktop image waits for the first image: a duplication that never gets one (a
    // capture started and stopped at once) costs no texture the size of the output.
    return Duplicate();
}

HRESULT DuplicationManager::Duplicate() {
    ComPtr<IDXGIOutput5> output5;
    m_duplicate1Result = m_output->QueryInterface(IID_PPV_ARGS(output5.Put()));
    if (SUCCEEDED(m_duplicate1Result)) {
        // 16-bit float first, so that an HDR output gives its desktop without Windows' own 8-bit
        // conversion; 8-bit BGRA, the desktop's format everywhere else.
        const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
        m_duplicate1Result = output5->DuplicateOutput1(m_device, 0, 2, formats, &m_duplication);
        m_withFormats = SUCCEEDED(m_duplicate1Result);
        if (m_withFormats) return S_OK;
        SafeRelease(m_duplication);
    }
    return m_output->DuplicateOutput(m_device, &m_duplication);
}

HRESULT DuplicationManager::AdoptFormat(DXGI_FORMAT format) {
    if (format != DXGI_FORMAT_B8G8R8A8_UNORM && format != DXGI_FORMAT_R16G16B16A16_FLOAT) return DXGI_ERROR_UNSUPPORTED;
    m_format = format;
    HRESULT hr = CreateStagingTexture();
    if (FAILED(hr)) return hr;
    hr = CreateDesktopImage();
    if (FAILED(hr)) return hr;
    FollowWhiteLevel(true);
    return S_OK;
}

void DuplicationManager::FollowWhiteLevel(bool now) {
    if (m_format != DXGI_FORMAT_R16G16B16A16_FLOAT) return;
    const DWORD tick = GetTickCount();
    if (!now && m_whiteLevel != 0 && tick - m_whiteReadAt < kWhiteLevelPeriodMs) return;
    m_whiteReadAt = tick;
    ULONG level = kDefaultSdrWhiteLevel;
    if (!ReadSdrWhiteLevel(m_outputDesc.DeviceName, &level)) level = kDefaultSdrWhiteLevel;
    if (m_whiteLevel != 0 && level != m_whiteLevel) {
        // Every pixel of the part converts anew: written again into every frame buffer.
        m_changedWhole = true;
        m_partWritten = false;
    }
    m_whiteLevel = level;
}

void DuplicationManager::Transfer(BYTE* dst, const BYTE* src, int pitch, int w, int h) const {
    if (m_format == DXGI_FORMAT_R16G16B16A16_FLOAT)
        ConvertScRgbForRotation(RotationOf(m_outputDesc.Rotation), dst, src, pitch, m_frame.Stride(), w, h,
                                ScRgbScaleFor(m_whiteLevel));
    else
        CopyForRotation(RotationOf(m_outputDesc.Rotation), dst, src, pitch, m_frame.Stride(), w, h);
}

void DuplicationManager::ComputeOffsets(RECT capture) {
    const long long dx = static_cast<long long>(m_outputDesc.DesktopCoordinates.left) - capture.left;
    const long long dy = static_cast<long long>(m_outputDesc.DesktopCoordinates.top) - capture.top;
    m_offsetX = dx > 0 ? static_cast<int>(dx) : 0;
    m_offsetY = dy > 0 ? static_cast<int>(dy) : 0;
}

HRESULT DuplicationManager::CreateStagingTexture() {
    SafeRelease(m_stagingResource);
    SafeRelease(m_stagingTexture);
    const UINT w = static_cast<UINT>(m_intersection.right - m_intersection.left);
    const UINT h = static_cast<UINT>(m_intersection.bottom - m_intersection.top);
    const Extent scanout = ScanoutSize(RotationOf(m_outputDesc.Rotation), Extent{LONG(w), LONG(h)});
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(UINT(scanout.width), UINT(scanout.height), m_format,
                                                  D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
    const HRESULT hr = m_device->CreateTexture2D(&desc, nullptr, &m_stagingTexture);
    if (FAILED(hr)) return hr;
    m_stagingPartWidth = w;
    m_stagingPartHeight = h;
    return m_stagingTexture->QueryInterface(IID_PPV_ARGS(&m_stagingResource));
}

HRESULT DuplicationManager::CreateDesktopImage() {
    m_imageWhole = false;
    m_stagingFresh = false;
    m_partWritten = false;
    const RECT& d = m_outputDesc.DesktopCoordinates;
    const Extent scanout = ScanoutSize(RotationOf(m_outputDesc.Rotation), Extent{d.right - d.left, d.bottom - d.top});
    const UINT width = static_cast<UINT>(scanout.width);
    const UINT height = static_cast<UINT>(scanout.height);
    if (m_desktopImage && width == m_imageWidth && height == m_imageHeight && m_imageFormat == m_format) return S_OK;
    SafeRelease(m_desktopResource);
    SafeRelease(m_desktopImage);
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, m_format, D3D11_USAGE_DEFAULT, 0);
    HRESULT hr = m_device->CreateTexture2D(&desc, nullptr, &m_desktopImage);
    if (FAILED(hr)) return hr;
    hr = m_desktopImage->QueryInterface(IID_PPV_ARGS(&m_desktopResource));
    if (FAILED(hr)) return hr;
    m_imageWidth = width;
    m_imageHeight = height;
    m_imageFormat = m_format;
    return S_OK;
}

bool DuplicationManager::ReadMetadata(const DXGI_OUTDUPL_FRAME_INFO& info) {
    const UINT bytes = info.TotalMetadataBufferSize;
    if (bytes == 0 || bytes > kMetadataBound) return false;
    // Room for the whole metadata in either list; kept from frame to frame.
    const size_t moveRoom = bytes / sizeof(DXGI_OUTDUPL_MOVE_RECT) + 1;
    const size_t dirtyRoom = bytes / sizeof(RECT) + 1;
    try {
        if (m_moves.size() < moveRoom) m_moves.resize(moveRoom);
        if (m_dirty.size() < dirtyRoom) m_dirty.resize(dirtyRoom);
    } catch (const std::bad_alloc&) {
        // The frame is still held: no room for the lists, so the whole image.
        return false;
    }
    UINT moveBytes = 0;
    if (FAILED(m_duplication->GetFrameMoveRects(static_cast<UINT>(m_moves.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT)),
                                                m_moves.data(), &moveBytes)))
        return false;
    UINT dirtyBytes = 0;
    if (FAILED(m_duplication->GetFrameDirtyRects(static_cast<UINT>(m_dirty.size() * sizeof(RECT)), m_dirty.data(),
                                                 &dirtyBytes)))
        return false;
    const size_t moves = moveBytes / sizeof(DXGI_OUTDUPL_MOVE_RECT);
    const size_t dirty = dirtyBytes / sizeof(RECT);
    if (moves > m_moves.size() || dirty > m_dirty.size()) return false;
    // Every rectangle must lie in the image; one that does not is no metadata to trust.
    const LONG w = static_cast<LONG>(m_imageWidth), h = static_cast<LONG>(m_imageHeight);
    auto inImage = [&](const RECT& r) {
        return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
    };
    for (size_t i = 0; i < moves; ++i)
        if (!inImage(m_moves[i].DestinationRect)) return false;
    for (size_t i = 0; i < dirty; ++i)
        if (!inImage(m_dirty[i])) return false;
    // What was read is kept as the lists' lengths: the entries past them are not this frame's.
    m_moveCount = moves;
    m_dirtyCount = dirty;
    return true;
}

void DuplicationManager::UpdateDesktopImage(ID3D11Resource* image, const DXGI_OUTDUPL_FRAME_INFO& info) {
    m_stagingFresh = false;
    m_partWritten = false;
    if (!m_imageWhole || !ReadMetadata(info)) {
        m_context->CopySubresourceRegion(m_desktopResource, 0, 0, 0, 0, image, 0, nullptr);
        m_copied = true;
        m_imageWhole = true;
        m_changedWhole = true;
        return;
    }
    auto copy = [&](const RECT& r) {
        if (r.left == r.right || r.top == r.bottom) return;
        D3D11_BOX box;
        box.left = static_cast<UINT>(r.left);
        box.top = static_cast<UINT>(r.top);
        box.front = 0;
        box.right = static_cast<UINT>(r.right);
        box.bottom = static_cast<UINT>(r.bottom);
        box.back = 1;
        m_context->CopySubresourceRegion(m_desktopResource, 0, box.left, box.top, 0, image, 0, &box);
        m_copied = true;
        m_changes.Add(DesktopRect(r));
    };

    for (size_t i = 0; i < m_moveCount; ++i) copy(m_moves[i].DestinationRect);
    for (size_t i = 0; i < m_dirtyCount; ++i) copy(m_dirty[i]);
}

RECT DuplicationManager::DesktopRect(const RECT& i) const {
    return ::DesktopRect(RotationOf(m_outputDesc.Rotation), i, m_outputDesc.DesktopCoordinates);
}

RECT DuplicationManager::FramePart() const {
    const LONG w = m_intersection.right - m_intersection.left;
    const LONG h = m_intersection.bottom - m_intersection.top;
    return RECT{m_offsetX, m_offsetY, m_offsetX + w, m_offsetY + h};
}

void DuplicationManager::TakeChanges(FrameDamage& damage) {
    const RECT part = FramePart();
    if (m_changedWhole) {
        damage.Add(part);
    } else {
        // Desktop coordinates into frame coordinates: the part's desktop top-left is at its offset.
        // In 64 bits (at the ends of the range the shift alone does not fit), clamped to the
        // coordinate range before the part, which lies inside the frame, clips it.
        const long long dx = static_cast<long long>(m_offsetX) - m_intersection.left;
        const long long dy = static_cast<long long>(m_offsetY) - m_intersection.top;
        auto shifted = [](LONG value, long long by) {
            const long long moved = value + by;
            return static_cast<LONG>(moved < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFFLL - 1 : moved > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : moved);
        };
        for (size_t i = 0; i < m_changes.Count(); ++i) {
            const RECT& c = m_changes.Rect(i);
            RECT inFrame;
            if (Overlap(RECT{shifted(c.left, dx), shifted(c.top, dy), shifted(c.right, dx), shifted(c.bottom, dy)}, part,
                        &inFrame))
                damage.Add(inFrame);
        }
    }
    m_changes.Clear();
    m_changedWhole = false;
}

void DuplicationManager::CopyPartToStaging() {
    if (m_stagingFresh || !m_imageWhole) return;
    const D3D11_BOX box = SourceBox();
    m_context->CopySubresourceRegion(m_stagingResource, 0, 0, 0, 0, m_desktopResource, 0, &box);
    m_copied = true;
    m_stagingFresh = true;
}

HRESULT DuplicationManager::AcquireFrame(UINT timeout, ID3D11Texture2D** frame, DXGI_OUTDUPL_FRAME_INFO* info,
                                         bool& timedOut) {
    DXGI_OUTDUPL_FRAME_INFO frameInfo;
    ComPtr<IDXGIResource> resource;
    HRESULT hr = m_duplication->AcquireNextFrame(timeout, &frameInfo, resource.Put());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
        timedOut = true;
        return S_OK;
    }
    timedOut = false;
    if (FAILED(hr)) return hr;
    SafeRelease(m_frameTexture);
    hr = resource->QueryInterface(IID_PPV_ARGS(&m_frameTexture));
    if (FAILED(hr)) return hr;
    *frame = m_frameTexture;
    *info = frameInfo;
    m_pointer.Note(frameInfo, m_duplication, m_outputDesc.DesktopCoordinates);
    return S_OK;
}

void DuplicationManager::FinishFrame() {
    if (SUCCEEDED(m_duplication->ReleaseFrame())) SafeRelease(m_frameTexture);
}

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done, UINT wait) {
    return GetFrame(buffer, final_pass, done, nullptr, nullptr, nullptr, wait);
}

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done, BYTE* image, FrameDamage& lacks,
                                     const FrameDamage* bufferLacks, UINT wait) {
    return GetFrame(buffer, final_pass, done, image, &lacks, bufferLacks, wait);
}

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done, BYTE* image, FrameDamage* lacks,
                                     const FrameDamage* bufferLacks, UINT wait) {
    done = false;
    m_copied = false;
    // Writes the part: with a damage, what changed first goes into it, and the part follows it;
    // without, the whole part.
    auto write = [&]() -> HRESULT {
        m_partWritten = true;
        if (!lacks) {
            m_changes.Clear();
            m_changedWhole = false;
            return CopyToBuffer(buffer);
        }
        TakeChanges(*lacks);
        return WritePart(buffer, image, *lacks, bufferLacks);
    };
    ID3D11Texture2D* frame = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    bool timedOut = false;
    {
        const HRESULT hr = AcquireFrame(wait, &frame, &info, timedOut);
        if (FAILED(hr)) return hr;
    }
    if (m_waitFirstFrame) {
        // A new duplication: only a frame with desktop metadata is its first image. A frame that
        // carries only a pointer update is handed back; without an image nothing is written,
        // on the final pass too.
        if (timedOut) return S_OK;
        if (info.TotalMetadataBufferSize == 0) {
            FinishFrame();
            return S_OK;
        }
        m_waitFirstFrame = false;
    }
    if (!timedOut) {
        // The frames' format: the kept image and the staging texture follow it (with a first
        // image, or after a change of the output's mode, which only a new duplication sees).
        D3D11_TEXTURE2D_DESC desc;
        frame->GetDesc(&desc);
        if (desc.Format != m_format || !m_stagingResource) {
            const HRESULT adopted = AdoptFormat(desc.Format);
            if (FAILED(adopted)) {
                FinishFrame();
                return adopted;
            }
        }
    }
    // A new SDR white level, when one is due to be read.
    FollowWhiteLevel(false);

    if (timedOut) {
        // No new image: the kept one is the output as it is. Written at once after a move (the
        // new part is not yet in staging), else only by the final pass.
        if (!final_pass && m_partWritten) return S_OK;
        const HRESULT copied = write();
        done = SUCCEEDED(copied);
        return copied;
    }
    ComPtr<ID3D11Resource> resource;
    const HRESULT hr = frame->QueryInterface(IID_PPV_ARGS(resource.Put()));
    if (FAILED(hr)) {
        // The frame stays acquired until the duplication is released.
        write();
        done = true;
        return hr;
    }
    if (!m_desktopResource) {
        const HRESULT made = CreateDesktopImage();
        if (FAILED(made)) {
            // No image can be kept: the part holds no image of this frame.
            FinishFrame();
            return made;
        }
    }
    // A frame without desktop metadata shows the image the kept one already holds. The copies
    // answer nothing: with their boxes inside both textures they fail only when the device is
    // removed, and then Map below answers so.
    if (info.TotalMetadataBufferSize != 0 || !m_imageWhole) UpdateDesktopImage(resource.Get(), info);
    resource.Reset();
    // A new image says whether protected content was masked out of it; a pointer update keeps
    // the image, and what was said of it.
    if (info.LastPresentTime.QuadPart != 0) m_maskedOut = info.ProtectedContentMaskedOut != FALSE;
    FinishFrame();
    const HRESULT copied = write();
    done = SUCCEEDED(copied);
    return copied;
}

D3D11_BOX DuplicationManager::SourceBox() const {
    const RECT r = ScanoutRect(RotationOf(m_outputDesc.Rotation), m_intersection, m_outputDesc.DesktopCoordinates);
    D3D11_BOX box;
    box.left = static_cast<UINT>(r.left);
    box.top = static_cast<UINT>(r.top);
    box.front = 0;
    box.right = static_cast<UINT>(r.right);
    box.bottom = static_cast<UINT>(r.bottom);
    box.back = 1;
    return box;
}

POINT DuplicationManager::ScanoutOrigin(const RECT& local) const {
    const RECT part{0, 0, m_intersection.right - m_intersection.left, m_intersection.bottom - m_intersection.top};
    const RECT at = ScanoutRect(RotationOf(m_outputDesc.Rotation), local, part);
    return POINT{at.left, at.top};
}

void DuplicationManager::CopyBoxToStaging(const RECT& local) {
    const D3D11_BOX part = SourceBox();
    const LONG w = local.right - local.left, h = local.bottom - local.top;
    // Where the sub-rectangle lies in the part's scan-out image: its top-left, and its size there.
    const POINT at = ScanoutOrigin(local);
    const LONG x = at.x, y = at.y;
    const Extent size = ScanoutSize(RotationOf(m_outputDesc.Rotation), Extent{w, h});
    D3D11_BOX box;
    box.left = part.left + static_cast<UINT>(x);
    box.top = part.top + static_cast<UINT>(y);
    box.front = 0;
    box.right = box.left + static_cast<UINT>(size.width);
    box.bottom = box.top + static_cast<UINT>(size.height);
    box.back = 1;
    // Inside the part's box of the kept image, so inside both textures.
    DXGICAPTURE_DCHECK(x >= 0 && y >= 0 && box.right <= part.right && box.bottom <= part.bottom);
    m_context->CopySubresourceRegion(m_stagingResource, 0, static_cast<UINT>(x), static_cast<UINT>(y), 0,
                                     m_desktopResource, 0, &box);
    m_copied = true;
}

void DuplicationManager::NarrowBox(BYTE* buffer, const D3D11_MAPPED_SUBRESOURCE& mapped, const RECT& local) {
    const LONG w = local.right - local.left, h = local.bottom - local.top;
    const POINT at = ScanoutOrigin(local);
    const LONG x = at.x, y = at.y;
    const int pitch = static_cast<int>(mapped.RowPitch);
    const BYTE* src =
        static_cast<const BYTE*>(mapped.pData) + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * BytesPerPixel();
    BYTE* dst = buffer + m_frame.Offset(m_offsetX + local.left, m_offsetY + local.top);
    Transfer(dst, src, pitch, w, h);
    m_narrowed += static_cast<size_t>(w) * static_cast<size_t>(h);
}

HRESULT DuplicationManager::WritePart(BYTE* buffer, BYTE* image, const FrameDamage& lacks,
                                      const FrameDamage* bufferLacks) {
    m_narrowed = 0;
    if (!buffer || !image) return E_POINTER;
    const RECT part = FramePart();
    bool whole = lacks.Whole();
    for (size_t i = 0; i < lacks.Count() && !whole; ++i) {
        const RECT& r = lacks.Rect(i);
        whole = r.left <= part.left && r.top <= part.top && r.right >= part.right && r.bottom >= part.bottom;
    }
    // All of it changed, as in the frame before: narrowed straight into the frame (the image would
    // be narrowed whole and then copied); the image's part waits for a frame that changes less. A
    // first whole change goes by way of the image, so that a still desktop after a set-up or a
    // move costs one narrowing, not two.
    const bool wholeAgain = whole && m_partChangedWhole;
    m_partChangedWhole = whole;
    if (wholeAgain) {
        m_imageBehind = true;
        return CopyToBuffer(buffer);
    }
    if (bufferLacks) {
        // The buffer holds what it was last given (its host never writes into it): what it lacks
        // there and what changed now are narrowed straight into it from the kept image, each pixel
        // once. The image is not needed, and is behind from here on.
        FrameDamage both = lacks;
        both.Add(*bufferLacks);
        m_imageBehind = true;
        return CopyToBuffer(buffer, both);
    }
    const HRESULT hr = m_imageBehind ? CopyToBuffer(image) : CopyToBuffer(image, lacks);
    if (FAILED(hr)) return hr;
    m_imageBehind = false;
    // The frame's part is the image's, whatever the buffer held.
    CopyFramePart(buffer, image, m_frame, part);
    return S_OK;
}

HRESULT DuplicationManager::CopyToBuffer(BYTE* buffer, const FrameDamage& damage) {
    m_narrowed = 0;
    if (damage.Whole()) return CopyToBuffer(buffer);
    if (!buffer || !m_stagingResource) return E_POINTER;
    // The damage within the part, in part coordinates.
    const RECT part = FramePart();
    RECT local[FrameDamage::kMostRects];
    size_t count = 0;
    for (size_t i = 0; i < damage.Count(); ++i) {
        RECT common;
        if (!Overlap(damage.Rect(i), part, &common)) continue;
        local[count++] = RECT{common.left - part.left, common.top - part.top, common.right - part.left,
                              common.bottom - part.top};
    }
    // Nothing this buffer lacks here: no copy, no Map.
    if (count == 0) return S_OK;
    if (!m_imageWhole) return E_FAIL;
    for (size_t i = 0; i < count; ++i) CopyBoxToStaging(local[i]);
    D3D11_MAPPED_SUBRESOURCE mapped;
    m_copied = true;
    const HRESULT hr = m_context->Map(m_stagingResource, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < count; ++i) NarrowBox(buffer, mapped, local[i]);
    m_context->Unmap(m_stagingResource, 0);
    return S_OK;
}

HRESULT DuplicationManager::CopyToBuffer(BYTE* buffer) {
    m_narrowed = 0;
    if (!buffer || !m_stagingResource) return E_POINTER;
    // After a move the staging texture gets the new part from the kept image first.
    CopyPartToStaging();
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Nothing is read through a mapping that failed: this part of the frame stays as it was, and
    // the failure is the caller's.
    m_copied = true;
    const HRESULT hr = m_context->Map(m_stagingResource, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return hr;
    BYTE* dst = buffer + m_frame.Offset(m_offsetX, m_offsetY);
    const BYTE* src = static_cast<const BYTE*>(mapped.pData);
    const int pitch = static_cast<int>(mapped.RowPitch);
    const int w = m_intersection.right - m_intersection.left;
    const int h = m_intersection.bottom - m_intersection.top;
    Transfer(dst, src, pitch, w, h);
    m_narrowed = static_cast<size_t>(w) * static_cast<size_t>(h);
    // No result: it fails only when the device is removed, which the next Map answers.
    m_context->Unmap(m_stagingResource, 0);
    return S_OK;
}

bool DuplicationManager::UpdateRect(RECT capture) {
    m_meetsCapture = false;
    if (!m_duplication || !m_described) return false;
    // The same duplication goes on: its kept image shows the whole output, so the moved part is
    // copied from it at once. A mode change since the set-up is met by the duplication itself,
    // which then answers DXGI_ERROR_ACCESS_LOST.
    capture = m_frame.At(capture);
    if (!IntersectRect(&m_intersection, &capture, &m_outputDesc.DesktopCoordinates)) return false;
    m_meetsCapture = true;
    ComputeOffsets(capture);
    m_stagingFresh = false;
    m_partWritten = false;
    // The staging texture fits the part: made anew only when the part's size changed.
    const UINT w = static_cast<UINT>(m_intersection.right - m_intersection.left);
    const UINT h = static_cast<UINT>(m_intersection.bottom - m_intersection.top);
    if (m_stagingResource && w == m_stagingPartWidth && h == m_stagingPartHeight) return true;
    return SUCCEEDED(CreateStagingTexture());
}
