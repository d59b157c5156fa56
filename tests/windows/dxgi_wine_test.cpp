// SPDX-License-Identifier: MIT
// Desktop duplication set-up on the real platform (Wine): the capture object gets a Direct3D
// device, and the compositor's set-up fails there without reporting duplication as unsupported,
// because Wine's IDXGIOutput1::DuplicateOutput answers E_NOTIMPL. The capture object then uses
// GDI and tries duplication again later. An HDR output's 16-bit float frames, as DuplicateOutput1
// hands them out on Windows: Wine's answer to that call, and its Direct3D 11 creating, copying
// and mapping such textures the way the engine's kept image and staging texture do.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <dxgi1_5.h>

#include "capture/DXGICaptureProbe.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/MultipleDuplicationManagerProbe.h"
#include "dxgi/SdrWhiteLevel.h"
#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"

#include "platform_test.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

TEST(DxgiOnWine, CreateDeviceGetsADevice) {
    DXGICapture capture;
    ASSERT_NE(Probe(capture).Device(), nullptr);
    ASSERT_NE(Probe(capture).Context(), nullptr);
    const D3D_FEATURE_LEVEL level = Probe(capture).Device()->GetFeatureLevel();
    EXPECT_TRUE(level == D3D_FEATURE_LEVEL_11_0 || level == D3D_FEATURE_LEVEL_10_1 || level == D3D_FEATURE_LEVEL_10_0 ||
                level == D3D_FEATURE_LEVEL_9_1)
        << "Got feature level " << Hr(level) << ", one of the four asked for expected";
    ID3D11DeviceContext* context = nullptr;
    Probe(capture).Device()->GetImmediateContext(&context);
    EXPECT_EQ(context, Probe(capture).Context()) << "the device's immediate context";
    if (context) context->Release();

    ID3D11Device* device = Probe(capture).Device();
    const RECT rect{0, 0, 64, 48};
    capture.Init(&rect, nullptr);
    EXPECT_EQ(Probe(capture).Device(), device) << "Init keeps the device";
    capture.Uninit();
}

TEST(DxgiOnWine, CompositorSetUpFailsWithoutTheUnsupportedFlag) {
    DXGICapture capture;
    ASSERT_NE(Probe(capture).Device(), nullptr);
    const RECT rect{10, 20, 210, 120};

    DuplicationManager single{FrameGeometry(rect)};
    const HRESULT hr = single.InitDupl(Probe(capture).Device(), Probe(capture).Context(), 0, rect);
    // Windows duplicates the output; Wine does not implement duplication and answers E_NOTIMPL.
    EXPECT_TRUE(hr == S_OK || WineGap(hr == E_NOTIMPL)) << "Got hr " << Hr(hr) << " from setting up output 0";
    if (hr == S_OK) GTEST_SKIP() << "this platform has desktop duplication: the set-up does not fail here";
    DuplicationManager second{FrameGeometry(rect)};
    const HRESULT past = second.InitDupl(Probe(capture).Device(), Probe(capture).Context(), 1, rect);
    EXPECT_EQ(past, DXGI_ERROR_NOT_FOUND) << "Got hr " << Hr(past) << " for output 1 of a one-output adapter";

    MultipleDuplicationManager multi{FrameGeometry(rect)};
    bool unsupported = true;
    EXPECT_FALSE(multi.InitDupl(Probe(capture).Device(), Probe(capture).Context(), unsupported, rect));
    EXPECT_FALSE(unsupported) << "E_NOTIMPL is no reason to give up on duplication for good";
    for (size_t i = 0; i < multi.OutputCount(); ++i) EXPECT_FALSE(multi.Output(i).HasDuplication()) << "output " << i;
    EXPECT_EQ(Probe(multi).UncoveredRects(), nullptr);
}

// The binary16 half of `value`, truncated (the test's values are 0 or normal halves, most exact).
WORD Half(float value) {
    unsigned bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 127 + 15;
    if ((bits & 0x7FFFFFFFu) == 0) return static_cast<WORD>(sign);
    if (exponent <= 0) return static_cast<WORD>(sign);
    return static_cast<WORD>(sign | static_cast<unsigned>(exponent) << 10 | ((bits >> 13) & 0x3FFu));
}

TEST(DxgiOnWine, SixteenBitFloatFramesAreCopiedMappedAndConvertedOnWinesDirect3D) {
    DXGICapture capture;
    ID3D11Device* device = Probe(capture).Device();
    ID3D11DeviceContext* context = Probe(capture).Context();
    ASSERT_NE(device, nullptr);

    // What DuplicateOutput1 answers here, for an HDR output's duplication with the engine's formats.
    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    IDXGIOutput5* output5 = reinterpret_cast<IDXGIOutput5*>(0x1);
    const HRESULT qi = output->QueryInterface(IID_PPV_ARGS(&output5));
    std::printf("IDXGIOutput5: QueryInterface hr %#lx\n", static_cast<unsigned long>(qi));
    EXPECT_TRUE(qi == S_OK || qi == E_NOINTERFACE) << "Got hr " << Hr(qi);
    if (qi == S_OK) {
        const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
        IDXGIOutputDuplication* duplication = reinterpret_cast<IDXGIOutputDuplication*>(0x1);
        const HRESULT hr = output5->DuplicateOutput1(device, 0, 2, formats, &duplication);
        std::printf("IDXGIOutput5::DuplicateOutput1 hr %#lx\n", static_cast<unsigned long>(hr));
        // Windows duplicates; Wine has no desktop duplication.
        EXPECT_TRUE(hr == S_OK || WineGap(hr == E_NOTIMPL)) << "Got hr " << Hr(hr);
        if (SUCCEEDED(hr) && duplication) duplication->Release();
        output5->Release();
    } else {
        EXPECT_EQ(output5, nullptr) << "out pointer nulled";
    }
    // And the monitor's SDR white level, where the display configuration gives one.
    DXGI_OUTPUT_DESC desc;
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    ULONG level = 0;
    const bool read = ReadSdrWhiteLevel(desc.DeviceName, &level);
    std::printf("SDR white level: %s %lu\n", read ? "read" : "not read", static_cast<unsigned long>(level));
    EXPECT_TRUE(read ? level > 0 : level == 0) << "a level is read whole or not at all";
    output->Release();
    adapter->Release();
    dxgiDevice->Release();

    // A frame as an HDR output's duplication gives it: 16-bit float scRGB, values above white and
    // below black among them.
    const UINT W = 64, H = 48;
    std::vector<WORD> pixels(static_cast<size_t>(W) * H * 4);
    for (UINT y = 0; y < H; ++y)
        for (UINT x = 0; x < W; ++x) {
            WORD* p = &pixels[(static_cast<size_t>(y) * W + x) * 4];
            p[0] = Half(static_cast<float>(x) / 16.0f - 0.5f);
            p[1] = Half(static_cast<float>(y) / 24.0f);
            p[2] = Half(static_cast<float>((x + y) % 7) / 3.0f);
            p[3] = Half(1.0f);
        }
    D3D11_TEXTURE2D_DESC td = {};
    td.Width = W;
    td.Height = H;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), W * 8, 0};
    ID3D11Texture2D* frame = nullptr;
    HRESULT hr = device->CreateTexture2D(&td, &data, &frame);
    std::printf("CreateTexture2D R16G16B16A16_FLOAT default hr %#lx\n", static_cast<unsigned long>(hr));
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    // The kept image (whole frames copied in) and the staging texture (the part's box copied in).
    ID3D11Texture2D* kept = nullptr;
    hr = device->CreateTexture2D(&td, nullptr, &kept);
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    const D3D11_BOX box{10, 8, 0, 50, 38, 1};
    D3D11_TEXTURE2D_DESC sd = td;
    sd.Width = box.right - box.left;
    sd.Height = box.bottom - box.top;
    sd.Usage = D3D11_USAGE_STAGING;
    sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* staging = nullptr;
    hr = device->CreateTexture2D(&sd, nullptr, &staging);
    std::printf("CreateTexture2D R16G16B16A16_FLOAT staging hr %#lx\n", static_cast<unsigned long>(hr));
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    context->CopySubresourceRegion(kept, 0, 0, 0, 0, frame, 0, nullptr);
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, kept, 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped = {reinterpret_cast<void*>(0x1), 0xFFFFFFFFu, 0xFFFFFFFFu};
    hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
    std::printf("Map hr %#lx, row pitch %u\n", static_cast<unsigned long>(hr), mapped.RowPitch);
    ASSERT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    EXPECT_GE(mapped.RowPitch, sd.Width * 8) << "8 bytes a pixel";
    size_t wrong = 0;
    for (UINT y = 0; y < sd.Height; ++y)
        wrong += std::memcmp(static_cast<const BYTE*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch,
                             &pixels[((static_cast<size_t>(y) + box.top) * W + box.left) * 4], sd.Width * 8) != 0;
    EXPECT_EQ(wrong, 0u) << "rows of the box that differ from the frame's";
    // Converted as the engine converts an HDR part, at 200 nits SDR white, against the reference.
    const int stride = (static_cast<int>(sd.Width) * 24 + 31) / 32 * 4;
    std::vector<BYTE> got(static_cast<size_t>(stride) * sd.Height, 0xA7), expected(got.size(), 0xA7);
    const float scale = ScRgbScaleFor(2500);
    ConvertScRgbForRotation(Rotation::Upright, got.data(), static_cast<const BYTE*>(mapped.pData),
                            static_cast<int>(mapped.RowPitch), stride, static_cast<int>(sd.Width), static_cast<int>(sd.Height),
                            scale);
    ConvertScRgbForRotationPlain(Rotation::Upright, expected.data(), static_cast<const BYTE*>(mapped.pData),
                                 static_cast<int>(mapped.RowPitch), stride, static_cast<int>(sd.Width),
                                 static_cast<int>(sd.Height), scale);
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i) off += std::abs(static_cast<int>(got[i]) - static_cast<int>(expected[i])) > 1;
    EXPECT_EQ(off, 0u) << "bytes more than one level from the reference";
    context->Unmap(staging, 0);
    staging->Release();
    kept->Release();
    frame->Release();
}

}  // namespace
