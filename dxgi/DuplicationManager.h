// SPDX-License-Identifier: MIT
// DuplicationManager: desktop duplication of one display output. Writes the part of the capture
// rectangle that lies on its output into a 24-bit frame buffer, at that part's place in the frame,
// turned upright when the output is rotated.
//
// It keeps the output, its duplication and the frame acquired from it, the part's geometry, the
// frames' format and SDR white level, and the pointer, and composes two parts:
// - the kept desktop image (DesktopImage.h), made with the duplication's first image, that every
//   acquired frame with desktop metadata brings up to date before the frame is released at once;
// - the staging texture of the part (StagingPart.h), into which the part is copied from the kept
//   image, mapped and narrowed into the frame buffer.
//
// Ownership: holds one reference of its own on the device (InitDupl to destruction) and borrows
// the immediate context; owns the output, its duplication, the staging texture, the kept desktop
// image and the frame texture while one is acquired. Destruction releases everything at once.
//
// Formats: where the output is an IDXGIOutput5 (Windows 10 version 1703 on), the duplication is
// made with DuplicateOutput1 and the formats [R16G16B16A16_FLOAT, B8G8R8A8_UNORM], so that an HDR
// output hands out its desktop as 16-bit float scRGB; where that interface is missing or
// DuplicateOutput1 fails with any result (it refuses a thread that is not per-monitor DPI aware),
// with DuplicateOutput, whose result then counts. The staging texture and the kept image take the
// format of the frames as they come (8 bytes a pixel for 16-bit float); a 16-bit float part is
// converted to the frame's 24-bit sRGB with the monitor's SDR white level at 1.0 (SdrWhiteLevel.h),
// read when the format is taken and again at most every kWhiteLevelPeriodMs while frames are
// asked for. A new level rewrites the whole part into every frame buffer.
//
// A lost duplication (DXGI_ERROR_ACCESS_LOST: a mode switch, a program taking the output
// fullscreen) can be made anew by Renew while the kept image stays: until the new duplication's
// first frame with desktop metadata, the part is written from the kept image, unchanged (Held()),
// and the kept image takes that first frame whole. There is nothing to hold when the output's
// rectangle or rotation changed (the kept image no longer shows it) or no image was had yet.
//
// A new duplication (after InitDupl) has no image until its first frame with desktop metadata
// comes; GetFrame waits for it no longer than it is told to: until then the part is not written
// and Imaged() is false, and the owner fills the part some other way.
//
// Its state is private; tests and benchmarks read it through DuplicationManagerProbe.
//
// Threads: one at a time; in the engine, the thread that sets up or runs desktop duplication.
//
// Failures: InitDupl and GetFrame return the platform's HRESULT unchanged (E_FAIL for a null
// device or context and for a rectangle that misses the output). After InitDupl fails or
// UpdateRect returns false the owner only destroys the object. A time-out is never an error.
//
// The frame buffer has the geometry given at construction. InitDupl and UpdateRect take only the
// position of the rectangle they are given, so no rectangle can make the duplicator write outside
// the frame buffer.
#ifndef DXGICAPTURE_DUPLICATIONMANAGER_H
#define DXGICAPTURE_DUPLICATIONMANAGER_H

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <dxgi1_5.h>

#include "dxgi/ComPtr.h"
#include "dxgi/DesktopImage.h"
#include "dxgi/StagingPart.h"
#include "pointer/PointerShape.h"
#include "frame/FrameDamage.h"
#include "frame/FrameGeometry.h"

class DuplicationManager {
public:
    explicit DuplicationManager(const FrameGeometry& frame);
    ~DuplicationManager();
    DuplicationManager(const DuplicationManager&) = delete;
    DuplicationManager& operator=(const DuplicationManager&) = delete;

    // Sets up the duplication of adapter output `output` for the frame at capture's position: the
    // output of that index on the device's own adapter.
    HRESULT InitDupl(ID3D11Device* device, ID3D11DeviceContext* context, UINT output, RECT capture);
    // The same for `output` (borrowed; a reference is kept) as another adapter listed it: a
    // hybrid laptop's panel, listed by the adapter the process runs on and duplicated with a device
    // of the one that drives it.
    HRESULT InitDuplOf(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIOutput* output, RECT capture);
    // Re-aims at a moved rectangle, keeping the duplication and its kept image (the moved part
    // comes from the kept image, with no first-image wait); a new staging texture only when the
    // part's size changed. False if the output is no longer met (MeetsCapture() false; the
    // duplication stays, and a later re-aim may meet it again) or no staging texture could be made.
    bool UpdateRect(RECT capture);
    // Writes this output's part of the frame: a new image if one came, else (final_pass) the
    // previous one. done tells whether the part was written. Waits up to `wait` ms for a new image
    // (the acquisition's time-out; 0: looks once). A failure of any call the part's pixels depend
    // on (the acquisition, the frame's texture, the staging texture's Map) is returned: the part
    // then holds no image of this frame.
    HRESULT GetFrame(BYTE* buffer, bool final_pass, bool& done, UINT wait = 0);
    // The same, following what changed. `image` is the owner's own copy of the frame, which only
    // its outputs write, and `lacks` what it lacks (frame coordinates): what changed on the output
    // since its last frame (within its part) is added to `lacks` first. Where `lacks` covers the
    // whole part, as it did at the part's write before, the part is narrowed straight into buffer
    // (and the image's part is behind);
    // otherwise only what `lacks` holds within the part (all of it while the image's part is
    // behind) is copied to staging, mapped and narrowed into the image (with nothing there, no
    // copy and no Map), and the part is copied from the image into buffer. `lacks` is the owner's
    // to clear once every part is in.
    // bufferLacks, where given, is where buffer differs from the desktop besides what changed now
    // (frame coordinates; its host never writes into it): only that and what changed now are
    // narrowed, straight into buffer, and image is left behind (brought up whole by the next write
    // without bufferLacks; it may be null here). Null: the whole part comes from image (E_POINTER
    // where image is null and the part is not narrowed straight into buffer).
    HRESULT GetFrame(BYTE* buffer, bool final_pass, bool& done, BYTE* image, FrameDamage& lacks,
                     const FrameDamage* bufferLacks = nullptr, UINT wait = 0);
    // What Renew did.
    enum class Renewal {
        Duplicated,     // a new duplication, whose first image is still to come: held meanwhile
        Refused,        // DuplicateOutput refused (RenewResult()): held, without a duplication
        NothingToHold,  // no image to hold, or it no longer shows the output: not held
    };
    // Where the kept image still shows the output, lets go of the duplication (lost) and makes it
    // anew; while held without one, asks for it again. Re-reads the output's description first:
    // a new rectangle or rotation is a mode change with nothing to hold (the lost duplication then
    // stays as it is). A refusal that no wait can end here (DXGI_ERROR_SESSION_DISCONNECTED, a
    // removed or reset device) holds nothing either. Where nothing is held, GetFrame answers
    // DXGI_ERROR_ACCESS_LOST, as the lost duplication did; the owner lets go of the object.
    Renewal Renew();
    // What the last Renew's DuplicateOutput answered (S_OK before any, or when it was not asked).
    HRESULT RenewResult() const { return m_renewResult; }
    // Whether the part comes from the kept image while the duplication is made anew: from a
    // Renew that held to the new duplication's first image.
    bool Held() const { return m_held; }
    // Whether it has a duplication now (a held one may have none, while DuplicateOutput refuses).
    bool Duplicating() const { return static_cast<bool>(m_duplication); }
    // Writes the part as the kept image shows it (through the staging texture, copied into it
    // first when the part moved or the kept image changed since). A failed Map leaves the part as
    // it was and is returned (E_POINTER without a buffer or a staging texture).
    HRESULT CopyToBuffer(BYTE* buffer);
    // Writes only `damage` (frame coordinates) within the part.
    HRESULT CopyToBuffer(BYTE* buffer, const FrameDamage& damage);
    // Pixels the last CopyToBuffer narrowed.
    size_t Narrowed() const { return m_narrowed; }
    // Whether the last GetFrame copied anything from the desktop: a texture copy (into the kept
    // image or the staging texture, of any part of the output) or a Map.
    bool Copied() const { return m_copied; }

    // Bytes of move and dirty rectangles read from a frame (DesktopImage.h).
    static const UINT kMetadataBound = DesktopImage::kMetadataBound;
    // How long a white level read stands before it is read again (milliseconds of GetTickCount).
    static const DWORD kWhiteLevelPeriodMs = 1000;

    const FrameGeometry& Frame() const { return m_frame; }
    // Whether the duplication has had its first image.
    bool Imaged() const { return m_partState != PartState::AwaitingImage; }
    // Whether the output was found and meets the capture rectangle (Part() then holds the part),
    // whether or not its duplication could be set up.
    bool MeetsCapture() const { return m_placement == Placement::MeetsCapture; }
    // Whether the output was found and described (Desc() holds where it is), whether or not it
    // meets the capture rectangle.
    bool Described() const { return m_placement != Placement::Undescribed; }
    // The capture rectangle intersected with the output, in desktop coordinates: the part this
    // duplicator writes.
    const RECT& Part() const { return m_intersection; }
    // The output's description as the set-up or the last re-aim read it (all zero before).
    const DXGI_OUTPUT_DESC& Desc() const { return m_outputDesc; }
    // The device the duplication was made on (null before InitDupl stored one).
    ID3D11Device* Device() const { return m_device.Get(); }
    // The pointer as this output's frames report it (every acquired frame, before it is released).
    const PointerShape& Pointer() const { return m_pointer; }
    // Whether the newest image it wrote had protected content masked out (DRM video blanked:
    // ProtectedContentMaskedOut of the frame that brought it).
    bool ProtectedMaskedOut() const { return m_maskedOut; }
    // The format of the frames the staging texture and the kept image hold: B8G8R8A8_UNORM until a
    // frame of another format came.
    DXGI_FORMAT Format() const { return m_format; }
    // The SDR white level the 16-bit float part is converted with (1000 = 80 nits); 0 while the
    // format is 8-bit.
    ULONG SdrWhiteLevel() const { return m_format == DXGI_FORMAT_R16G16B16A16_FLOAT ? m_whiteLevel : 0; }
    // Whether DuplicateOutput1 made the duplication, and what it answered (S_OK before it was asked;
    // E_NOINTERFACE where the output is no IDXGIOutput5).
    bool DuplicatedWithFormats() const { return m_duplication && SUCCEEDED(m_duplicate1Result); }
    HRESULT DuplicateOutput1Result() const { return m_duplicate1Result; }

private:
    // InitDupl's part once the device is held: describes `output`, and duplicates it if it meets
    // capture.
    HRESULT SetUp(IDXGIOutput* output, RECT capture);
    friend class DuplicationManagerProbe;

    // Where the output stands to the capture rectangle.
    enum class Placement {
        Undescribed,   // not found, or its description not read
        Described,     // found and described, and it misses the rectangle
        MeetsCapture,  // found, described, and it meets the rectangle: m_intersection is the part
    };
    // What the part needs.
    enum class PartState {
        AwaitingImage,  // the duplication's first image is still to come: nothing to write
        Due,            // not written since the kept image changed, the part moved or the white level did
        Written,        // written since: without a new image only the final pass writes it again
    };
    // One call of GetFrame, as the public overloads give it.
    struct FrameRequest {
        BYTE* buffer;
        bool finalPass;
        BYTE* image;         // the owner's own copy of the frame; null: the whole part into buffer
        FrameDamage* lacks;  // what image lacks; null when image is
        const FrameDamage* bufferLacks;
        UINT wait;
    };
    struct FrameResult {
        HRESULT hr;
        bool written;  // the part was written
    };

    FrameResult GetFrame(const FrameRequest& request);
    // The acquired frame, a new image: into the kept image, the frame released, the part written.
    FrameResult TakeImage(ID3D11Texture2D* frame, const DXGI_OUTDUPL_FRAME_INFO& info, const FrameRequest& request);
    // Writes the part: with a damage, what changed first goes into it, and the part follows it;
    // without, the whole part.
    HRESULT Write(const FrameRequest& request);
    // The part into buffer by way of image, as GetFrame with a damage says.
    HRESULT WritePart(BYTE* buffer, BYTE* image, const FrameDamage& lacks, const FrameDamage* bufferLacks);
    HRESULT AcquireFrame(UINT timeout, ID3D11Texture2D** frame, DXGI_OUTDUPL_FRAME_INFO* info, bool& timedOut);
    void FinishFrame();

    // DuplicateOutput1 where it is there and accepts, else DuplicateOutput.
    HRESULT Duplicate();
    // Takes the format of an acquired frame: new staging texture and kept image, the white level.
    HRESULT AdoptFormat(DXGI_FORMAT format);
    // Reads the white level when due (at once with `now`); a new one makes the whole part changed.
    void FollowWhiteLevel(bool now);
    HRESULT CreateStagingTexture();
    // The kept desktop image, the size of the output's desktop image (made anew if that changed).
    HRESULT CreateDesktopImage();
    // The kept image changed (or is made anew): staging no longer holds the part, which is due.
    void KeptImageChanged();
    // The part is to be written again (once the first image came).
    void PartDue();

    void ComputeOffsets(RECT capture);
    // The part in frame coordinates.
    RECT FramePart() const;
    // The box of the desktop image that shows m_intersection, for the output's rotation.
    D3D11_BOX SourceBox() const;
    // Where the part's sub-rectangle `local` (part coordinates, upright) has its top-left in the
    // part's scan-out image (staging coordinates).
    POINT ScanoutOrigin(const RECT& local) const;
    // A rectangle of the kept image in desktop coordinates.
    RECT DesktopRect(const RECT& image) const;
    // The kept image's changes, within the part, into damage (frame coordinates); then none are noted.
    void TakeChanges(FrameDamage& damage);
    // Copies the part from the kept desktop image into the staging texture.
    void CopyPartToStaging();
    // Copies the part's sub-rectangle `local` (part coordinates, upright) from the kept image to
    // staging, and narrows it from the mapped staging texture.
    void CopyBoxToStaging(const RECT& local);
    void NarrowBox(BYTE* buffer, const StagingPart::Mapping& mapping, const RECT& local);
    StagingPart::Narrowing HowToNarrow() const;

    FrameGeometry m_frame;
    DXGI_OUTPUT_DESC m_outputDesc;
    Placement m_placement;
    RECT m_intersection;
    int m_offsetX;
    int m_offsetY;
    ID3D11DeviceContext* m_context;  // borrowed
    // Owned references. Members are destroyed last to first, so these are released in the reverse
    // of this order: the staging texture, the kept image, the duplication (a frame still acquired
    // goes with it; none needs to be taken first), the frame's texture, the output, the device.
    ComPtr<ID3D11Device> m_device;
    ComPtr<IDXGIOutput1> m_output;
    ComPtr<ID3D11Texture2D> m_frameTexture;  // the frame acquired, until its release succeeds
    ComPtr<IDXGIOutputDuplication> m_duplication;
    DesktopImage m_image;
    StagingPart m_staging;
    DXGI_FORMAT m_format;  // the frames' format (see Format())
    ULONG m_whiteLevel;    // the level read last (0 before)
    DWORD m_whiteReadAt;   // GetTickCount then
    HRESULT m_duplicate1Result;
    PartState m_partState;
    bool m_imageBehind;       // the owner's image does not hold the part as the kept image shows it
    bool m_partChangedWhole;  // the part's last write had all of it changed
    bool m_maskedOut;
    bool m_held;             // see Held()
    HRESULT m_renewResult;   // see RenewResult()
    size_t m_narrowed;
    bool m_copied;  // see Copied()
    PointerShape m_pointer;
};

#endif
