// SPDX-License-Identifier: MIT
// Runs a program as a child process with its output in temporary files, waits for it within a
// time limit (pumping the test's messages) and gives back how it ended and what it printed.
#ifndef TESTS_WINDOWS_CHILD_PROCESS_H
#define TESTS_WINDOWS_CHILD_PROCESS_H

#include "message_pump.h"

#include <windows.h>

#include <string>
#include <vector>

struct ChildRun {
    bool exited;  // within the time limit; otherwise the child was terminated
    DWORD code;
    std::string out;
    std::string err;  // or why the child could not be run
};

inline std::string ReadFileText(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The child gets `"program" arguments` as its command line and inherits the environment.
inline ChildRun RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    ChildRun run = {false, 0, "", ""};
    wchar_t folder[MAX_PATH];
    wchar_t outPath[MAX_PATH];
    wchar_t errPath[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"dxo", 0, outPath) == 0 ||
        GetTempFileNameW(folder, L"dxe", 0, errPath) == 0) {
        run.err = "no temporary file for the child's output, error " + std::to_string(GetLastError());
        return run;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    const std::wstring command = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION child = {};
    const BOOL created =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    const DWORD createError = GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    if (created) {
        run.exited = PumpUntil([&] { return WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs);
        if (!run.exited) TerminateProcess(child.hProcess, 99);
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &run.code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        run.out = ReadFileText(outPath);
        run.err = ReadFileText(errPath);
    } else {
        run.err = "CreateProcessW failed, error " + std::to_string(createError);
    }
    DeleteFileW(outPath);
    DeleteFileW(errPath);
    return run;
}

#endif
