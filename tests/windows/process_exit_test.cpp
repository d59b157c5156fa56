// SPDX-License-Identifier: MIT
// A host that captures and then simply ends, without unloading DXGICapture.dll: the engine's
// capture object is destroyed as the process exits, and the process must still exit at once.
#include "child_process.h"
#include "dll_host.h"

#include <string>

namespace {

const wchar_t kChildVariable[] = L"DXGICAPTURE_EXIT_CHILD";
const DWORD kExitLimitMs = 30000;

bool IsChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

// The child's whole life: one capture from Init to Uninit, then the end of main.
TEST(ProcessExit, ChildCapturesAndEnds) {
    if (!IsChild()) GTEST_SKIP() << "runs as the child of HostThatNeverUnloadsTheEngineExits";
    IDXGICapture* capture = Engine();
    ASSERT_NE(capture, nullptr);
    RECT rect{0, 0, 64, 48};
    CountingHost host(rect);
    capture->Init(&rect, &host);
    capture->Start();
    const DWORD start = GetTickCount();
    while (host.captured < 5 && GetTickCount() - start < 10000) Sleep(5);
    capture->Stop();
    capture->Uninit();
    EXPECT_GE(host.captured.load(), 5);
}

TEST(ProcessExit, HostThatNeverUnloadsTheEngineExits) {
    if (IsChild()) GTEST_SKIP();
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);

    SetEnvironmentVariableW(kChildVariable, L"1");
    const ChildRun run = RunChild(self, L"--gtest_filter=ProcessExit.ChildCapturesAndEnds", kExitLimitMs);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    const std::string text = run.out + run.err;

    ASSERT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << "the child's capture did not pass:\n" << text;
    EXPECT_TRUE(run.exited) << "the child finished its capture and returned from main, but had not exited "
                            << kExitLimitMs / 1000 << " s later: the capture object's destruction at process "
                            << "exit does not return";
    EXPECT_EQ(run.code, 0u) << text;
}

}  // namespace
