// SPDX-License-Identifier: MIT
// The simulated DXGI: the factory, the adapters and their outputs, and desktop duplication with
// its images in each output's scan-out orientation.
#include "dpi.h"
#include "graphics.h"
#include "session.h"
#include "pointer.h"

#include <dxgi1_6.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace winsim {
namespace detail {
namespace {

// The same mode: a change of the white level alone is none (see control.h, "HDR displays").
bool SameConfig(const OutputConfig& a, const OutputConfig& b) {
    return a.rotation == b.rotation && a.hdr == b.hdr && a.desktop.left == b.desktop.left && a.desktop.top == b.desktop.top &&
           a.desktop.right == b.desktop.right && a.desktop.bottom == b.desktop.bottom;
}

// The current configuration of output `index` of adapter arrival `serial`, and its output
// number; false if the adapter has gone or has no output `index`. DesktopLock() held.
bool CurrentConfigLocked(const Desktop& desktop, unsigned serial, UINT index, OutputConfig* config,
                         UINT* number = nullptr) {
    for (size_t position = 0; position < desktop.adapters.size(); ++position) {
        const AdapterState& adapter = desktop.adapters[position];
        if (adapter.serial != serial) continue;
        if (index >= adapter.config.outputs.size()) return false;
        *config = adapter.config.outputs[index];
        if (number) *number = OutputNumberLocked(desktop, position, index);
        return true;
    }
    return false;
}

bool CurrentConfig(unsigned serial, UINT index, OutputConfig* config, UINT* number = nullptr) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    return CurrentConfigLocked(DesktopState(), serial, index, config, number);
}

// Scan-out images by adapter arrival and output, for the desktop version they show.
// DesktopLock() guards it, and an image's pixels while none of it is handed out.
struct CachedImage {
    ULONG version;
    OutputConfig config;
    DXGI_FORMAT format;
    std::shared_ptr<ScanoutImage> image;
    // How many of the pointers handed out for the image live (see Lend).
    std::shared_ptr<std::atomic<long>> lent = std::make_shared<std::atomic<long>>(0);
};
std::map<std::pair<unsigned, UINT>, CachedImage>& ImageCache() {
    static std::map<std::pair<unsigned, UINT>, CachedImage> cache;
    return cache;
}

const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(DesktopLock());
    ImageCache().clear();
});

RECT ImageRect(const RECT& r, const OutputConfig& config);

// The first of the desktop's listed changes that is newer than version `seen` (the list is in
// the order of its versions). DesktopLock() held.
std::vector<DesktopChange>::const_iterator ChangesAfter(const Desktop& desktop, ULONG seen) {
    return std::partition_point(desktop.changes.begin(), desktop.changes.end(),
                                [seen](const DesktopChange& change) { return change.version <= seen; });
}

// Renders the part `area` (image coordinates) of output `config`'s scan-out image from the
// desktop; `now` is the output as it is configured now (its white level). DesktopLock() held.
void RenderScanout(const Desktop& desktop, const OutputConfig& config, const OutputConfig& now, const RECT& area,
                   ScanoutImage& image) {
    const RECT& d = config.desktop;
    const bool wide = image.format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    const LONG stride = desktop.bounds.right - desktop.bounds.left;
    // The output's pixel at desktop (x, y), in the image's format.
    auto at = [&](LONG x, LONG y) -> std::uint64_t {
        if (wide) return ScRgbPixelLocked(desktop, now, x, y);
        if (now.hdr) return LegacyOfScRgb(ScRgbPixelLocked(desktop, now, x, y));
        return desktop.pixels[static_cast<size_t>(y - desktop.bounds.top) * stride + (x - desktop.bounds.left)];
    };
    for (LONG ty = area.top; ty < area.bottom; ++ty) {
        size_t i = static_cast<size_t>(ty) * image.width + static_cast<size_t>(area.left);
        for (LONG tx = area.left; tx < area.right; ++tx, ++i) {
            std::uint64_t pixel;
            switch (config.rotation) {
            case DXGI_MODE_ROTATION_ROTATE90: pixel = at(d.right - 1 - ty, d.top + tx); break;
            case DXGI_MODE_ROTATION_ROTATE180: pixel = at(d.right - 1 - tx, d.bottom - 1 - ty); break;
            case DXGI_MODE_ROTATION_ROTATE270: pixel = at(d.left + ty, d.bottom - 1 - tx); break;
            default: pixel = at(d.left + tx, d.top + ty); break;
            }
            if (wide)
                image.wide[i] = pixel;
            else
                image.pixels[i] = static_cast<DWORD>(pixel);
        }
    }
}

// Brings `cached` up to the desktop's version in place by rendering again only what changed on
// its output since the version it shows; false where that cannot be done (someone else still
// holds the image, or the changes since are no longer listed). DesktopLock() held.
bool CatchUpLocked(const Desktop& desktop, const OutputConfig& now, CachedImage& cached) {
    // The acquire pairs with the release of the last lent pointer's end: its reads of the pixels
    // are done before they are written here.
    if (cached.lent->load(std::memory_order_acquire) != 0 || cached.version < desktop.forgotten) return false;
    for (auto change = ChangesAfter(desktop, cached.version); change != desktop.changes.end(); ++change) {
        RECT on;
        if (!Intersect(change->rect, cached.config.desktop, &on)) continue;
        RenderScanout(desktop, cached.config, now, ImageRect(on, cached.config), *cached.image);
    }
    cached.version = desktop.version;
    return true;
}

// A pointer to the cached image that counts as lent while it lives. DesktopLock() held.
std::shared_ptr<const ScanoutImage> Lend(const CachedImage& cached) {
    struct Lease {
        Lease(std::shared_ptr<ScanoutImage> i, std::shared_ptr<std::atomic<long>> l) : image(std::move(i)), lent(std::move(l)) {
            lent->fetch_add(1, std::memory_order_relaxed);
        }
        ~Lease() { lent->fetch_sub(1, std::memory_order_release); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        const std::shared_ptr<ScanoutImage> image;
        const std::shared_ptr<std::atomic<long>> lent;
    };
    auto lease = std::make_shared<Lease>(cached.image, cached.lent);
    return std::shared_ptr<const ScanoutImage>(lease, lease->image.get());
}

}  // namespace

void ComposeScanoutsLocked(const Desktop& desktop) {
    for (auto& [key, cached] : ImageCache()) {
        OutputConfig now;
        if (cached.version == desktop.version || !CurrentConfigLocked(desktop, key.first, key.second, &now) ||
            !SameConfig(now, cached.config) || now.sdrWhiteLevel != cached.config.sdrWhiteLevel)
            continue;
        CatchUpLocked(desktop, now, cached);
    }
}

namespace {

// The desktop as output `index` of adapter arrival `serial` scans it out in `format`, if it still
// has `config`; NULL if not. On an HDR output the 16-bit float image is what it composes and the
// 8-bit one the legacy conversion of that; on an SDR output the 8-bit image is its desktop and the
// 16-bit one that at white level 1000 (see control.h, "HDR displays"). An image of an older
// version that nobody else holds any more is brought up to date in place: only the changes since
// are rendered again, into the same pixels a whole rendering would give.
std::shared_ptr<const ScanoutImage> Scanout(unsigned serial, UINT index, const OutputConfig& config, DXGI_FORMAT format) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const Desktop& desktop = DesktopState();
    OutputConfig now;
    if (!CurrentConfigLocked(desktop, serial, index, &now) || !SameConfig(now, config)) return nullptr;
    auto& cache = ImageCache();
    auto cached = cache.find({serial, index});
    if (cached != cache.end() && SameConfig(cached->second.config, config) && cached->second.format == format &&
        cached->second.config.sdrWhiteLevel == now.sdrWhiteLevel &&
        (cached->second.version == desktop.version || CatchUpLocked(desktop, now, cached->second)))
        return Lend(cached->second);

    const RECT& d = config.desktop;
    const LONG w = d.right - d.left;
    const LONG h = d.bottom - d.top;
    const bool quarter = config.rotation == DXGI_MODE_ROTATION_ROTATE90 || config.rotation == DXGI_MODE_ROTATION_ROTATE270;
    auto image = std::make_shared<ScanoutImage>();
    image->width = static_cast<UINT>(quarter ? h : w);
    image->height = static_cast<UINT>(quarter ? w : h);
    image->format = format;
    if (format == DXGI_FORMAT_R16G16B16A16_FLOAT)
        image->wide.resize(static_cast<size_t>(w) * h);
    else
        image->pixels.resize(static_cast<size_t>(w) * h);
    RenderScanout(desktop, config, now, RECT{0, 0, static_cast<LONG>(image->width), static_cast<LONG>(image->height)}, *image);
    CachedImage& entry = cache[{serial, index}];
    entry = CachedImage{desktop.version, now, format, image};
    return Lend(entry);
}

// Where a rectangle of the desktop lies in an output's desktop image: the move and dirty
// rectangles of a frame are in the coordinates of the desktop image that AcquireNextFrame hands
// out, which a rotated output presents un-rotated (its scan-out orientation, see Scanout). Source:
// Microsoft Learn, "Desktop Duplication API", section "Rotating the desktop image": in a rotated
// mode the surface from AcquireNextFrame is in the un-rotated orientation with the desktop image
// rotated within it; GetFrameDirtyRects and GetFrameMoveRects describe "areas of the desktop
// image", that surface. Microsoft's DesktopDuplication sample turns both lists with the output's
// rotation for that reason before drawing them upright.
RECT ImageRect(const RECT& r, const OutputConfig& config) {
    const RECT& d = config.desktop;
    switch (config.rotation) {
    case DXGI_MODE_ROTATION_ROTATE90: return RECT{r.top - d.top, d.right - r.right, r.bottom - d.top, d.right - r.left};
    case DXGI_MODE_ROTATION_ROTATE180:
        return RECT{d.right - r.right, d.bottom - r.bottom, d.right - r.left, d.bottom - r.top};
    case DXGI_MODE_ROTATION_ROTATE270:
        return RECT{d.bottom - r.bottom, r.left - d.left, d.bottom - r.top, r.right - d.left};
    default: return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
    }
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Adds what `r` covers that `list` does not yet, as rectangles that overlap none of the list:
// dirty rectangles are non-overlapping ("Desktop Duplication API", "Updating the desktop image
// data").
void AddDisjoint(std::vector<RECT>& list, const RECT& r) {
    std::vector<RECT> pieces{r};
    for (const RECT& have : list) {
        std::vector<RECT> rest;
        for (const RECT& p : pieces) {
            RECT common;
            if (!Intersect(p, have, &common)) {
                rest.push_back(p);
                continue;
            }
            if (p.top < common.top) rest.push_back(RECT{p.left, p.top, p.right, common.top});
            if (common.bottom < p.bottom) rest.push_back(RECT{p.left, common.bottom, p.right, p.bottom});
            if (p.left < common.left) rest.push_back(RECT{p.left, common.top, common.left, common.bottom});
            if (common.right < p.right) rest.push_back(RECT{common.right, common.top, p.right, common.bottom});
        }
        pieces.swap(rest);
        if (pieces.empty()) return;
    }
    list.insert(list.end(), pieces.begin(), pieces.end());
}

// What a frame with desktop metadata reports: its moves and dirty rectangles in desktop-image
// coordinates, and how many desktop updates it accumulates.
struct FrameMetadata {
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::vector<RECT> dirty;
    UINT accumulated = 1;
    UINT Bytes() const {
        return static_cast<UINT>(moves.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT) + dirty.size() * sizeof(RECT));
    }
};

// The whole output changed: a first image, a queued image, or changes no longer listed.
FrameMetadata WholeImage(const OutputConfig& config) {
    FrameMetadata metadata;
    metadata.dirty.push_back(ImageRect(config.desktop, config));
    return metadata;
}

// The changes of the desktop versions after `seen` that touch output `config`, as one frame
// reports them; false if none touches it. A single move that stays on the output is a move
// rectangle; several updates are reported as the union of what they changed (the destinations of
// their moves included), in dirty rectangles. DesktopLock() held.
bool ChangesSinceLocked(const Desktop& desktop, ULONG seen, const OutputConfig& config, FrameMetadata* metadata) {
    if (seen < desktop.forgotten) {
        *metadata = WholeImage(config);
        return true;
    }
    std::vector<const DesktopChange*> touching;
    for (auto change = ChangesAfter(desktop, seen); change != desktop.changes.end(); ++change) {
        RECT on;
        if (Intersect(change->rect, config.desktop, &on)) touching.push_back(&*change);
    }
    if (touching.empty()) return false;
    *metadata = FrameMetadata();
    metadata->accumulated = static_cast<UINT>(touching.size());
    for (const DesktopChange* change : touching) {
        const RECT& to = change->rect;
        const RECT from{change->source.x, change->source.y, change->source.x + (to.right - to.left),
                        change->source.y + (to.bottom - to.top)};
        if (change->move && touching.size() == 1 && Contains(config.desktop, to) && Contains(config.desktop, from)) {
            const RECT source = ImageRect(from, config);
            metadata->moves.push_back(DXGI_OUTDUPL_MOVE_RECT{POINT{source.left, source.top}, ImageRect(to, config)});
            continue;
        }
        RECT on;
        Intersect(to, config.desktop, &on);
        AddDisjoint(metadata->dirty, ImageRect(on, config));
    }
    return true;
}

class Duplication final : public Com<IDXGIOutputDuplication> {
public:
    Duplication(unsigned serial, const OutputKey& key, const OutputConfig& config, unsigned device, unsigned lostMark,
                unsigned arrivalMark, FirstImage first, DXGI_FORMAT format)
        : serial_(serial), key_(key), index_(key.second), config_(config), format_(format), device_(device), lostMark_(lostMark),
          arrivalMark_(arrivalMark),
          firstPending_(first != FirstImage::None), firstMetadata_(first == FirstImage::WithMetadata),
          seenVersion_(DesktopVersion()) {}
    ~Duplication() override {
        if (held_) held_->store(false);
    }

    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                               IDXGIResource** desktopResource) override;
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override;
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT size, RECT* buffer, UINT* required) override;
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT size, DXGI_OUTDUPL_MOVE_RECT* buffer, UINT* required) override;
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
    // The held frame's metadata: DXGI_ERROR_ACCESS_LOST, DXGI_ERROR_INVALID_CALL without one.
    HRESULT HeldMetadata(const char* call, UINT size);

    const unsigned serial_;
    const OutputKey key_;
    const UINT index_;
    const OutputConfig config_;
    const DXGI_FORMAT format_;  // of its images
    const unsigned device_;
    const unsigned lostMark_;
    const unsigned arrivalMark_;  // the desktop's when it was made (see SetMonitorArrival)
    bool firstPending_;
    const bool firstMetadata_;
    ULONG seenVersion_;
    ULONG seenPointer_ = 0;  // the pointer's version last reported
    ULONG seenShape_ = 0;    // the shape's version last reported
    std::shared_ptr<const PointerShape> shape_;  // the shape last reported
    std::shared_ptr<std::atomic<bool>> held_;  // the acquired image's usability; NULL when none is held
    FrameMetadata metadata_;  // the held frame's (empty lists for a frame without metadata)
};

bool Duplication::Lost() {
    {
        std::lock_guard<std::mutex> guard(DesktopLock());
        const Desktop& desktop = DesktopState();
        OutputConfig now;
        if (!CurrentConfigLocked(desktop, serial_, index_, &now) || !SameConfig(now, config_)) return true;
        if (desktop.arrivalMark != arrivalMark_) return true;
    }
    GraphicsState& state = Graphics();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.outputs[key_].lostMark != lostMark_;
}

Duplication::Next Duplication::Take(bool* metadata, bool* due, DWORD* dueAt) {
    if (Lost()) return Next::Lost;
    const ULONG version = DesktopVersion();
    const DWORD now = ClockNow();
    *due = false;
    // What changed on this output since the last image with metadata, if anything did.
    FrameMetadata changes;
    bool changed = false;
    if (version != seenVersion_) {
        std::lock_guard<std::mutex> guard(DesktopLock());
        changed = ChangesSinceLocked(DesktopState(), seenVersion_, config_, &changes);
        // Versions that touch other outputs only bring no image here.
        if (!changed) seenVersion_ = version;
    }
    if (firstPending_) {
        firstPending_ = false;
        *metadata = firstMetadata_;
        // A first image shows the whole output as new.
        changes = WholeImage(config_);
    } else {
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        auto& queue = state.outputs[key_].queue;
        if (!queue.empty() && static_cast<LONG>(now - queue.front().due) >= 0) {
            // An image queued without metadata that meets a desktop change carries the change:
            // a frame without metadata shows no new desktop image.
            *metadata = queue.front().metadata || changed;
            queue.pop_front();
            // A scripted image: whatever changed, the whole output where nothing did.
            if (!changed) changes = WholeImage(config_);
        } else if (changed) {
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
    if (*metadata) {
        seenVersion_ = version;
        metadata_ = changes;
    } else {
        metadata_ = FrameMetadata();
    }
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
        // Read before looking, so that a change made while looking ends the wait below.
        const unsigned long long seen = GraphicsChanges();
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
        // Blocked until a frame may have come: the call waits for the next frame or the time-out
        // ("IDXGIOutputDuplication::AcquireNextFrame", timeoutInMilliseconds), using no processor
        // time meanwhile. A queued image is looked for when it falls due.
        auto wake = timeout == INFINITE ? std::chrono::steady_clock::time_point::max() : deadline;
        if (due) {
            // Already due when the clock passed it since: looked for at once.
            const LONG ahead = static_cast<LONG>(dueAt - ClockNow());
            const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead > 0 ? ahead : 0);
            if (at < wake) wake = at;
        }
        WaitForGraphicsChange(seen, wake);
    }
    std::shared_ptr<const ScanoutImage> image = Scanout(serial_, index_, config_, format_);
    if (!image) return DXGI_ERROR_ACCESS_LOST;
    held_ = std::make_shared<std::atomic<bool>>(true);
    Texture* texture = new Texture(device_, image, held_);
    texture->Register("IDXGIResource desktop image " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                      " output " + std::to_string(index_));
    const LONGLONG now = static_cast<LONGLONG>(ClockNow()) * 10000;
    DXGI_OUTDUPL_FRAME_INFO info = {};
    if (metadata) {
        info.LastPresentTime.QuadPart = now;
        info.AccumulatedFrames = metadata_.accumulated;
        info.TotalMetadataBufferSize = metadata_.Bytes();
        GraphicsState& state = Graphics();
        std::lock_guard<std::mutex> guard(state.lock);
        info.ProtectedContentMaskedOut = state.outputs[key_].protectedContent ? TRUE : FALSE;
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

HRESULT Duplication::HeldMetadata(const char* call, UINT size) {
    if (const auto fault = Enter(call, {index_, size})) return *fault;
    if (Lost()) return DXGI_ERROR_ACCESS_LOST;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    return S_OK;
}

// Both lists as documented for GetFrameDirtyRects and GetFrameMoveRects: the size required is
// written whatever the buffer; a buffer too small answers DXGI_ERROR_MORE_DATA.
template <class T> HRESULT GiveList(const std::vector<T>& list, UINT size, T* buffer, UINT* required) {
    if (!required) return E_INVALIDARG;
    const UINT bytes = static_cast<UINT>(list.size() * sizeof(T));
    *required = bytes;
    if (size < bytes) return DXGI_ERROR_MORE_DATA;
    if (bytes == 0) return S_OK;
    if (!buffer) return E_INVALIDARG;
    std::memcpy(buffer, list.data(), bytes);
    return S_OK;
}

HRESULT Duplication::GetFrameDirtyRects(UINT size, RECT* buffer, UINT* required) {
    const HRESULT hr = HeldMetadata("GetFrameDirtyRects", size);
    return FAILED(hr) ? hr : GiveList(metadata_.dirty, size, buffer, required);
}

HRESULT Duplication::GetFrameMoveRects(UINT size, DXGI_OUTDUPL_MOVE_RECT* buffer, UINT* required) {
    const HRESULT hr = HeldMetadata("GetFrameMoveRects", size);
    return FAILED(hr) ? hr : GiveList(metadata_.moves, size, buffer, required);
}

HRESULT Duplication::ReleaseFrame() {
    if (const auto fault = Enter("ReleaseFrame", {index_})) return *fault;
    if (Lost()) return DXGI_ERROR_ACCESS_LOST;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    held_->store(false);
    held_.reset();
    return S_OK;
}

class Output final : public Com<IDXGIOutput6> {
public:
    // Output `index` of `adapter`, the adapter that drives it; listed by `listing` as its output
    // `listedIndex` (a hybrid laptop's shim, see control.h), or by its own adapter when null.
    Output(const AdapterIdentity& adapter, UINT index, const AdapterIdentity* listing = nullptr, UINT listedIndex = 0)
        : adapter_(adapter),
          index_(index),
          listing_(listing ? *listing : adapter),
          listedIndex_(listing ? listedIndex : index),
          shimmed_(listing != nullptr) {}

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
        if (const auto fault = Enter("GetDesc", {index_})) return *fault;
        if (!desc) return E_INVALIDARG;
        DXGI_OUTPUT_DESC1 full;
        OutputConfig config;
        if (!Describe(&full, &config)) return DXGI_ERROR_NOT_FOUND;
        *desc = DXGI_OUTPUT_DESC{};
        std::memcpy(desc->DeviceName, full.DeviceName, sizeof desc->DeviceName);
        desc->DesktopCoordinates = full.DesktopCoordinates;
        desc->AttachedToDesktop = full.AttachedToDesktop;
        desc->Rotation = full.Rotation;
        desc->Monitor = full.Monitor;
        return S_OK;
    }

    // See control.h, "HDR displays".
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* desc) override {
        if (const auto fault = Enter("GetDesc1:IDXGIOutput6", {index_})) return *fault;
        if (!desc) return E_INVALIDARG;
        OutputConfig config;
        if (!Describe(desc, &config)) return DXGI_ERROR_NOT_FOUND;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** outputDuplication) override {
        AdapterIdentity deviceAdapter{0, LUID{0, 0}, std::string(), 0};
        const unsigned number = device ? DeviceNumber(device, &deviceAdapter) : 0;
        const auto fault = Enter("DuplicateOutput", {listedIndex_, LuidValue(listing_.luid), LuidValue(deviceAdapter.luid)});
        if (outputDuplication) *outputDuplication = nullptr;
        if (fault) return *fault;
        // Always 32-bit BGRA (see control.h, "HDR displays").
        return Duplicate(device, number, deviceAdapter, DXGI_FORMAT_B8G8R8A8_UNORM, false, outputDuplication);
    }

    HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* device, UINT flags, UINT supportedFormatsCount,
                                               const DXGI_FORMAT* supportedFormats,
                                               IDXGIOutputDuplication** outputDuplication) override {
        AdapterIdentity deviceAdapter{0, LUID{0, 0}, std::string(), 0};
        const unsigned number = device ? DeviceNumber(device, &deviceAdapter) : 0;
        const auto fault = Enter("DuplicateOutput1", {listedIndex_, LuidValue(listing_.luid), LuidValue(deviceAdapter.luid), flags,
                                                      supportedFormatsCount,
                                                      supportedFormats && supportedFormatsCount > 0 ? supportedFormats[0] : -1,
                                                      supportedFormats && supportedFormatsCount > 1 ? supportedFormats[1] : -1});
        if (outputDuplication) *outputDuplication = nullptr;
        if (fault) return *fault;
        if (!supportedFormats || supportedFormatsCount == 0) return E_INVALIDARG;
        bool wide = false, narrow = false;
        for (UINT i = 0; i < supportedFormatsCount; ++i) {
            wide = wide || supportedFormats[i] == DXGI_FORMAT_R16G16B16A16_FLOAT;
            narrow = narrow || supportedFormats[i] == DXGI_FORMAT_B8G8R8A8_UNORM;
        }
        if (!wide && !narrow) return E_INVALIDARG;
        OutputConfig config;
        if (!CurrentConfig(adapter_.serial, index_, &config)) return DXGI_ERROR_NOT_FOUND;
        // The output's own format where it is listed, else the other one, converted.
        const DXGI_FORMAT ownFormat = config.hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
        const DXGI_FORMAT otherFormat = config.hdr ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R16G16B16A16_FLOAT;
        const bool ownListed = config.hdr ? wide : narrow;
        const DXGI_FORMAT format = ownListed ? ownFormat : otherFormat;
        return Duplicate(device, number, deviceAdapter, format, true, outputDuplication);
    }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIOutput || riid == IID_IDXGIOutput1 ||
            riid == IID_IDXGIOutput5 || riid == IID_IDXGIOutput6)
            return static_cast<IDXGIOutput6*>(this);
        return nullptr;
    }

private:
    // The output as it is now; false once it has gone.
    bool Describe(DXGI_OUTPUT_DESC1* desc, OutputConfig* config) {
        UINT number = 0;
        if (!CurrentConfig(adapter_.serial, index_, config, &number)) return false;
        *desc = DXGI_OUTPUT_DESC1{};
        const std::string name = "\\\\.\\DISPLAY" + std::to_string(number + 1);
        for (size_t i = 0; i < name.size() && i < 31; ++i) desc->DeviceName[i] = static_cast<WCHAR>(name[i]);
        // DPI-normalised for a thread that is not per-monitor aware (see SetOutputScale).
        desc->DesktopCoordinates = ThreadViewOfOutput(number, config->desktop);
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = static_cast<DXGI_MODE_ROTATION>(config->rotation);
        desc->Monitor = MonitorHandle(number);
        desc->BitsPerColor = config->hdr ? 10 : 8;
        desc->ColorSpace =
            config->hdr ? DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
        desc->MinLuminance = config->minLuminance;
        desc->MaxLuminance = config->maxLuminance;
        desc->MaxFullFrameLuminance = config->maxFullFrameLuminance;
        return true;
    }

    // What DuplicateOutput and DuplicateOutput1 share, after the call is logged: a duplication whose
    // images have `format`.
    HRESULT Duplicate(IUnknown* device, unsigned number, const AdapterIdentity& deviceAdapter, DXGI_FORMAT format,
                      bool perMonitorOnly, IDXGIOutputDuplication** outputDuplication) {
        if (!outputDuplication || !device) return E_INVALIDARG;
        if (!number) {
            Misuse("DuplicateOutput: not a Direct3D device");
            return E_INVALIDARG;
        }
        if (DeviceRemoved(number)) return DXGI_ERROR_DEVICE_REMOVED;
        // DuplicateOutput1 only for a per-monitor aware caller (see control.h, "HDR displays").
        if (perMonitorOnly && !CallingThreadPerMonitorAware()) return DXGI_ERROR_UNSUPPORTED;
        // The desktop and the session: a secure desktop this thread cannot reach, a disconnected
        // session, one just reconnected.
        const HRESULT refused = DuplicationRefusal();
        if (FAILED(refused)) return refused;
        OutputConfig config;
        HRESULT adapterResult = S_OK;
        unsigned arrivalMark = 0;
        bool shimAccepts = true;
        {
            std::lock_guard<std::mutex> guard(DesktopLock());
            const Desktop& desktop = DesktopState();
            if (!CurrentConfigLocked(desktop, adapter_.serial, index_, &config)) return DXGI_ERROR_NOT_FOUND;
            arrivalMark = desktop.arrivalMark;
            if (const AdapterState* adapter = FindAdapterLocked(desktop, adapter_.serial))
                adapterResult = adapter->config.duplicateResult;
            shimAccepts = desktop.shimDrivingDeviceAccepted;
        }
        // Only a device of the adapter that drives the output can duplicate it: one of the adapter
        // that lists it as a hybrid laptop's shim cannot (support article 3019314). Whether the
        // driving adapter's device can duplicate the shim's output is SetShimDuplication's.
        if (deviceAdapter.serial != adapter_.serial) return DXGI_ERROR_UNSUPPORTED;
        if (shimmed_ && !shimAccepts) return DXGI_ERROR_UNSUPPORTED;
        if (FAILED(adapterResult)) return adapterResult;
        const OutputKey key{LuidValue(adapter_.luid), index_};
        unsigned lostMark;
        FirstImage first;
        {
            GraphicsState& state = Graphics();
            std::lock_guard<std::mutex> guard(state.lock);
            const OutputSettings& settings = state.outputs[key];
            if (FAILED(settings.duplicateResult)) return settings.duplicateResult;
            // A fullscreen program's switch still going on (the clock's unsigned difference).
            if (FAILED(settings.refusal) && static_cast<LONG>(settings.refusedUntil - ClockNow()) > 0)
                return settings.refusal;
            lostMark = settings.lostMark;
            first = settings.firstImage;
        }
        Duplication* made = new Duplication(adapter_.serial, key, config, number, lostMark, arrivalMark, first, format);
        made->Register("IDXGIOutputDuplication output " + std::to_string(index_) +
                       (format == DXGI_FORMAT_R16G16B16A16_FLOAT ? " R16G16B16A16_FLOAT" : ""));
        *outputDuplication = made;
        return S_OK;
    }

    const AdapterIdentity adapter_;
    const UINT index_;
    const AdapterIdentity listing_;
    const UINT listedIndex_;
    const bool shimmed_;
};

AdapterIdentity IdentityOf(const AdapterState& adapter);

class Adapter final : public Com<IDXGIAdapter1> {
public:
    explicit Adapter(const AdapterIdentity& identity) : identity_(identity) {}
    const AdapterIdentity& Identity() const { return identity_; }

    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override {
        const auto fault = Enter("EnumOutputs", {index, LuidValue(identity_.luid)});
        if (output) *output = nullptr;
        if (fault) return *fault;
        if (!output) return E_INVALIDARG;
        // A hybrid laptop (see control.h): a shim lists the outputs of the adapter it stands for
        // after its own; that adapter lists none of them.
        AdapterIdentity driver;
        UINT drivenIndex = index;
        bool shimmed = false;
        {
            std::lock_guard<std::mutex> guard(DesktopLock());
            const Desktop& desktop = DesktopState();
            const AdapterState* self = FindAdapterLocked(desktop, identity_.serial);
            if (!self) return DXGI_ERROR_NOT_FOUND;
            for (const AdapterState& other : desktop.adapters)
                if (SameLuid(other.config.shimFor, identity_.luid)) return DXGI_ERROR_NOT_FOUND;
            const size_t own = self->config.outputs.size();
            if (index >= own) {
                const AdapterState* shimmedFor = nullptr;
                for (const AdapterState& other : desktop.adapters)
                    if (!SameLuid(self->config.shimFor, LUID{0, 0}) && SameLuid(other.config.luid, self->config.shimFor))
                        shimmedFor = &other;
                if (!shimmedFor || index - own >= shimmedFor->config.outputs.size()) return DXGI_ERROR_NOT_FOUND;
                driver = IdentityOf(*shimmedFor);
                drivenIndex = static_cast<UINT>(index - own);
                shimmed = true;
            }
            // A stale factory's adapter: no output past those it had when the factory was made.
            if (desktop.staleFactoryOutputs && desktop.outputSet != identity_.listedAt && index >= identity_.listedOutputs)
                return DXGI_ERROR_NOT_FOUND;
        }
        Output* made = shimmed ? new Output(driver, drivenIndex, &identity_, index) : new Output(identity_, index);
        made->Register("IDXGIOutput output " + std::to_string(index));
        *output = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
        if (const auto fault = Enter("GetDesc1", {LuidValue(identity_.luid)})) return *fault;
        if (!desc) return E_INVALIDARG;
        *desc = DXGI_ADAPTER_DESC1{};
        for (size_t i = 0; i < identity_.description.size() && i < 127; ++i)
            desc->Description[i] = static_cast<WCHAR>(static_cast<unsigned char>(identity_.description[i]));
        desc->AdapterLuid = identity_.luid;
        desc->Flags = identity_.flags;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIAdapter || riid == IID_IDXGIAdapter1)
            return static_cast<IDXGIAdapter1*>(this);
        return nullptr;
    }

private:
    const AdapterIdentity identity_;
};

// A DXGI 1.1 factory: the adapters present when it was made; an IDXGIFactory6 as well where the
// machine has one (SetFactory6).
class Factory final : public Com<IDXGIFactory6> {
public:
    explicit Factory(std::vector<AdapterIdentity> adapters) : adapters_(std::move(adapters)) {}

    // See control.h, "Hybrid-GPU laptops", and GpuKind.
    HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid,
                                                         void** adapter) override {
        const auto fault = Enter("EnumAdapterByGpuPreference", {index, static_cast<long long>(preference)});
        if (adapter) *adapter = nullptr;
        if (fault) return *fault;
        if (!adapter) return E_INVALIDARG;
        if (!(riid == IID_IDXGIAdapter1 || riid == IID_IDXGIAdapter || riid == IID_IDXGIObject || riid == IID_IUnknown))
            return E_NOINTERFACE;
        std::vector<const AdapterIdentity*> order;
        auto add = [&](GpuKind kind) {
            for (const AdapterIdentity& a : adapters_)
                if (a.gpu == kind) order.push_back(&a);
        };
        if (preference == DXGI_GPU_PREFERENCE_MINIMUM_POWER) {
            add(GpuKind::Integrated);
            add(GpuKind::Discrete);
            add(GpuKind::External);
            add(GpuKind::None);
        } else if (preference == DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) {
            add(GpuKind::External);
            add(GpuKind::Discrete);
            add(GpuKind::Integrated);
            add(GpuKind::None);
        } else if (preference == DXGI_GPU_PREFERENCE_UNSPECIFIED) {
            // "equivalent to calling IDXGIFactory1::EnumAdapters1"
            for (const AdapterIdentity& a : adapters_) order.push_back(&a);
        } else {
            return E_INVALIDARG;
        }
        if (index >= order.size()) return DXGI_ERROR_NOT_FOUND;
        *adapter = static_cast<IDXGIAdapter1*>(NewAdapter(*order[index]));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        const auto fault = Enter("EnumAdapters1", {index});
        if (adapter) *adapter = nullptr;
        if (fault) return *fault;
        if (!adapter) return E_INVALIDARG;
        if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
        *adapter = NewAdapter(adapters_[index]);
        return S_OK;
    }

    // Whether the adapters present now are still the ones listed, each the same arrival.
    BOOL STDMETHODCALLTYPE IsCurrent() override {
        const auto entered = Enter("IsCurrent");
        std::lock_guard<std::mutex> guard(DesktopLock());
        const std::vector<AdapterState>& present = DesktopState().adapters;
        if (present.size() != adapters_.size()) return FALSE;
        for (size_t i = 0; i < present.size(); ++i)
            if (present[i].serial != adapters_[i].serial) return FALSE;
        return TRUE;
    }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
        return NoParent(riid, parent);
    }

protected:
    void* Face(REFIID riid) override {
        if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1)
            return static_cast<IDXGIFactory6*>(this);
        if (riid == IID_IDXGIFactory6) {
            std::lock_guard<std::mutex> guard(DesktopLock());
            if (DesktopState().factory6) return static_cast<IDXGIFactory6*>(this);
        }
        return nullptr;
    }

private:
    const std::vector<AdapterIdentity> adapters_;
};

AdapterIdentity IdentityOf(const AdapterState& adapter) {
    AdapterIdentity identity{adapter.serial, adapter.config.luid, adapter.config.description, adapter.config.flags};
    identity.gpu = adapter.config.gpu;
    return identity;
}

}  // namespace

IDXGIAdapter1* NewAdapter(const AdapterIdentity& identity) {
    Adapter* made = new Adapter(identity);
    made->Register("IDXGIAdapter1 " + identity.description);
    return made;
}

bool AdapterIdentityOf(IDXGIAdapter* adapter, AdapterIdentity* identity) {
    const Adapter* ours = adapter ? dynamic_cast<const Adapter*>(adapter) : nullptr;
    if (!ours) return false;
    *identity = ours->Identity();
    // What a factory listed stays with the factory's adapters: a device made on one has an adapter
    // of every output present (see SetStaleFactoryOutputs).
    identity->listedOutputs = static_cast<size_t>(-1);
    identity->listedAt = 0;
    return true;
}

bool AdapterAt(size_t position, AdapterIdentity* identity) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const Desktop& desktop = DesktopState();
    if (position >= desktop.adapters.size()) return false;
    *identity = IdentityOf(desktop.adapters[position]);
    return true;
}

bool AdapterPresent(unsigned serial) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    return FindAdapterLocked(DesktopState(), serial) != nullptr;
}

HRESULT AdapterCreateResult(unsigned serial) {
    std::lock_guard<std::mutex> guard(DesktopLock());
    const AdapterState* adapter = FindAdapterLocked(DesktopState(), serial);
    return adapter ? adapter->config.createDeviceResult : DXGI_ERROR_DEVICE_REMOVED;
}

}  // namespace detail

namespace {
// The settings of output number `output` (see control.h); nothing without any adapter.
template <class F> void WithOutput(UINT output, F change) {
    detail::OutputKey key;
    {
        std::lock_guard<std::mutex> guard(detail::DesktopLock());
        const detail::Desktop& desktop = detail::DesktopState();
        if (desktop.adapters.empty()) return;
        size_t position = 0;
        while (position + 1 < desktop.adapters.size() && output >= desktop.adapters[position].config.outputs.size()) {
            output -= static_cast<UINT>(desktop.adapters[position].config.outputs.size());
            ++position;
        }
        key = detail::OutputKey{LuidValue(desktop.adapters[position].config.luid), output};
    }
    detail::GraphicsState& state = detail::Graphics();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        change(state.outputs[key]);
    }
    // A queued image, a lost access: a waiting duplication looks again.
    detail::NoteGraphicsChange();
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

void SetProtectedContent(UINT output, bool shown) {
    WithOutput(output, [&](detail::OutputSettings& settings) { settings.protectedContent = shown; });
}

void LoseAccess(UINT output) {
    WithOutput(output, [&](detail::OutputSettings& settings) { ++settings.lostMark; });
}

void detail::SwitchOutputImage(UINT output, DWORD ms, HRESULT refusal) {
    const DWORD until = ClockNow() + ms;
    WithOutput(output, [&](detail::OutputSettings& settings) {
        ++settings.lostMark;
        settings.refusal = ms > 0 ? refusal : S_OK;
        settings.refusedUntil = until;
    });
}

}  // namespace winsim

HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory) {
    using namespace winsim::detail;
    const auto fault = Enter("CreateDXGIFactory1", {static_cast<long long>(riid.Data1)});
    if (!factory) return E_INVALIDARG;
    *factory = nullptr;
    if (fault) return *fault;
    if (!(riid == IID_IDXGIFactory1 || riid == IID_IDXGIFactory || riid == IID_IDXGIObject || riid == IID_IUnknown))
        return E_NOINTERFACE;
    std::vector<AdapterIdentity> adapters;
    {
        std::lock_guard<std::mutex> guard(DesktopLock());
        for (const AdapterState& adapter : DesktopState().adapters) {
            adapters.push_back(IdentityOf(adapter));
            adapters.back().listedOutputs = adapter.config.outputs.size();
            adapters.back().listedAt = DesktopState().outputSet;
        }
    }
    const size_t count = adapters.size();
    Factory* made = new Factory(std::move(adapters));
    made->Register("IDXGIFactory1 adapters=" + std::to_string(count));
    *factory = static_cast<IDXGIFactory1*>(made);
    return S_OK;
}
