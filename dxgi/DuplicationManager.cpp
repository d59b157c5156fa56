// SPDX-License-Identifier: MIT
#include "dxgi/DuplicationManager.h"

#include "dxgi/ComPtr.h"
#include "pixels/PixelCopy.h"

namespace {

template <class T> void SafeRelease(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

bool Quarter(DXGI_MODE_ROTATION rotation) {
    return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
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
      m_outputDesc(),
      m_device(nullptr),
      m_frame(frame),
      m_described(false),
      m_meetsCapture(false) {}

DuplicationManager::~DuplicationManager() {
    SafeRelease(m_stagingResource);
    SafeRelease(m_stagingTexture);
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
    return m_output->DuplicateOutput(m_device, &m_duplication);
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
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = Quarter(m_outputDesc.Rotation) ? h : w;
    desc.Height = Quarter(m_outputDesc.Rotation) ? w : h;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = 0;
    const HRESULT hr = m_device->CreateTexture2D(&desc, nullptr, &m_stagingTexture);
    if (FAILED(hr)) return hr;
    return m_stagingTexture->QueryInterface(IID_PPV_ARGS(&m_stagingResource));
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

HRESULT DuplicationManager::GetFrame(BYTE* buffer, bool final_pass, bool& done) {
    done = false;
    ID3D11Texture2D* frame = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    bool timedOut = false;
    {
        const HRESULT hr = AcquireFrame(0, &frame, &info, timedOut);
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

    if (timedOut) {
        if (!final_pass) return S_OK;
        const HRESULT copied = CopyToBuffer(buffer);
        done = SUCCEEDED(copied);
        return copied;
    }
    ComPtr<ID3D11Resource> resource;
    const HRESULT hr = frame->QueryInterface(IID_PPV_ARGS(resource.Put()));
    if (FAILED(hr)) {
        // The frame stays acquired until the duplication is released.
        CopyToBuffer(buffer);
        done = true;
        return hr;
    }
    const D3D11_BOX box = SourceBox();
    // No result: with the box inside both textures it fails only when the device is removed, and
    // then Map below answers so.
    m_context->CopySubresourceRegion(m_stagingResource, 0, 0, 0, 0, resource.Get(), 0, &box);
    resource.Reset();
    // A new image says whether protected content was masked out of it; a pointer update keeps
    // the image, and what was said of it.
    if (info.LastPresentTime.QuadPart != 0) m_maskedOut = info.ProtectedContentMaskedOut != FALSE;
    FinishFrame();
    const HRESULT copied = CopyToBuffer(buffer);
    done = SUCCEEDED(copied);
    return copied;
}

D3D11_BOX DuplicationManager::SourceBox() const {
    const RECT& r = m_intersection;
    const RECT& d = m_outputDesc.DesktopCoordinates;
    LONG left, top, right, bottom;
    switch (m_outputDesc.Rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
        left = r.top - d.top;
        top = d.right - r.right;
        right = r.bottom - d.top;
        bottom = d.right - r.left;
        break;
    case DXGI_MODE_ROTATION_ROTATE180:
        left = d.right - r.right;
        top = d.bottom - r.bottom;
        right = d.right - r.left;
        bottom = d.bottom - r.top;
        break;
    case DXGI_MODE_ROTATION_ROTATE270:
        left = d.bottom - r.bottom;
        top = r.left - d.left;
        right = d.bottom - r.top;
        bottom = r.right - d.left;
        break;
    default:
        left = r.left - d.left;
        top = r.top - d.top;
        right = r.right - d.left;
        bottom = r.bottom - d.top;
        break;
    }
    D3D11_BOX box;
    box.left = static_cast<UINT>(left);
    box.top = static_cast<UINT>(top);
    box.front = 0;
    box.right = static_cast<UINT>(right);
    box.bottom = static_cast<UINT>(bottom);
    box.back = 1;
    return box;
}

HRESULT DuplicationManager::CopyToBuffer(BYTE* buffer) {
    if (!buffer || !m_stagingResource) return E_POINTER;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Nothing is read through a mapping that failed: this part of the frame stays as it was, and
    // the failure is the caller's.
    const HRESULT hr = m_context->Map(m_stagingResource, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return hr;
    BYTE* dst = buffer + m_frame.Offset(m_offsetX, m_offsetY);
    const BYTE* src = static_cast<const BYTE*>(mapped.pData);
    const int pitch = static_cast<int>(mapped.RowPitch);
    const int w = m_intersection.right - m_intersection.left;
    const int h = m_intersection.bottom - m_intersection.top;
    // CopyFromRotated90, 180 or 270 for those rotations, CopyUpright for every other value.
    CopyForRotation(m_outputDesc.Rotation, dst, src, pitch, m_frame.Stride(), w, h);
    // No result: it fails only when the device is removed, which the next Map answers.
    m_context->Unmap(m_stagingResource, 0);
    return S_OK;
}

bool DuplicationManager::UpdateRect(RECT capture) {
    m_waitFirstFrame = true;
    m_meetsCapture = false;
    m_described = false;
    // The new duplication shows the output as it is now, which a mode change may have moved or
    // turned since it was described: describe it again, so the box and the staging texture fit.
    if (!m_output || FAILED(m_output->GetDesc(&m_outputDesc))) return false;
    m_described = true;
    // The frame's size at the new position: the frame buffer has that size.
    capture = m_frame.At(capture);
    if (!IntersectRect(&m_intersection, &capture, &m_outputDesc.DesktopCoordinates)) return false;
    m_meetsCapture = true;
    ComputeOffsets(capture);
    SafeRelease(m_duplication);
    SafeRelease(m_frameTexture);
    if (FAILED(m_output->DuplicateOutput(m_device, &m_duplication))) return false;
    return SUCCEEDED(CreateStagingTexture());
}
