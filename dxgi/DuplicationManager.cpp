// SPDX-License-Identifier: MIT
#include "dxgi/DuplicationManager.h"

#include "dxgi/TextureDesc.h"

#include "dxgi/ModeRotation.h"
#include "dxgi/SdrWhiteLevel.h"
#include "frame/Check.h"
#include "frame/Rects.h"
#include "pixels/PixelCopy.h"

namespace {

// The scan-out size of a desktop rectangle on an output turned `rotation`.
Extent ScanoutExtent(DXGI_MODE_ROTATION rotation, const RECT& desktop) {
    return ScanoutSize(RotationOf(rotation), Extent{desktop.right - desktop.left, desktop.bottom - desktop.top});
}

}  // namespace

DuplicationManager::DuplicationManager(const FrameGeometry& frame)
    : m_frame(frame),
      m_outputDesc(),
      m_placement(Placement::Undescribed),
      m_intersection(),
      m_offsetX(0),
      m_offsetY(0),
      m_context(nullptr),
      m_format(DXGI_FORMAT_B8G8R8A8_UNORM),
      m_whiteLevel(0),
      m_whiteReadAt(0),
      m_duplicate1Result(S_OK),
      m_partState(PartState::AwaitingImage),
      m_imageBehind(true),
      m_partChangedWhole(false),
      m_maskedOut(false),
      m_held(false),
      m_renewResult(S_OK),
      m_narrowed(0),
      m_copied(false) {}

// The members release what they hold, in the order their declaration gives.
DuplicationManager::~DuplicationManager() = default;

HRESULT DuplicationManager::InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, UINT output, RECT capture) {
    if (!device || !context) return E_FAIL;
    device->AddRef();
    *m_device.Put() = device;
    m_context = context;

    ComPtr<IDXGIDevice> dxgiDevice;
    HRESULT hr = m_device->QueryInterface(IID_PPV_ARGS(dxgiDevice.Put()));
    if (FAILED(hr)) return hr;
    ComPtr<IDXGIAdapter> adapter;
    hr = dxgiDevice->GetParent(IID_PPV_ARGS(adapter.Put()));
    if (FAILED(hr)) return hr;
    ComPtr<IDXGIOutput> dxgiOutput;
    hr = adapter->EnumOutputs(output, dxgiOutput.Put());
    if (FAILED(hr)) return hr;
    return SetUp(dxgiOutput.Get(), capture);
}

HRESULT DuplicationManager::InitDuplOf(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIOutput* output,
                                       RECT capture) {
    if (!device || !context || !output) return E_FAIL;
    device->AddRef();
    *m_device.Put() = device;
    m_context = context;
    return SetUp(output, capture);
}

HRESULT DuplicationManager::SetUp(IDXGIOutput* dxgiOutput, RECT capture) {
    capture = m_frame.At(capture);
    HRESULT hr = dxgiOutput->GetDesc(&m_outputDesc);
    if (FAILED(hr)) return hr;
    m_placement = Placement::Described;
    if (!m_frame.HasFrame() || !IntersectRect(&m_intersection, &capture, &m_outputDesc.DesktopCoordinates))
        return E_FAIL;
    m_placement = Placement::MeetsCapture;
    ComputeOffsets(capture);

    hr = dxgiOutput->QueryInterface(IID_PPV_ARGS(m_output.Put()));
    if (FAILED(hr)) return hr;
    // The staging texture once the duplication is there: an output whose duplication is refused
    // (GDI takes its part) costs no texture the size of its part. The kept desktop image waits for
    // the first image: a duplication that never gets one (a capture started and stopped at once)
    // costs no texture the size of the output.
    hr = Duplicate();
    if (FAILED(hr)) return hr;
    return CreateStagingTexture();
}

HRESULT DuplicationManager::Duplicate() {
    ComPtr<IDXGIOutput5> output5;
    m_duplicate1Result = m_output->QueryInterface(IID_PPV_ARGS(output5.Put()));
    if (SUCCEEDED(m_duplicate1Result)) {
        // 16-bit float first, so that an HDR output gives its desktop without Windows' own 8-bit
        // conversion; 8-bit BGRA, the desktop's format everywhere else.
        const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
        m_duplicate1Result = output5->DuplicateOutput1(m_device.Get(), 0, 2, formats, m_duplication.Put());
        if (SUCCEEDED(m_duplicate1Result)) return S_OK;
        m_duplication.Reset();
    }
    return m_output->DuplicateOutput(m_device.Get(), m_duplication.Put());
}

DuplicationManager::Renewal DuplicationManager::Renew() {
    m_renewResult = S_OK;
    const bool hadImage = m_held || (Imaged() && m_image.Whole() && m_staging.Made());
    // Nothing to hold: the lost duplication stays, answering as it does, for the owner to let go.
    if (!hadImage || !m_output) return Renewal::NothingToHold;
    // A mode change to another rectangle or rotation: the kept image shows what is no longer there.
    DXGI_OUTPUT_DESC now;
    if (FAILED(m_output->GetDesc(&now)) || !SameRect(now.DesktopCoordinates, m_outputDesc.DesktopCoordinates) ||
        now.Rotation != m_outputDesc.Rotation)
        return Renewal::NothingToHold;
    // The lost duplication goes first (a frame still acquired with it): an output is duplicated
    // once by a process.
    m_frameTexture.Reset();
    m_duplication.Reset();
    m_held = false;
    m_renewResult = Duplicate();
    if (m_renewResult == DXGI_ERROR_SESSION_DISCONNECTED || m_renewResult == DXGI_ERROR_DEVICE_REMOVED ||
        m_renewResult == DXGI_ERROR_DEVICE_RESET) {
        m_duplication.Reset();
        return Renewal::NothingToHold;
    }
    m_held = true;
    // The new duplication's metadata says nothing of what changed since the last one's: its first
    // image goes into the kept image whole.
    m_image.RenewWhole();
    if (FAILED(m_renewResult)) {
        m_duplication.Reset();
        return Renewal::Refused;
    }
    return Renewal::Duplicated;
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
        m_image.AllChanged();
        PartDue();
    }
    m_whiteLevel = level;
}

StagingPart::Narrowing DuplicationManager::HowToNarrow() const {
    return StagingPart::Narrowing{RotationOf(m_outputDesc.Rotation), m_format, m_whiteLevel, m_frame.Stride()};
}

void DuplicationManager::ComputeOffsets(RECT capture) {
    const long long dx = static_cast<long long>(m_outputDesc.DesktopCoordinates.left) - capture.left;
    const long long dy = static_cast<long long>(m_outputDesc.DesktopCoordinates.top) - capture.top;
    m_offsetX = dx > 0 ? static_cast<int>(dx) : 0;
    m_offsetY = dy > 0 ? static_cast<int>(dy) : 0;
}

HRESULT DuplicationManager::CreateStagingTexture() {
    const Extent size = ScanoutExtent(m_outputDesc.Rotation, m_intersection);
    return m_staging.Create(m_device.Get(), UINT(size.width), UINT(size.height), m_format);
}

HRESULT DuplicationManager::CreateDesktopImage() {
    KeptImageChanged();
    const Extent size = ScanoutExtent(m_outputDesc.Rotation, m_outputDesc.DesktopCoordinates);
    return m_image.Create(m_device.Get(), UINT(size.width), UINT(size.height), m_format);
}

void DuplicationManager::KeptImageChanged() {
    m_staging.MarkStale();
    PartDue();
}

void DuplicationManager::PartDue() {
    if (m_partState == PartState::Written) m_partState = PartState::Due;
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
    const FrameDamage& changes = m_image.Changes();
    if (changes.Whole()) {
        damage.Add(part);
    } else {
        // Image coordinates into desktop coordinates, and those into frame coordinates: the part's
        // desktop top-left is at its offset. In 64 bits (at the ends of the range the shift alone
        // does not fit), clamped to the coordinate range before the part, which lies inside the
        // frame, clips it.
        const long long dx = static_cast<long long>(m_offsetX) - m_intersection.left;
        const long long dy = static_cast<long long>(m_offsetY) - m_intersection.top;
        auto shifted = [](LONG value, long long by) {
            const long long moved = value + by;
            return static_cast<LONG>(moved < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFFLL - 1 : moved > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : moved);
        };
        for (size_t i = 0; i < changes.Count(); ++i) {
            const RECT c = DesktopRect(changes.Rect(i));
            RECT inFrame;
            if (Overlap(RECT{shifted(c.left, dx), shifted(c.top, dy), shifted(c.right, dx), shifted(c.bottom, dy)}, part,
                        &inFrame))
                damage.Add(inFrame);
        }
    }
    m_image.ClearChanges();
}

void DuplicationManager::CopyPartToStaging() {
    if (m_staging.Fresh() || !m_image.Whole()) return;
    m_staging.TakeWhole(m_context, m_image.Resource(), SourceBox());
    m_copied = true;
}

HRESULT DuplicationManager::AcquireFrame(UINT timeout, ID3D11Texture2D** frame, DXGI_OUTDUPL_FRAME_INFO* info,
                                         bool& timedOut) {
    // A duplication let go of in a Renew that could hold nothing answers as the lost one did.
    if (!m_duplication) return DXGI_ERROR_ACCESS_LOST;
    DXGI_OUTDUPL_FRAME_INFO frameInfo;
    ComPtr<IDXGIResource> resource;
    HRESULT hr = m_duplication->AcquireNextFrame(timeout, &frameInfo, resource.Put());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
        timedOut = true;
        return S_OK;
    }
    timedOut = false;
    if (FAILED(hr)) return hr;
    hr = resource->QueryInterface(IID_PPV_ARGS(m_frameTexture.Put()));
    if (FAILED(hr)) return hr;
    *frame = m_frameTexture.Get();
    *info = frameInfo;
    m_pointer.Note(frameInfo, m_duplication.Get(), m_outputDesc.DesktopCoordinates);
    return S_OK;
}

void DuplicationManager::FinishFrame() {
    if (m_duplication && SUCCEEDED(m_duplication->ReleaseFrame())) m_frameTexture.Reset();
}

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done, UINT wait) {
    const FrameResult result = GetFrame(FrameRequest{buffer, final_pass, nullptr, nullptr, nullptr, wait});
    done = result.written;
    return result.hr;
}

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done, BYTE* image, FrameDamage& lacks,
                                     const FrameDamage* bufferLacks, UINT wait) {
    const FrameResult result = GetFrame(FrameRequest{buffer, final_pass, image, &lacks, bufferLacks, wait});
    done = result.written;
    return result.hr;
}

DuplicationManager::FrameResult DuplicationManager::GetFrame(const FrameRequest& request) {
    m_copied = false;
    if (m_held && !m_duplication) {
        // Held, with no duplication to ask (Renew was refused): the kept image is the part, at once.
        const HRESULT held = Write(request);
        return FrameResult{held, SUCCEEDED(held)};
    }
    ID3D11Texture2D* frame = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    bool timedOut = false;
    {
        const HRESULT hr = AcquireFrame(request.wait, &frame, &info, timedOut);
        if (FAILED(hr)) return FrameResult{hr, false};
    }
    if (m_partState == PartState::AwaitingImage) {
        // A new duplication: only a frame with desktop metadata is its first image. A frame that
        // carries only a pointer update is handed back; without an image nothing is written,
        // on the final pass too.
        if (timedOut) return FrameResult{S_OK, false};
        if (info.TotalMetadataBufferSize == 0) {
            FinishFrame();
            return FrameResult{S_OK, false};
        }
        m_partState = PartState::Due;
    } else if (m_held) {
        // A duplication made anew: only a frame with desktop metadata ends the hold. Until then
        // the kept image is the part, written by the final pass.
        if (!timedOut && info.TotalMetadataBufferSize == 0) {
            FinishFrame();
            timedOut = true;
        }
        if (timedOut) {
            if (!request.finalPass) return FrameResult{S_OK, false};
            const HRESULT held = Write(request);
            return FrameResult{held, SUCCEEDED(held)};
        }
        m_held = false;
    }
    if (!timedOut) {
        // The frames' format: the kept image and the staging texture follow it (with a first
        // image, or after a change of the output's mode, which only a new duplication sees).
        D3D11_TEXTURE2D_DESC desc;
        frame->GetDesc(&desc);
        if (desc.Format != m_format || !m_staging.Made()) {
            const HRESULT adopted = AdoptFormat(desc.Format);
            if (FAILED(adopted)) {
                FinishFrame();
                return FrameResult{adopted, false};
            }
        }
    }
    // A new SDR white level, when one is due to be read.
    FollowWhiteLevel(false);

    if (!timedOut) return TakeImage(frame, info, request);
    // No new image: the kept one is the output as it is. Written at once after a move (the new
    // part is not yet in staging), else only by the final pass.
    if (!request.finalPass && m_partState == PartState::Written) return FrameResult{S_OK, false};
    const HRESULT copied = Write(request);
    return FrameResult{copied, SUCCEEDED(copied)};
}

DuplicationManager::FrameResult DuplicationManager::TakeImage(ID3D11Texture2D* frame,
                                                              const DXGI_OUTDUPL_FRAME_INFO& info,
                                                              const FrameRequest& request) {
    ComPtr<ID3D11Resource> resource;
    const HRESULT hr = frame->QueryInterface(IID_PPV_ARGS(resource.Put()));
    if (FAILED(hr)) {
        // The frame stays acquired until the duplication is released.
        Write(request);
        return FrameResult{hr, true};
    }
    if (!m_image.Made()) {
        const HRESULT made = CreateDesktopImage();
        if (FAILED(made)) {
            // No image can be kept: the part holds no image of this frame.
            FinishFrame();
            return FrameResult{made, false};
        }
    }
    // A frame without desktop metadata shows the image the kept one already holds. The copies
    // answer nothing: with their boxes inside both textures they fail only when the device is
    // removed, and then Map below answers so.
    if (info.TotalMetadataBufferSize != 0 || !m_image.Whole()) {
        KeptImageChanged();
        if (m_image.Update(m_context, m_duplication.Get(), resource.Get(), info)) m_copied = true;
    }
    resource.Reset();
    // A new image says whether protected content was masked out of it; a pointer update keeps
    // the image, and what was said of it.
    if (info.LastPresentTime.QuadPart != 0) m_maskedOut = info.ProtectedContentMaskedOut != FALSE;
    FinishFrame();
    const HRESULT copied = Write(request);
    return FrameResult{copied, SUCCEEDED(copied)};
}

HRESULT DuplicationManager::Write(const FrameRequest& request) {
    m_partState = PartState::Written;
    if (!request.lacks) {
        m_image.ClearChanges();
        return CopyToBuffer(request.buffer);
    }
    TakeChanges(*request.lacks);
    return WritePart(request.buffer, request.image, *request.lacks, request.bufferLacks);
}

D3D11_BOX DuplicationManager::SourceBox() const {
    return BoxOf(ScanoutRect(RotationOf(m_outputDesc.Rotation), m_intersection, m_outputDesc.DesktopCoordinates));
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
    const Extent size = ScanoutSize(RotationOf(m_outputDesc.Rotation), Extent{w, h});
    const LONG left = static_cast<LONG>(part.left) + at.x, top = static_cast<LONG>(part.top) + at.y;
    const D3D11_BOX box = BoxOf(RECT{left, top, left + size.width, top + size.height});
    // Inside the part's box of the kept image, so inside both textures.
    DXGICAPTURE_DCHECK(at.x >= 0 && at.y >= 0 && box.right <= part.right && box.bottom <= part.bottom);
    m_staging.TakeBox(m_context, static_cast<UINT>(at.x), static_cast<UINT>(at.y), m_image.Resource(), box);
    m_copied = true;
}

void DuplicationManager::NarrowBox(BYTE* buffer, const StagingPart::Mapping& mapping, const RECT& local) {
    const LONG w = local.right - local.left, h = local.bottom - local.top;
    BYTE* dst = buffer + m_frame.Offset(m_offsetX + local.left, m_offsetY + local.top);
    mapping.Narrow(HowToNarrow(), ScanoutOrigin(local), w, h, dst);
    m_narrowed += static_cast<size_t>(w) * static_cast<size_t>(h);
}

HRESULT DuplicationManager::WritePart(BYTE* buffer, BYTE* image, const FrameDamage& lacks,
                                      const FrameDamage* bufferLacks) {
    m_narrowed = 0;
    if (!buffer) return E_POINTER;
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
    if (!image) return E_POINTER;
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
    if (!buffer || !m_staging.Made()) return E_POINTER;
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
    if (!m_image.Whole()) return E_FAIL;
    for (size_t i = 0; i < count; ++i) CopyBoxToStaging(local[i]);
    m_copied = true;
    const StagingPart::Mapping mapping(m_context, m_staging);
    if (FAILED(mapping.Result())) return mapping.Result();
    for (size_t i = 0; i < count; ++i) NarrowBox(buffer, mapping, local[i]);
    return S_OK;
}

HRESULT DuplicationManager::CopyToBuffer(BYTE* buffer) {
    m_narrowed = 0;
    if (!buffer || !m_staging.Made()) return E_POINTER;
    // After a move the staging texture gets the new part from the kept image first.
    CopyPartToStaging();
    // Nothing is read through a mapping that failed: this part of the frame stays as it was, and
    // the failure is the caller's.
    m_copied = true;
    const StagingPart::Mapping mapping(m_context, m_staging);
    if (FAILED(mapping.Result())) return mapping.Result();
    const int w = m_intersection.right - m_intersection.left;
    const int h = m_intersection.bottom - m_intersection.top;
    mapping.Narrow(HowToNarrow(), POINT{0, 0}, w, h, buffer + m_frame.Offset(m_offsetX, m_offsetY));
    m_narrowed = static_cast<size_t>(w) * static_cast<size_t>(h);
    return S_OK;
}

bool DuplicationManager::UpdateRect(RECT capture) {
    if (m_placement == Placement::MeetsCapture) m_placement = Placement::Described;
    if ((!m_duplication && !m_held) || m_placement == Placement::Undescribed) return false;
    // The same duplication goes on (or, held, the same kept image): its kept image shows the
    // whole output, so the moved part is copied from it at once. A mode change since the set-up is met by the duplication itself,
    // which then answers DXGI_ERROR_ACCESS_LOST.
    capture = m_frame.At(capture);
    if (!IntersectRect(&m_intersection, &capture, &m_outputDesc.DesktopCoordinates)) return false;
    m_placement = Placement::MeetsCapture;
    ComputeOffsets(capture);
    m_staging.MarkStale();
    PartDue();
    // The staging texture fits the part: made anew only when the part's size changed.
    const Extent size = ScanoutExtent(m_outputDesc.Rotation, m_intersection);
    if (m_staging.Fits(UINT(size.width), UINT(size.height))) return true;
    return SUCCEEDED(CreateStagingTexture());
}
