// SPDX-License-Identifier: MIT
// What a host is told about every frame by the real DLL: tags and frame indices as the host gave
// them and as its clock says, buffer indices 0, 1, 2, 0 from every Start, the threads of the
// callbacks, and GDI capture without failures where the platform has no desktop duplication.
#include "hresult_text.h"
#include "pattern_window.h"
#include "recording_host.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <map>
#include <set>
#include <string>

namespace {

const RECT kRect = {40, 30, 136, 94};

// Deliveries in the order of the requests they answer, each with its request's tag and index.
void ExpectDeliveriesAnswerRequests(const std::vector<FrameRequest>& requests,
                                    const std::vector<DeliveredFrame>& frames) {
    ASSERT_LE(frames.size(), requests.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].tag, requests[i].tag) << "delivery " << i << " does not carry the tag of request " << i;
        EXPECT_EQ(frames[i].index, requests[i].expectedIndex) << "delivery " << i << " (tag " << frames[i].tag << ")";
    }
}

// Every buffer index names one frame buffer, and the three are distinct.
void ExpectOneBufferPerIndex(const std::vector<FrameRequest>& requests, const std::vector<DeliveredFrame>& frames,
                             std::map<int, const BYTE*>& buffers) {
    for (size_t i = 0; i < frames.size() && i < requests.size(); ++i) {
        const int index = requests[i].bufferIndex;
        ASSERT_TRUE(index >= 0 && index <= 2) << "buffer index " << index;
        if (!buffers.count(index)) buffers[index] = frames[i].buffer;
        EXPECT_EQ(frames[i].buffer, buffers[index]) << "delivery " << i << " with buffer index " << index;
    }
    std::set<const BYTE*> distinct;
    for (const auto& entry : buffers) distinct.insert(entry.second);
    EXPECT_EQ(distinct.size(), buffers.size()) << "two buffer indices share a frame buffer";
}

TEST(FrameContract, ScriptedClockGivesIndicesTagsAndBufferIndices) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);

    struct Step {
        float position;
        int delivers;  // the frame index due at this position, or -1 when none is
    };
    // The first frame after Init is 0 whatever the clock says; then a frame is due when the
    // rounded position passes the last index; a clock that goes back delivers nothing.
    const Step steps[] = {{7.2f, 0},     {7.2f, 7},  {7.4f, -1},  {7.5f, 8},   {7.6f, -1},
                          {8.49f, -1},   {9.5f, 10}, {10.49f, -1}, {2.5f, -1}, {0.2f, -1},
                          {12.0f, 12},   {13.0f, 13}, {13.6f, 14}};
    std::vector<float> positions;
    std::vector<unsigned> expected;
    for (const Step& step : steps) {
        positions.push_back(step.position);
        if (step.delivers >= 0) expected.push_back(static_cast<unsigned>(step.delivers));
    }

    RecordingHost host(kRect, ScriptedClock(positions, 4.0f));
    CaptureSession session(capture, kRect, &host);
    session->Start();
    ASSERT_TRUE(host.WaitForDeliveries(expected.size()));
    PumpFor(100);  // the clock stands at 13.6 from here on: nothing more is due
    session->Stop();

    std::vector<FrameRequest> requests = host.requests();
    std::vector<DeliveredFrame> frames = host.deliveries();
    ASSERT_EQ(frames.size(), expected.size());
    ASSERT_EQ(requests.size(), expected.size());
    ExpectDeliveriesAnswerRequests(requests, frames);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].index, expected[i]) << "delivery " << i;
        EXPECT_EQ(requests[i].bufferIndex, static_cast<int>(i % 3)) << "request " << i;
    }
    std::map<int, const BYTE*> buffers;
    ExpectOneBufferPerIndex(requests, frames, buffers);
    EXPECT_EQ(buffers.size(), 3u);
    EXPECT_TRUE(host.failures().empty());

    // Started again without Init: buffer indices count from 0 again, frame indices go on from 14.
    host.SetClock(ScriptedClock({13.8f, 14.2f, 14.6f, 16.0f}, 4.0f));
    session->Start();
    ASSERT_TRUE(host.WaitForDeliveries(expected.size() + 2));
    PumpFor(50);
    session->Stop();
    requests = host.requests();
    frames = host.deliveries();
    ASSERT_EQ(frames.size(), expected.size() + 2);
    const size_t first = expected.size();
    EXPECT_EQ(frames[first].index, 15u);
    EXPECT_EQ(frames[first + 1].index, 16u);
    EXPECT_EQ(requests[first].bufferIndex, 0);
    EXPECT_EQ(requests[first + 1].bufferIndex, 1);
    EXPECT_EQ(frames[first].tag, requests[first].tag);
    EXPECT_EQ(frames[first + 1].tag, requests[first + 1].tag);
    ExpectOneBufferPerIndex(std::vector<FrameRequest>(requests.begin() + first, requests.end()),
                            std::vector<DeliveredFrame>(frames.begin() + first, frames.end()), buffers);
}

TEST(FrameContract, RunningClockIndicesAndBuffersInTurn) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RecordingHost host(kRect, RealClock(5.0f));
    CaptureSession session(capture, kRect, &host);
    session->Start();
    ASSERT_TRUE(host.WaitForDeliveries(120));
    session->Stop();

    const std::vector<FrameRequest> requests = host.requests();
    const std::vector<DeliveredFrame> frames = host.deliveries();
    ExpectDeliveriesAnswerRequests(requests, frames);
    EXPECT_LE(requests.size() - frames.size(), 3u) << "more frames lost at Stop than can be in flight";
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].bufferIndex, static_cast<int>(i % 3)) << i;
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].index, frames[i - 1].index) << "delivery " << i;
    std::map<int, const BYTE*> buffers;
    ExpectOneBufferPerIndex(requests, frames, buffers);
    EXPECT_TRUE(host.failures().empty());
}

TEST(FrameContract, CallbacksComeOnTheEnginesTwoThreads) {
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    const DWORD hostThread = GetCurrentThreadId();
    RecordingHost host(kRect, RealClock(5.0f));
    CaptureSession session(capture, kRect, &host);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const size_t deliveredBefore = host.delivered();
        const size_t requestedBefore = host.requested();
        session->Start();
        ASSERT_TRUE(host.WaitForDeliveries(deliveredBefore + 20));
        session->Stop();
        const std::vector<FrameRequest> requests = host.requests();
        const std::vector<DeliveredFrame> frames = host.deliveries();
        std::set<DWORD> capture, delivery;
        for (size_t i = requestedBefore; i < requests.size(); ++i) capture.insert(requests[i].thread);
        for (size_t i = deliveredBefore; i < frames.size(); ++i) delivery.insert(frames[i].thread);
        ASSERT_EQ(capture.size(), 1u) << "GetFrameRect on one thread per Start";
        ASSERT_EQ(delivery.size(), 1u) << "OnFrameCaptured on one thread per Start";
        EXPECT_NE(*capture.begin(), hostThread) << "GetFrameRect on the host's thread";
        EXPECT_NE(*delivery.begin(), hostThread) << "OnFrameCaptured on the host's thread";
        EXPECT_NE(*delivery.begin(), *capture.begin()) << "OnFrameCaptured on the thread that calls GetFrameRect";
    }
    EXPECT_EQ(host.captureThreads().count(hostThread), 0u) << "GetFramePosition on the host's thread";
}

// What the platform answers to desktop duplication of the first output.
HRESULT DuplicateFirstOutput() {
    ID3D11Device* device = nullptr;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                   nullptr, nullptr);
    if (FAILED(hr)) return hr;
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    IDXGIOutput1* output1 = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
    hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice));
    if (SUCCEEDED(hr)) hr = dxgiDevice->GetParent(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(&adapter));
    if (SUCCEEDED(hr)) hr = adapter->EnumOutputs(0, &output);
    if (SUCCEEDED(hr)) hr = output->QueryInterface(__uuidof(IDXGIOutput1), reinterpret_cast<void**>(&output1));
    if (SUCCEEDED(hr)) hr = output1->DuplicateOutput(device, &duplication);
    if (duplication) duplication->Release();
    if (output1) output1->Release();
    if (output) output->Release();
    if (adapter) adapter->Release();
    if (dxgiDevice) dxgiDevice->Release();
    device->Release();
    return hr;
}

// Under Wine desktop duplication is not implemented (DuplicateOutput answers E_NOTIMPL, or
// without OpenGL no device can be made at all): the engine captures through GDI, tries duplication
// again every 500 ms, and never reports a failed frame.
TEST(FrameContract, GdiCaptureWithoutDuplicationNeverFails) {
    const HRESULT duplication = DuplicateFirstOutput();
    if (SUCCEEDED(duplication))
        GTEST_SKIP() << "this platform has desktop duplication: the engine does not capture through GDI here";
    RecordProperty("duplication", Hr(duplication));
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    PatternWindow pattern;
    ASSERT_TRUE(pattern.Show(2));

    const float durationMs = 10.0f;
    RecordingHost host(kRect, RealClock(durationMs));
    host.KeepPixels(true);
    CaptureSession session(capture, kRect, &host);
    session->Start();
    // Long enough for three attempts at duplication; every frame on the way is a good one.
    ASSERT_TRUE(PumpUntil([&] { return host.delivered() > 0 && host.lastIndex() * durationMs >= 1800.0f; }, 20000))
        << "the capture stopped delivering after " << host.delivered() << " frames";
    session->Stop();

    EXPECT_TRUE(host.failures().empty()) << host.failures().size() << " frames reported failed";
    for (const DeliveredFrame& frame : host.deliveries())
        ASSERT_TRUE(FrameShowsScreen(frame.pixels, host.stride(), kRect, 2, pattern.screen())) << "frame " << frame.index;
}

}  // namespace
