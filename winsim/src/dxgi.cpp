// The simulated DXGI: the adapter and its outputs, and desktop duplication with its images in
// each output's scan-out orientation.
#include "graphics.h"
#include "pointer.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace winsim {
namespace detail {
namespace {

bool SameConfig(const OutputConfig& a, const OutputConfig& b) {
    return a.rotation == b.rotation && a.desktop.left == b.desktop.left && a.desktop.top == b.desktop.top &&
           a.desktop.right == b.desktop.right && a.desktop.bottom == b.desktop.bottom;
}

// The output's current configuration; false if the desktop has no output `index`.
bool CurrentConfig(UINT index, OutputConfig* config) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const Desktop& desktop = DesktopState();
    if (index >= desktop.outputs.size()) return false;
    *config = desktop.outputs[index];
    return true;
}

// Scan-out images by output, for the desktop version they show. DesktopLock() guards it.
struct CachedImage {
    ULONG version;
    OutputConfig config;
    std::shared_ptr<const ScanoutImage> image;
};
std::map<UINT, CachedImage>& ImageCache() {
    static std::map<UINT, CachedImage> cache;
    return cache;
}

const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(DesktopLock());
    ImageCache().clear();
});

// The desktop as output `index` scans it out, if it still has `config`; NULL if not.
std::shared_ptr<const ScanoutImage> Scanout(UINT index, const OutputConfig& config) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const Desktop& desktop = DesktopState();
    if (index >= desktop.outputs.size() || !SameConfig(desktop.outputs[index], config)) return nullptr;
    auto& cache = ImageCache();
    auto cached = cache.find(index);
    if (cached != cache.end() && cached->second.version == desktop.version && SameConfig(cached->second.config, config))
        return cached->second.image;

    const RECT& d = config.desktop;
    const LONG w = d.right - d.left;
    const LONG h = d.bottom - d.top;
    const bool quarter = config.rotation == DXGI_MODE_ROTATION_ROTATE90 || config.rotation == DXGI_MODE_ROTATION_ROTATE270;
    auto image = std::make_shared<ScanoutImage>();
    image->width = static_cast<UINT>(quarter ? h : w);
    image->height = static_cast<UINT>(quarter ? w : h);
    image->pixels.resize(static_cast<size_t>(w) * h);
    const LONG stride = desktop.bounds.right - desktop.bounds.left;
    auto at = [&](LONG x, LONG y) {
        return desktop.pixels[static_cast<size_t>(y - desktop.bounds.top) * stride + (x - desktop.bounds.left)];
    };
    DWORD* out = image->pixels.data();
    for (LONG ty = 0; ty < static_cast<LONG>(image->height); ++ty)
        for (LONG tx = 0; tx < static_cast<LONG>(image->width); ++tx) {
            switch (config.rotation) {
            case DXGI_MODE_ROTATION_ROTATE90: *out++ = at(d.right - 1 - ty, d.top + tx); break;
            case DXGI_MODE_ROTATION_ROTATE180: *out++ = at(d.right - 1 - tx, d.bottom - 1 - ty); break;
            case DXGI_MODE_ROTATION_ROTATE270: *out++ = at(d.left + ty, d.bottom - 1 - tx); break;
            default: *out++ = at(d.left + tx, d.top + ty); break;
            }
        }
    cache[index] = CachedImage{desktop.version, config, image};
    return image;
}

class Duplication final : public Com<IDXGIOutputDuplication> {
public:
    Duplication(UINT index, const OutputConfig& config, unsigned device, unsigned lostMark, FirstImage first)
        : index_(index), config_(config), device_(device), lostMark_(lostMark),
          firstPending_(first != FirstImage::None), firstMetadata_(first == FirstImage::WithMetadata),
          seenVersion_(DesktopVersion()) {}
    ~Duplication() override {
        if (held_) held_->store(false);
    }

    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                               IDXGIResource** desktopResource) override;
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override;
    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT size, void* buffer, UINT* required,
                                                   DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIOutputDuplication)
            return static_cast<IDXGIOutputDuplication*>(this);
        return nullptr;
    }

private:
    enum class Next { Lost, Image, Nothing };
    // Takes the pending image if there is one; otherwise tells when the next queued one is due.
    Next Take(bool* metadata, bool* due, DWORD* dueAt);
    bool Lost();

    const UINT index_;
    const OutputConfig config_;
    const unsigned device_;
    const unsigned lostMark_;
    bool firstPending_;
    const bool firstMetadata_;
    ULONG seenVersion_;
    ULONG seenPointer_ = 0;  // the pointer's version last reported
    ULONG seenShape_ = 0;    // the shape's version last reported
    std::shared_ptr<const PointerShape> shape_;  // the shape last reported
    std::shared_ptr<std::atomic<bool>> held_;  // the acquired image's usability; NULL when none is held
};

bool Duplication::Lost() {
    OutputConfig now;
    if (!CurrentConfig(index_, &now) || !SameConfig(now, config_)) return true;
    GraphicsState& state = Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.outputs[index_].lostMark != lostMark_;
}

Duplication::Next Duplication::Take(bool* metadata, bool* due, DWORD* dueAt) {
    if (Lost()) return Next::Lost;
    const ULONG version = DesktopVersion();
    const DWORD now = ClockNow();
    *due = false;
    if (firstPending_) {
        firstPending_ = false;
        *metadata = firstMetadata_;
    } else {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        auto& queue = state.outputs[index_].queue;
        if (!queue.empty() && static_cast<LONG>(now - queue.front().due) >= 0) {
            *metadata = queue.front().metadata;
            queue.pop_front();
        } else if (version != seenVersion_) {
            *metadata = true;
        } else if (CurrentPointer().version != seenPointer_) {
            *metadata = false;  // a pointer update only
        } else {
            if (!queue.empty()) {
                *due = true;
                *dueAt = queue.front().due;
            }
            return Next::Nothing;
        }
    }
    if (*metadata) seenVersion_ = version;
    return Next::Image;
}

HRESULT Duplication::AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* frameInfo, IDXGIResource** desktopResource) {
    const auto fault = Enter("AcquireNextFrame", {index_, timeout});
    if (desktopResource) *desktopResource = nullptr;
    if (fault) return *fault;
    if (!frameInfo || !desktopResource) return E_INVALIDARG;
    if (Lost()) return DXGI_ERROR_ACCESS_LOST;
    if (held_) return DXGI_ERROR_INVALID_CALL;
    const DWORD start = ClockNow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    bool metadata = false;
    for (;;) {
        bool due = false;
        DWORD dueAt = 0;
        const Next next = Take(&metadata, &due, &dueAt);
        if (next == Next::Lost) return DXGI_ERROR_ACCESS_LOST;
        if (next == Next::Image) break;
        if (ClockFrozen() && timeout != INFINITE) {
            // Virtual time: on to the next image if it comes in time, else to the end of the wait.
            const DWORD now = ClockNow();
            const DWORD waited = now - start;
            if (waited >= timeout) return DXGI_ERROR_WAIT_TIMEOUT;
            const DWORD remaining = timeout - waited;
            if (due && dueAt - now <= remaining) {
                AdvanceClock(dueAt - now);
                continue;
            }
            AdvanceClock(remaining);
            std::this_thread::yield();
            return DXGI_ERROR_WAIT_TIMEOUT;
        }
        if (timeout != INFINITE && std::chrono::steady_clock::now() >= deadline) return DXGI_ERROR_WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::shared_ptr<const ScanoutImage> image = Scanout(index_, config_);
    if (!image) return DXGI_ERROR_ACCESS_LOST;
    held_ = std::make_shared<std::atomic<bool>>(true);
    Texture* texture = new Texture(device_, image, held_);
    texture->Register("IDXGIResource desktop image " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                      " output " + std::to_string(index_));
    const LONGLONG now = static_cast<LONGLONG>(ClockNow()) * 10000;
    DXGI_OUTDUPL_FRAME_INFO info = {};
    if (metadata) {
        info.LastPresentTime.QuadPart = now;
        info.AccumulatedFrames = 1;
        info.TotalMetadataBufferSize = sizeof(RECT);
    }
    const PointerNow pointer = CurrentPointer();
    if (!metadata || pointer.version != seenPointer_) {
        // The pointer as it is now, reported by every duplication; visible on the output that
        // holds its hot spot.
        seenPointer_ = pointer.version;
        // The time of the pointer's last change, the same for every output.
        info.LastMouseUpdateTime.QuadPart = pointer.version ? pointer.changedAt : now;
        const RECT& d = config_.desktop;
        const POINT at = pointer.hotSpotAt;
        if (pointer.shape) {
            info.PointerPosition.Position.x = at.x - pointer.shape->hotSpot.x - d.left;
            info.PointerPosition.Position.y = at.y - pointer.shape->hotSpot.y - d.top;
            info.PointerPosition.Visible =
                pointer.visible && at.x >= d.left && at.x < d.right && at.y >= d.top && at.y < d.bottom;
        }
        if (pointer.shape && pointer.shapeVersion != seenShape_) {
            seenShape_ = pointer.shapeVersion;
            shape_ = pointer.shape;
            UINT pitch = 0, height = 0;
            info.PointerShapeBufferSize = static_cast<UINT>(DuplicationShapeBuffer(*shape_, &pitch, &height).size());
        }
    }
    *frameInfo = info;
    *desktopResource = texture;
    return S_OK;
}

HRESULT Duplication::GetFramePointerShape(UINT size, void* buffer, UINT* required,
                                          DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) {
    if (const auto fault = Enter("GetFramePointerShape", {index_, size})) return *fault;
    if (Lost()) return DXGI_ERROR_ACCESS_LOST;
    if (!held_ || !shape_) return DXGI_ERROR_INVALID_CALL;
    if (!required || !info) return E_INVALIDARG;
    UINT pitch = 0, height = 0;
    const std::vector<BYTE> bits = DuplicationShapeBuffer(*shape_, &pitch, &height);
    *required = static_cast<UINT>(bits.size());
    if (size < bits.size() || !buffer) return DXGI_ERROR_MORE_DATA;
    std::memcpy(buffer, bits.data(), bits.size());
    info->Type = shape_->type;
    info->Width = shape_->width;
    info->Height = height;
    info->Pitch = pitch;
    info->HotSpot = shape_->hotSpot;
    return S_OK;
}

HRESULT Duplication::ReleaseFrame() {
    if (const auto fault = Enter("ReleaseFrame", {index_})) return *fault;
    if (Lost()) return DXGI_ERROR_ACCESS_LOST;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    held_->store(false);
    held_.reset();
    return S_OK;
}

class Output final : public Com<IDXGIOutput1> {
public:
    explicit Output(UINT index) : index_(index) {}

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
        if (const auto fault = Enter("GetDesc", {index_})) return *fault;
        if (!desc) return E_INVALIDARG;
        OutputConfig config;
        if (!CurrentConfig(index_, &config)) return DXGI_ERROR_NOT_FOUND;
        *desc = DXGI_OUTPUT_DESC{};
        const std::string name = "\\\\.\\DISPLAY" + std::to_string(index_ + 1);
        for (size_t i = 0; i < name.size() && i < 31; ++i) desc->DeviceName[i] = static_cast<WCHAR>(name[i]);
        desc->DesktopCoordinates = config.desktop;
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = static_cast<DXGI_MODE_ROTATION>(config.rotation);
        desc->Monitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x10000 + index_));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** outputDuplication) override {
        const auto fault = Enter("DuplicateOutput", {index_});
        if (outputDuplication) *outputDuplication = nullptr;
        if (fault) return *fault;
        if (!outputDuplication || !device) return E_INVALIDARG;
        const unsigned number = DeviceNumber(device);
        if (!number) {
            Misuse("DuplicateOutput: not a Direct3D device");
            return E_INVALIDARG;
        }
        OutputConfig config;
        if (!CurrentConfig(index_, &config)) return DXGI_ERROR_NOT_FOUND;
        unsigned lostMark;
        FirstImage first;
        {
            GraphicsState& state = Graphics();
            std::lock_guard<std::mutex> guard(state.lock);
            const OutputSettings& settings = state.outputs[index_];
            if (FAILED(settings.duplicateResult)) return settings.duplicateResult;
            lostMark = settings.lostMark;
            first = settings.firstImage;
        }
        Duplication* made = new Duplication(index_, config, number, lostMark, first);
        made->Register("IDXGIOutputDuplication output " + std::to_string(index_));
        *outputDuplication = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIOutput || riid == IID_IDXGIOutput1)
            return static_cast<IDXGIOutput1*>(this);
        return nullptr;
    }

private:
    const UINT index_;
};

class Adapter final : public Com<IDXGIAdapter> {
public:
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override {
        const auto fault = Enter("EnumOutputs", {index});
        if (output) *output = nullptr;
        if (fault) return *fault;
        if (!output) return E_INVALIDARG;
        OutputConfig config;
        if (!CurrentConfig(index, &config)) return DXGI_ERROR_NOT_FOUND;
        Output* made = new Output(index);
        made->Register("IDXGIOutput output " + std::to_string(index));
        *output = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIAdapter)
            return static_cast<IDXGIAdapter*>(this);
        return nullptr;
    }
};

}  // namespace

IDXGIAdapter* NewAdapter(unsigned) {
    Adapter* made = new Adapter;
    made->Register("IDXGIAdapter");
    return made;
}

}  // namespace detail

namespace {
template <class F> void WithOutput(UINT output, F change) {
    detail::GraphicsState& state = detail::Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    change(state.outputs[output]);
}
}  // namespace

void SetDuplicateOutputResult(UINT output, HRESULT result) {
    WithOutput(output, [&](detail::OutputSettings& settings) { settings.duplicateResult = result; });
}

void SetFirstImage(UINT output, FirstImage image) {
    WithOutput(output, [&](detail::OutputSettings& settings) { settings.firstImage = image; });
}

void QueueImage(UINT output, bool metadata, DWORD delay) {
    const DWORD due = ClockNow() + delay;
    WithOutput(output, [&](detail::OutputSettings& settings) { settings.queue.push_back({metadata, due}); });
}

void LoseAccess(UINT output) {
    WithOutput(output, [&](detail::OutputSettings& settings) { ++settings.lostMark; });
}

}  // namespace winsim
