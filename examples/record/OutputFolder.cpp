// SPDX-License-Identifier: MIT
#include "OutputFolder.h"

#include "BmpFile.h"
#include "Messages.h"

#include <cwchar>
#include <vector>

namespace {

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder along fullPath (the absolute form of name) as the user would have written it: name
// less as many trailing parts as the folder lies above fullPath. A folder above everything the
// name says (a parent of a relative name's current folder) keeps its absolute form.
std::string AsGiven(const std::wstring& name, const std::wstring& fullPath, const std::wstring& folder) {
    auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    size_t above = 0;  // parts of fullPath below folder
    for (size_t i = folder.size(); i < fullPath.size(); ++i)
        if (isSeparator(fullPath[i]) && i + 1 < fullPath.size() && !isSeparator(fullPath[i + 1])) ++above;
    std::wstring given = name;
    while (given.size() > 1 && isSeparator(given.back())) given.pop_back();
    for (; above > 0; --above) {
        const size_t separator = given.find_last_of(L"\\/");
        if (separator == std::wstring::npos || separator == 0) return PrintablePath(folder);
        given.resize(separator);
        while (given.size() > 1 && isSeparator(given.back())) given.pop_back();
    }
    return PrintablePath(given);
}

}  // namespace

bool OutputFullPath(const std::wstring& name, std::wstring& fullPath, std::string& error) {
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = needed ? GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr) : 0;
    if (!length || length >= buffer.size()) {
        error = "--out " + PrintablePath(name) + " is not a usable name: " + SystemErrorText(GetLastError());
        return false;
    }
    fullPath.assign(buffer.data(), length);
    while (fullPath.size() > 3 && (fullPath.back() == L'\\' || fullPath.back() == L'/')) fullPath.pop_back();
    return true;
}

bool CreateFolders(const std::wstring& name, const std::wstring& fullPath, bool parentOnly, std::string& error) {
    const size_t last = fullPath.find_last_of(L"\\/");
    const std::wstring path = parentOnly ? fullPath.substr(0, last == std::wstring::npos ? 0 : last) : fullPath;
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
            error = "cannot make the folder for --out " + PrintablePath(name) + ": " + AsGiven(name, fullPath, prefix) +
                    " is a file";
            return false;
        }
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && !IsFolder(prefix)) {
            error = "cannot create the folder " + AsGiven(name, fullPath, prefix) + " for --out " + PrintablePath(name) + ": " +
                    SystemErrorText(GetLastError());
            return false;
        }
    }
    return true;
}

OutputFolder::OutputFolder(int width, int height) : width_(width), height_(height) {}

bool OutputFolder::Open(const std::wstring& name, std::string& error) {
    name_ = name;
    if (!OutputFullPath(name, fullPath_, error) || !CreateFolders(name, fullPath_, false, error)) return false;
    // A file that disappears when closed: the folder takes new files.
    const std::wstring probe = fullPath_ + L"\\.record-write-test";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    const char byte = 0;
    const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, &byte, 1, &written, nullptr) && written == 1;
    const DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) {
        error = "cannot write into the folder " + PrintablePath(name) + " given by --out: " + SystemErrorText(code);
        return false;
    }
    return true;
}

bool OutputFolder::Write(const BYTE* frame, unsigned frameIndex, std::string& error) {
    wchar_t file[32];
    std::swprintf(file, sizeof file / sizeof file[0], L"frame-%06u.bmp", frameIndex);
    if (WriteBmp(fullPath_ + L"\\" + file, frame, width_, height_)) return true;
    // Named as the folder was given: with its own kind of separator.
    const bool slashes = name_.find(L'/') != std::wstring::npos && name_.find(L'\\') == std::wstring::npos;
    error = "cannot write " + PrintablePath(name_) + (slashes ? "/" : "\\") + PrintablePath(file) + ": " +
            SystemErrorText(GetLastError());
    return false;
}

bool OutputFolder::Finish(std::string&) { return true; }

std::string OutputFolder::Summary() const { return "output folder:     " + PrintablePath(name_) + "\n"; }
