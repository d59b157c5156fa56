// SPDX-License-Identifier: MIT
#include "CaptureRig.h"

#include <dxgi1_2.h>

#include <algorithm>

CaptureRig::CaptureRig(const Config& config) : config_(config), host_(config.rect) {
    winsim::Reset();
    winsim::EnableCallLog(false);
    if (config_.adapters.empty()) {
        winsim::SetOutputs(config_.outputs);
    } else {
        winsim::SetAdapters(config_.adapters);
    }
    const HRESULT refusal = config_.backend == Backend::GdiReprobing ? E_NOTIMPL
                            : config_.backend == Backend::GdiLatched ? DXGI_ERROR_UNSUPPORTED
                                                                     : S_OK;
    const UINT outputCount = static_cast<UINT>(winsim::Outputs().size());
    for (UINT i = 0; i < outputCount; ++i) winsim::SetDuplicateOutputResult(i, refusal);
    capture_ = std::make_unique<DXGICapture>();
    winsimContext_ = Probe(*capture_).Context();
    if (config_.context && winsimContext_) {
        context_ = std::make_unique<BenchContext>(winsimContext_, *config_.context);
        DXGICaptureProbe::UseDeviceContext(*capture_, context_.get());
        const BenchContext::Mode mode = *config_.context;
        DXGICaptureProbe::UseAdapterContexts(*capture_, [this, mode](ID3D11DeviceContext* own) -> ID3D11DeviceContext* {
            adapterContexts_.push_back(std::make_unique<BenchContext>(own, mode));
            return adapterContexts_.back().get();
        });
    }
    if (config_.beforeInit) config_.beforeInit();
    capture_->Init(&config_.rect, &host_);
}

CaptureRig::~CaptureRig() {
    capture_->Uninit();
    DXGICaptureProbe::UseDeviceContext(*capture_, nullptr);
    capture_.reset();
    context_.reset();
    adapterContexts_.clear();
    for (HANDLE event : stopEvents_) CloseHandle(event);
    winsim::Reset();
}

std::string CaptureRig::Start() {
    if (!Probe(*capture_).Buffer(0)) return "Init allocated no frame buffers";
    capture_->Start();
    stopEvents_.push_back(capture_->GetStopEvent());
    if (!Probe(*capture_).Running()) return "Start did not start";
    const bool gdiWanted = config_.backend != Backend::Duplication;
    if (Probe(*capture_).GdiMode() != gdiWanted) return gdiWanted ? "not in GDI mode" : "not in desktop duplication mode";
    return std::string();
}

std::size_t CaptureRig::FrameBytes() const {
    const LONG width = config_.rect.right - config_.rect.left;
    const LONG height = config_.rect.bottom - config_.rect.top;
    return static_cast<std::size_t>((width * 24 + 31) / 32 * 4) * static_cast<std::size_t>(height);
}

bool CaptureRig::ShowsDesktop(const std::vector<BYTE>& frame) const {
    return frame == winsim::ExpectedFrame(config_.rect);
}

std::vector<RECT> CaptureRig::Parts() const {
    std::vector<RECT> parts;
    for (const winsim::OutputConfig& output : config_.outputs) {
        RECT part;
        if (!IntersectRect(&part, &config_.rect, &output.desktop)) part = RECT{0, 0, 0, 0};
        parts.push_back(part);
    }
    return parts;
}

std::string SizeName(LONG width, LONG height) { return std::to_string(width) + "x" + std::to_string(height); }

bool CaptureRig::KeptMapping(ID3D11Resource* resource, const BYTE** data, UINT* rowPitch) const {
    if (context_ && context_->KeptMapping(resource, data, rowPitch)) return true;
    for (const std::unique_ptr<BenchContext>& context : adapterContexts_)
        if (context->KeptMapping(resource, data, rowPitch)) return true;
    return false;
}
