// SPDX-License-Identifier: MIT
// Device creation of the capture object: which driver types are tried, with what, in which
// order; what a failure leaves; when Init creates a device again.
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "capture/DXGICaptureProbe.h"

namespace {

using dxgitest::Args;

// Every attempt passes the same arguments but the driver type.
std::vector<long long> Attempt(D3D_DRIVER_TYPE driverType) {
    // adapter, driver type, software, flags, SDK version, level count, the four levels, no more
    return {0, driverType, 0, 0, D3D11_SDK_VERSION, 4, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
            D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_1, 0, 0, 0};
}

class CreateDevice : public WinsimTest {};

TEST_F(CreateDevice, TriesHardwareThenWarpThenReference) {
    const HRESULT fail = E_FAIL;
    const HRESULT other = DXGI_ERROR_UNSUPPORTED;  // any negative result moves on
    struct Case {
        const char* name;
        HRESULT hardware, warp, reference;
        std::vector<D3D_DRIVER_TYPE> tried;
        bool device;
    } cases[] = {
        {"hardware works", S_OK, S_OK, S_OK, {D3D_DRIVER_TYPE_HARDWARE}, true},
        {"WARP after hardware", fail, S_OK, S_OK, {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}, true},
        {"reference last", other, fail, S_OK,
         {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE}, true},
        {"nothing works", fail, other, E_OUTOFMEMORY,
         {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_HARDWARE, c.hardware);
        winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_WARP, c.warp);
        winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_REFERENCE, c.reference);
        {
            DXGICapture capture;
            std::vector<std::vector<long long>> expected;
            for (D3D_DRIVER_TYPE type : c.tried) expected.push_back(Attempt(type));
            EXPECT_EQ(Args("D3D11CreateDevice"), expected);
            EXPECT_EQ(Probe(capture).Device() != nullptr, c.device);
            EXPECT_EQ(Probe(capture).Context() != nullptr, c.device);
            if (c.device) {
                EXPECT_EQ(winsim::RefCount(Probe(capture).Device()), 1u);
                EXPECT_EQ(winsim::RefCount(Probe(capture).Context()), 1u);
            }
        }
        EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << winsim::LiveReport();
    }
}

TEST_F(CreateDevice, InitTriesAgainOnlyWithoutADevice) {
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE})
        winsim::SetCreateDeviceResult(type, E_FAIL);
    DXGICapture capture;
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), 3u);
    EXPECT_EQ(Probe(capture).Device(), nullptr);
    EXPECT_EQ(Probe(capture).Context(), nullptr);

    const RECT rect{0, 0, 64, 32};
    winsim::ClearCallLog();
    capture.Init(&rect, nullptr);
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), 3u) << "no device: Init makes three new attempts";
    EXPECT_EQ(Probe(capture).Device(), nullptr);
    capture.Uninit();

    winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_WARP, S_OK);
    winsim::ClearCallLog();
    capture.Init(&rect, nullptr);
    EXPECT_EQ(Args("D3D11CreateDevice"),
              (std::vector<std::vector<long long>>{Attempt(D3D_DRIVER_TYPE_HARDWARE), Attempt(D3D_DRIVER_TYPE_WARP)}));
    ASSERT_NE(Probe(capture).Device(), nullptr);
    ASSERT_NE(Probe(capture).Context(), nullptr);
    capture.Uninit();

    ID3D11Device* device = Probe(capture).Device();
    winsim::ClearCallLog();
    capture.Init(&rect, nullptr);
    EXPECT_EQ(winsim::CallCount("D3D11CreateDevice"), 0u) << "a device and a context: Init keeps them";
    EXPECT_EQ(Probe(capture).Device(), device);
    capture.Uninit();
}

TEST_F(CreateDevice, RecreationReleasesTheContextThenTheDeviceFirst) {
    DXGICapture capture;
    ASSERT_NE(Probe(capture).Device(), nullptr);
    const long long device = reinterpret_cast<long long>(Probe(capture).Device());
    const long long context = reinterpret_cast<long long>(Probe(capture).Context());
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE})
        winsim::SetCreateDeviceResult(type, DXGI_ERROR_UNSUPPORTED);
    winsim::ClearCallLog();

    DXGICaptureProbe::CreateDevice(capture);

    std::vector<std::string> calls;
    for (const winsim::LoggedCall& call : winsim::CallLog()) {
        if (call.name == "Release" && call.args == std::vector<long long>{context, 0}) calls.push_back("context gone");
        else if (call.name == "Release" && call.args == std::vector<long long>{device, 0}) calls.push_back("device gone");
        else calls.push_back(call.name);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"context gone", "device gone", "D3D11CreateDevice", "D3D11CreateDevice",
                                               "D3D11CreateDevice"}));
    EXPECT_EQ(Probe(capture).Device(), nullptr) << "a failed re-creation leaves no device at all";
    EXPECT_EQ(Probe(capture).Context(), nullptr);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 0u) << winsim::LiveReport();
}

TEST_F(CreateDevice, RecreationReplacesBothWithNewOnes) {
    DXGICapture capture;
    winsim::SetCreateDeviceResult(D3D_DRIVER_TYPE_HARDWARE, E_FAIL);
    DXGICaptureProbe::CreateDevice(capture);
    ASSERT_NE(Probe(capture).Device(), nullptr);
    ASSERT_NE(Probe(capture).Context(), nullptr);
    EXPECT_EQ(winsim::LiveCount(winsim::Kind::ComObject), 2u) << "the old device and context are gone:\n"
                                                              << winsim::LiveReport();
    EXPECT_EQ(winsim::RefCount(Probe(capture).Device()), 1u);
}

}  // namespace
