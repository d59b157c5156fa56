// SPDX-License-Identifier: MIT
// The simulated Direct3D 11: D3D11CreateDevice, the device (also an IDXGIDevice), its immediate
// context, and 2D textures.
#include "graphics.h"
#include "memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace winsim {
namespace detail {
namespace {

const bool registered = OnReset([] {
    GraphicsState& state = Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    state.createResult.clear();
    state.outputs.clear();
    state.mapPadding = 32;
    state.misuse.clear();
    state.removedDevices.clear();
});

std::string Describe(const D3D11_TEXTURE2D_DESC& desc) {
    std::ostringstream text;
    text << desc.Width << "x" << desc.Height;
    if (desc.Usage == D3D11_USAGE_STAGING) text << " staging";
    return text.str();
}

// The adapter arrival of every live device, by device number, for the contexts' Map.
std::map<unsigned, unsigned>& DeviceAdapters() {  // Graphics().lock held
    static std::map<unsigned, unsigned> adapters;
    return adapters;
}

class Device final : public Com<ID3D11Device, IDXGIDevice> {
public:
    Device(unsigned number, const AdapterIdentity& adapter) : number_(number), adapter_(adapter) {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        DeviceAdapters()[number_] = adapter_.serial;
    }
    ~Device() override {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        DeviceAdapters().erase(number_);
    }
    unsigned Number() const { return number_; }
    const AdapterIdentity& Adapter() const { return adapter_; }

    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                              ID3D11Texture2D** texture) override;
    // Removal is injected as a fault of this call (say DXGI_ERROR_DEVICE_REMOVED on its first call).
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override {
        const auto fault = Enter("GetDeviceRemovedReason", {static_cast<long long>(number_)});
        if (fault) return static_cast<HRESULT>(*fault);
        return DeviceRemoved(number_) ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_ID3D11Device) return static_cast<ID3D11Device*>(this);
        if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject) return static_cast<IDXGIDevice*>(this);
        return nullptr;
    }

private:
    const unsigned number_;
    const AdapterIdentity adapter_;
};

class Context final : public Com<ID3D11DeviceContext> {
public:
    explicit Context(unsigned device) : device_(device) {}

    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX, UINT dstY,
                                                 UINT dstZ, ID3D11Resource* srcResource, UINT srcSubresource,
                                                 const D3D11_BOX* srcBox) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* mappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_ID3D11DeviceContext) return static_cast<ID3D11DeviceContext*>(this);
        return nullptr;
    }

private:
    // The texture behind `resource` if it belongs to this context's device; records misuse if not.
    Texture* Own(ID3D11Resource* resource, const char* call);
    const unsigned device_;
};

bool ValidDesc(const D3D11_TEXTURE2D_DESC& desc) {
    const UINT kMaxSize = 16384;
    if (desc.Width < 1 || desc.Width > kMaxSize || desc.Height < 1 || desc.Height > kMaxSize) return false;
    if (desc.MipLevels != 1 || desc.ArraySize != 1 || BytesPerPixel(desc.Format) == 0) return false;
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0 || desc.MiscFlags != 0) return false;
    const UINT cpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    if (desc.CPUAccessFlags & ~cpuAccess) return false;
    switch (desc.Usage) {
    case D3D11_USAGE_STAGING: return desc.BindFlags == 0 && desc.CPUAccessFlags != 0;
    case D3D11_USAGE_DEFAULT: return desc.CPUAccessFlags == 0;
    default: return false;
    }
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture2D** texture) {
    const D3D11_TEXTURE2D_DESC d = desc ? *desc : D3D11_TEXTURE2D_DESC{};
    const auto fault = Enter("CreateTexture2D", {d.Width, d.Height, d.MipLevels, d.ArraySize, d.Format, d.SampleDesc.Count,
                                                 d.SampleDesc.Quality, d.Usage, d.BindFlags, d.CPUAccessFlags, d.MiscFlags,
                                                 initialData != nullptr});
    if (texture) *texture = nullptr;
    if (fault) return *fault;
    if (DeviceRemoved(number_)) return DXGI_ERROR_DEVICE_REMOVED;
    if (!desc || !ValidDesc(*desc)) return E_INVALIDARG;
    if (!texture) return S_FALSE;
    UINT padding;
    {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        padding = state.mapPadding;
    }
    Texture* made = new Texture(number_, *desc, padding);
    if (initialData && initialData->pSysMem) {
        const BYTE* source = static_cast<const BYTE*>(initialData->pSysMem);
        const UINT bytes = BytesPerPixel(desc->Format);
        for (UINT y = 0; y < desc->Height; ++y)
            for (UINT x = 0; x < desc->Width; ++x) {
                std::uint64_t pixel = 0;
                std::memcpy(&pixel, source + static_cast<size_t>(y) * initialData->SysMemPitch + x * bytes, bytes);
                made->SetPixel(x, y, pixel);
            }
    }
    made->Register("ID3D11Texture2D " + Describe(*desc));
    *texture = made;
    return S_OK;
}

HRESULT Device::GetParent(REFIID riid, void** parent) {
    const auto fault = Enter("GetParent", {static_cast<long long>(riid.Data1)});
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    if (fault) return *fault;
    if (!(riid == IID_IDXGIAdapter || riid == IID_IDXGIAdapter1 || riid == IID_IDXGIObject || riid == IID_IUnknown))
        return E_NOINTERFACE;
    *parent = NewAdapter(adapter_);
    return S_OK;
}

HRESULT Device::GetAdapter(IDXGIAdapter** adapter) {
    const auto fault = Enter("GetAdapter");
    if (!adapter) return E_INVALIDARG;
    *adapter = nullptr;
    if (fault) return *fault;
    *adapter = NewAdapter(adapter_);
    return S_OK;
}

long long Address(const void* object) { return reinterpret_cast<long long>(object); }

Texture* Context::Own(ID3D11Resource* resource, const char* call) {
    Texture* texture = Texture::From(resource);
    if (!texture) {
        Misuse(std::string(call) + ": not a texture");
        return nullptr;
    }
    if (texture->device != device_) {
        Misuse(std::string(call) + ": a resource of another device");
        return nullptr;
    }
    return texture;
}

void Context::CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                    ID3D11Resource* srcResource, UINT srcSubresource, const D3D11_BOX* srcBox) {
    const long long none = -1;
    const auto entered = Enter("CopySubresourceRegion",
              {Address(dstResource), dstSubresource, dstX, dstY, dstZ, Address(srcResource), srcSubresource,
               srcBox ? srcBox->left : none, srcBox ? srcBox->top : none, srcBox ? srcBox->front : none,
               srcBox ? srcBox->right : none, srcBox ? srcBox->bottom : none, srcBox ? srcBox->back : none});
    if (entered) return RemoveDevice(device_);
    // A removed device's void calls do nothing; its calls with a result say why.
    if (DeviceRemoved(device_)) return;
    const char* call = "CopySubresourceRegion";
    Texture* dst = Own(dstResource, call);
    Texture* src = Own(srcResource, call);
    if (!dst || !src) return;
    auto refuse = [&](const std::string& why) { Misuse(std::string(call) + ": " + why); };
    if (dstSubresource != 0 || srcSubresource != 0 || dstZ != 0) return refuse("no such subresource");
    if (dst->IsDesktopImage()) return refuse("into a desktop image");
    if (!src->Usable()) return refuse("from a desktop image after ReleaseFrame");
    if (dst->mapping || src->mapping) return refuse("a mapped resource");
    // "Must have compatible DXGI formats, which means the formats must be identical or at least
    // from the same type group" (CopySubresourceRegion, Microsoft Learn): winsim's two formats are
    // of different groups.
    if (dst->Desc().Format != src->Desc().Format) return refuse("formats differ");
    D3D11_BOX box = srcBox ? *srcBox : D3D11_BOX{0, 0, 0, src->Desc().Width, src->Desc().Height, 1};
    if (box.front != 0 || box.back != 1) return refuse("box depth is not 0 to 1");
    if (box.left >= box.right || box.top >= box.bottom) return refuse("empty box");
    if (box.right > src->Desc().Width || box.bottom > src->Desc().Height) {
        std::ostringstream why;
        why << "box (" << box.left << ", " << box.top << ")-(" << box.right << ", " << box.bottom << ") outside the "
            << src->Desc().Width << "x" << src->Desc().Height << " source";
        return refuse(why.str());
    }
    const UINT width = box.right - box.left;
    const UINT height = box.bottom - box.top;
    if (dstX > dst->Desc().Width || width > dst->Desc().Width - dstX || dstY > dst->Desc().Height ||
        height > dst->Desc().Height - dstY)
        return refuse("destination too small");
    // Row by row: the same pixels as one at a time, at a fraction of the cost.
    for (UINT y = 0; y < height; ++y) src->ReadRow(box.left, box.top + y, width, dst->MutableRow(dstX, dstY + y));
}

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                     D3D11_MAPPED_SUBRESOURCE* mappedResource) {
    const auto fault = Enter("Map", {Address(resource), subresource, mapType, mapFlags});
    if (mappedResource) *mappedResource = D3D11_MAPPED_SUBRESOURCE{nullptr, 0, 0};
    if (fault) return *fault;
    Texture* texture = Own(resource, "Map");
    if (!texture || !mappedResource) return E_INVALIDARG;
    if (DeviceRemoved(device_)) return DXGI_ERROR_DEVICE_REMOVED;
    auto refuse = [&](const std::string& why) {
        Misuse("Map: " + why);
        return E_INVALIDARG;
    };
    if (subresource != 0) return refuse("no such subresource");
    if (texture->IsDesktopImage() || texture->Desc().Usage != D3D11_USAGE_STAGING) return refuse("not a staging texture");
    if (mapFlags != 0) return refuse("unknown flags");
    const UINT access = texture->Desc().CPUAccessFlags;
    if (mapType != D3D11_MAP_READ) return refuse("winsim maps textures for reading only");
    if (!(access & D3D11_CPU_ACCESS_READ)) return refuse("D3D11_MAP_READ needs CPU read access");
    if (texture->mapping) return refuse("already mapped");
    const UINT width = texture->Desc().Width;
    const UINT height = texture->Desc().Height;
    const UINT pitch = texture->Pitch();
    const UINT bytes = BytesPerPixel(texture->Desc().Format);
    texture->mapping = std::make_unique<std::vector<BYTE>>(static_cast<size_t>(pitch) * height, MapPaddingByte);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const std::uint64_t pixel = texture->Pixel(x, y);
            std::memcpy(texture->mapping->data() + static_cast<size_t>(y) * pitch + x * bytes, &pixel, bytes);
        }
    *mappedResource = D3D11_MAPPED_SUBRESOURCE{texture->mapping->data(), pitch, pitch * height};
    return S_OK;
}

void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
    const auto entered = Enter("Unmap", {Address(resource), subresource});
    if (entered) return RemoveDevice(device_);
    if (DeviceRemoved(device_)) return;
    Texture* texture = Own(resource, "Unmap");
    if (!texture) return;
    if (subresource != 0 || !texture->mapping) return Misuse("Unmap: not mapped");
    texture->mapping.reset();
}

bool KnownLevel(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0: return true;
    }
    return false;
}

}  // namespace

GraphicsState& Graphics() {
    static GraphicsState state;
    return state;
}

void Misuse(const std::string& what) {
    GraphicsState& state = Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    state.misuse.push_back(what);
}

unsigned DeviceNumber(IUnknown* object, AdapterIdentity* adapter) {
    const Device* device = object ? dynamic_cast<const Device*>(object) : nullptr;
    if (!device) return 0;
    if (adapter) *adapter = device->Adapter();
    return device->Number();
}

void RemoveDevice(unsigned number) {
    GraphicsState& state = Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    state.removedDevices.insert(number);
}

bool DeviceRemoved(unsigned number) {
    unsigned serial;
    {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.removedDevices.count(number)) return true;
        auto it = DeviceAdapters().find(number);
        if (it == DeviceAdapters().end()) return false;
        serial = it->second;
    }
    return !AdapterPresent(serial);
}

namespace {

// Texture storage outlives its texture, for the next one of about its size: a capture started and
// stopped thousands of times would otherwise have the process map and unmap megabytes each time
// (page faults, and every processor's address translations flushed at each unmapping).
std::mutex g_storageLock;
std::vector<std::vector<std::uint64_t>> g_storage;
const size_t kStorageKept = 8;

std::vector<std::uint64_t> TakeStorage(size_t pixels, std::uint64_t fill) {
    std::vector<std::uint64_t> storage;
    {
        std::lock_guard<std::mutex> guard(g_storageLock);
        for (size_t i = 0; i < g_storage.size(); ++i) {
            const size_t capacity = g_storage[i].capacity();
            if (capacity < pixels || capacity / 2 > pixels) continue;
            storage.swap(g_storage[i]);
            g_storage.erase(g_storage.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    storage.assign(pixels, fill);
    return storage;
}

void GiveStorage(std::vector<std::uint64_t>& storage) {
    if (storage.capacity() == 0) return;
    std::lock_guard<std::mutex> guard(g_storageLock);
    if (g_storage.size() == kStorageKept) g_storage.erase(g_storage.begin());
    g_storage.push_back(std::move(storage));
}

}  // namespace

Texture::Texture(unsigned device, const D3D11_TEXTURE2D_DESC& desc, UINT padding)
    : device(device), desc_(desc), padding_(padding),
      pixels_(TakeStorage(static_cast<size_t>(desc.Width) * desc.Height,
                          BytesPerPixel(desc.Format) == 8 ? (std::uint64_t{NewTexturePixel} << 32 | NewTexturePixel)
                                                          : NewTexturePixel)) {
    detail::AddMemory(Pool(), Bytes());
}

Texture::~Texture() {
    if (!image_) detail::TakeMemory(Pool(), Bytes());
    GiveStorage(pixels_);
}

MemoryPool Texture::Pool() const {
    return desc_.Usage == D3D11_USAGE_STAGING ? MemoryPool::StagingTextures : MemoryPool::GpuTextures;
}

size_t Texture::Bytes() const {
    return static_cast<size_t>(desc_.Width) * desc_.Height * BytesPerPixel(desc_.Format);
}

void Texture::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
    const auto entered = Enter("GetDesc:ID3D11Texture2D");
    if (desc) *desc = desc_;
}

Texture::Texture(unsigned device, std::shared_ptr<const ScanoutImage> image, std::shared_ptr<std::atomic<bool>> usable)
    : device(device), desc_(), image_(std::move(image)), usable_(std::move(usable)) {
    desc_.Width = image_->width;
    desc_.Height = image_->height;
    desc_.MipLevels = 1;
    desc_.ArraySize = 1;
    desc_.Format = image_->format;
    desc_.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    desc_.Usage = D3D11_USAGE_DEFAULT;
}

Texture* Texture::From(ID3D11Resource* resource) { return resource ? dynamic_cast<Texture*>(resource) : nullptr; }

void* Texture::Face(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11Texture2D || riid == IID_ID3D11Resource)
        return static_cast<ID3D11Texture2D*>(this);
    if (riid == IID_IDXGIResource || riid == IID_IDXGIObject) return static_cast<IDXGIResource*>(this);
    return nullptr;
}

HRESULT Texture::GetParent(REFIID riid, void** parent) {
    return NoParent(riid, parent);
}

HRESULT NoParent(REFIID riid, void** parent) {
    const auto fault = Enter("GetParent", {static_cast<long long>(riid.Data1)});
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    return fault ? *fault : E_NOINTERFACE;
}

}  // namespace detail

void SetCreateDeviceResult(UINT driverType, HRESULT result) {
    detail::GraphicsState& state = detail::Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    state.createResult[driverType] = result;
}

void SetMapRowPadding(UINT bytes) {
    detail::GraphicsState& state = detail::Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mapPadding = bytes;
}

LUID AdapterOf(IUnknown* device) {
    detail::AdapterIdentity adapter{0, LUID{0, 0}, std::string(), 0};
    detail::DeviceNumber(device, &adapter);
    return adapter.luid;
}

std::vector<std::string> D3DMisuse() {
    detail::GraphicsState& state = detail::Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.misuse;
}

}  // namespace winsim

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                 const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                 ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                 ID3D11DeviceContext** immediateContext) {
    using namespace winsim::detail;
    auto level = [&](UINT i) -> long long { return featureLevels && i < featureLevelCount ? featureLevels[i] : 0; };
    const auto fault = Enter("D3D11CreateDevice", {adapter != nullptr, driverType, software != nullptr, flags, sdkVersion,
                                                   featureLevelCount, level(0), level(1), level(2), level(3), level(4),
                                                   level(5), level(6)});
    if (device) *device = nullptr;
    if (immediateContext) *immediateContext = nullptr;
    if (featureLevel) *featureLevel = static_cast<D3D_FEATURE_LEVEL>(0);
    if (fault) return *fault;
    unsigned number;
    {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        auto it = state.createResult.find(driverType);
        if (it != state.createResult.end() && FAILED(it->second)) return it->second;
        number = state.nextDevice++;
    }
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    // An adapter goes with D3D_DRIVER_TYPE_UNKNOWN, and D3D_DRIVER_TYPE_UNKNOWN with an adapter.
    if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
    if (software) return E_INVALIDARG;  // no software rasteriser module
    D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL_11_0;
    if (featureLevels && featureLevelCount > 0) {
        for (UINT i = 0; i < featureLevelCount; ++i)
            if (!KnownLevel(featureLevels[i])) return E_INVALIDARG;
        chosen = featureLevels[0];
    } else if (featureLevelCount > 0) {
        return E_INVALIDARG;
    }
    AdapterIdentity on{0, LUID{0, 0}, std::string(), 0};
    if (adapter) {
        if (!AdapterIdentityOf(adapter, &on)) {
            Misuse("D3D11CreateDevice: not an adapter of DXGI");
            return E_INVALIDARG;
        }
        const HRESULT result = AdapterCreateResult(on.serial);
        if (FAILED(result)) return result;
    } else {
        if (!AdapterAt(0, &on)) return DXGI_ERROR_UNSUPPORTED;
        if (driverType == D3D_DRIVER_TYPE_HARDWARE) {
            const HRESULT result = AdapterCreateResult(on.serial);
            if (FAILED(result)) return result;
        }
    }
    if (featureLevel) *featureLevel = chosen;
    if (!device && !immediateContext) return S_FALSE;
    if (device) {
        Device* made = new Device(number, on);
        made->Register("ID3D11Device");
        *device = made;
    }
    if (immediateContext) {
        Context* made = new Context(number);
        made->Register("ID3D11DeviceContext");
        *immediateContext = made;
    }
    return S_OK;
}
