// SPDX-License-Identifier: MIT
// Desktop duplication set-up on the real platform (Wine): the capture object gets a Direct3D
// device, and the compositor's set-up fails there without reporting duplication as unsupported,
// because Wine's IDXGIOutput1::DuplicateOutput answers E_NOTIMPL. The capture object then uses
// GDI and tries duplication again later.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "capture/DXGICaptureProbe.h"
#include "dxgi/DuplicationManager.h"
#include "dxgi/MultipleDuplicationManagerProbe.h"

#include "platform_test.h"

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

}  // namespace
