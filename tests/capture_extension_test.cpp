// SPDX-License-Identifier: MIT
// The capture object's extension interface on winsim: QueryInterface's answers, GetStatus's sizes,
// the back end and reason it reports in each state the engine can be in, its counters against what
// the host counted (from the host's thread and from inside OnFrameCaptured), and readers on other
// threads during many Start/Stop cycles (run under ThreadSanitizer by the host-tsan preset).
#include "winsim_fixture.h"

#include "fake_host.h"
#include "hresult_text.h"
#include "status_text.h"

#include "capture/DXGICaptureProbe.h"
#include <DXGICaptureVersion.h>

#include <d3d11.h>
#include <dxgi1_2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

IDXGICaptureEx* Ex(DXGICapture& capture) {
    void* out = nullptr;
    EXPECT_EQ(static_cast<IDXGICapture&>(capture).QueryInterface(IID_IDXGICaptureEx, &out), S_OK);
    return static_cast<IDXGICaptureEx*>(out);
}

DXGICaptureStatus StatusOf(IDXGICaptureEx* ex) {
    DXGICaptureStatus status;
    std::memset(&status, 0xA5, sizeof status);
    status.size = sizeof status;
    const HRESULT hr = ex->GetStatus(&status);
    EXPECT_EQ(hr, S_OK) << "GetStatus: got hr " << Hr(hr);
    return status;
}

// ---- QueryInterface ----

class CaptureExtension : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        capture_ = std::make_unique<DXGICapture>();
    }
    void TearDown() override {
        capture_->Uninit();
        for (HANDLE event : stopEvents_) CloseHandle(event);
        capture_.reset();
        WinsimTest::TearDown();
    }
    void Start() {
        capture_->Start();
        if (capture_->GetStopEvent()) stopEvents_.push_back(capture_->GetStopEvent());
    }
    IDXGICapture* Capture() { return capture_.get(); }

    std::unique_ptr<DXGICapture> capture_;
    std::vector<HANDLE> stopEvents_;
};

enum class Gives { TheCapture, TheExtension, Null };

struct QueryCase {
    const char* name;
    IID iid;
    bool nullOut;
    HRESULT result;
    Gives gives;  // what *object holds afterwards (ignored for a null out pointer)
};

const IID kUnknownIid = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
// IID_IDXGICaptureEx with one bit changed: IIDs are compared whole.
const IID kNearExIid = {0xa83f1c6e, 0x74d2, 0x4b59, {0x8e, 0x0a, 0x6f, 0x3b, 0x2c, 0x1d, 0x9e, 0x46}};

const QueryCase kQueryCases[] = {
    {"IUnknown", IID_IUnknown, false, S_OK, Gives::TheCapture},
    {"IDXGICapture", IID_IDXGICapture, false, S_OK, Gives::TheCapture},
    {"IDXGICaptureEx", IID_IDXGICaptureEx, false, S_OK, Gives::TheExtension},
    {"unknown IID", kUnknownIid, false, E_NOINTERFACE, Gives::Null},
    {"IID one bit off IDXGICaptureEx", kNearExIid, false, E_NOINTERFACE, Gives::Null},
    {"IUnknown, null out", IID_IUnknown, true, E_POINTER, Gives::Null},
    {"IDXGICapture, null out", IID_IDXGICapture, true, E_POINTER, Gives::Null},
    {"IDXGICaptureEx, null out", IID_IDXGICaptureEx, true, E_POINTER, Gives::Null},
    {"unknown IID, null out", kUnknownIid, true, E_POINTER, Gives::Null},
};

TEST_F(CaptureExtension, QueryInterfaceTable) {
    IDXGICapture* capture = Capture();
    IDXGICaptureEx* ex = static_cast<IDXGICaptureEx*>(capture_.get());
    ASSERT_NE(static_cast<void*>(capture), static_cast<void*>(ex)) << "two interfaces, two pointers";
    struct Face {
        const char* name;
        IUnknown* unknown;
    };
    const Face faces[] = {{"through IDXGICapture", capture}, {"through IDXGICaptureEx", ex}};
    for (const Face& face : faces) {
        for (const QueryCase& c : kQueryCases) {
            SCOPED_TRACE(std::string(c.name) + " " + face.name);
            void* const poison = reinterpret_cast<void*>(0x5A5A5A5A);
            void* out = poison;
            const HRESULT hr = face.unknown->QueryInterface(c.iid, c.nullOut ? nullptr : &out);
            EXPECT_EQ(hr, c.result) << "got hr " << Hr(hr) << ", expected " << Hr(c.result);
            if (c.nullOut) continue;
            void* const expected = c.gives == Gives::TheCapture     ? static_cast<void*>(capture)
                                   : c.gives == Gives::TheExtension ? static_cast<void*>(ex)
                                                                    : nullptr;
            EXPECT_EQ(out, expected);
        }
        EXPECT_EQ(face.unknown->AddRef(), 0u) << face.name;
        EXPECT_EQ(face.unknown->Release(), 0u) << face.name;
    }
}

// ---- GetStatus: sizes ----

TEST_F(CaptureExtension, GetStatusFillsExactlyTheKnownSizesAndRefusesOthers) {
    IDXGICaptureEx* ex = Ex(*capture_);
    EXPECT_EQ(ex->GetStatus(nullptr), E_POINTER);
    struct SizeCase {
        UINT size;
        HRESULT result;
    };
    const UINT counters = DXGICAPTURE_STATUS_COUNTERS_SIZE, full = DXGICAPTURE_STATUS_SIZE_1;
    const UINT second = DXGICAPTURE_STATUS_SIZE_2, third = DXGICAPTURE_STATUS_SIZE_3;
    const UINT fourth = DXGICAPTURE_STATUS_SIZE_4, fifth = DXGICAPTURE_STATUS_SIZE_5;
    const SizeCase cases[] = {
        {0, E_INVALIDARG},        {4, E_INVALIDARG},           {counters - 4, E_INVALIDARG}, {counters, S_OK},
        {counters + 4, E_INVALIDARG}, {full - 4, E_INVALIDARG}, {full, S_OK},                {full + 4, E_INVALIDARG},
        {second - 4, E_INVALIDARG}, {second, S_OK},           {second + 4, E_INVALIDARG},
        {third - 4, E_INVALIDARG},  {third, S_OK},            {third + 4, E_INVALIDARG},
        {fourth - 4, E_INVALIDARG}, {fourth, S_OK},           {fourth + 4, E_INVALIDARG},
        {fifth - 4, E_INVALIDARG},  {fifth, S_OK},            {fifth + 4, E_INVALIDARG},
    };
    const BYTE kPoison = 0xC7;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        std::vector<BYTE> block(fifth + 64, kPoison);
        std::memcpy(block.data(), &c.size, sizeof c.size);
        const HRESULT hr = ex->GetStatus(reinterpret_cast<DXGICaptureStatus*>(block.data()));
        EXPECT_EQ(hr, c.result) << "got hr " << Hr(hr);
        UINT size = 0;
        std::memcpy(&size, block.data(), sizeof size);
        EXPECT_EQ(size, c.size) << "the size member is the caller's";
        const size_t written = SUCCEEDED(hr) ? c.size : sizeof(UINT);
        size_t touchedPast = 0, untouchedWithin = 0;
        for (size_t i = written; i < block.size(); ++i) touchedPast += block[i] != kPoison;
        if (SUCCEEDED(hr)) {
            UINT version = 0;
            std::memcpy(&version, block.data() + offsetof(DXGICaptureStatus, version), sizeof version);
            EXPECT_EQ(version, DXGICAPTURE_VERSION_NUMBER);
            // Bytes 8 on hold values: outputs start zeroed, counters are 0 after construction.
            for (size_t i = 8; i < written; ++i) untouchedWithin += block[i] == kPoison;
        }
        EXPECT_EQ(touchedPast, 0u) << "bytes written past the size given";
        EXPECT_EQ(untouchedWithin, 0u) << "bytes within the size left unwritten";
    }
}

TEST_F(CaptureExtension, OptionsAreOffUntilSetAndUnknownBitsAreRefused) {
    IDXGICaptureEx* ex = Ex(*capture_);
    UINT options = 0xFFFFFFFFu;
    EXPECT_EQ(ex->GetOptions(&options), S_OK);
    EXPECT_EQ(options, 0u);
    EXPECT_EQ(ex->GetOptions(nullptr), E_POINTER);
    EXPECT_EQ(ex->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER), S_OK);
    EXPECT_EQ(ex->GetOptions(&options), S_OK);
    EXPECT_EQ(options, DXGICAPTURE_OPTION_DRAW_POINTER);
    EXPECT_EQ(ex->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER | 0x80u), E_INVALIDARG);
    EXPECT_EQ(ex->GetOptions(&options), S_OK);
    EXPECT_EQ(options, DXGICAPTURE_OPTION_DRAW_POINTER) << "a refused call changes nothing";
    EXPECT_EQ(ex->SetOptions(0), S_OK);
    EXPECT_EQ(ex->GetOptions(&options), S_OK);
    EXPECT_EQ(options, 0u);
}

// ---- GetStatus: the back end and why, per state ----

// Output 0 upright, output 1 to its right and turned by 90 degrees; the region covers both.
const std::vector<winsim::OutputConfig> kTwoOutputs = {
    {RECT{0, 0, 320, 240}, DXGI_MODE_ROTATION_IDENTITY},
    {RECT{320, 0, 500, 200}, DXGI_MODE_ROTATION_ROTATE90},
};
const RECT kRegion{280, 150, 341, 198};

struct OutputExpect {
    UINT output;
    UINT backend;
    UINT reason;
    HRESULT result;
};

struct StateCase {
    const char* name;
    std::function<void()> arrange;  // before the capture object is made
    UINT backend;
    UINT reason;
    HRESULT result;
    std::vector<OutputExpect> outputs;  // outputs 0 and 1, in that order; empty: none listed
};

OutputExpect Duplicated(UINT output) { return {output, DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK}; }

std::vector<StateCase> StateCases() {
    auto refuse = [](UINT output, HRESULT hr) { return [=] { winsim::SetDuplicateOutputResult(output, hr); }; };
    auto refuseBoth = [](HRESULT hr) {
        return [=] {
            winsim::SetDuplicateOutputResult(0, hr);
            winsim::SetDuplicateOutputResult(1, hr);
        };
    };
    return {
        {"both outputs duplicated", [] {}, DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK,
         {Duplicated(0), Duplicated(1)}},
        {"output 1 too many duplications", refuse(1, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE),
         DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
         // Refused beside a duplicated output: its part comes through GDI, with the set-up's result.
         {Duplicated(0),
          {1, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_NOT_CURRENTLY_AVAILABLE}}},
        // A duplication without a first image: its part through GDI until one comes.
        {"output 1 not yet imaged", [] { winsim::SetFirstImage(1, winsim::FirstImage::None); },
         DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_OK, S_OK,
         {Duplicated(0), {1, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK}}},
        {"no output imaged yet",
         [] {
             winsim::SetFirstImage(0, winsim::FirstImage::WithoutMetadata);
             winsim::SetFirstImage(1, winsim::FirstImage::None);
         },
         DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK,
         {{0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK},
          {1, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NOT_YET_IMAGED, S_OK}}},
        {"secure desktop", refuseBoth(E_ACCESSDENIED), DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST,
         E_ACCESSDENIED,
         {{0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED},
          {1, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_ACCESS_LOST, E_ACCESSDENIED}}},
        {"session disconnected", refuseBoth(DXGI_ERROR_SESSION_DISCONNECTED), DXGICAPTURE_BACKEND_GDI,
         DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_SESSION_DISCONNECTED,
         {{0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_SESSION_DISCONNECTED},
          {1, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_SETUP_REFUSED, DXGI_ERROR_SESSION_DISCONNECTED}}},
        // Output 0 is set up first and answers unsupported: output 1 is never tried, and so
        // never described.
        {"unsupported", refuse(0, DXGI_ERROR_UNSUPPORTED), DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED,
         DXGI_ERROR_UNSUPPORTED, {{0, DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED}}},
        {"no device",
         [] {
             for (UINT type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE})
                 winsim::SetCreateDeviceResult(type, E_FAIL);
         },
         DXGICAPTURE_BACKEND_GDI, DXGICAPTURE_REASON_NO_DEVICE, S_OK, {}},
        // Init's listing of the monitors describes outputs 0 and 1 first: the third description is
        // output 0's set-up.
        {"output 0 cannot be described", [] { winsim::FailCall("GetDesc", E_FAIL, 3); },
         DXGICAPTURE_BACKEND_DUPLICATION, DXGICAPTURE_REASON_SETUP_REFUSED, E_FAIL, {Duplicated(1)}},
    };
}

void ExpectStatus(const DXGICaptureStatus& got, const StateCase& c) {
    EXPECT_EQ(got.version, DXGICAPTURE_VERSION_NUMBER);
    EXPECT_EQ(got.running, 1u);
    EXPECT_STREQ(BackendName(got.backend), BackendName(c.backend));
    EXPECT_STREQ(ReasonName(got.reason), ReasonName(c.reason));
    EXPECT_EQ(got.lastResult, c.result) << "got hr " << Hr(got.lastResult) << ", expected " << Hr(c.result);
    ASSERT_EQ(got.outputCount, c.outputs.size());
    for (size_t i = 0; i < c.outputs.size(); ++i) {
        SCOPED_TRACE("output entry " + std::to_string(i));
        const DXGICaptureOutputStatus& o = got.outputs[i];
        const UINT index = c.outputs[i].output;
        EXPECT_EQ(o.output, index);
        EXPECT_EQ(o.adapter, 0u);
        const RECT& want = kTwoOutputs[index].desktop;
        EXPECT_TRUE(o.desktop.left == want.left && o.desktop.top == want.top && o.desktop.right == want.right &&
                    o.desktop.bottom == want.bottom)
            << "desktop " << o.desktop.left << "," << o.desktop.top << "-" << o.desktop.right << ","
            << o.desktop.bottom;
        EXPECT_EQ(o.rotation, kTwoOutputs[index].rotation);
        EXPECT_STREQ(BackendName(o.backend), BackendName(c.outputs[i].backend));
        EXPECT_STREQ(ReasonName(o.reason), ReasonName(c.outputs[i].reason));
        EXPECT_EQ(o.lastResult, c.outputs[i].result)
            << "got hr " << Hr(o.lastResult) << ", expected " << Hr(c.outputs[i].result);
    }
}

TEST(CaptureStatusStates, EachStateReportsItsBackEndAndReason) {
    for (const StateCase& c : StateCases()) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        winsim::SetOutputs(kTwoOutputs);
        c.arrange();
        {
            auto capture = std::make_unique<DXGICapture>();
            IDXGICaptureEx* ex = Ex(*capture);
            FakeHost host(kRegion, FrameBytes(kRegion));
            // Read from inside OnFrameCaptured, on the delivery thread, as well.
            std::vector<DXGICaptureStatus> inside;
            std::mutex lock;
            host.onCaptured = [&](const FakeHost::Frame&) {
                const DXGICaptureStatus status = StatusOf(ex);
                std::lock_guard<std::mutex> guard(lock);
                inside.push_back(status);
            };
            capture->Init(&kRegion, &host);
            const DXGICaptureStatus beforeStart = StatusOf(ex);
            EXPECT_EQ(beforeStart.running, 0u);
            EXPECT_EQ(beforeStart.backend, DXGICAPTURE_BACKEND_NONE);
            EXPECT_EQ(beforeStart.outputCount, 0u);
            capture->Start();
            ASSERT_TRUE(host.WaitForFrames(5));
            ExpectStatus(StatusOf(ex), c);
            capture->Stop();
            {
                std::lock_guard<std::mutex> guard(lock);
                ASSERT_FALSE(inside.empty());
                SCOPED_TRACE("inside OnFrameCaptured");
                ExpectStatus(inside.back(), c);
            }
            // Stopped: nothing captures any output, and each keeps the reason it had.
            const DXGICaptureStatus stopped = StatusOf(ex);
            EXPECT_EQ(stopped.running, 0u);
            EXPECT_EQ(stopped.backend, DXGICAPTURE_BACKEND_NONE);
            EXPECT_EQ(stopped.outputCount, c.outputs.size());
            for (size_t i = 0; i < c.outputs.size() && i < stopped.outputCount; ++i) {
                SCOPED_TRACE("stopped, output entry " + std::to_string(i));
                EXPECT_EQ(stopped.outputs[i].output, c.outputs[i].output);
                EXPECT_STREQ(BackendName(stopped.outputs[i].backend), BackendName(DXGICAPTURE_BACKEND_NONE));
                EXPECT_STREQ(ReasonName(stopped.outputs[i].reason), ReasonName(c.outputs[i].reason));
                EXPECT_EQ(stopped.outputs[i].lastResult, c.outputs[i].result)
                    << "got hr " << Hr(stopped.outputs[i].lastResult) << ", expected " << Hr(c.outputs[i].result);
            }
            capture->Uninit();
            CloseHandle(capture->GetStopEvent());
        }
        EXPECT_EQ(winsim::LiveObjects().size(), 0u) << winsim::LiveReport();
    }
}

// Init that cannot make a frame: no buffers, the host is never called, and the status says why,
// from Init through a Start and a Stop until the next Init.
TEST_F(CaptureExtension, InitWithoutAFrameSaysWhy) {
    winsim::SetOutputs(kTwoOutputs);
    const RECT good{10, 20, 71, 68};
    struct Case {
        const char* what;
        const RECT* rect;
        bool noMemory;
        UINT reason;
        HRESULT result;
    };
    static const RECT noColumn{10, 20, 10, 68}, noRow{10, 20, 71, 20}, insideOut{71, 20, 10, 68},
        upsideDown{10, 68, 71, 20}, tooLarge{0, 0, 100000, 100000};
    const Case cases[] = {
        {"null", nullptr, false, DXGICAPTURE_REASON_RECT_NULL, E_POINTER},
        {"no column", &noColumn, false, DXGICAPTURE_REASON_RECT_EMPTY, E_INVALIDARG},
        {"no row", &noRow, false, DXGICAPTURE_REASON_RECT_EMPTY, E_INVALIDARG},
        {"right left of left", &insideOut, false, DXGICAPTURE_REASON_RECT_INSIDE_OUT, E_INVALIDARG},
        {"bottom above top", &upsideDown, false, DXGICAPTURE_REASON_RECT_INSIDE_OUT, E_INVALIDARG},
        {"4 GB and more", &tooLarge, false, DXGICAPTURE_REASON_RECT_TOO_LARGE, E_INVALIDARG},
        {"out of memory", &good, true, DXGICAPTURE_REASON_NO_MEMORY, E_OUTOFMEMORY},
        {"a frame", &good, false, DXGICAPTURE_REASON_OK, S_OK},
    };
    IDXGICaptureEx* ex = Ex(*capture_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host(good, FrameBytes(good));
        if (c.noMemory) winsim::FailCall("HeapAlloc", 0, 1, true);
        capture_->Init(c.rect, &host);
        winsim::ClearFaults();
        EXPECT_EQ(Probe(*capture_).Buffer(0) != nullptr, c.reason == DXGICAPTURE_REASON_OK);
        const DXGICaptureStatus initialised = StatusOf(ex);
        Start();
        if (c.reason == DXGICAPTURE_REASON_OK) {
            ASSERT_TRUE(host.WaitForFrames(2));
        } else {
            Sleep(30);
        }
        const DXGICaptureStatus running = StatusOf(ex);
        capture_->Stop();
        const DXGICaptureStatus stopped = StatusOf(ex);
        for (const DXGICaptureStatus* status : {&initialised, &running, &stopped}) {
            SCOPED_TRACE(status == &initialised ? "after Init" : status == &running ? "running" : "stopped");
            EXPECT_EQ(status->running, status == &running ? 1u : 0u);
            if (c.reason == DXGICAPTURE_REASON_OK) continue;
            EXPECT_STREQ(BackendName(status->backend), BackendName(DXGICAPTURE_BACKEND_NONE));
            EXPECT_STREQ(ReasonName(status->reason), ReasonName(c.reason));
            EXPECT_EQ(status->lastResult, c.result) << "got hr " << Hr(status->lastResult) << ", expected " << Hr(c.result);
        }
        if (c.reason == DXGICAPTURE_REASON_OK) {
            EXPECT_STREQ(BackendName(running.backend), BackendName(DXGICAPTURE_BACKEND_DUPLICATION));
            EXPECT_STREQ(ReasonName(initialised.reason), ReasonName(DXGICAPTURE_REASON_OK)) << "the last problem is gone";
        } else {
            EXPECT_TRUE(host.requests().empty() && host.frames().empty() && host.failures().empty())
                << "the host is never called";
        }
        capture_->Uninit();
    }
}

// A region that meets no monitor (the corner that two outputs of different heights leave, or off
// every output): black frames, and nothing captures them.
TEST_F(CaptureExtension, ARegionOnNoMonitorHasNothingToCapture) {
    winsim::SetOutputs(kTwoOutputs);
    IDXGICaptureEx* ex = Ex(*capture_);
    for (const RECT& region : {RECT{400, 205, 461, 240}, RECT{-300, -200, -239, -165}}) {
        SCOPED_TRACE(testing::Message() << "region (" << region.left << "," << region.top << ")");
        FakeHost host(region, FrameBytes(region));
        capture_->Init(&region, &host);
        Start();
        ASSERT_TRUE(host.WaitForFrames(3));
        const DXGICaptureStatus status = StatusOf(ex);
        capture_->Stop();
        EXPECT_EQ(status.running, 1u);
        EXPECT_STREQ(BackendName(status.backend), BackendName(DXGICAPTURE_BACKEND_NONE));
        EXPECT_STREQ(ReasonName(status.reason), ReasonName(DXGICAPTURE_REASON_OK));
        EXPECT_EQ(status.lastResult, S_OK) << "got hr " << Hr(status.lastResult);
        EXPECT_EQ(status.outputCount, 0u);
        for (const FakeHost::Frame& frame : host.frames())
            EXPECT_EQ(frame.pixels, std::vector<BYTE>(FrameBytes(region), 0)) << "black";
        EXPECT_TRUE(host.failures().empty());
        capture_->Uninit();
    }
}

TEST_F(CaptureExtension, ANewDuplicationIsNotYetImagedUntilItsFirstImage) {
    winsim::SetOutputs(kTwoOutputs);
    winsim::SetFirstImage(1, winsim::FirstImage::None);
    IDXGICaptureEx* ex = Ex(*capture_);
    FakeHost host(kRegion, FrameBytes(kRegion));
    // Until output 1's image is queued the clock stands at frame 0 with frames of 10 s, so the
    // capture thread waits for that image for seconds, however late the host reads the status;
    // then the clock runs, 10 ms a frame.
    std::atomic<bool> queued{false};
    int calls = 0;
    host.clock = [&](float* duration) {
        *duration = queued ? 10.0f : 10000.0f;
        return queued ? static_cast<float>(++calls) : 0.0f;
    };
    capture_->Init(&kRegion, &host);
    Start();
    // The capture thread waits for output 1's first image; the host reads status meanwhile.
    DXGICaptureStatus waiting = StatusOf(ex);
    EXPECT_EQ(waiting.backend, DXGICAPTURE_BACKEND_DUPLICATION);
    EXPECT_STREQ(ReasonName(waiting.reason), "not yet imaged");
    ASSERT_EQ(waiting.outputCount, 2u);
    EXPECT_STREQ(ReasonName(waiting.outputs[1].reason), "not yet imaged");
    EXPECT_EQ(waiting.framesPosted, 0u);
    winsim::QueueImage(1);
    queued = true;
    ASSERT_TRUE(host.WaitForFrames(2));
    const DXGICaptureStatus imaged = StatusOf(ex);
    EXPECT_STREQ(ReasonName(imaged.reason), "ok");
    ASSERT_EQ(imaged.outputCount, 2u);
    EXPECT_STREQ(ReasonName(imaged.outputs[0].reason), "ok");
    EXPECT_STREQ(ReasonName(imaged.outputs[1].reason), "ok");
    capture_->Stop();
}

// Protected content masked out of an output's image counts in the frames that show it: per
// output, and once per frame however many outputs had it.
TEST_F(CaptureExtension, FramesWithProtectedContentMaskedOutAreCounted) {
    winsim::SetOutputs(kTwoOutputs);
    IDXGICaptureEx* ex = Ex(*capture_);
    FakeHost host(kRegion, FrameBytes(kRegion));
    int requests = 0;
    host.region = [&](int) {
        ++requests;
        if (requests == 5) winsim::SetProtectedContent(1, true);
        if (requests == 8) winsim::SetProtectedContent(0, true);
        if (requests == 10) {
            winsim::SetProtectedContent(0, false);
            winsim::SetProtectedContent(1, false);
        }
        winsim::QueueImage(0);
        winsim::QueueImage(1);
        return kRegion;
    };
    capture_->Init(&kRegion, &host);
    Start();
    ASSERT_TRUE(host.WaitForFrames(14));
    capture_->Stop();
    ASSERT_TRUE(host.failures().empty());
    const DXGICaptureStatus status = StatusOf(ex);
    EXPECT_EQ(status.framesProtected, 5u) << "requests 5 to 9";
    ASSERT_EQ(status.outputCount, 2u);
    EXPECT_EQ(status.outputProtectedFrames[0], 2u) << "requests 8 and 9";
    EXPECT_EQ(status.outputProtectedFrames[1], 5u);
    for (UINT k = 2; k < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++k) EXPECT_EQ(status.outputProtectedFrames[k], 0u);
    capture_->Uninit();
    capture_->Init(&kRegion, &host);
    EXPECT_EQ(StatusOf(ex).framesProtected, 0u) << "counters since Init";
}

// ---- Counters ----

TEST_F(CaptureExtension, CountersAgreeWithWhatTheHostCounted) {
    winsim::SetOutputs(kTwoOutputs);
    IDXGICaptureEx* ex = Ex(*capture_);
    FakeHost host(kRegion, FrameBytes(kRegion));
    // Every request moves the clock two frame indices on, so frames skip indices, up to index 60
    // where it stops: nothing is due after that and every frame is delivered.
    host.clock = [&](float* duration) {
        *duration = 10.0f;
        return static_cast<float>(std::min(2 * static_cast<int>(host.requests().size()), 60));
    };
    // Two acquisitions fail (each a failed frame and a rebuild), later in the run; not with a lost
    // access, which would be held.
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL, 8);
    winsim::FailCall("AcquireNextFrame", DXGI_ERROR_INVALID_CALL, 20);
    std::atomic<int> insideViolations{0}, insideChecks{0};
    std::atomic<UINT> hostDelivered{0};
    host.onCaptured = [&](const FakeHost::Frame&) {
        const UINT mine = ++hostDelivered;
        const DXGICaptureStatus status = StatusOf(ex);
        ++insideChecks;
        if (status.running != 1 || status.framesDelivered < mine || status.framesPosted < status.framesDelivered)
            ++insideViolations;
    };
    capture_->Init(&kRegion, &host);
    Start();
    ASSERT_TRUE(host.WaitForFailures(2));
    for (int wait = 0; wait < 1000 && (host.frames().empty() || host.frames().back().index != 60); ++wait) Sleep(10);
    ASSERT_EQ(host.frames().back().index, 60u);
    Sleep(50);  // nothing more is due
    capture_->Stop();

    const DXGICaptureStatus status = StatusOf(ex);
    const std::vector<FakeHost::Frame> frames = host.frames();
    EXPECT_EQ(status.framesDelivered, frames.size());
    EXPECT_EQ(status.framesPosted, frames.size()) << "all delivered: none was pending at Stop";
    EXPECT_EQ(status.framesFailed, host.failures().size());
    EXPECT_EQ(status.rebuilds, host.failures().size()) << "every failed frame rebuilds duplication";
    EXPECT_EQ(status.reprobes, 0u);
    UINT skipped = 0;
    for (size_t i = 1; i < frames.size(); ++i) skipped += frames[i].index - frames[i - 1].index - 1;
    EXPECT_EQ(status.indicesSkipped, skipped);
    EXPECT_GE(skipped, 29u) << "at least one index skipped between any two frames";
    EXPECT_EQ(status.lastFailureResult, DXGI_ERROR_INVALID_CALL) << "got hr " << Hr(status.lastFailureResult);
    EXPECT_LE(status.lastFailureOutput, 1u);
    EXPECT_GT(insideChecks.load(), 0);
    EXPECT_EQ(insideViolations.load(), 0);

    // Init starts the counters again.
    capture_->Uninit();
    capture_->Init(&kRegion, &host);
    const DXGICaptureStatus afterInit = StatusOf(ex);
    EXPECT_EQ(afterInit.framesPosted + afterInit.framesDelivered + afterInit.framesFailed + afterInit.rebuilds, 0u);
    EXPECT_EQ(afterInit.lastFailureOutput, 0xFFFFFFFFu);
}

TEST_F(CaptureExtension, ReprobesAreCountedAndEachTriesEveryOutputOnce) {
    winsim::SetOutputs(kTwoOutputs);
    winsim::SetDuplicateOutputResult(0, E_ACCESSDENIED);
    winsim::SetDuplicateOutputResult(1, E_ACCESSDENIED);
    winsim::FreezeClock(1000);
    IDXGICaptureEx* ex = Ex(*capture_);
    FakeHost host(kRegion, FrameBytes(kRegion));
    host.clock = [&](float* duration) {
        *duration = 1000.0f / 60.0f;
        return static_cast<float>(GetTickCount() - 1000) / (1000.0f / 60.0f);
    };
    capture_->Init(&kRegion, &host);
    Start();
    ASSERT_TRUE(host.WaitForFrames(200));  // over 3 s of the frozen clock
    capture_->Stop();
    const DXGICaptureStatus status = StatusOf(ex);
    EXPECT_GE(status.reprobes, 5u);
    EXPECT_EQ(winsim::CallCount("DuplicateOutput"), 2u * (1u + status.reprobes))
        << "the set-up at Start and every re-probe try both outputs";
    EXPECT_EQ(status.framesFailed, 0u);
    // Frames still in flight when Stop comes are dropped undelivered: at most the three in flight.
    EXPECT_EQ(Probe(*capture_).PendingCount(), 0);
    EXPECT_GE(status.framesPosted, status.framesDelivered);
    EXPECT_LE(status.framesPosted, status.framesDelivered + 3u)
        << "posted " << status.framesPosted << ", delivered " << status.framesDelivered;
}

// ---- Readers during Start/Stop cycles ----

TEST_F(CaptureExtension, ReadersOnOtherThreadsNeverSeeATornStatus) {
    winsim::SetOutputs(kTwoOutputs);
    winsim::EnableCallLog(false);
    IDXGICaptureEx* ex = Ex(*capture_);
    FakeHost host(kRegion, FrameBytes(kRegion));
    capture_->Init(&kRegion, &host);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, torn{0}, backwards{0};
    auto reader = [&] {
        UINT posted = 0, delivered = 0, failed = 0;
        while (!done.load()) {
            DXGICaptureStatus s;
            s.size = sizeof s;
            if (ex->GetStatus(&s) != S_OK) {
                ++torn;
                continue;
            }
            ++reads;
            // One publication: stopped with nothing, or running and duplicating both outputs
            // (the last publication of a run keeps its outputs, with the back end none).
            const bool stopped = s.running == 0 && s.backend == DXGICAPTURE_BACKEND_NONE;
            const bool duplicating = s.running == 1 && s.backend == DXGICAPTURE_BACKEND_DUPLICATION &&
                                     s.outputCount == 2 && s.outputs[0].output == 0 && s.outputs[1].output == 1 &&
                                     s.outputs[1].desktop.right == 500 && s.outputs[1].rotation == 2;
            if (!stopped && !duplicating) ++torn;
            if (s.framesPosted < posted || s.framesDelivered < delivered || s.framesFailed < failed) ++backwards;
            posted = s.framesPosted;
            delivered = s.framesDelivered;
            failed = s.framesFailed;
        }
    };
    std::thread first(reader), second(reader);
    const int kCycles = 10000;
    for (int i = 0; i < kCycles; ++i) {
        capture_->Start();
        capture_->Stop();
        CloseHandle(capture_->GetStopEvent());
    }
    done = true;
    first.join();
    second.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(backwards.load(), 0) << "counters only grow between two Init calls";
    const DXGICaptureStatus last = StatusOf(ex);
    EXPECT_EQ(last.running, 0u);
    EXPECT_GT(last.framesPosted, 0u);
}

}  // namespace
