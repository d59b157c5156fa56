// SPDX-License-Identifier: MIT
// Helpers of the desktop duplication suites on winsim: a Direct3D device for a test, frames
// pre-filled with a marker, and frame comparisons that name the first pixel that differs.
#ifndef TESTS_DXGI_TEST_SUPPORT_H
#define TESTS_DXGI_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "hresult_text.h"
#include "winsim/control.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace dxgitest {

constexpr BYTE kMarker = 0xA7;  // frame bytes nobody may write

inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }
inline int StrideOf(const RECT& r) { return (Width(r) * 24 + 31) / 32 * 4; }
inline std::vector<BYTE> MarkedFrame(const RECT& r) {
    return std::vector<BYTE>(static_cast<size_t>(StrideOf(r)) * Height(r), kMarker);
}

// The frame a correct capture of `region` gives over a frame pre-filled with kMarker, when only
// the part `written` (frame coordinates) is written: desktop pixels there, markers elsewhere.
inline std::vector<BYTE> ExpectedPart(const RECT& region, const RECT& written) {
    const std::vector<BYTE> desktop = winsim::ExpectedFrame(region, kMarker);
    std::vector<BYTE> frame = MarkedFrame(region);
    const int stride = StrideOf(region);
    for (LONG y = written.top; y < written.bottom; ++y)
        for (LONG x = written.left * 3; x < written.right * 3; ++x) frame[y * stride + x] = desktop[y * stride + x];
    return frame;
}

// Equal frames, or the first pixel (or padding byte) that differs.
inline ::testing::AssertionResult SameFrame(const std::vector<BYTE>& got, const std::vector<BYTE>& expected,
                                            const RECT& region) {
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << "frame of " << got.size() << " bytes, expected " << expected.size();
    const int stride = StrideOf(region);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i]) continue;
        const size_t y = i / stride;
        const size_t column = i % stride;
        char text[160];
        if (column >= static_cast<size_t>(Width(region)) * 3)
            std::snprintf(text, sizeof text, "row %zu padding byte %zu: got %#x, expected %#x", y,
                          column - Width(region) * 3, got[i], expected[i]);
        else
            std::snprintf(text, sizeof text, "pixel (%zu, %zu) byte %zu: got %#x, expected %#x (desktop (%ld, %ld))",
                          column / 3, y, column % 3, got[i], expected[i], static_cast<long>(region.left + column / 3),
                          static_cast<long>(region.top + y));
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

// A device and immediate context for one test, released when it ends.
struct TestDevice {
    TestDevice() {
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &device, nullptr, &context);
        EXPECT_EQ(hr, S_OK) << "Got hr " << Hr(hr);
    }
    ~TestDevice() {
        if (context) context->Release();
        if (device) device->Release();
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// The duplication set-ups asked of the platform, in order: each DuplicateOutput1 call, and each
// DuplicateOutput call that is no fallback after a DuplicateOutput1 of the same output on the same
// thread (the engine asks DuplicateOutput only when DuplicateOutput1 is missing or refused). The
// arguments are {output index, its adapter's LUID, the device's adapter's LUID} for both.
inline std::vector<winsim::LoggedCall> DuplicationSetUps() {
    std::vector<winsim::LoggedCall> setUps;
    std::vector<winsim::LoggedCall> lastOnThread;
    for (const winsim::LoggedCall& call : winsim::CallLog()) {
        if (call.name != "DuplicateOutput1" && call.name != "DuplicateOutput") continue;
        bool fallback = false;
        for (winsim::LoggedCall& last : lastOnThread) {
            if (last.thread != call.thread) continue;
            fallback = call.name == "DuplicateOutput" && last.name == "DuplicateOutput1" && last.args[0] == call.args[0];
            last = call;
            break;
        }
        if (std::none_of(lastOnThread.begin(), lastOnThread.end(),
                         [&](const winsim::LoggedCall& l) { return l.thread == call.thread; }))
            lastOnThread.push_back(call);
        if (!fallback) setUps.push_back(call);
    }
    return setUps;
}
inline size_t DuplicationSetUpCount() { return DuplicationSetUps().size(); }

// Makes the duplication set-up fail with `result` as FailCall does one call: both DuplicateOutput1
// and the DuplicateOutput the engine then falls back to.
inline void FailDuplication(long result, unsigned nth = 1, bool fromThenOn = false) {
    winsim::FailCall("DuplicateOutput1", result, nth, fromThenOn);
    winsim::FailCall("DuplicateOutput", result, nth, fromThenOn);
}

// The arguments of the logged calls named `name`, in order.
inline std::vector<std::vector<long long>> Args(const std::string& name) {
    std::vector<std::vector<long long>> args;
    for (const winsim::LoggedCall& call : winsim::CallLog(name)) args.push_back(call.args);
    return args;
}

// The names of the logged calls among `names`, in order.
inline std::vector<std::string> Sequence(const std::vector<std::string>& names) {
    std::vector<std::string> sequence;
    for (const winsim::LoggedCall& call : winsim::CallLog())
        for (const std::string& name : names)
            if (call.name == name) sequence.push_back(call.name);
    return sequence;
}

}  // namespace dxgitest

#endif
