// A host that captures and then simply ends, without unloading DXGICapture.dll: the engine's
// capture object is destroyed as the process exits, and the process must still exit at once.
#include "dll_host.h"

#include <string>
#include <vector>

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

std::string ReadFileText(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

TEST(ProcessExit, HostThatNeverUnloadsTheEngineExits) {
    if (IsChild()) GTEST_SKIP();
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    wchar_t outputPath[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(folder, L"dxc", 0, outputPath), 0u);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_filter=ProcessExit.ChildCapturesAndEnds";
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');

    SetEnvironmentVariableW(kChildVariable, L"1");
    PROCESS_INFORMATION child = {};
    const BOOL created = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    CloseHandle(output);
    ASSERT_TRUE(created) << "CreateProcessW failed, error " << GetLastError();

    const DWORD waited = WaitForSingleObject(child.hProcess, kExitLimitMs);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const std::string text = ReadFileText(outputPath);
    DeleteFileW(outputPath);

    ASSERT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << "the child's capture did not pass:\n" << text;
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child finished its capture and returned from main, but had not exited "
                                     << kExitLimitMs / 1000 << " s later: the capture object's destruction at process "
                                     << "exit does not return";
    EXPECT_EQ(code, 0u) << text;
}

}  // namespace
