// SPDX-License-Identifier: MIT
#include "Messages.h"

#include <windows.h>

#include <vector>

std::string CommandName() {
    const wchar_t kVariable[] = L"RECORD_COMMAND_NAME";
    const DWORD needed = GetEnvironmentVariableW(kVariable, nullptr, 0);
    if (needed <= 1) return "record";  // unset or empty
    std::vector<wchar_t> value(needed);
    const DWORD length = GetEnvironmentVariableW(kVariable, value.data(), needed);
    if (length == 0 || length >= needed) return "record";
    return PrintablePath(std::wstring(value.data(), length));
}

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
