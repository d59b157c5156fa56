// SPDX-License-Identifier: MIT
// winsim's HDR displays, as control.h describes them: binary16 and the sRGB curve; the display
// configuration's paths, source names and SDR white levels; IDXGIOutput6 descriptions;
// DuplicateOutput1's choice of format, its frames' textures and their mapping, its refusal of a
// thread that is not per-monitor aware; the legacy duplication's 8-bit images; a change of HDR and
// one of the white level; copies between formats.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"
#include "hresult_text.h"

#include <d3d11.h>
#include <dxgi1_6.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const RECT kLeft{0, 0, 640, 360}, kRight{640, 0, 1280, 400};

class WinsimHdr : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        winsim::FreezeClock(5000);
        winsim::SetProcessDpiAwareness(winsim::DpiAwareness::PerMonitorV2);
        d3d = std::make_unique<dxgitest::TestDevice>();
    }
    void TearDown() override {
        Release(duplication);
        Release(output);
        Release(adapter);
        Release(dxgiDevice);
        d3d.reset();
        WinsimTest::TearDown();
    }
    template <class T> static void Release(T*& p) {
        if (p) p->Release();
        p = nullptr;
    }
    // Output `index` of the test device's adapter, as an IDXGIOutput6.
    void Open(UINT index) {
        ASSERT_EQ(d3d->device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
        ASSERT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);
        IDXGIOutput* plain = nullptr;
        ASSERT_EQ(adapter->EnumOutputs(index, &plain), S_OK);
        const HRESULT hr = plain->QueryInterface(IID_PPV_ARGS(&output));
        plain->Release();
        ASSERT_EQ(hr, S_OK) << "got hr " << Hr(hr);
    }
    // Acquires a frame and gives its texture's description; the frame stays held.
    D3D11_TEXTURE2D_DESC Acquire(ID3D11Texture2D** texture) {
        DXGI_OUTDUPL_FRAME_INFO info;
        IDXGIResource* resource = nullptr;
        EXPECT_EQ(duplication->AcquireNextFrame(0, &info, &resource), S_OK);
        D3D11_TEXTURE2D_DESC desc = {};
        if (!resource) return desc;
        EXPECT_EQ(resource->QueryInterface(IID_PPV_ARGS(texture)), S_OK);
        resource->Release();
        (*texture)->GetDesc(&desc);
        return desc;
    }

    std::unique_ptr<dxgitest::TestDevice> d3d;
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput6* output = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
};

// ---- Number formats ----

TEST(WinsimHalf, EveryFiniteHalfRoundTripsAndFloatsRoundToTheNearest) {
    for (unsigned h = 0; h < 0x10000; ++h) {
        const std::uint16_t half = static_cast<std::uint16_t>(h);
        if ((half & 0x7C00u) == 0x7C00u && (half & 0x3FFu)) continue;  // NaNs: any payload is a NaN
        ASSERT_EQ(winsim::HalfFromFloat(winsim::FloatFromHalf(half)), half) << std::hex << h;
    }
    struct HalfCase {
        float value;
        std::uint16_t half;
    };
    const HalfCase cases[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},  {65504.0f, 0x7BFF},       {65520.0f, 0x7C00} /* rounds up: infinity */,
        {1.0f / 1024 / 16384, 0x0001} /* smallest subnormal */,      {0.5f / 1024 / 16384, 0x0000} /* tie: even */,
        {1.5f / 1024 / 16384, 0x0002} /* tie: even */,               {1.0f + 1.0f / 2048, 0x3C00} /* tie: even */,
        {1.0f + 3.0f / 2048, 0x3C02} /* tie: even */,                {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const HalfCase& c : cases) EXPECT_EQ(winsim::HalfFromFloat(c.value), c.half) << c.value;
    EXPECT_TRUE(std::isnan(winsim::FloatFromHalf(winsim::HalfFromFloat(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(WinsimSrgb, TheCurveRoundTripsEveryLevel) {
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(winsim::SrgbFromLinear(winsim::LinearFromSrgb(static_cast<BYTE>(v))), v);
    EXPECT_EQ(winsim::SrgbFromLinear(-1.0f), 0);
    EXPECT_EQ(winsim::SrgbFromLinear(7.0f), 255);
    EXPECT_EQ(winsim::SrgbFromLinear(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---- Display configuration ----

TEST_F(WinsimHdr, EachOutputIsAnActivePathWhoseSourceIsNamedAsItsOutputAndWhoseTargetGivesItsWhiteLevel) {
    std::vector<winsim::AdapterConfig> adapters = winsim::TwoAdapters();
    adapters[0].outputs = {{kLeft, 1, true, 2500}};
    adapters[1].outputs = {{RECT{1920, 0, 3200, 1024}, 1}};
    winsim::SetAdapters(adapters);
    UINT32 paths = 0, modes = 0;
    ASSERT_EQ(GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes), ERROR_SUCCESS);
    ASSERT_EQ(paths, 2u);
    std::vector<DISPLAYCONFIG_PATH_INFO> path(paths);
    std::vector<DISPLAYCONFIG_MODE_INFO> mode(modes);
    UINT32 small = 1, enough = modes;
    EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &small, path.data(), &enough, mode.data(), nullptr),
              ERROR_INSUFFICIENT_BUFFER);
    DISPLAYCONFIG_TOPOLOGY_ID topology;
    EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, path.data(), &modes, mode.data(), &topology),
              ERROR_INVALID_PARAMETER)
        << "no topology with active paths";
    ASSERT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, path.data(), &modes, mode.data(), nullptr), ERROR_SUCCESS);
    const ULONG expectedLevel[] = {2500, 1000};
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE("path " + std::to_string(i));
        DISPLAYCONFIG_SOURCE_DEVICE_NAME name = {};
        name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        name.header.size = sizeof name;
        name.header.adapterId = path[i].sourceInfo.adapterId;
        name.header.id = path[i].sourceInfo.id;
        ASSERT_EQ(DisplayConfigGetDeviceInfo(&name.header), ERROR_SUCCESS);
        const std::u16string expected = i == 0 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2";
        EXPECT_EQ(std::u16string(name.viewGdiDeviceName), expected);
        DISPLAYCONFIG_SDR_WHITE_LEVEL white = {};
        white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
        white.header.size = sizeof white;
        white.header.adapterId = path[i].targetInfo.adapterId;
        white.header.id = path[i].targetInfo.id;
        ASSERT_EQ(DisplayConfigGetDeviceInfo(&white.header), ERROR_SUCCESS);
        EXPECT_EQ(white.SDRWhiteLevel, expectedLevel[i]);
        // A source is no target, and a packet of the wrong size is refused.
        white.header.id = path[i].sourceInfo.id;
        EXPECT_EQ(DisplayConfigGetDeviceInfo(&white.header), ERROR_INVALID_PARAMETER);
        name.header.size = sizeof name - 2;
        EXPECT_EQ(DisplayConfigGetDeviceInfo(&name.header), ERROR_INVALID_PARAMETER);
    }
}

// ---- IDXGIOutput6 ----

TEST_F(WinsimHdr, GetDesc1GivesTheColourSpaceAndDepthOfHdrAndSdrOutputs) {
    winsim::OutputConfig hdr{kLeft, 1, true, 2000, 0.05f, 1000.0f, 600.0f};
    winsim::SetOutputs({hdr, {kRight, 1}});
    struct DescCase {
        UINT index;
        DXGI_COLOR_SPACE_TYPE space;
        UINT bits;
        float maxLuminance;
    };
    const DescCase cases[] = {{0, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, 10, 1000.0f},
                              {1, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, 8, 0.0f}};
    for (const DescCase& c : cases) {
        SCOPED_TRACE("output " + std::to_string(c.index));
        Open(c.index);
        DXGI_OUTPUT_DESC1 desc;
        std::memset(&desc, 0xCC, sizeof desc);
        ASSERT_EQ(output->GetDesc1(&desc), S_OK);
        EXPECT_EQ(desc.ColorSpace, c.space);
        EXPECT_EQ(desc.BitsPerColor, c.bits);
        EXPECT_EQ(desc.MaxLuminance, c.maxLuminance);
        EXPECT_EQ(desc.DesktopCoordinates, c.index == 0 ? kLeft : kRight);
        EXPECT_EQ(desc.RedPrimary[0], 0.0f) << "no primaries";
        Release(output);
        Release(adapter);
        Release(dxgiDevice);
    }
}

// ---- DuplicateOutput1 ----

TEST_F(WinsimHdr, DuplicateOutput1GivesTheOutputsOwnFormatWhereListedElseConvertsToAListedOne) {
    struct FormatCase {
        const char* name;
        bool hdr;
        std::vector<DXGI_FORMAT> formats;
        HRESULT result;
        DXGI_FORMAT given;
    };
    const DXGI_FORMAT f16 = DXGI_FORMAT_R16G16B16A16_FLOAT, bgra = DXGI_FORMAT_B8G8R8A8_UNORM;
    const FormatCase cases[] = {
        {"HDR, both", true, {f16, bgra}, S_OK, f16},
        {"HDR, both, BGRA first", true, {bgra, f16}, S_OK, f16},
        {"HDR, BGRA only", true, {bgra}, S_OK, bgra},
        {"SDR, both", false, {f16, bgra}, S_OK, bgra},
        {"SDR, 16-bit float only", false, {f16}, S_OK, f16},
        {"no format winsim knows", true, {DXGI_FORMAT_UNKNOWN}, E_INVALIDARG, DXGI_FORMAT_UNKNOWN},
        {"an empty list", true, {}, E_INVALIDARG, DXGI_FORMAT_UNKNOWN},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::SetOutputs({{kLeft, 1, c.hdr, 1000}});
        Open(0);
        duplication = reinterpret_cast<IDXGIOutputDuplication*>(0x1);  // poisoned
        const HRESULT hr = output->DuplicateOutput1(d3d->device, 0, static_cast<UINT>(c.formats.size()),
                                                    c.formats.empty() ? nullptr : c.formats.data(), &duplication);
        EXPECT_EQ(hr, c.result) << "got hr " << Hr(hr);
        if (SUCCEEDED(hr)) {
            ID3D11Texture2D* texture = nullptr;
            const D3D11_TEXTURE2D_DESC desc = Acquire(&texture);
            EXPECT_EQ(desc.Format, c.given);
            EXPECT_EQ(desc.Width, 640u);
            Release(texture);
            EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
        } else {
            EXPECT_EQ(duplication, nullptr) << "out pointer nulled";
        }
        Release(duplication);
        Release(output);
        Release(adapter);
        Release(dxgiDevice);
    }
}

TEST_F(WinsimHdr, DuplicateOutput1RefusesAThreadThatIsNotPerMonitorAwareAndDuplicateOutputDoesNot) {
    winsim::SetOutputs({{kLeft, 1, true, 1000}});
    Open(0);
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
    const winsim::DpiAwareness awareness[] = {winsim::DpiAwareness::Unaware, winsim::DpiAwareness::System};
    for (winsim::DpiAwareness a : awareness) {
        winsim::SetProcessDpiAwareness(a);
        const HRESULT hr = output->DuplicateOutput1(d3d->device, 0, 2, formats, &duplication);
        EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED) << "got hr " << Hr(hr);
        EXPECT_EQ(duplication, nullptr);
    }
    ASSERT_EQ(output->DuplicateOutput(d3d->device, &duplication), S_OK);
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(Acquire(&texture).Format, DXGI_FORMAT_B8G8R8A8_UNORM) << "the legacy duplication: always 32-bit BGRA";
    Release(texture);
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
    Release(duplication);
    winsim::SetProcessDpiAwareness(winsim::DpiAwareness::PerMonitor);
    EXPECT_EQ(output->DuplicateOutput1(d3d->device, 0, 2, formats, &duplication), S_OK) << "version 1 is per-monitor";
}

TEST_F(WinsimHdr, A16BitFloatFrameCopiesAndMapsWithEightBytesAPixel) {
    winsim::SetOutputs({{RECT{0, 0, 64, 32}, 1, true, 2000}});
    winsim::PaintDesktopScRgb(RECT{0, 0, 64, 32}, [](LONG x, LONG y) { return winsim::ScRgbPixel(x / 8.0f, -y / 4.0f, 3.5f); });
    winsim::SetMapRowPadding(16);
    Open(0);
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
    ASSERT_EQ(output->DuplicateOutput1(d3d->device, 0, 2, formats, &duplication), S_OK);
    ID3D11Texture2D* frame = nullptr;
    const D3D11_TEXTURE2D_DESC desc = Acquire(&frame);
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(d3d->device->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    ID3D11Resource* dst = nullptr;
    ID3D11Resource* src = nullptr;
    ASSERT_EQ(staging->QueryInterface(IID_PPV_ARGS(&dst)), S_OK);
    ASSERT_EQ(frame->QueryInterface(IID_PPV_ARGS(&src)), S_OK);
    d3d->context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(d3d->context->Map(dst, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 64u * 8 + 16);
    size_t wrong = 0;
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 64; ++x) {
            std::uint64_t p;
            std::memcpy(&p, static_cast<const BYTE*>(mapped.pData) + y * mapped.RowPitch + x * 8, 8);
            wrong += p != winsim::ScRgbPixel(x / 8.0f, -y / 4.0f, 3.5f);
        }
    EXPECT_EQ(wrong, 0u);
    d3d->context->Unmap(dst, 0);

    // A copy between textures of different formats is dropped as invalid.
    stagingDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    ID3D11Texture2D* narrow = nullptr;
    ASSERT_EQ(d3d->device->CreateTexture2D(&stagingDesc, nullptr, &narrow), S_OK);
    ID3D11Resource* narrowResource = nullptr;
    ASSERT_EQ(narrow->QueryInterface(IID_PPV_ARGS(&narrowResource)), S_OK);
    d3d->context->CopySubresourceRegion(narrowResource, 0, 0, 0, 0, src, 0, nullptr);
    EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>{"CopySubresourceRegion: formats differ"});
    for (ID3D11Resource* r : {dst, src, narrowResource}) r->Release();
    Release(narrow);
    Release(staging);
    Release(frame);
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
}

TEST_F(WinsimHdr, TheLegacyImageOfSdrContentAtEightyNitsIsTheSdrPicture) {
    winsim::SetOutputs({{kLeft, 1, true, 1000}});
    winsim::PaintDesktop([](LONG x, LONG y) { return static_cast<DWORD>((x + 3 * y) & 0xFF) * 0x010101u; });
    size_t differ = 0;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 256; ++x)
            differ += (winsim::DesktopPixel(x, y) & 0xFFFFFFu) != (static_cast<DWORD>((x + 3 * y) & 0xFF) * 0x010101u);
    EXPECT_EQ(differ, 0u) << "every level survives the trip through 16-bit float and back";
    winsim::SetSdrWhiteLevel(0, 2000);
    EXPECT_GT(winsim::DesktopPixel(100, 0) & 0xFF, 100u) << "brighter at 160 nits";
}

// A GDI read of the screen shows an HDR output as the legacy 8-bit conversion does (DesktopPixel),
// its SDR content at the output's white level, and an SDR output as painted.
TEST_F(WinsimHdr, AGdiReadShowsAnHdrOutputAsTheLegacyConversion) {
    for (ULONG white : {1000ul, 2500ul}) {
        SCOPED_TRACE("white level " + std::to_string(white));
        winsim::SetOutputs({{kLeft, 1, true, white}, {kRight, 1}});
        const RECT area{600, 0, 680, 4};  // both outputs
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 4);
        HGDIOBJ old = SelectObject(memory, bitmap);
        ASSERT_TRUE(BitBlt(memory, 0, 0, 80, 4, screen, area.left, area.top, SRCCOPY));
        winsim::BitmapState state;
        ASSERT_TRUE(winsim::InspectBitmap(bitmap, &state));
        size_t differ = 0, brighter = 0;
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 80; ++x) {
                const DWORD got = state.pixels[static_cast<size_t>(y * 80 + x)] & 0xFFFFFFu;
                differ += got != (winsim::DesktopPixel(area.left + x, y) & 0xFFFFFFu);
                brighter += got != (winsim::DefaultDesktopPixel(area.left + x, y) & 0xFFFFFFu);
            }
        EXPECT_EQ(differ, 0u);
        // At 80 nits the SDR picture itself; brighter on the HDR output at 200 nits.
        if (white == 1000) {
            EXPECT_EQ(brighter, 0u);
        } else {
            EXPECT_GT(brighter, 0u);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
}

TEST_F(WinsimHdr, TurningHdrOnIsAModeChangeAndANewWhiteLevelIsANewImage) {
    winsim::SetOutputs({{kLeft, 1, true, 1000}});
    Open(0);
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
    ASSERT_EQ(output->DuplicateOutput1(d3d->device, 0, 2, formats, &duplication), S_OK);
    DXGI_OUTDUPL_FRAME_INFO info;
    IDXGIResource* resource = nullptr;
    ASSERT_EQ(duplication->AcquireNextFrame(0, &info, &resource), S_OK);
    Release(resource);
    ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
    winsim::SetSdrWhiteLevel(0, 3000);
    ASSERT_EQ(duplication->AcquireNextFrame(0, &info, &resource), S_OK) << "the same duplication goes on";
    Release(resource);
    RECT dirty[4];
    UINT bytes = 0;
    ASSERT_EQ(duplication->GetFrameDirtyRects(sizeof dirty, dirty, &bytes), S_OK);
    ASSERT_EQ(bytes, sizeof(RECT));
    EXPECT_EQ(dirty[0], (RECT{0, 0, 640, 360})) << "the whole output composed anew";
    ASSERT_EQ(duplication->ReleaseFrame(), S_OK);
    winsim::SetOutputHdr(0, false);
    const HRESULT hr = duplication->AcquireNextFrame(0, &info, &resource);
    EXPECT_EQ(hr, DXGI_ERROR_ACCESS_LOST) << "got hr " << Hr(hr);
}

}  // namespace
