// SPDX-License-Identifier: MIT
// winsim: state shared by the simulated Direct3D 11 (d3d11.cpp) and DXGI (dxgi.cpp): the
// settings of winsim/control.h, the misuse record, textures and desktop images.
#ifndef WINSIM_GRAPHICS_H
#define WINSIM_GRAPHICS_H

#include "com.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace winsim::detail {

// GetParent of an object that has no parent the engine may ask for: logged and faultable like
// every call, then E_NOINTERFACE with the out pointer nulled.
HRESULT NoParent(REFIID riid, void** parent);

// An output's part of the desktop in its scan-out orientation, in the format of the duplication
// that hands it out.
struct ScanoutImage {
    UINT width;
    UINT height;
    DXGI_FORMAT format;                // B8G8R8A8_UNORM or R16G16B16A16_FLOAT
    std::vector<DWORD> pixels;         // row-major, B8G8R8A8_UNORM
    std::vector<std::uint64_t> wide;   // row-major, R16G16B16A16_FLOAT
};

// Bytes a pixel of `format` takes (0 for a format winsim does not know).
inline UINT BytesPerPixel(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_B8G8R8A8_UNORM ? 4 : format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 0;
}

struct QueuedImage {
    bool metadata;
    DWORD due;  // clock reading from which it is pending
};

struct OutputSettings {
    HRESULT duplicateResult = S_OK;
    FirstImage firstImage = FirstImage::WithMetadata;
    std::deque<QueuedImage> queue;
    unsigned lostMark = 0;  // bumped by LoseAccess
    bool protectedContent = false;  // its images mask out protected content (SetProtectedContent)
    // DuplicateOutput refused with `refusal` while the clock reads before `refusedUntil` (a
    // fullscreen program's switch, ShowFullscreenProgram); never while `refusal` is S_OK.
    HRESULT refusal = S_OK;
    DWORD refusedUntil = 0;
};

// An output's settings follow it by its adapter's LUID and its index on that adapter.
typedef std::pair<long long, UINT> OutputKey;

struct GraphicsState {
    std::mutex lock;
    std::map<UINT, HRESULT> createResult;  // by driver type
    std::map<OutputKey, OutputSettings> outputs;
    UINT mapPadding = 32;
    std::vector<std::string> misuse;
    unsigned nextDevice = 1;
    std::set<unsigned> removedDevices;  // removed by a failed void call (see RemoveDevice)
};
GraphicsState& Graphics();  // lock it to use it

// Output number `output`'s duplications lose access, and DuplicateOutput for it answers `refusal`
// for the next `ms` milliseconds of the clock (S_OK: not at all). See ShowFullscreenProgram.
void SwitchOutputImage(UINT output, DWORD ms, HRESULT refusal);

// Records an invalid call (the lock must not be held).
void Misuse(const std::string& what);

// What an adapter object stands for: one arrival of an adapter (see AdapterState), described as
// it was when the object was made.
struct AdapterIdentity {
    unsigned serial;
    LUID luid;
    std::string description;
    UINT flags;
    // Listed by a factory: how many outputs the adapter had when the factory was made, and the
    // desktop's Desktop::outputSet then (see SetStaleFactoryOutputs). Else every output, as now.
    size_t listedOutputs = static_cast<size_t>(-1);
    unsigned listedAt = 0;
    GpuKind gpu = GpuKind::None;
};

// The adapter at enumeration position `position` now; false if there is none.
bool AdapterAt(size_t position, AdapterIdentity* identity);
// Whether the adapter arrival `serial` is still present.
bool AdapterPresent(unsigned serial);
// What D3D11CreateDevice on the present adapter `serial` answers (its createDeviceResult), or
// DXGI_ERROR_DEVICE_REMOVED once it has gone.
HRESULT AdapterCreateResult(unsigned serial);

// The number of a simulated device behind `object` (any of its interfaces) and the identity of
// its adapter; 0 (and identity untouched) if it is none.
unsigned DeviceNumber(IUnknown* object, AdapterIdentity* adapter = nullptr);
// Whether device `number` is removed: its adapter has gone, or a void call of its context failed.
bool DeviceRemoved(unsigned number);
// A void call of device `number`'s context failed. With valid arguments Direct3D's void calls have
// no failure of their own ("Debugging Direct3D programs: a taxonomy of error conditions", Shawn
// Hargreaves, Microsoft, 2012: all their possible failures are invalid arguments or fatal); what
// stops one from working is the device's removal, which the calls with a result then answer
// ("Handle device removed scenarios in Direct3D 11", Microsoft Learn). The device is removed for
// good; devices made later are not.
void RemoveDevice(unsigned number);

// A new adapter object for `identity`, with one reference.
IDXGIAdapter1* NewAdapter(const AdapterIdentity& identity);
// The identity behind an adapter object of winsim; false for anything else.
bool AdapterIdentityOf(IDXGIAdapter* adapter, AdapterIdentity* identity);

// A 2D texture: an ordinary one made by CreateTexture2D, or a desktop image that a duplication
// hands out, which is read-only and usable only while `usable` holds.
class Texture final : public Com<ID3D11Texture2D, IDXGIResource> {
public:
    Texture(unsigned device, const D3D11_TEXTURE2D_DESC& desc, UINT padding);
    Texture(unsigned device, std::shared_ptr<const ScanoutImage> image, std::shared_ptr<std::atomic<bool>> usable);
    ~Texture() override;

    static Texture* From(ID3D11Resource* resource);

    bool IsDesktopImage() const { return image_ != nullptr; }
    bool Usable() const { return !usable_ || usable_->load(); }
    // A pixel's bytes (BytesPerPixel of the format, the low ones of the value).
    std::uint64_t Pixel(UINT x, UINT y) const {
        const size_t i = static_cast<size_t>(y) * desc_.Width + x;
        if (!image_) return pixels_[i];
        return image_->format == DXGI_FORMAT_R16G16B16A16_FLOAT ? image_->wide[i] : image_->pixels[i];
    }
    void SetPixel(UINT x, UINT y, std::uint64_t value) { pixels_[static_cast<size_t>(y) * desc_.Width + x] = value; }
    // `count` pixels of row y from column x on, as Pixel gives them, into `out`.
    void ReadRow(UINT x, UINT y, UINT count, std::uint64_t* out) const {
        const size_t i = static_cast<size_t>(y) * desc_.Width + x;
        if (!image_) {
            std::memcpy(out, pixels_.data() + i, static_cast<size_t>(count) * sizeof(std::uint64_t));
        } else if (image_->format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
            std::memcpy(out, image_->wide.data() + i, static_cast<size_t>(count) * sizeof(std::uint64_t));
        } else {
            const DWORD* row = image_->pixels.data() + i;
            for (UINT k = 0; k < count; ++k) out[k] = row[k];
        }
    }
    // Row y from column x on, for a texture that is not a desktop image.
    std::uint64_t* MutableRow(UINT x, UINT y) { return pixels_.data() + static_cast<size_t>(y) * desc_.Width + x; }

    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;

    const unsigned device;
    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    UINT Pitch() const { return desc_.Width * BytesPerPixel(desc_.Format) + padding_; }

    // The CPU copy while mapped (NULL otherwise) and how it was mapped.
    std::unique_ptr<std::vector<BYTE>> mapping;

protected:
    void* Face(REFIID riid) override;

private:
    // The memory books' kind and size of a texture the process made (MemoryPool in control.h).
    MemoryPool Pool() const;
    size_t Bytes() const;

    D3D11_TEXTURE2D_DESC desc_;
    UINT padding_ = 0;
    std::vector<std::uint64_t> pixels_;
    std::shared_ptr<const ScanoutImage> image_;
    std::shared_ptr<std::atomic<bool>> usable_;
};

}  // namespace winsim::detail

#endif
