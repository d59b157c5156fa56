// SPDX-License-Identifier: MIT
#include "OutputFolder.h"

#include <windows.h>

#include <vector>

namespace {

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates every missing folder along an absolute path, from the root down.
bool CreateFolders(const std::wstring& path, std::wstring& failed, DWORD& code) {
    size_t at = path.find_first_of(L"\\/");  // after the drive
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        // \\server\share needs nothing; folders below it may.
        const size_t server = path.find_first_of(L"\\/", 2);
        at = server == std::wstring::npos ? server : path.find_first_of(L"\\/", server + 1);
    }
    while (at != std::wstring::npos) {
        at = path.find_first_of(L"\\/", at + 1);
        const std::wstring prefix = path.substr(0, at);
        if (IsFolder(prefix)) continue;
        if (GetFileAttributesW(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) {
            failed = prefix;
            code = ERROR_DIRECTORY;
            return false;
        }
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && !IsFolder(prefix)) {
            failed = prefix;
            code = GetLastError();
            return false;
        }
    }
    return true;
}

}  // namespace

std::string PrintablePath(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return (message.empty() ? std::string("error") : message) + " (error " + std::to_string(code) + ")";
}

bool PrepareOutputFolder(const std::wstring& name, std::wstring& fullPath, std::string& error) {
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = needed ? GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr) : 0;
    if (!length || length >= buffer.size()) {
        error = "--out " + PrintablePath(name) + " is not a usable folder name: " + SystemErrorText(GetLastError());
        return false;
    }
    fullPath.assign(buffer.data(), length);
    while (fullPath.size() > 3 && (fullPath.back() == L'\\' || fullPath.back() == L'/')) fullPath.pop_back();

    std::wstring failed;
    DWORD code = 0;
    if (!CreateFolders(fullPath, failed, code)) {
        error = code == ERROR_DIRECTORY
                    ? "cannot make the folder for --out: " + PrintablePath(failed) + " is a file"
                    : "cannot create the folder " + PrintablePath(failed) + " for --out: " + SystemErrorText(code);
        return false;
    }
    // A file that disappears when closed: the folder takes new files.
    const std::wstring probe = fullPath + L"\\.record-write-test";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    const char byte = 0;
    const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, &byte, 1, &written, nullptr) && written == 1;
    code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) {
        error = "cannot write into the folder " + PrintablePath(fullPath) + " given by --out: " + SystemErrorText(code);
        return false;
    }
    return true;
}
