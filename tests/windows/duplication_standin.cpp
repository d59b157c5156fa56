// SPDX-License-Identifier: MIT
#include "hresult_text.h"
#include "duplication_standin.h"

#include "duplication_slots.h"
#include "texture_desc.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace standin {

namespace {

bool Quarter(DXGI_MODE_ROTATION rotation) {
    return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool Within(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
bool Overlapping(const RECT& a, const RECT& b) {
    return !Empty(a) && !Empty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// The moved region before the move.
RECT SourceOf(const standin::Present& present) {
    const LONG dx = present.from.x - present.moved.left, dy = present.from.y - present.moved.top;
    return RECT{present.moved.left + dx, present.moved.top + dy, present.moved.right + dx, present.moved.bottom + dy};
}
std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

typedef HRESULT(STDMETHODCALLTYPE* DuplicateOutputFn)(IDXGIOutput1*, IUnknown*, IDXGIOutputDuplication**);
typedef HRESULT(STDMETHODCALLTYPE* GetDescFn)(IDXGIOutput*, DXGI_OUTPUT_DESC*);
typedef HRESULT(STDMETHODCALLTYPE* MapFn)(ID3D11DeviceContext*, ID3D11Resource*, UINT, D3D11_MAP, UINT,
                                          D3D11_MAPPED_SUBRESOURCE*);
typedef void(STDMETHODCALLTYPE* UnmapFn)(ID3D11DeviceContext*, ID3D11Resource*, UINT);
typedef void(STDMETHODCALLTYPE* CopyFn)(ID3D11DeviceContext*, ID3D11Resource*, UINT, UINT, UINT, UINT, ID3D11Resource*,
                                        UINT, const D3D11_BOX*);

// Writes one vtable slot and gives back what it held.
void* ExchangeSlot(void** vtable, size_t slot, void* replacement) {
    DWORD old = 0;
    if (!VirtualProtect(&vtable[slot], sizeof(void*), PAGE_READWRITE, &old)) return nullptr;
    void* previous = InterlockedExchangePointer(&vtable[slot], replacement);
    DWORD ignored = 0;
    VirtualProtect(&vtable[slot], sizeof(void*), old, &ignored);
    FlushInstructionCache(GetCurrentProcess(), &vtable[slot], sizeof(void*));
    return previous;
}

bool InModule(const void* address, const wchar_t* name) {
    HMODULE owner = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &owner))
        return false;
    return owner && owner == GetModuleHandleW(name);
}

ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

D3D11_TEXTURE2D_DESC DescOf(ID3D11Resource* resource) {
    D3D11_TEXTURE2D_DESC desc = {};
    ID3D11Texture2D* texture = nullptr;
    if (resource && SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(&texture)))) {
        texture->GetDesc(&desc);
        texture->Release();
    }
    return desc;
}

// Output 0 of the first adapter, and a device with its immediate context: the objects whose
// vtables are replaced.
struct PlatformObjects {
    IDXGIOutput1* output = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    std::string error;

    PlatformObjects() {
        IDXGIFactory1* factory = nullptr;
        HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
        if (FAILED(hr)) {
            error = "CreateDXGIFactory1 answered " + Hr(hr);
            return;
        }
        IDXGIAdapter1* adapter = nullptr;
        hr = factory->EnumAdapters1(0, &adapter);
        factory->Release();
        if (FAILED(hr)) {
            error = "EnumAdapters1(0) answered " + Hr(hr);
            return;
        }
        IDXGIOutput* plain = nullptr;
        hr = adapter->EnumOutputs(0, &plain);
        if (SUCCEEDED(hr)) {
            hr = plain->QueryInterface(IID_PPV_ARGS(&output));
            if (SUCCEEDED(hr) && static_cast<void*>(output) != static_cast<void*>(plain))
                error = "IDXGIOutput1 of an output is another pointer than its IDXGIOutput";
            plain->Release();
        }
        if (FAILED(hr)) error = "output 0 as IDXGIOutput1: " + Hr(hr);
        if (error.empty()) {
            const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
            hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                                   nullptr, &context);
            if (FAILED(hr)) error = "D3D11CreateDevice answered " + Hr(hr);
        }
        adapter->Release();
    }
    ~PlatformObjects() {
        if (context) context->Release();
        if (device) device->Release();
        if (output) output->Release();
    }
    static void** Vtable(void* object) { return *static_cast<void***>(object); }
};

// Attached to every staging texture the engine uses: its last reference goes when the texture is
// destroyed.
const GUID kTrackerGuid = {0x6a1f3e52, 0x93c4, 0x4d7b, {0x8e, 0x21, 0x5c, 0x0b, 0x7a, 0x44, 0xd9, 0x13}};
std::mutex g_trackLock;
std::set<ID3D11Resource*> g_tracked;
size_t g_trackedEver = 0;

class Tracker final : public IUnknown {
public:
    explicit Tracker(ID3D11Resource* key) : key_(key) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) {
            {
                std::lock_guard<std::mutex> guard(g_trackLock);
                g_tracked.erase(key_);
            }
            delete this;
        }
        return static_cast<ULONG>(left);
    }

private:
    ID3D11Resource* key_;
    std::atomic<long> refs_{1};
};

void Track(ID3D11Resource* resource) {
    {
        std::lock_guard<std::mutex> guard(g_trackLock);
        if (!g_tracked.insert(resource).second) return;
    }
    Tracker* tracker = new Tracker(resource);
    const bool attached = SUCCEEDED(resource->SetPrivateDataInterface(kTrackerGuid, tracker));
    {
        std::lock_guard<std::mutex> guard(g_trackLock);
        if (attached) ++g_trackedEver;
        else g_tracked.erase(resource);
    }
    tracker->Release();
}

size_t TrackedEver() {
    std::lock_guard<std::mutex> guard(g_trackLock);
    return g_trackedEver;
}

size_t TrackedAlive() {
    std::lock_guard<std::mutex> guard(g_trackLock);
    return g_tracked.size();
}

class Duplication;

}  // namespace

DWORD ColourValue(LONG x, LONG y, unsigned generation) {
    BYTE bgr[3];
    Colour(x, y, generation, bgr);
    return 0xFF000000u | static_cast<DWORD>(bgr[2]) << 16 | static_cast<DWORD>(bgr[1]) << 8 | bgr[0];
}

void Colour(LONG x, LONG y, unsigned generation, BYTE* bgr) {
    bgr[0] = static_cast<BYTE>(x + 37 * generation);
    bgr[1] = static_cast<BYTE>(y + 91 * (generation >> 8) + 29 * generation);
    bgr[2] = static_cast<BYTE>(0x40 | ((x >> 8) & 7) | (((y >> 8) & 3) << 3));
}

unsigned GenerationAt(LONG x, LONG y, const BYTE* bgr) {
    // 37 * 173 = 1 (mod 256).
    const unsigned low = (static_cast<unsigned>(bgr[0] - x) * 173u) & 255u;
    for (unsigned high = 0; high < 256; ++high) {
        const unsigned generation = high << 8 | low;
        if (generation == 0) continue;
        BYTE want[3];
        Colour(x, y, generation, want);
        if (want[0] == bgr[0] && want[1] == bgr[1] && want[2] == bgr[2]) return generation;
    }
    return 0;
}

struct DuplicationStandIn::Impl {
    mutable std::mutex lock;
    std::string installError;
    void** outputVtable = nullptr;
    void** contextVtable = nullptr;
    DuplicateOutputFn wineDuplicateOutput = nullptr;
    GetDescFn wineGetDesc = nullptr;
    MapFn wineMap = nullptr;
    UnmapFn wineUnmap = nullptr;
    CopyFn wineCopy = nullptr;
    RECT output = {};

    bool serving = false;
    Script script;
    LARGE_INTEGER frequency = {}, start = {};
    int timeoutsToAnswer = 0;
    int loseAtFirst = 0;
    std::vector<Duplication*> live;
    ID3D11DeviceContext* engineContext = nullptr;  // borrowed: the engine's, for the life of the process

    struct PooledTexture {
        ID3D11Texture2D* texture;
        unsigned generation;
        DXGI_MODE_ROTATION rotation;
    };
    std::vector<PooledTexture> pool;
    std::set<ID3D11Resource*> mapped;

    std::atomic<int> newest{0};
    std::atomic<int> made{0};
    std::set<unsigned> handedOut;
    std::vector<DuplicateCall> duplicateCalls;
    std::vector<CopyCall> copies;
    std::vector<MapCall> maps;
    std::vector<std::string> violations;
    Counts counts;

    unsigned CurrentGeneration() const {
        if (script.periodMs == 0) return 1;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const long long elapsedMs = (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
        return static_cast<unsigned>(std::min<long long>(1 + elapsedMs / script.periodMs, 65535));
    }
    LONGLONG PresentTime(unsigned generation) const {
        return start.QuadPart + static_cast<LONGLONG>(generation - 1) * script.periodMs * frequency.QuadPart / 1000;
    }
    bool HeldByAny(ID3D11Texture2D* texture) const;
    // A texture of the device showing generation in the scripted rotation's scan-out orientation.
    ID3D11Texture2D* TextureFor(ID3D11Device* device, ID3D11DeviceContext* context, unsigned generation);

    // The desktop (upright, 0xFFRRGGBB, rows of the output's width) as image desktopGeneration.
    std::vector<DWORD> desktop;
    unsigned desktopGeneration = 0;
    std::vector<DWORD> older;  // an image before desktopGeneration, when one is asked for

    const Present* PresentOf(unsigned generation) const {
        if (generation < 2 || script.presents.empty()) return nullptr;
        return &script.presents[(generation - 2) % script.presents.size()];
    }
    // Whether image `generation` paints desktop pixel *p; if not, *p becomes the place in the
    // image before whose pixel it shows.
    bool Painted(unsigned generation, POINT* p) const {
        const Present* present = PresentOf(generation);
        if (!present || Inside(present->dirty, *p)) return true;
        if (present->move && Inside(present->moved, *p)) {
            p->x += present->from.x - present->moved.left;
            p->y += present->from.y - present->moved.top;
        }
        return false;
    }
    DWORD PixelValue(LONG x, LONG y, unsigned generation) const {
        POINT p = {x, y};
        if (generation == 0) generation = 1;
        while (!Painted(generation, &p)) --generation;
        return ColourValue(p.x, p.y, generation);
    }
    void Fill(std::vector<DWORD>& image, unsigned generation) const {
        const LONG w = output.right - output.left, h = output.bottom - output.top;
        image.resize(static_cast<size_t>(w) * h);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                image[static_cast<size_t>(y) * w + x] = PixelValue(output.left + x, output.top + y, generation);
    }
    // Brings desktop from the image before `generation` to it, redoing only what it changes.
    void Advance(unsigned generation) {
        const Present* present = PresentOf(generation);
        desktopGeneration = generation;
        if (!present) {
            Fill(desktop, generation);
            return;
        }
        const LONG w = output.right - output.left;
        auto at = [&](LONG x, LONG y) -> DWORD& {
            return desktop[static_cast<size_t>(y - output.top) * w + (x - output.left)];
        };
        const RECT source = present->move ? SourceOf(*present) : RECT{};
        const LONG sw = source.right - source.left;
        std::vector<DWORD> before;
        for (LONG y = source.top; y < source.bottom; ++y)
            for (LONG x = source.left; x < source.right; ++x) before.push_back(at(x, y));
        auto redo = [&](const RECT& r) {
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) {
                    POINT p = {x, y};
                    if (Painted(generation, &p)) at(x, y) = ColourValue(x, y, generation);
                    else if (Inside(source, p))
                        at(x, y) = before[static_cast<size_t>(p.y - source.top) * sw + (p.x - source.left)];
                }
        };
        if (present->move) redo(present->moved);
        redo(present->dirty);
    }
    const std::vector<DWORD>& ImageOf(unsigned generation) {
        if (generation < desktopGeneration) {
            Fill(older, generation);
            return older;
        }
        if (desktopGeneration == 0 || script.presents.empty()) {
            Fill(desktop, generation);
            desktopGeneration = generation;
        }
        while (desktopGeneration < generation) Advance(desktopGeneration + 1);
        return desktop;
    }
    // A desktop rectangle of the output in the scan-out image's coordinates.
    RECT ToImage(const RECT& r) const {
        const RECT& d = output;
        switch (script.rotation) {
        case DXGI_MODE_ROTATION_ROTATE90: return RECT{r.top - d.top, d.right - r.right, r.bottom - d.top, d.right - r.left};
        case DXGI_MODE_ROTATION_ROTATE180:
            return RECT{d.right - r.right, d.bottom - r.bottom, d.right - r.left, d.bottom - r.top};
        case DXGI_MODE_ROTATION_ROTATE270:
            return RECT{d.bottom - r.bottom, r.left - d.left, d.bottom - r.top, r.right - d.left};
        default: return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
        }
    }
    // The metadata of image `generation` for a duplication whose image before was `last` (0: none).
    void Metadata(unsigned last, unsigned generation, std::vector<DXGI_OUTDUPL_MOVE_RECT>& moves,
                  std::vector<RECT>& dirty) const {
        moves.clear();
        dirty.clear();
        const unsigned gathered = generation - last;
        if (last != 0 && !script.presents.empty() && gathered == 1) {
            const Present& present = *PresentOf(generation);
            if (present.move) {
                const RECT source = ToImage(SourceOf(present));
                DXGI_OUTDUPL_MOVE_RECT move;
                move.SourcePoint = POINT{source.left, source.top};
                move.DestinationRect = ToImage(present.moved);
                moves.push_back(move);
            }
            if (!Empty(present.dirty)) dirty.push_back(ToImage(present.dirty));
        } else if (last != 0 && !script.presents.empty() && gathered <= kMostGathered) {
            for (unsigned g = last + 1; g <= generation; ++g) {
                const Present& present = *PresentOf(g);
                if (present.move) dirty.push_back(ToImage(present.moved));
                if (!Empty(present.dirty)) dirty.push_back(ToImage(present.dirty));
            }
            // Overlapping rectangles become their bounding box until none overlap.
            for (bool merged = true; merged;) {
                merged = false;
                for (size_t i = 0; i < dirty.size() && !merged; ++i)
                    for (size_t j = i + 1; j < dirty.size() && !merged; ++j)
                        if (Overlapping(dirty[i], dirty[j])) {
                            RECT& a = dirty[i];
                            const RECT& b = dirty[j];
                            a = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                                     std::max(a.bottom, b.bottom)};
                            dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(j));
                            merged = true;
                        }
            }
        }
        if (moves.empty() && dirty.empty()) dirty.push_back(ToImage(output));
    }
    void Violation(const std::string& what) { violations.push_back(what); }
};

namespace {

std::atomic<DuplicationStandIn::Impl*> g_active{nullptr};

class Duplication final : public IDXGIOutputDuplication {
public:
    Duplication(DuplicationStandIn::Impl* impl, ID3D11Device* device, bool loseAtFirst)
        : impl_(impl), device_(device), loseAtFirst_(loseAtFirst), pointerFirst_(impl->script.pointerFramesFirst),
          rotation_(impl->script.rotation) {
        device_->AddRef();
        device_->GetImmediateContext(&context_);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIOutputDuplication) {
            *object = static_cast<IDXGIOutputDuplication*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) Destroy();
        return static_cast<ULONG>(left);
    }

    // The engine has no business with these; a call is noted.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return Unexpected("SetPrivateData"); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return Unexpected("SetPrivateDataInterface");
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return Unexpected("GetPrivateData"); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return Unexpected("GetParent"); }
    // The held image's move and dirty rectangles, as the header says.
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT size, DXGI_OUTDUPL_MOVE_RECT* buffer, UINT* required) override {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const HRESULT hr = GiveList("GetFrameMoveRects", moves_, size, buffer, required);
        if (hr == S_OK && !moves_.empty()) ++impl_->counts.moveLists;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT size, RECT* buffer, UINT* required) override {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const HRESULT hr = GiveList("GetFrameDirtyRects", dirty_, size, buffer, required);
        if (hr == S_OK && !dirty_.empty()) ++impl_->counts.dirtyLists;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT, void*, UINT*, DXGI_OUTDUPL_POINTER_SHAPE_INFO*) override {
        return Unexpected("GetFramePointerShape");
    }
    // The desktop image is in video memory, as on every GPU: the platform refuses these.
    HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return DXGI_ERROR_INVALID_CALL; }

    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override {
        if (!desc) return;
        *desc = DXGI_OUTDUPL_DESC{};
        const RECT& d = impl_->output;
        desc->ModeDesc.Width = static_cast<UINT>(d.right - d.left);
        desc->ModeDesc.Height = static_cast<UINT>(d.bottom - d.top);
        desc->ModeDesc.RefreshRate = DXGI_RATIONAL{60, 1};
        desc->ModeDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc->Rotation = rotation_;
        desc->DesktopImageInSystemMemory = FALSE;
    }

    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* info,
                                               IDXGIResource** resource) override {
        if (resource) *resource = nullptr;
        if (!info || !resource) return E_INVALIDARG;
        LARGE_INTEGER begin;
        QueryPerformanceCounter(&begin);
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            ++impl_->counts.acquires;
        }
        for (;;) {
            bool scripted = false;
            {
                std::lock_guard<std::mutex> guard(impl_->lock);
                if (lost_) {
                    ++impl_->counts.lostAnswers;
                    return DXGI_ERROR_ACCESS_LOST;
                }
                if (held_) {
                    impl_->Violation("AcquireNextFrame while the previous frame is still held");
                    return DXGI_ERROR_INVALID_CALL;
                }
                if (loseAtFirst_) {
                    lost_ = true;
                    ++impl_->counts.lostAnswers;
                    return DXGI_ERROR_ACCESS_LOST;
                }
                if (impl_->timeoutsToAnswer > 0) {
                    --impl_->timeoutsToAnswer;
                    ++impl_->counts.timeouts;
                    scripted = true;
                } else {
                    const unsigned current = impl_->CurrentGeneration();
                    if (pointerFirst_ > 0) {
                        --pointerFirst_;
                        return HandOut(current, true, info, resource);
                    }
                    if (last_ == 0 || current > last_) return HandOut(current, false, info, resource);
                    if (impl_->script.pointerFramesBetween && (toggle_ = !toggle_))
                        return HandOut(last_, true, info, resource);
                    LARGE_INTEGER now;
                    QueryPerformanceCounter(&now);
                    if ((now.QuadPart - begin.QuadPart) * 1000 / impl_->frequency.QuadPart >= timeout) {
                        ++impl_->counts.timeouts;
                        return DXGI_ERROR_WAIT_TIMEOUT;
                    }
                }
            }
            if (scripted) {
                // A scripted time-out: no image, after the whole wait.
                Sleep(timeout);
                return DXGI_ERROR_WAIT_TIMEOUT;
            }
            Sleep(1);
        }
    }

    HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (lost_) {
            ++impl_->counts.lostAnswers;
            return DXGI_ERROR_ACCESS_LOST;
        }
        if (!held_) {
            impl_->Violation("ReleaseFrame with no frame held");
            return DXGI_ERROR_INVALID_CALL;
        }
        held_ = nullptr;
        ++impl_->counts.releases;
        return S_OK;
    }

    // Under the stand-in's lock.
    void Lose() { lost_ = true; }
    bool lost() const { return lost_; }
    ID3D11Texture2D* held() const { return held_; }
    DXGI_MODE_ROTATION rotation() const { return rotation_; }

private:
    ~Duplication() = default;

    void Destroy() {
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            auto& live = impl_->live;
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
            impl_->counts.duplicationsLive = live.size();
        }
        if (context_) context_->Release();
        device_->Release();
        delete this;
    }

    HRESULT Unexpected(const char* method) {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->Violation(std::string("the engine called IDXGIOutputDuplication::") + method +
                         ", which this stand-in does not model");
        return E_NOTIMPL;
    }

    // Under the stand-in's lock: one of the held frame's lists into the caller's buffer.
    template <typename T>
    HRESULT GiveList(const char* method, const std::vector<T>& list, UINT size, T* buffer, UINT* required) {
        const HRESULT held = HeldMetadata(method, required);
        if (FAILED(held)) return held;
        *required = static_cast<UINT>(list.size() * sizeof(T));
        if (size < *required) return DXGI_ERROR_MORE_DATA;
        if (list.empty()) return S_OK;
        if (!buffer) return E_INVALIDARG;
        std::copy(list.begin(), list.end(), buffer);
        return S_OK;
    }

    // Under the stand-in's lock: whether a frame's metadata may be asked for now.
    HRESULT HeldMetadata(const char* method, UINT* required) {
        if (lost_) {
            ++impl_->counts.lostAnswers;
            return DXGI_ERROR_ACCESS_LOST;
        }
        if (!held_) {
            impl_->Violation(std::string(method) + " with no frame held");
            return DXGI_ERROR_INVALID_CALL;
        }
        if (!required) {
            impl_->Violation(std::string(method) + " without the size pointer");
            return E_INVALIDARG;
        }
        return S_OK;
    }

    // Under the stand-in's lock.
    HRESULT HandOut(unsigned generation, bool pointerOnly, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) {
        ID3D11Texture2D* texture = impl_->TextureFor(device_, context_, generation);
        if (!texture) return DXGI_ERROR_ACCESS_LOST;
        IDXGIResource* image = nullptr;
        const HRESULT hr = texture->QueryInterface(IID_PPV_ARGS(&image));
        if (FAILED(hr)) {
            impl_->Violation("a Direct3D 11 texture answered " + Hr(hr) + " for IDXGIResource");
            return DXGI_ERROR_ACCESS_LOST;
        }
        DXGI_OUTDUPL_FRAME_INFO frame = {};
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        moves_.clear();
        dirty_.clear();
        if (pointerOnly) {
            frame.LastMouseUpdateTime = now;
            frame.PointerPosition.Visible = FALSE;
            ++impl_->counts.pointerOnly;
        } else {
            frame.LastPresentTime.QuadPart = impl_->PresentTime(generation);
            frame.AccumulatedFrames = last_ ? generation - last_ : 1;
            impl_->Metadata(last_, generation, moves_, dirty_);
            frame.TotalMetadataBufferSize =
                static_cast<UINT>(moves_.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT) + dirty_.size() * sizeof(RECT));
            const RECT whole = impl_->ToImage(impl_->output);
            if (!moves_.empty() || dirty_.size() != 1 || !EqualRect(&dirty_[0], &whole)) ++impl_->counts.partialImages;
            impl_->counts.mostAccumulated = std::max(impl_->counts.mostAccumulated, frame.AccumulatedFrames);
            last_ = generation;
            ++impl_->counts.images;
            if (static_cast<int>(generation) > impl_->newest.load()) impl_->newest.store(static_cast<int>(generation));
        }
        impl_->handedOut.insert(generation);
        held_ = texture;
        *info = frame;
        *resource = image;
        return S_OK;
    }

    DuplicationStandIn::Impl* const impl_;
    ID3D11Device* const device_;
    ID3D11DeviceContext* context_ = nullptr;
    std::atomic<long> refs_{1};
    bool loseAtFirst_;
    int pointerFirst_;
    const DXGI_MODE_ROTATION rotation_;
    bool lost_ = false;
    bool toggle_ = false;
    unsigned last_ = 0;
    ID3D11Texture2D* held_ = nullptr;
    // The held frame's metadata (none for a pointer-only frame).
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves_;
    std::vector<RECT> dirty_;
};

HRESULT STDMETHODCALLTYPE HookDuplicateOutput(IDXGIOutput1* output, IUnknown* device, IDXGIOutputDuplication** made) {
    DuplicationStandIn::Impl* impl = g_active.load();
    if (!impl) return E_FAIL;
    std::unique_lock<std::mutex> guard(impl->lock);
    DuplicateCall call = {GetTickCount(), impl->serving, S_OK, impl->live.size(), 0};
    for (Duplication* d : impl->live)
        if (d->lost()) ++call.lostLiveBefore;
    if (!impl->serving) {
        guard.unlock();
        call.hr = impl->wineDuplicateOutput(output, device, made);
        guard.lock();
        impl->duplicateCalls.push_back(call);
        return call.hr;
    }
    if (made) *made = nullptr;
    ID3D11Device* d3d = nullptr;
    if (!made || !device || FAILED(device->QueryInterface(IID_PPV_ARGS(&d3d)))) {
        call.hr = E_INVALIDARG;
        impl->Violation("DuplicateOutput without an out-pointer or a Direct3D 11 device");
        impl->duplicateCalls.push_back(call);
        return call.hr;
    }
    ID3D11DeviceContext* context = nullptr;
    d3d->GetImmediateContext(&context);
    if (PlatformObjects::Vtable(context) != impl->contextVtable)
        impl->Violation("the engine's immediate context has another vtable than the one observed");
    impl->engineContext = context;
    context->Release();
    const bool loseAtFirst = impl->loseAtFirst > 0;
    if (loseAtFirst) --impl->loseAtFirst;
    Duplication* duplication = new Duplication(impl, d3d, loseAtFirst);
    d3d->Release();
    impl->live.push_back(duplication);
    ++impl->counts.duplicationsMade;
    impl->counts.duplicationsLive = impl->live.size();
    ++impl->made;
    impl->duplicateCalls.push_back(call);
    *made = duplication;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HookGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
    DuplicationStandIn::Impl* impl = g_active.load();
    if (!impl) return E_FAIL;
    const HRESULT hr = impl->wineGetDesc(output, desc);
    std::lock_guard<std::mutex> guard(impl->lock);
    if (SUCCEEDED(hr) && desc && impl->serving) desc->Rotation = impl->script.rotation;
    return hr;
}

HRESULT STDMETHODCALLTYPE HookMap(ID3D11DeviceContext* context, ID3D11Resource* resource, UINT subresource,
                                  D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    DuplicationStandIn::Impl* impl = g_active.load();
    if (!impl) return E_FAIL;
    const HRESULT hr = impl->wineMap(context, resource, subresource, type, flags, mapped);
    std::lock_guard<std::mutex> guard(impl->lock);
    if (context != impl->engineContext) return hr;
    MapCall call = {hr, type, DescOf(resource), 0, false};
    if (SUCCEEDED(hr) && mapped) {
        call.rowPitch = mapped->RowPitch;
        call.aligned16 = (reinterpret_cast<ULONG_PTR>(mapped->pData) & 15) == 0;
        if (!impl->mapped.insert(resource).second) impl->Violation("Map of a resource already mapped");
        if (mapped->RowPitch < call.desc.Width * 4) impl->Violation("Map gave a row pitch below width x 4");
    } else {
        impl->Violation("Map answered " + Hr(hr));
    }
    if (call.desc.Usage != D3D11_USAGE_STAGING) impl->Violation("Map of a texture that is not a staging texture");
    if (subresource != 0 || flags != 0) impl->Violation("Map of a subresource other than 0, or with flags");
    impl->maps.push_back(call);
    if (resource) Track(resource);
    return hr;
}

void STDMETHODCALLTYPE HookUnmap(ID3D11DeviceContext* context, ID3D11Resource* resource, UINT subresource) {
    DuplicationStandIn::Impl* impl = g_active.load();
    if (!impl) return;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (context == impl->engineContext && impl->mapped.erase(resource) == 0)
            impl->Violation("Unmap of a resource that is not mapped");
    }
    impl->wineUnmap(context, resource, subresource);
}

void STDMETHODCALLTYPE HookCopy(ID3D11DeviceContext* context, ID3D11Resource* dst, UINT dstSubresource, UINT dstX,
                                UINT dstY, UINT dstZ, ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* box) {
    DuplicationStandIn::Impl* impl = g_active.load();
    if (!impl) return;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (context == impl->engineContext) {
            CopyCall call = {};
            call.dstX = dstX;
            call.dstY = dstY;
            call.dst = DescOf(dst);
            call.src = DescOf(src);
            call.rotation = DXGI_MODE_ROTATION_UNSPECIFIED;
            ID3D11Texture2D* source = nullptr;
            if (src && SUCCEEDED(src->QueryInterface(IID_PPV_ARGS(&source)))) source->Release();
            bool fromHeldFrame = false;
            for (Duplication* d : impl->live)
                if (source && d->held() == source) {
                    fromHeldFrame = true;
                    call.rotation = d->rotation();
                }
            // The engine copies a held frame into its kept desktop image (a texture of its own),
            // and from that image, or a held frame, into staging. A frame's texture that is not
            // held is no source, and no frame's texture is a destination.
            auto isFrame = [&](ID3D11Resource* resource) {
                ID3D11Texture2D* texture = nullptr;
                if (!resource || FAILED(resource->QueryInterface(IID_PPV_ARGS(&texture)))) return false;
                texture->Release();
                for (const DuplicationStandIn::Impl::PooledTexture& pooled : impl->pool)
                    if (pooled.texture == texture) return true;
                return false;
            };
            if (!fromHeldFrame && isFrame(src)) impl->Violation("CopySubresourceRegion from a frame no longer held");
            if (isFrame(dst)) impl->Violation("CopySubresourceRegion into a frame's texture");
            if (call.dst.Usage != D3D11_USAGE_STAGING && call.dst.Usage != D3D11_USAGE_DEFAULT)
                impl->Violation("CopySubresourceRegion into a texture the CPU writes");
            if (dstSubresource != 0 || srcSubresource != 0 || dstZ != 0)
                impl->Violation("CopySubresourceRegion of a subresource other than 0");
            if (!box) {
                // The whole source: only into a texture of its size, at the origin.
                if (call.src.Width != call.dst.Width || call.src.Height != call.dst.Height || dstX != 0 || dstY != 0)
                    impl->Violation("CopySubresourceRegion without a box between textures of different sizes");
                ++impl->counts.wholeCopies;
            } else {
                const UINT bw = box->right - box->left, bh = box->bottom - box->top;
                if (bw < call.src.Width || bh < call.src.Height) {
                    ++impl->counts.boxCopies;
                    if (fromHeldFrame && call.dst.Usage == D3D11_USAGE_DEFAULT) ++impl->counts.boxCopiesIntoKept;
                }
                if (call.dst.Usage == D3D11_USAGE_STAGING && (bw < call.dst.Width || bh < call.dst.Height))
                    ++impl->counts.boxCopiesIntoStaging;
                call.box = *box;
                const bool valid = box->left < box->right && box->top < box->bottom && box->front == 0 &&
                                   box->back == 1 && box->right <= call.src.Width && box->bottom <= call.src.Height &&
                                   dstX + (box->right - box->left) <= call.dst.Width &&
                                   dstY + (box->bottom - box->top) <= call.dst.Height;
                if (!valid) {
                    char text[200];
                    std::snprintf(text, sizeof text,
                                  "CopySubresourceRegion box (%u,%u,%u)-(%u,%u,%u) to (%u,%u) of a %ux%u source into "
                                  "a %ux%u destination",
                                  box->left, box->top, box->front, box->right, box->bottom, box->back, dstX, dstY,
                                  call.src.Width, call.src.Height, call.dst.Width, call.dst.Height);
                    impl->Violation(text);
                }
            }
            if (impl->mapped.count(dst) || impl->mapped.count(src))
                impl->Violation("CopySubresourceRegion with a mapped resource");
            impl->copies.push_back(call);
            if (dst) Track(dst);
        }
    }
    impl->wineCopy(context, dst, dstSubresource, dstX, dstY, dstZ, src, srcSubresource, box);
}

}  // namespace

bool DuplicationStandIn::Impl::HeldByAny(ID3D11Texture2D* texture) const {
    for (Duplication* d : live)
        if (d->held() == texture) return true;
    return false;
}

ID3D11Texture2D* DuplicationStandIn::Impl::TextureFor(ID3D11Device* device, ID3D11DeviceContext* context,
                                                      unsigned generation) {
    const DXGI_MODE_ROTATION rotation = script.rotation;
    for (const PooledTexture& pooled : pool)
        if (pooled.generation == generation && pooled.rotation == rotation) return pooled.texture;
    PooledTexture* slot = nullptr;
    for (PooledTexture& pooled : pool)
        if (pooled.rotation == rotation && !HeldByAny(pooled.texture) && RefCount(pooled.texture) == 1) slot = &pooled;
    const RECT& d = output;
    const LONG w = d.right - d.left;
    const LONG h = d.bottom - d.top;
    const std::vector<DWORD>& image = ImageOf(generation);
    const UINT width = static_cast<UINT>(Quarter(rotation) ? h : w);
    const UINT height = static_cast<UINT>(Quarter(rotation) ? w : h);
    if (!slot) {
        const size_t kMostTextures = 8;
        if (pool.size() >= kMostTextures) {
            Violation("the engine keeps references to " + std::to_string(pool.size()) + " desktop images");
            return nullptr;
        }
        const D3D11_TEXTURE2D_DESC desc =
            TextureDesc(width, height, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        ID3D11Texture2D* texture = nullptr;
        const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &texture);
        if (FAILED(hr)) {
            Violation("CreateTexture2D for a desktop image answered " + Hr(hr));
            return nullptr;
        }
        pool.push_back(PooledTexture{texture, 0, rotation});
        slot = &pool.back();
    }
    // The image in scan-out orientation: turned back by the rotation, the desktop.
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    for (UINT ty = 0; ty < height; ++ty)
        for (UINT tx = 0; tx < width; ++tx) {
            LONG x, y;
            switch (rotation) {
            case DXGI_MODE_ROTATION_ROTATE90: x = d.right - 1 - static_cast<LONG>(ty); y = d.top + static_cast<LONG>(tx); break;
            case DXGI_MODE_ROTATION_ROTATE180: x = d.right - 1 - static_cast<LONG>(tx); y = d.bottom - 1 - static_cast<LONG>(ty); break;
            case DXGI_MODE_ROTATION_ROTATE270: x = d.left + static_cast<LONG>(ty); y = d.bottom - 1 - static_cast<LONG>(tx); break;
            default: x = d.left + static_cast<LONG>(tx); y = d.top + static_cast<LONG>(ty); break;
            }
            pixels[static_cast<size_t>(ty) * width + tx] = image[static_cast<size_t>(y - d.top) * w + (x - d.left)];
        }
    context->UpdateSubresource(slot->texture, 0, nullptr, pixels.data(), width * 4, 0);
    slot->generation = generation;
    return slot->texture;
}

DuplicationStandIn::DuplicationStandIn() : impl_(new Impl) {
    Impl& impl = *impl_;
    QueryPerformanceFrequency(&impl.frequency);
    QueryPerformanceCounter(&impl.start);
    PlatformObjects objects;
    if (!objects.error.empty()) {
        impl.installError = objects.error;
        return;
    }
    if (g_active.load()) {
        impl.installError = "another stand-in is in place";
        return;
    }
    impl.outputVtable = PlatformObjects::Vtable(objects.output);
    impl.contextVtable = PlatformObjects::Vtable(objects.context);
    const size_t duplicateSlot = SlotOfDuplicateOutput();
    const size_t descSlot = SlotOfOutputGetDesc();
    if (!InModule(impl.outputVtable[duplicateSlot], L"dxgi.dll") || !InModule(impl.outputVtable[descSlot], L"dxgi.dll")) {
        impl.installError = "the output's DuplicateOutput or GetDesc slot does not point into dxgi.dll";
        return;
    }
    const size_t contextSlots[] = {SlotOfContextMap(), SlotOfContextUnmap(), SlotOfContextCopySubresourceRegion()};
    for (size_t slot : contextSlots)
        if (!InModule(impl.contextVtable[slot], L"d3d11.dll")) {
            impl.installError = "slot " + std::to_string(slot) + " of the immediate context does not point into d3d11.dll";
            return;
        }
    IDXGIOutputDuplication* none = nullptr;
    const HRESULT hr = objects.output->DuplicateOutput(objects.device, &none);
    if (hr != E_NOTIMPL) {
        if (none) none->Release();
        impl.installError = "Wine's DuplicateOutput answered " + Hr(hr) + ", E_NOTIMPL expected";
        return;
    }
    DXGI_OUTPUT_DESC desc = {};
    const HRESULT described = objects.output->GetDesc(&desc);
    if (FAILED(described)) {
        impl.installError = "Wine's GetDesc answered " + Hr(described);
        return;
    }
    impl.output = desc.DesktopCoordinates;

    g_active.store(&impl);
    impl.wineDuplicateOutput = reinterpret_cast<DuplicateOutputFn>(
        ExchangeSlot(impl.outputVtable, duplicateSlot, reinterpret_cast<void*>(&HookDuplicateOutput)));
    impl.wineGetDesc =
        reinterpret_cast<GetDescFn>(ExchangeSlot(impl.outputVtable, descSlot, reinterpret_cast<void*>(&HookGetDesc)));
    impl.wineMap = reinterpret_cast<MapFn>(
        ExchangeSlot(impl.contextVtable, SlotOfContextMap(), reinterpret_cast<void*>(&HookMap)));
    impl.wineUnmap = reinterpret_cast<UnmapFn>(
        ExchangeSlot(impl.contextVtable, SlotOfContextUnmap(), reinterpret_cast<void*>(&HookUnmap)));
    impl.wineCopy = reinterpret_cast<CopyFn>(
        ExchangeSlot(impl.contextVtable, SlotOfContextCopySubresourceRegion(), reinterpret_cast<void*>(&HookCopy)));
    if (!impl.wineDuplicateOutput || !impl.wineGetDesc || !impl.wineMap || !impl.wineUnmap || !impl.wineCopy)
        impl.installError = "a vtable slot could not be written";
}

DuplicationStandIn::~DuplicationStandIn() {
    Impl& impl = *impl_;
    if (g_active.load() != &impl) return;
    if (impl.wineDuplicateOutput)
        ExchangeSlot(impl.outputVtable, SlotOfDuplicateOutput(), reinterpret_cast<void*>(impl.wineDuplicateOutput));
    if (impl.wineGetDesc) ExchangeSlot(impl.outputVtable, SlotOfOutputGetDesc(), reinterpret_cast<void*>(impl.wineGetDesc));
    if (impl.wineMap) ExchangeSlot(impl.contextVtable, SlotOfContextMap(), reinterpret_cast<void*>(impl.wineMap));
    if (impl.wineUnmap) ExchangeSlot(impl.contextVtable, SlotOfContextUnmap(), reinterpret_cast<void*>(impl.wineUnmap));
    if (impl.wineCopy)
        ExchangeSlot(impl.contextVtable, SlotOfContextCopySubresourceRegion(), reinterpret_cast<void*>(impl.wineCopy));
    g_active.store(nullptr);
    for (const Impl::PooledTexture& pooled : impl.pool) pooled.texture->Release();
}

::testing::AssertionResult DuplicationStandIn::Installed() const {
    if (impl_->installError.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stand-in not installed: " << impl_->installError;
}

void DuplicationStandIn::Serve(const Script& script) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->script = script;
    // Generations count anew under this script: no texture shows one of them yet.
    impl_->desktopGeneration = 0;
    for (Impl::PooledTexture& pooled : impl_->pool) pooled.generation = 0;
    for (size_t i = 0; i < script.presents.size(); ++i) {
        const Present& present = script.presents[i];
        if ((!Empty(present.dirty) && !Within(present.dirty, impl_->output)) ||
            (present.move && (Empty(present.moved) || !Within(present.moved, impl_->output) ||
                              !Within(SourceOf(present), impl_->output))))
            impl_->Violation("the script's present " + std::to_string(i) + " (dirty " + Text(present.dirty) +
                             ", moved " + Text(present.moved) + ") does not lie on the output " +
                             Text(impl_->output));
    }
    impl_->loseAtFirst = script.loseAtFirstAcquire;
    QueryPerformanceCounter(&impl_->start);
    impl_->serving = true;
}

void DuplicationStandIn::LoseAccess() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    for (Duplication* d : impl_->live) d->Lose();
}

void DuplicationStandIn::TimeOutNext(int n) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->timeoutsToAnswer = n;
}

const std::atomic<int>& DuplicationStandIn::newestImage() const { return impl_->newest; }
const std::atomic<int>& DuplicationStandIn::duplicationsMade() const { return impl_->made; }

std::set<unsigned> DuplicationStandIn::imagesHandedOut() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->handedOut;
}
std::vector<DuplicateCall> DuplicationStandIn::duplicateCalls() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->duplicateCalls;
}
std::vector<CopyCall> DuplicationStandIn::copies() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->copies;
}
std::vector<MapCall> DuplicationStandIn::maps() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->maps;
}
std::vector<std::string> DuplicationStandIn::violations() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->violations;
}
Counts DuplicationStandIn::counts() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->counts;
}
RECT DuplicationStandIn::output() const { return impl_->output; }

void DuplicationStandIn::Pixel(LONG x, LONG y, unsigned generation, BYTE* bgr) const {
    DWORD value;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        value = impl_->PixelValue(x, y, generation);
    }
    bgr[0] = static_cast<BYTE>(value);
    bgr[1] = static_cast<BYTE>(value >> 8);
    bgr[2] = static_cast<BYTE>(value >> 16);
}

::testing::AssertionResult DuplicationStandIn::Finish() {
    Impl& impl = *impl_;
    std::string problems;
    {
        std::lock_guard<std::mutex> guard(impl.lock);
        for (const std::string& v : impl.violations) problems += "\n  " + v;
        if (!impl.maps.empty() && TrackedEver() == 0)
            problems += "\n  no staging texture could be followed to its end (SetPrivateDataInterface refused)";
        if (!impl.live.empty()) problems += "\n  " + std::to_string(impl.live.size()) + " duplications still alive";
        if (!impl.mapped.empty()) problems += "\n  " + std::to_string(impl.mapped.size()) + " mappings still open";
        for (const Impl::PooledTexture& pooled : impl.pool) {
            const ULONG refs = RefCount(pooled.texture);
            if (refs != 1)
                problems += "\n  a desktop image (generation " + std::to_string(pooled.generation) + ") still has " +
                            std::to_string(refs - 1) + " references besides the stand-in's";
        }
        std::vector<Impl::PooledTexture> still;
        for (const Impl::PooledTexture& pooled : impl.pool)
            if (RefCount(pooled.texture) != 1) still.push_back(pooled);
            else if (pooled.texture->Release() != 0) problems += "\n  a desktop image outlived its last reference";
        impl.pool = still;
    }
    // Wine destroys a texture's private data on its own thread, a little after the last Release.
    const DWORD begin = GetTickCount();
    while (TrackedAlive() != 0 && GetTickCount() - begin < 3000) Sleep(5);
    if (const size_t alive = TrackedAlive())
        problems += "\n  " + std::to_string(alive) + " staging textures the engine used are still alive";
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the stand-in finished with:" << problems;
}

::testing::AssertionResult WineAnswersNotImplemented() {
    if (g_active.load()) return ::testing::AssertionFailure() << "a stand-in is in place";
    PlatformObjects objects;
    if (!objects.error.empty()) return ::testing::AssertionFailure() << objects.error;
    void** vtable = PlatformObjects::Vtable(objects.output);
    if (!InModule(vtable[SlotOfDuplicateOutput()], L"dxgi.dll"))
        return ::testing::AssertionFailure() << "the DuplicateOutput slot does not point into dxgi.dll";
    IDXGIOutputDuplication* duplication = reinterpret_cast<IDXGIOutputDuplication*>(0x1);
    const HRESULT hr = objects.output->DuplicateOutput(objects.device, &duplication);
    if (hr != E_NOTIMPL) {
        return ::testing::AssertionFailure() << "Wine's DuplicateOutput answered " << Hr(hr) << ", E_NOTIMPL expected";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace standin
